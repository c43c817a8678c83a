// The laz-perf side of the LAZ benchmark, built by scripts/bench.sh against a copy of laz-perf
// outside this repository (never part of the project's build): compresses a LAS file with
// laz-perf's writer, or times laz-perf's single-threaded decoding of a LAZ file in memory.
// Usage: lazperf_tool compress IN.las OUT.laz | lazperf_tool decode IN.laz [RUNS]
#include "lazperf/readers.hpp"
#include "lazperf/writers.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<char> load(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int compress(const char* from, const char* to) {
    std::vector<char> las = load(from);
    std::ifstream in(from, std::ios::binary);
    lazperf::header14 header;
    header.read(in);
    lazperf::writer::named_file::config config(header);
    lazperf::writer::named_file out(to, config);
    uint64_t count = header.point_count ? header.point_count : header.point_count_14;
    for (uint64_t i = 0; i < count; ++i)
        out.writePoint(las.data() + header.point_offset + i * header.point_record_length);
    out.close();
    return 0;
}

// Prints the points and the seconds of the fastest of `runs` decodings, and a checksum.
int decode(const char* path, int runs) {
    std::vector<char> laz = load(path);
    double best = 1e300;
    uint64_t count = 0, sum = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        lazperf::reader::mem_file file(laz.data(), laz.size());
        count = file.pointCount();
        const size_t length = file.header().point_record_length;
        std::vector<char> point(length);
        sum = 0;
        for (uint64_t i = 0; i < count; ++i) {
            file.readPoint(point.data());
            sum += uint8_t(point[0]) + uint8_t(point[length - 1]);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("%llu %.6f %llu\n", static_cast<unsigned long long>(count), best,
                static_cast<unsigned long long>(sum));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "compress") == 0) return compress(argv[2], argv[3]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "decode") == 0)
        return decode(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 3);
    std::fprintf(stderr, "usage: lazperf_tool compress IN.las OUT.laz | decode IN.laz [RUNS]\n");
    return 2;
}
