// Writes a LAS file of an airborne-like scan for the LAZ benchmark: scan lines across flight
// strips over rolling terrain with buildings and trees (up to three returns a pulse), GPS time,
// intensity, classification, scan angle and colour, in point format 3 (LAS 1.2) or 7 (LAS 1.4).
// Usage: make_las FORMAT POINTS OUT.las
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

// A deterministic pseudo-random source, so the file is the same on every run.
struct Random {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    double next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return double(state >> 11) / double(1ull << 53);
    }
};

double terrain(double x, double y) {
    return 40 + 12 * std::sin(x / 180) * std::cos(y / 230) + 3 * std::sin((x + 2 * y) / 35);
}

// Buildings stand on a grid of blocks; trees fill some of the rest.
double buildingHeight(double x, double y) {
    const double bx = std::fmod(x + 1e6, 60), by = std::fmod(y + 1e6, 60);
    const bool bBlock = std::fmod(std::floor(x / 60) + std::floor(y / 60) * 3 + 1e6, 5) < 2;
    return bBlock && bx > 10 && bx < 45 && by > 12 && by < 40
               ? 9 + std::fmod(std::floor(x / 60), 3) * 4
               : 0;
}

bool isTree(double x, double y) { return std::sin(x / 13) * std::sin(y / 17) > 0.55; }

struct Sample {
    double x, y, z, time;
    unsigned returnNumber, returns, classification;
    uint16_t intensity, red, green, blue, pointSource;
    int scanAngle;
};

struct Writer {
    unsigned format;
    std::vector<char> record;
    std::FILE* file;
    uint64_t count = 0;
    double min[3] = {1e300, 1e300, 1e300}, max[3] = {-1e300, -1e300, -1e300};

    void write(const Sample& s) {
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

uint16_t colourChannel(double v) { return uint16_t(std::min(255.0, std::max(0.0, v))) * 257; }

// One pulse: the returns it gives over ground, roof or tree.
void pulse(Writer& out, Random& random, double x, double y, double time, int angle,
           uint16_t strip) {
    const double ground = terrain(x, y), roof = buildingHeight(x, y);
    const bool bTree = roof == 0 && isTree(x, y);
    const unsigned returns = bTree ? 1 + unsigned(random.next() * 3) : 1;
    for (unsigned r = 1; r <= returns; ++r) {
        Sample s{};
        s.x = x + (random.next() - 0.5) * 0.02;
        s.y = y + (random.next() - 0.5) * 0.02;
        s.time = time;
        s.returnNumber = r;
        s.returns = returns;
        s.scanAngle = angle;
        s.pointSource = strip;
        if (roof > 0) {
            s.z = ground + roof + (random.next() - 0.5) * 0.03;
            s.classification = 6;
        } else if (bTree && r < returns) {
            s.z = ground + 4 + 10 * random.next();
            s.classification = 5;
        } else {
            s.z = ground + (random.next() - 0.5) * 0.05;
            s.classification = 2;
        }
        const double shade = 0.5 + 0.5 * std::sin(x / 40) * std::cos(y / 55);
        s.intensity = uint16_t(roof > 0 ? 900 + 200 * shade
                               : bTree  ? 300 + 400 * random.next()
                                        : 500 + 300 * shade);
        s.red = colourChannel(roof > 0 ? 170 + 30 * shade : bTree ? 50 : 120 + 40 * shade);
        s.green = colourChannel(roof > 0 ? 160 + 30 * shade
                                : bTree  ? 110 + 30 * shade
                                         : 130 + 30 * shade);
        s.blue = colourChannel(roof > 0 ? 150 : bTree ? 40 : 90 + 20 * shade);
        out.write(s);
    }
}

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
    Random random;
    // Strips 300 m wide flown back and forth; 150 pulses a scan line, 0.5 m apart along it.
    double time = 300000;
    for (uint16_t strip = 1; out.count < wanted; ++strip) {
        const double x0 = (strip - 1) * 250.0;
        for (int line = 0; line < 4000 && out.count < wanted; ++line) {
            const double y = (strip % 2 ? line : 3999 - line) * 0.5;
            for (int i = 0; i < 150 && out.count < wanted; ++i, time += 1e-5) {
                const int k = line % 2 ? 149 - i : i;
                pulse(out, random, x0 + k * 2.0, y, time, k / 5 - 15, strip);
            }
        }
    }
    writeHeader(out);
    std::fclose(out.file);
    std::printf("make_las: %llu points of format %u in %s\n",
                static_cast<unsigned long long>(out.count), out.format, argv[3]);
    return 0;
}
