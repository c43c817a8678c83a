// LAZ decoding throughput, in points a second, on LAZ files and their LAS twins, side by side
// in one run: reading the LAS twin, our decoder on one thread and on every core, reading the
// LAZ file as the importer does, and laz-perf's single-threaded decoder. The five take turns,
// five rounds, and each figure is the best of its five, so that a load on the machine that
// comes and goes falls on all of them; the ratios compare figures measured in this run. On a
// shared machine the threads may not get every core: the table says how many they got in
// their fastest run (processor time over wall time).
//
// Inputs: make_las writes 3.2 M-point scans in point formats 3 and 7 into DATA; with --lazperf
// SRC (a laz-perf source folder outside this repository) the benchmark builds laz-perf and
// bench/lazperf_tool.cpp in DATA, compresses the scans with laz-perf's writer, and times
// laz-perf's decoder; without it, LAZ files already in DATA are used and that column is left
// out. laz-perf is never part of the project's build.
// Usage: laz_bench DATA [--lazperf SRC] [--points N]
#include "base/cores.h"
#include "pointcloud/laz/lazDecoder.h"
#include "pointcloud/readers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h> // Required for: getrusage()
#include <sys/stat.h>     // Required for: stat()
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rounds = 5;

std::string load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
T at(const std::string& data, size_t offset) {
    T value;
    std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

uint64_t pointCount(const std::string& file) {
    return file[25] == 4 && at<uint64_t>(file, 247) ? at<uint64_t>(file, 247)
                                                    : at<uint32_t>(file, 107);
}

double secondsOf(const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time this process has used, user and system, in seconds.
double processorSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A hash of every record byte, eight at a time, to compare decodings and keep the work from
// being skipped.
uint64_t checksum(const uint8_t* data, size_t size) {
    uint64_t sum = size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        sum = (sum ^ word) * 0x100000001b3ull;
    }
    for (; i < size; ++i) sum = (sum ^ data[i]) * 0x100000001b3ull;
    return sum;
}

// Our decoder alone, on `threads` threads (0: every core); returns the records' checksum.
uint64_t decodeOurs(const std::string& laz, unsigned threads) {
    const uint16_t length = at<uint16_t>(laz, 105);
    const pointcloud::laz::RecordArea area{at<uint16_t>(laz, 94), at<uint32_t>(laz, 96),
                                           at<uint32_t>(laz, 100)};
    const auto record = pointcloud::laz::readLaszipRecord(laz.data(), laz.size(), area,
                                                          uint8_t(laz[104]) & 0x3f, length);
    uint64_t sum = 0;
    pointcloud::laz::decodeLaz(
        laz.data(), laz.size(), record, area.end, pointCount(laz),
        [&](const uint8_t* records, size_t count) {
            sum = sum * 7 + checksum(records, count * length);
        },
        threads);
    return sum;
}

// The same checksum over the LAS twin's records, chunk by chunk as the decoder hands them.
uint64_t lasChecksum(const std::string& las, uint64_t chunk) {
    const uint16_t length = at<uint16_t>(las, 105);
    const uint64_t count = pointCount(las);
    const auto* records = reinterpret_cast<const uint8_t*>(las.data()) + at<uint32_t>(las, 96);
    uint64_t sum = 0;
    for (uint64_t done = 0; done < count; done += chunk)
        sum = sum * 7 + checksum(records + done * length, std::min(chunk, count - done) * length);
    return sum;
}

void readCloud(const std::string& file) {
    pointcloud::PointCloud cloud;
    std::string error;
    if (!pointcloud::readPointCloud("bench", file.data(), file.size(), cloud, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
}

// laz-perf's decoding time, from its tool: "points seconds checksum".
double lazperfSeconds(const std::string& tool, const std::string& path) {
    const std::string command = "'" + tool + "' decode '" + path + "' 1";
    std::FILE* pipe = popen(command.c_str(), "r");
    unsigned long long points = 0, sum = 0;
    double seconds = 0;
    const bool bRead = pipe && std::fscanf(pipe, "%llu %lf %llu", &points, &seconds, &sum) == 3;
    if (pipe) pclose(pipe);
    return bRead ? seconds : 0;
}

struct Row {
    std::string name;
    uint64_t points;
    double las, lazperf, ours1, oursN, lazRead;
    double coresN; // processor time over wall time in the fastest run on every core
    bool bEqual;
};

Row measure(const std::string& path, const std::string& tool) {
    const std::string laz = load(path);
    const std::string las = load(path.substr(0, path.size() - 4) + ".las");
    if (laz.size() < 375 || las.size() < 227) {
        std::fprintf(stderr, "laz_bench: cannot read %s or its LAS twin\n", path.c_str());
        std::exit(1);
    }
    Row row;
    row.name = path.substr(path.find_last_of('/') + 1);
    row.points = pointCount(laz);
    // The chunked writers make chunks of 50000 points.
    row.bEqual = decodeOurs(laz, 0) == lasChecksum(las, 50000);
    row.las = row.ours1 = row.oursN = row.lazRead = row.lazperf = 1e300;
    for (int round = 0; round < rounds; ++round) {
        row.las = std::min(row.las, secondsOf([&] { readCloud(las); }));
        row.ours1 = std::min(row.ours1, secondsOf([&] { decodeOurs(laz, 1); }));
        const double before = processorSeconds();
        const double seconds = secondsOf([&] { decodeOurs(laz, 0); });
        if (seconds < row.oursN) {
            row.oursN = seconds;
            row.coresN = (processorSeconds() - before) / seconds;
        }
        row.lazRead = std::min(row.lazRead, secondsOf([&] { readCloud(laz); }));
        if (!tool.empty()) row.lazperf = std::min(row.lazperf, lazperfSeconds(tool, path));
    }
    if (tool.empty()) row.lazperf = 0;
    return row;
}

std::string rate(uint64_t points, double seconds) {
    if (seconds <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f M/s", double(points) / seconds / 1e6);
    return text;
}

std::string ratio(double slower, double faster) {
    if (slower <= 0 || faster <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f x", slower / faster);
    return text;
}

void print(const std::vector<Row>& rows, bool bLazperf) {
    std::printf("machine: %u cores\n\n", base::usableCores());
    std::printf("| file | points | LAS twin read | laz-perf decode | our decode, 1 thread | "
                "our decode, %u threads | LAZ read | ours / laz-perf (1 thread, all) | "
                "LAZ read / LAS read | cores the threads got | records equal the twin's |\n",
                base::usableCores());
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |\n");
    for (const Row& r : rows) {
        const std::string versus =
            bLazperf ? ratio(r.lazperf, r.ours1) + ", " + ratio(r.lazperf, r.oursN) : "-";
        std::printf("| %s | %.2f M | %s | %s | %s | %s | %s | %s | %s | %.2f | %s |\n",
                    r.name.c_str(), double(r.points) / 1e6, rate(r.points, r.las).c_str(),
                    rate(r.points, r.lazperf).c_str(), rate(r.points, r.ours1).c_str(),
                    rate(r.points, r.oursN).c_str(), rate(r.points, r.lazRead).c_str(),
                    versus.c_str(), ratio(r.las, r.lazRead).c_str(), r.coresN,
                    r.bEqual ? "yes" : "NO");
    }
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void run(const std::string& command) {
    std::printf("laz_bench: %s\n", command.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "laz_bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Builds laz-perf's static library from SRC and the benchmark's tool against it, in DATA.
std::string buildLazperfTool(const std::string& source, const std::string& data) {
    const std::string build = data + "/lazperf-build", tool = data + "/lazperf_tool";
    const std::string library = build + "/cpp/liblazperf_s.a";
    if (!exists(library)) {
        run(std::string(VELLUMIN_CMAKE) + " -S '" + source + "' -B '" + build +
            "' -DCMAKE_BUILD_TYPE=Release -DWITH_TESTS=OFF > '" + data + "/lazperf-cmake.log'");
        run(std::string(VELLUMIN_CMAKE) + " --build '" + build + "' -j2 --target lazperf_s >> '" +
            data + "/lazperf-cmake.log'");
    }
    if (!exists(tool))
        run("c++ -O2 -std=c++17 -I'" + source + "/cpp' -o '" + tool + "' '" + VELLUMIN_BENCH_DIR +
            "/lazperf_tool.cpp' '" + library + "'");
    return tool;
}

// The scans in formats 3 and 7, and their LAZ files when laz-perf's tool can write them.
std::vector<std::string> prepareInputs(const std::string& data, const std::string& tool,
                                       const std::string& points) {
    std::vector<std::string> files;
    for (const char* format : {"3", "7"}) {
        const std::string base = data + "/surface" + format;
        if (!exists(base + ".las"))
            run(std::string(MAKE_LAS_BIN) + " " + format + " " + points + " '" + base + ".las'");
        if (!exists(base + ".laz") && !tool.empty())
            run("'" + tool + "' compress '" + base + ".las' '" + base + ".laz'");
        if (exists(base + ".laz")) files.push_back(base + ".laz");
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    std::string data, source, points = "3200000";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lazperf" && i + 1 < argc)
            source = argv[++i];
        else if (arg == "--points" && i + 1 < argc)
            points = argv[++i];
        else
            data = arg;
    }
    if (data.empty()) {
        std::fprintf(stderr, "usage: laz_bench DATA [--lazperf SRC] [--points N]\n");
        return 2;
    }
    mkdir(data.c_str(), 0755);
    const std::string tool = source.empty() ? "" : buildLazperfTool(source, data);
    const std::vector<std::string> files = prepareInputs(data, tool, points);
    if (files.empty()) {
        std::printf("laz_bench: no LAZ files in %s; give --lazperf SRC to make them\n",
                    data.c_str());
        return 0;
    }
    std::vector<Row> rows;
    for (const std::string& file : files) rows.push_back(measure(file, tool));
    print(rows, !tool.empty());
    if (tool.empty()) std::printf("(no --lazperf: the laz-perf column is left out)\n");
    return 0;
}
