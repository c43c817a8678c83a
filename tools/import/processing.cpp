// Subsampling, axis conversion, framing and colouring of imported points.
#include "processing.h"

#include <algorithm>
#include <cmath>

namespace import {

void subsample(std::vector<Point>& points, uint64_t maxPoints) {
    const uint64_t n = points.size();
    if (n <= maxPoints) return;
    for (uint64_t k = 0; k < maxPoints; ++k) {
        // 128-bit product: k * n can exceed 64 bits for enormous clouds.
        uint64_t index = uint64_t((unsigned __int128)k * n / maxPoints);
        points[k] = points[index];
    }
    points.resize(maxPoints);
    points.shrink_to_fit();
}

void zUpToYUp(std::vector<Point>& points) {
    for (Point& p : points) {
        double y = p.y;
        p.y = p.z;
        p.z = -y;
    }
}

void Framing::apply(std::vector<Point>& points) const {
    for (Point& p : points) {
        p.x = (p.x - center[0]) * scale + target[0];
        p.y = (p.y - center[1]) * scale + target[1];
        p.z = (p.z - center[2]) * scale + target[2];
    }
}

Framing frameFor(const Bounds& bounds) {
    Framing framing;
    for (int i = 0; i < 3; ++i) framing.target[i] = frameCenter[i];
    if (bounds.bEmpty) return framing;
    double squared = 0;
    for (int i = 0; i < 3; ++i) {
        framing.center[i] = (bounds.min[i] + bounds.max[i]) / 2;
        double extent = bounds.max[i] - bounds.min[i];
        squared += extent * extent;
    }
    double radius = std::sqrt(squared) / 2;
    framing.scale = radius > 0 ? frameRadius / radius : 1;
    return framing;
}

void rampColor(double t, float& r, float& g, float& b) {
    static const float stops[5][3] = {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    t = std::clamp(t, 0.0, 1.0) * 4;
    int i = std::min(int(t), 3);
    float f = float(t - i);
    r = stops[i][0] + (stops[i + 1][0] - stops[i][0]) * f;
    g = stops[i][1] + (stops[i + 1][1] - stops[i][1]) * f;
    b = stops[i][2] + (stops[i + 1][2] - stops[i][2]) * f;
}

void colorByHeight(std::vector<Point>& points) {
    if (points.empty()) return;
    auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                           [](const Point& a, const Point& b) { return a.y < b.y; });
    const double bottom = low->y, range = high->y - low->y;
    for (Point& p : points) {
        rampColor(range > 0 ? (p.y - bottom) / range : 0.5, p.r, p.g, p.b);
        p.a = 1;
    }
}

void colorUniform(std::vector<Point>& points, float r, float g, float b) {
    for (Point& p : points) {
        p.r = r;
        p.g = g;
        p.b = b;
        p.a = 1;
    }
}

} // namespace import
