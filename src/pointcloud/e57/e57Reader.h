// Reading E57 files: every `data3D` scan as a point cloud of its own, its pose applied, its
// records decoded on every core; every page read has its checksum checked.
#pragma once

#include "base/byteSource.h"
#include "pointcloud/pointCloud.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud::e57 {

struct Options {
    bool bCheckCrc = true;
    unsigned threads = 0;    // 0: one a core
    std::string fieldWanted; // a field whose values each scan keeps (--color-by)
    // Keep at most this many points of each scan, evenly spread, as they are decoded (0: all):
    // the k-th kept is the point at floor(k * records / maxPoints) among those kept, which is
    // the rule of subsample() when no record is skipped.
    uint64_t maxPoints = 0;
};

struct Scan {
    std::string name; // the scan's name, or its index when it has none
    // Its points in the file's coordinates (the pose applied), points marked invalid or with
    // coordinates that are not finite skipped and counted; colours scaled by the colour limits,
    // or without colours intensity as grey scaled by the intensity limits.
    PointCloud cloud;
    // Each kept point's row and column index, where the scan has them (scanners number their
    // grid from 0; values beyond 32 bits are clamped).
    std::vector<uint32_t> rows, columns;
    Bounds readBounds; // of every point decoded, those left out by maxPoints too
};

struct Contents {
    std::vector<Scan> scans;
    size_t imageCount = 0;     // images (images2D), which are not read
    uint64_t pagesChecked = 0; // pages whose checksum was checked
};

// Reads every scan of an E57 file; raises ReadError naming what is wrong and where.
Contents readScans(base::ByteSource& source, const Options& options,
                   const Progress& progress = Progress());

// All scans of `contents` as one cloud, appended to `cloud`.
void mergeScans(Contents& contents, PointCloud& cloud);

// Reads every scan of the E57 file at `path`. On failure returns false with
// "PATH: [byte N: ]message" in `error`.
bool readScanFile(const std::string& path, const Options& options, Contents& contents,
                  std::string& error, const Progress& progress = Progress());

// Whether the file at `path` starts with the E57 signature.
bool isE57File(const std::string& path);

} // namespace pointcloud::e57
