// E57 reading throughput, in points a second, on generated terrestrial scans of 1 M points,
// side by side in one run: our reader on every core with and without the page checksums, on
// one thread with them, and libE57Format's reader (its simple reader, with and without its
// checksums). The readings take turns, seven rounds, and each figure is the best of its seven,
// so that a load that comes and goes falls on all of them. The checksums' cost is shown twice:
// the difference between reading with and without them on one thread (small, and within the
// noise of a shared machine), and the time of computing every page's checksum alone against the
// time of reading on one thread. The table also says whether both readers gave the same points.
//
// Inputs: two scans written into DATA by the tests' E57 writer, a 1000 x 1000 grid of a room
// seen from a tripod, posed: one with scaled-integer coordinates, 12-bit intensity, 8-bit
// colours, invalid states, rows and columns (as scanners write them), one with double
// coordinates, float intensity and 8-bit colours. With --libe57 SRC (a libE57Format source
// folder outside this repository, built here with Debian's Xerces-C) the benchmark builds
// libE57Format and bench/libe57_tool.cpp in DATA and times it; without it that column is left
// out. libE57Format is never part of the project's build.
// Usage: e57_bench DATA [--libe57 SRC] [--points N]
#include "base/cores.h"
#include "e57Writer.h"
#include "pointcloud/e57/crc32c.h"
#include "pointcloud/e57/e57Reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <sys/resource.h> // Required for: getrusage()
#include <sys/stat.h>     // Required for: stat(), mkdir()
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace e57test;

