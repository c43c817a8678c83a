// Writes a LAS file of the synthetic airborne scan (syntheticScan.h) for the LAZ benchmark, in
// point format 3 (LAS 1.2) or 7 (LAS 1.4).
// Usage: make_las FORMAT POINTS OUT.las
#include "syntheticScan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double scale = 0.001;

template <class T>
void put(std::vector<char>& out, size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof value);
}

struct Writer {
    unsigned format;
    std::vector<char> record;
    std::FILE* file;
    uint64_t count = 0;
    double min[3] = {1e300, 1e300, 1e300}, max[3] = {-1e300, -1e300, -1e300};

    void write(const ScanSample& s) {
        std::fill(record.begin(), record.end(), 0);
        const double v[3] = {s.x, s.y, s.z};
        for (int c = 0; c < 3; ++c) {
            put<int32_t>(record, 4 * size_t(c), int32_t(std::lround(v[c] / scale)));
            min[c] = std::min(min[c], v[c]);
            max[c] = std::max(max[c], v[c]);
        }
        put<uint16_t>(record, 12, s.intensity);
        if (format == 3) {
            record[14] = char(s.returnNumber | (s.returns << 3));
            record[15] = char(s.classification);
            record[16] = char(s.scanAngle);
            put<uint16_t>(record, 18, s.pointSource);
            put<double>(record, 20, s.time);
            put<uint16_t>(record, 28, s.red);
            put<uint16_t>(record, 30, s.green);
            put<uint16_t>(record, 32, s.blue);
        } else {
            record[14] = char(s.returnNumber | (s.returns << 4));
            record[16] = char(s.classification);
            put<int16_t>(record, 18, int16_t(s.scanAngle * 166));
            put<uint16_t>(record, 20, s.pointSource);
            put<double>(record, 22, s.time);
            put<uint16_t>(record, 30, s.red);
            put<uint16_t>(record, 32, s.green);
            put<uint16_t>(record, 34, s.blue);
        }
        std::fwrite(record.data(), 1, record.size(), file);
        ++count;
    }
};

void writeHeader(const Writer& out) {
    const bool b14 = out.format == 7;
    const uint16_t headerSize = b14 ? 375 : 227;
    std::vector<char> h(headerSize, 0);
    std::memcpy(h.data(), "LASF", 4);
    h[24] = 1;
    h[25] = b14 ? 4 : 2;
    std::memcpy(h.data() + 26, "vellumin make_las", 17);
    put<uint16_t>(h, 94, headerSize);
    put<uint32_t>(h, 96, headerSize);
    h[104] = char(out.format);
    put<uint16_t>(h, 105, uint16_t(out.record.size()));
    put<uint32_t>(h, 107, b14 ? 0 : uint32_t(out.count));
    for (int c = 0; c < 3; ++c) {
        put<double>(h, 131 + 8 * size_t(c), scale);
        put<double>(h, 179 + 16 * size_t(c), out.max[c]);
        put<double>(h, 187 + 16 * size_t(c), out.min[c]);
    }
    if (b14) put<uint64_t>(h, 247, out.count);
    std::fseek(out.file, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), out.file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[1]) != "3" && std::string(argv[1]) != "7")) {
        std::fprintf(stderr, "usage: make_las 3|7 POINTS OUT.las\n");
        return 2;
    }
    Writer out;
    out.format = unsigned(std::atoi(argv[1]));
    out.record.resize(out.format == 3 ? 34 : 36);
    const uint64_t wanted = std::strtoull(argv[2], nullptr, 10);
    out.file = std::fopen(argv[3], "wb");
    if (!out.file) {
        std::perror(argv[3]);
        return 1;
    }
    std::vector<char> blank(out.format == 7 ? 375 : 227, 0);
    std::fwrite(blank.data(), 1, blank.size(), out.file);
    flyScan(wanted, 4000, [&](const ScanSample& s) { out.write(s); });
    writeHeader(out);
    std::fclose(out.file);
    std::printf("make_las: %llu points of format %u in %s\n",
                static_cast<unsigned long long>(out.count), out.format, argv[3]);
    return 0;
}
