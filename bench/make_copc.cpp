// Writes the synthetic airborne scan (syntheticScan.h) of N points, over a square, as a COPC
// file through the COPC writer, in point format 7 (colour). With --check it then checks the
// file's COPC rules and reads it back as the viewer reads LAZ. --memory MB sets the writer's
// memory limit, beyond which it spills points to temporary files. With --laz it writes the
// scan as plain LAZ instead, in the order it was flown.
// Usage: make_copc [--check] [--memory MB] [--laz] N FILE
#include "syntheticScan.h"

#include "pointcloud/copc/copcChecker.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/lazWriter.h"
#include "pointcloud/readers.h"
#include "pointcloud/writeError.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h> // Required for: stat()
#include <vector>

namespace {

using namespace pointcloud;

// Where the scan lies: metres east and north, as a projected coordinate system gives them.
constexpr double east = 500000, north = 5000000;

LasWriteOptions scanOptions() {
    LasWriteOptions options;
    options.pointFormat = 7;
    options.quantizer.offset[0] = east;
    options.quantizer.offset[1] = north;
    options.software = "Vellumin make_copc";
    return options;
}

PointAttributes attributesOf(const ScanSample& s) {
    PointAttributes a;
    a.gpsTime = s.time;
    a.intensity = s.intensity;
    a.red = s.red;
    a.green = s.green;
    a.blue = s.blue;
    a.pointSourceId = s.pointSource;
    a.scanAngle = int16_t(s.scanAngle * 166);
    a.returnNumber = uint8_t(s.returnNumber);
    a.returnCount = uint8_t(s.returns);
    a.classification = uint8_t(s.classification);
    a.bScanDirection = s.bForward;
    a.bEdgeOfFlightLine = s.bEdgeOfFlightLine;
    return a;
}

// Flies the scan of `count` points into `writer`, a batch of records at a time.
template <class Writer>
uint64_t flyInto(Writer& writer, uint64_t count, const LasWriteOptions& options) {
    uint64_t given = 0;
    const size_t length = record14Length(options.pointFormat);
    const size_t batchRecords = size_t(1) << 16;
    std::vector<uint8_t> batch;
    batch.reserve((batchRecords + 3) * length);
    flyScan(count, squareStripLines(count), [&](const ScanSample& s) {
        const double p[3] = {s.x + east, s.y + north, s.z};
        int32_t xyz[3];
        options.quantizer.quantize(p, xyz);
        batch.resize(batch.size() + length);
        packRecord14(options.pointFormat, xyz, attributesOf(s),
                     batch.data() + batch.size() - length);
        ++given;
        if (batch.size() >= batchRecords * length) {
            writer.add(batch.data(), batch.size() / length);
            batch.clear();
        }
    });
    writer.add(batch.data(), batch.size() / length);
    return given;
}

copc::CopcSummary writeScan(uint64_t count, const std::string& path,
                            const copc::CopcOptions& copcOptions, bool bLaz) {
    const LasWriteOptions options = scanOptions();
    if (!bLaz) {
        copc::CopcWriter writer(path, options, copcOptions);
        flyInto(writer, count, options);
        return writer.finish();
    }
    LazWriter writer(path, options);
    copc::CopcSummary summary;
    summary.points = flyInto(writer, count, options);
    writer.finish();
    struct stat info;
    summary.bytes = stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    return summary;
}

// The COPC rules, then the file read as LAZ; whether both accept it.
bool check(const std::string& path, uint64_t points) {
    std::string error;
    std::unique_ptr<base::ByteSource> source = base::openFileSource(path, error);
    if (!source) {
        std::fprintf(stderr, "make_copc: %s\n", error.c_str());
        return false;
    }
    const copc::CopcCheck result = copc::checkCopc(*source);
    for (const std::string& problem : result.problems)
        std::fprintf(stderr, "make_copc: %s: %s\n", path.c_str(), problem.c_str());
    std::printf("checked: %zu nodes in %zu hierarchy pages, %llu points, %s\n", result.nodes.size(),
                result.pages, static_cast<unsigned long long>(result.points),
                result.problems.empty() ? "every COPC rule kept" : "rules broken");
    PointCloud cloud;
    if (!readPointCloudFile(path, cloud, error)) {
        std::fprintf(stderr, "make_copc: %s\n", error.c_str());
        return false;
    }
    std::printf("read as LAZ: %zu points (%s)\n", cloud.points.size(), cloud.format.c_str());
    return result.problems.empty() && result.points == points && cloud.points.size() == points;
}

} // namespace

int main(int argc, char** argv) {
    bool bCheck = false, bLaz = false;
    copc::CopcOptions copcOptions;
    int at = 1;
    for (; at < argc - 2; ++at) {
        if (std::strcmp(argv[at], "--check") == 0) {
            bCheck = true;
        } else if (std::strcmp(argv[at], "--laz") == 0) {
            bLaz = true;
        } else if (std::strcmp(argv[at], "--max-leaf") == 0 && at + 1 < argc - 2) {
            copcOptions.maxLeafPoints = uint32_t(std::strtoul(argv[++at], nullptr, 10));
        } else if (std::strcmp(argv[at], "--memory") == 0 && at + 1 < argc - 2) {
            copcOptions.memoryLimit = size_t(std::strtoull(argv[++at], nullptr, 10)) << 20;
        } else {
            break;
        }
    }
    if (at != argc - 2) {
        std::fprintf(stderr, "usage: make_copc [--check] [--memory MB] [--laz] N FILE\n");
        return 2;
    }
    const uint64_t wanted = std::strtoull(argv[argc - 2], nullptr, 10);
    const std::string path = argv[argc - 1];
    const auto start = std::chrono::steady_clock::now();
    copc::CopcSummary summary;
    try {
        summary = writeScan(wanted, path, copcOptions, bLaz);
    } catch (const WriteError& error) {
        std::fprintf(stderr, "make_copc: %s\n", error.what());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("make_copc: %llu points in %zu nodes (levels 0 to %d, %zu hierarchy pages), "
                "%.1f MB in %s, %.1f s, temporary files at most %.1f MB\n",
                static_cast<unsigned long long>(summary.points), summary.nodes, summary.depth,
                summary.pages, double(summary.bytes) / 1e6, path.c_str(), seconds,
                double(summary.temporaryBytes) / 1e6);
    if (bLaz) return 0;
    return bCheck && !check(path, summary.points) ? 1 : 0;
}
