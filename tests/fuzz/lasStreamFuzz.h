// The fuzz targets' check of the LAS point stream (as the importer reads LAS and LAZ inputs
// bound for a file of points) against the whole reading of the same bytes: the same points, or
// a failure of both.
#pragma once

#include "pointcloud/lasPointStream.h"
#include "pointcloud/readError.h"
#include "pointcloud/readers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h> // Required for: memfd_create()
#include <unistd.h>
#include <vector>

namespace fuzz {

// The input as a file, for the stream, which reads files.
struct InputFile {
    int fd;
    explicit InputFile(const uint8_t* data, size_t size) : fd(memfd_create("input", MFD_CLOEXEC)) {
        if (fd < 0 || (size && write(fd, data, size) != ssize_t(size))) std::abort();
    }
    ~InputFile() { close(fd); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

// Reads the bytes whole (readLas) and as a stream; aborts when the two disagree: one reads and
// the other fails, or they give different points or counts.
inline void compareWithStream(const uint8_t* data, size_t size) {
    std::vector<char> copy(data, data + size);
    pointcloud::PointCloud whole;
    bool bWhole = true;
    try {
        pointcloud::readLas(copy.data(), copy.size(), whole, pointcloud::Progress());
    } catch (const pointcloud::ReadError&) {
        bWhole = false;
    }
    const InputFile file(data, size);
    pointcloud::LasPointStream stream;
    pointcloud::PointCloud described;
    std::string error;
    std::vector<pointcloud::Point> streamed;
    bool bStreamed = stream.open(file.path(), described, error);
    if (!bStreamed && error.empty()) std::abort();
    try {
        if (bStreamed)
            stream.read(described, [&](const std::vector<pointcloud::Point>& points,
                                       const std::vector<pointcloud::PointAttributes>& a) {
                if (a.size() != points.size()) std::abort();
                streamed.insert(streamed.end(), points.begin(), points.end());
            });
    } catch (const pointcloud::ReadError& failure) {
        if (std::strlen(failure.what()) == 0) std::abort();
        bStreamed = false;
    }
    if (bStreamed != bWhole) {
        std::fprintf(stderr, "the stream %s where the whole reading %s\n",
                     bStreamed ? "read" : "failed", bWhole ? "read" : "failed");
        std::abort();
    }
    if (!bWhole) return;
    if (streamed.size() != whole.points.size() || described.pointsRead != whole.pointsRead ||
        described.pointsSkipped != whole.pointsSkipped || described.format != whole.format)
        std::abort();
    for (size_t i = 0; i < streamed.size(); ++i) {
        const pointcloud::Point &a = streamed[i], &b = whole.points[i];
        if (!(a.x == b.x && a.y == b.y && a.z == b.z)) std::abort();
    }
}

} // namespace fuzz
