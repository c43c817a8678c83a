// The importer's neutral in-memory form of one point cloud, independent of any file format.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace import {

struct Point {
    double x = 0, y = 0, z = 0;
    float r = 1, g = 1, b = 1, a = 1; // each channel from 0 to 1
};

struct PointCloud {
    std::string format;           // e.g. "PLY binary_little_endian"
    std::vector<Point> points;    // the points with finite coordinates, in file order
    bool bHasColor = false;       // the file gave the colours (or greys) of the points
    std::string colorSource;      // where the colours came from, for the summary
    uint64_t pointsRead = 0;      // every point record in the file
    uint64_t pointsSkipped = 0;   // records dropped for non-finite coordinates
};

// Axis-aligned bounds of a set of points; empty until the first point is added.
struct Bounds {
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    bool bEmpty = true;

    void add(double x, double y, double z);
    void add(const Bounds& other);
};

Bounds boundsOf(const std::vector<Point>& points);

// Called by the readers now and then with the fraction of the input consumed so far.
using ProgressFn = void (*)(double fraction, void* context);

struct Progress {
    ProgressFn function = nullptr;
    void* context = nullptr;
    void report(double fraction) const {
        if (function) function(fraction, context);
    }
};

} // namespace import

namespace import {

// A colour value as a channel from 0 to 1: values beyond either end are clamped, and a NaN
// (which no comparison lets through) becomes 0.
inline float unitChannel(double value) {
    return value >= 1 ? 1.0f : value > 0 ? float(value) : 0.0f;
}

// Counts a point record and keeps it when its coordinates are finite.
inline void acceptPoint(PointCloud& cloud, const Point& point) {
    ++cloud.pointsRead;
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z))
        cloud.points.push_back(point);
    else
        ++cloud.pointsSkipped;
}

} // namespace import
