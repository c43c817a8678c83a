// The body shared by the point-cloud reader targets: one reader on the input, whose only
// allowed failure is a ReadError naming the problem.
#pragma once

#include "pointcloud/readError.h"
#include "pointcloud/readers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

using Reader = void (*)(const char*, size_t, pointcloud::PointCloud&, const pointcloud::Progress&);

inline void reportProgress(double fraction, void*) {
    if (!(fraction >= 0 && fraction <= 1)) {
        std::fprintf(stderr, "progress fraction %g outside 0..1\n", fraction);
        std::abort();
    }
}

// Runs `read` on a copy of the input in a buffer of its own size, so that a read past its end
// is caught; checks what a reader promises about its counters and points.
inline void runReader(Reader read, const uint8_t* data, size_t size) {
    char* copy = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    pointcloud::PointCloud cloud;
    pointcloud::Progress progress{reportProgress, nullptr};
    try {
        read(copy, size, cloud, progress);
        if (cloud.pointsRead != cloud.points.size() + cloud.pointsSkipped) std::abort();
        if (cloud.format.empty()) std::abort();
        for (const pointcloud::Point& p : cloud.points) {
            const float channels[4] = {p.r, p.g, p.b, p.a};
            for (float c : channels)
                if (!(c >= 0 && c <= 1)) {
                    std::fprintf(stderr, "colour channel %g outside 0..1\n", double(c));
                    std::abort();
                }
        }
    } catch (const pointcloud::ReadError& error) {
        if (std::strlen(error.what()) == 0) std::abort();
    }
    std::free(copy);
}

} // namespace fuzz
