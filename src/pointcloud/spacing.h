// The typical spacing of a point cloud: how far apart neighbouring points are, which sizes
// the sprites that draw it.
#pragma once

#include "pointcloud/pointCloud.h"

#include <cstddef>
#include <vector>

namespace pointcloud {

struct Spacing {
    // The median distance from a point to its nearest other point.
    double nearest = 0;
    // The side of the square of surface each point has: the median over the points of
    // sqrt(pi r^2 / k), r the distance to a point's k-th nearest neighbour (k = 8). A grid's
    // step on a regular grid (a little less), 1 / sqrt(density) for points spread at random,
    // whose nearest neighbours lie only half as far: the sprites that close a surface are sized
    // by it.
    double surface = 0;
};

// Both spacings over an evenly spread sample of `samples` points; points at the very same
// place are not neighbours. Zero when the cloud has fewer than two distinct points.
Spacing measureSpacing(const std::vector<Point>& points, size_t samples = 4096);

// The same over `count` positions of three floats (x, y, z), each `stride` floats after the
// one before: the vertices of a streamed node, say.
Spacing measureSpacing(const float* positions, size_t count, size_t stride, size_t samples);

// The median, over an evenly spread sample of `samples` points, of the distance from a point
// to its nearest other point; points at the very same place are not neighbours. 0 when the
// cloud has fewer than two distinct points.
double typicalSpacing(const std::vector<Point>& points, size_t samples = 4096);

} // namespace pointcloud