constexpr int rounds = 7;

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void run(const std::string& command) {
    std::printf("e57_bench: %s\n", command.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "e57_bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// The room a scanner at the origin sees along a direction: the nearest wall, floor or ceiling
// of a box 20 m by 15 m by 4 m around it.
double rangeInRoom(double dx, double dy, double dz) {
    const double walls[3][2] = {{-8, 12}, {-6, 9}, {-1.5, 2.5}};
    const double d[3] = {dx, dy, dz};
    double best = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis)
        if (d[axis] != 0)
            best = std::min(best, std::max(walls[axis][0] / d[axis], walls[axis][1] / d[axis]));
    return best;
}

// A grid of `side` x `side` directions, every 53rd without a return; each record's values.
struct Grid {
    std::vector<double> x, y, z, intensity, red, green, blue, state, row, column;
};

Grid scanGrid(size_t side) {
    const double pi = std::acos(-1.0);
    Grid g;
    for (size_t r = 0; r < side; ++r)
        for (size_t c = 0; c < side; ++c) {
            const double azimuth = 2 * pi * double(c) / double(side);
            const double elevation = -0.45 * pi + 0.9 * pi * double(r) / double(side - 1);
            const double dx = std::cos(elevation) * std::cos(azimuth),
                         dy = std::cos(elevation) * std::sin(azimuth), dz = std::sin(elevation);
            const bool bMissing = (r * side + c) % 53 == 0;
            const double range = bMissing ? 0 : rangeInRoom(dx, dy, dz);
            g.x.push_back(std::round(range * dx * 1e4) / 1e4);
            g.y.push_back(std::round(range * dy * 1e4) / 1e4);
            g.z.push_back(std::round(range * dz * 1e4) / 1e4);
            g.intensity.push_back(std::min(4095.0, std::round(40000 / (1 + range * range))));
            g.red.push_back(double((c * 7) % 256));
            g.green.push_back(double((r * 3) % 256));
            g.blue.push_back(double((r + c) % 256));
            g.state.push_back(bMissing ? 2 : 0);
            g.row.push_back(double(r));
            g.column.push_back(double(c));
        }
    return g;
}

ScanLayout posed(const std::string& name) {
    ScanLayout scan;
    scan.name = name;
    scan.bPose = true;
    scan.rotation[0] = std::cos(0.25), scan.rotation[3] = std::sin(0.25);
    scan.translation[0] = 1000, scan.translation[1] = 2000, scan.translation[2] = 50;
    return scan;
}

const char* const colorLimits =
    "<colorLimits type=\"Structure\"><colorRedMinimum type=\"Integer\"/><colorRedMaximum "
    "type=\"Integer\">255</colorRedMaximum><colorGreenMinimum type=\"Integer\"/>"
    "<colorGreenMaximum type=\"Integer\">255</colorGreenMaximum><colorBlueMinimum "
    "type=\"Integer\"/><colorBlueMaximum type=\"Integer\">255</colorBlueMaximum></colorLimits>";

void writeFile(const std::string& path, const ScanLayout& scan) {
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = writeScans({scan}).bytes;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "e57_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The scanner's file: scaled integers of 0.1 mm, 12-bit intensity, rows and columns.
void writeScaled(const std::string& path, const Grid& g) {
    ScanLayout scan = posed("scaled");
    scan.fields = {{scaledField("cartesianX", -1000000, 1000000, 1e-4), g.x},
                   {scaledField("cartesianY", -1000000, 1000000, 1e-4), g.y},
                   {scaledField("cartesianZ", -1000000, 1000000, 1e-4), g.z},
                   {integerField("cartesianInvalidState", 0, 2), g.state},
                   {integerField("intensity", 0, 4095), g.intensity},
                   {integerField("colorRed", 0, 255), g.red},
                   {integerField("colorGreen", 0, 255), g.green},
                   {integerField("colorBlue", 0, 255), g.blue},
                   {integerField("rowIndex", 0, 999), g.row},
                   {integerField("columnIndex", 0, 999), g.column}};
    scan.extraXml = colorLimits;
    writeFile(path, scan);
}

// Doubles for the coordinates, a float for intensity.
void writeFloat(const std::string& path, const Grid& g) {
    ScanLayout scan = posed("float");
    scan.fields = {{floatField("cartesianX"), g.x},
                   {floatField("cartesianY"), g.y},
                   {floatField("cartesianZ"), g.z},
                   {integerField("cartesianInvalidState", 0, 2), g.state},
                   {floatField("intensity", true), g.intensity},
                   {integerField("colorRed", 0, 255), g.red},
                   {integerField("colorGreen", 0, 255), g.green},
                   {integerField("colorBlue", 0, 255), g.blue}};
    scan.extraXml = colorLimits;
    writeFile(path, scan);
}

// What the points come to, as libe57_tool prints it: count, first, last, bounds, and a sum of
// coordinates and colours.
struct Summary {
    double values[14] = {};
};

Summary summaryOf(const pointcloud::e57::Contents& contents) {
    Summary s;
    double low[3], high[3];
    std::fill(low, low + 3, std::numeric_limits<double>::infinity());
    std::fill(high, high + 3, -std::numeric_limits<double>::infinity());
    uint64_t kept = 0;
    double sum = 0;
    for (const pointcloud::e57::Scan& scan : contents.scans)
        for (const pointcloud::Point& p : scan.cloud.points) {
            const double v[3] = {p.x, p.y, p.z};
            if (kept == 0) std::copy(v, v + 3, s.values + 1);
            std::copy(v, v + 3, s.values + 4);
            for (int i = 0; i < 3; ++i)
                low[i] = std::min(low[i], v[i]), high[i] = std::max(high[i], v[i]);
            sum += p.x + p.y + p.z + (scan.cloud.bHasColor ? double(p.r) + p.g + p.b : 0);
            ++kept;
        }
    s.values[0] = double(kept);
    std::copy(low, low + 3, s.values + 7);
    std::copy(high, high + 3, s.values + 10);
    s.values[13] = sum;
    return s;
}

bool sameSummary(const Summary& a, const Summary& b) {
    for (int i = 0; i < 14; ++i)
        if (!(std::fabs(a.values[i] - b.values[i]) <= 1e-6 * std::max(1.0, std::fabs(a.values[i]))))
            return false;
    return true;
}

pointcloud::e57::Contents readOurs(const std::string& path, bool bCrc, unsigned threads) {
    std::string error;
    auto source = base::openFileSource(path, error);
    if (!source) {
        std::fprintf(stderr, "e57_bench: %s: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    return pointcloud::e57::readScans(*source, {bCrc, threads, ""});
}

// The processor time this process has used, user and system, in seconds.
double processorSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// libE57Format's reading time from its tool, and its summary: "seconds count first ...".
double libe57Seconds(const std::string& tool, const std::string& path, bool bCrc,
                     Summary& summary) {
    const std::string command = "'" + tool + "' read '" + path + "' 1" + (bCrc ? "" : " nocrc");
    std::FILE* pipe = popen(command.c_str(), "r");
    double seconds = 0;
    bool bRead = pipe && std::fscanf(pipe, "%lf", &seconds) == 1;
    for (int i = 0; bRead && i < 14; ++i) bRead = std::fscanf(pipe, "%lf", &summary.values[i]) == 1;
    if (pipe) pclose(pipe);
    return bRead ? seconds : 0;
}

struct Row {
    std::string name;
    uint64_t points = 0, bytes = 0;
    double crcN = 1e300, crc1 = 1e300, plain1 = 1e300, libe57 = 1e300, libe57Plain = 1e300;
    double crcAlone = 1e300; // the checksums of every page of the file in memory, one thread
    double cores = 0;        // processor time over wall time in the fastest run on every core
    bool bSame = false;
};

// Computes every page's CRC-32C of a file in memory, as the reader does, and returns how many
// match (so that the work is not skipped).
size_t checkPages(const std::string& file) {
    size_t good = 0;
    for (size_t at = 0; at + 1024 <= file.size(); at += 1024) {
        const auto* page = reinterpret_cast<const uint8_t*>(file.data() + at);
        const uint32_t stored = uint32_t(page[1020]) << 24 | uint32_t(page[1021]) << 16 |
                                uint32_t(page[1022]) << 8 | page[1023];
        good += pointcloud::e57::crc32c(page, 1020) == stored;
    }
    return good;
}

std::string load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Row measure(const std::string& path, const std::string& tool) {
    Row row;
    row.name = path.substr(path.find_last_of('/') + 1);
    const pointcloud::e57::Contents contents = readOurs(path, true, 0);
    for (const auto& scan : contents.scans) row.points += scan.cloud.pointsRead;
    struct stat info;
    stat(path.c_str(), &info);
    row.bytes = uint64_t(info.st_size);
    const Summary ours = summaryOf(contents);
    const std::string file = load(path);
    if (checkPages(file) != file.size() / 1024) {
        std::fprintf(stderr, "e57_bench: %s has damaged pages\n", path.c_str());
        std::exit(1);
    }
    Summary theirs;
    for (int round = 0; round < rounds; ++round) {
        row.crcAlone = std::min(row.crcAlone, secondsOf([&] { checkPages(file); }));
        const double before = processorSeconds();
        const double seconds = secondsOf([&] { readOurs(path, true, 0); });
        if (seconds < row.crcN) {
            row.crcN = seconds;
            row.cores = (processorSeconds() - before) / seconds;
        }
        row.crc1 = std::min(row.crc1, secondsOf([&] { readOurs(path, true, 1); }));
        row.plain1 = std::min(row.plain1, secondsOf([&] { readOurs(path, false, 1); }));
        if (tool.empty()) continue;
        row.libe57 = std::min(row.libe57, libe57Seconds(tool, path, true, theirs));
        row.libe57Plain = std::min(row.libe57Plain, libe57Seconds(tool, path, false, theirs));
    }
    row.bSame = !tool.empty() && sameSummary(ours, theirs);
    return row;
}

std::string rate(uint64_t points, double seconds) {
    if (seconds <= 0 || seconds >= 1e300) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f M/s", double(points) / seconds / 1e6);
    return text;
}

std::string ratio(double slower, double faster) {
    if (slower <= 0 || faster <= 0 || slower >= 1e300) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f x", slower / faster);
    return text;
}

void print(const std::vector<Row>& rows, bool bLibe57) {
    const unsigned cores = base::usableCores();
    std::printf("machine: %u cores\n\n", cores);
    std::printf(
        "| file | points | MB | ours, %u threads | ours, 1 thread | ours, 1 thread, without CRC | "
        "difference | CRC of every page alone, share of 1 thread | libE57Format | libE57Format "
        "without CRC | ours / libE57Format (1 thread, all) | cores the threads got | same points "
        "|\n",
        cores);
    std::printf(
        "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: "
        "| --- |\n");
    for (const Row& r : rows) {
        char share[32], alone[32];
        std::snprintf(share, sizeof share, "%+.1f %%", 100 * (r.crc1 - r.plain1) / r.crc1);
        std::snprintf(alone, sizeof alone, "%.1f %%", 100 * r.crcAlone / r.crc1);
        const std::string versus =
            bLibe57 ? ratio(r.libe57, r.crc1) + ", " + ratio(r.libe57, r.crcN) : "-";
        std::printf("| %s | %.2f M | %.1f | %s | %s | %s | %s | %s | %s | %s | %s | %.2f | %s |\n",
                    r.name.c_str(), double(r.points) / 1e6, double(r.bytes) / 1e6,
                    rate(r.points, r.crcN).c_str(), rate(r.points, r.crc1).c_str(),
                    rate(r.points, r.plain1).c_str(), share, alone,
                    bLibe57 ? rate(r.points, r.libe57).c_str() : "-",
                    bLibe57 ? rate(r.points, r.libe57Plain).c_str() : "-", versus.c_str(), r.cores,
                    bLibe57 ? (r.bSame ? "yes" : "NO") : "-");
    }
}

// Builds libE57Format's static library from SRC and the benchmark's tool against it, in DATA.
std::string buildLibe57Tool(const std::string& source, const std::string& data) {
    const std::string build = data + "/libe57-build", tool = data + "/libe57_tool";
    const std::string library = build + "/libE57Format.a";
    if (!exists(library)) {
        run(std::string(VELLUMIN_CMAKE) + " -S '" + source + "' -B '" + build +
            "' -DCMAKE_BUILD_TYPE=Release -DE57_BUILD_TEST=OFF -DE57_BUILD_SHARED=OFF "
            "-DE57_GIT_SUBMODULE_UPDATE=OFF > '" +
            data + "/libe57-cmake.log'");
        run(std::string(VELLUMIN_CMAKE) + " --build '" + build + "' -j2 >> '" + data +
            "/libe57-cmake.log'");
    }
    if (!exists(tool))
        run("c++ -O2 -std=c++17 -I'" + source + "/include' -I'" + build + "' -o '" + tool + "' '" +
            VELLUMIN_BENCH_DIR + "/libe57_tool.cpp' '" + library + "' -lxerces-c");
    return tool;
}

} // namespace

int main(int argc, char** argv) {
    std::string data, source;
    size_t side = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--libe57" && i + 1 < argc)
            source = argv[++i];
        else if (arg == "--points" && i + 1 < argc)
            side = size_t(std::sqrt(std::atof(argv[++i])));
        else
            data = arg;
    }
    if (data.empty() || side < 2) {
        std::fprintf(stderr, "usage: e57_bench DATA [--libe57 SRC] [--points N]\n");
        return 2;
    }
    mkdir(data.c_str(), 0755);
    const std::string tool = source.empty() ? "" : buildLibe57Tool(source, data);
    const std::string suffix = side == 1000 ? "" : "-" + std::to_string(side * side);
    const std::string scaled = data + "/scan-scaled" + suffix + ".e57";
    const std::string floats = data + "/scan-float" + suffix + ".e57";
    if (!exists(scaled) || !exists(floats)) {
        const Grid grid = scanGrid(side);
        writeScaled(scaled, grid);
        writeFloat(floats, grid);
    }
    std::vector<Row> rows = {measure(scaled, tool), measure(floats, tool)};
    print(rows, !tool.empty());
    if (tool.empty())
        std::printf("(no --libe57: the libE57Format columns are left out; LIBE57FORMAT_DIR "
                    "names its source folder for scripts/bench.sh)\n");
    return 0;
}
