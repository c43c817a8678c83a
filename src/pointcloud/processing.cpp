// Subsampling, axis conversion, framing and colouring of imported points.
#include "pointcloud/processing.h"

#include <algorithm>
#include <cmath>

namespace pointcloud {

namespace {

template <class T>
void keepEvenlySpread(std::vector<T>& items, uint64_t maxItems) {
    const uint64_t n = items.size();
    if (n <= maxItems) return;
    for (uint64_t k = 0; k < maxItems; ++k) {
        // 128-bit product: k * n can exceed 64 bits for enormous clouds.
        uint64_t index = uint64_t(static_cast<unsigned __int128>(k) * n / maxItems);
        items[k] = items[index];
    }
    items.resize(maxItems);
    items.shrink_to_fit();
}

} // namespace

void subsample(std::vector<Point>& points, uint64_t maxPoints) {
    keepEvenlySpread(points, maxPoints);
}

void subsample(std::vector<Point>& points, std::vector<float>& values, uint64_t maxPoints) {
    keepEvenlySpread(points, maxPoints);
    keepEvenlySpread(values, maxPoints);
}

namespace {

const struct {
    const char* name;
    Axis axis;
} axisNames[] = {{"x", Axis::X},     {"y", Axis::Y},     {"z", Axis::Z},
                 {"-x", Axis::NegX}, {"-y", Axis::NegY}, {"-z", Axis::NegZ}};

} // namespace

const char* axisName(Axis axis) {
    for (const auto& entry : axisNames)
        if (entry.axis == axis) return entry.name;
    return "y";
}

bool parseAxis(const std::string& text, Axis& axis) {
    for (const auto& entry : axisNames)
        if (text == entry.name) {
            axis = entry.axis;
            return true;
        }
    return false;
}

void turnUp(std::vector<Point>& points, Axis up) {
    for (Point& p : points) {
        const double x = p.x, y = p.y, z = p.z;
        switch (up) {
        case Axis::Y: break;
        case Axis::NegY: p.y = -y, p.z = -z; break;
        case Axis::Z: p.y = z, p.z = -y; break;
        case Axis::NegZ: p.y = -z, p.z = y; break;
        case Axis::X: p.x = -y, p.y = x; break;
        case Axis::NegX: p.x = y, p.y = -x; break;
        }
    }
}

void Framing::apply(std::vector<Point>& points) const {
    for (Point& p : points) {
        p.x = (p.x - center[0]) * scale + target[0];
        p.y = (p.y - center[1]) * scale + target[1];
        p.z = (p.z - center[2]) * scale + target[2];
    }
}

void sceneMatrix(Axis up, const Framing& framing, double matrix[16]) {
    // The columns of the turn are where it takes the file's axes.
    std::vector<Point> axes(3);
    axes[0].x = axes[1].y = axes[2].z = 1;
    turnUp(axes, up);
    for (int column = 0; column < 3; ++column) {
        const Point& a = axes[size_t(column)];
        const double turned[3] = {a.x, a.y, a.z};
        for (int row = 0; row < 3; ++row) matrix[4 * column + row] = turned[row] * framing.scale;
        matrix[4 * column + 3] = 0;
    }
    for (int row = 0; row < 3; ++row)
        matrix[12 + row] = framing.target[row] - framing.center[row] * framing.scale;
    matrix[15] = 1;
}

Framing frameFor(const Bounds& bounds) {
    Framing framing;
    for (int i = 0; i < 3; ++i) framing.target[i] = scene::frameCenter[i];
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

std::vector<Framing> frameEach(const std::vector<Bounds>& bounds) {
    std::vector<Framing> framings;
    const double slot = 2 * frameRadius / double(bounds.size());
    for (size_t i = 0; i < bounds.size(); ++i) {
        Framing framing = frameFor(bounds[i]);
        framing.scale *= slot / 2 / frameRadius;
        framing.target[0] = scene::frameCenter[0] - frameRadius + slot * (double(i) + 0.5);
        framings.push_back(framing);
    }
    return framings;
}

namespace {

double diagonal(const Bounds& b) {
    double squared = 0;
    for (int i = 0; i < 3; ++i) squared += (b.max[i] - b.min[i]) * (b.max[i] - b.min[i]);
    return std::sqrt(squared);
}

// The distance between two boxes; 0 when they touch or overlap.
double gap(const Bounds& a, const Bounds& b) {
    double squared = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = std::max({0.0, a.min[i] - b.max[i], b.min[i] - a.max[i]});
        squared += d * d;
    }
    return std::sqrt(squared);
}

} // namespace

bool lieApart(const std::vector<Bounds>& bounds) {
    // Grows the group of the first cloud with every cloud near one of its members.
    std::vector<bool> bGrouped(bounds.size(), false);
    std::vector<size_t> open;
    for (size_t i = 0; i < bounds.size() && open.empty(); ++i)
        if (!bounds[i].bEmpty) bGrouped[i] = true, open.push_back(i);
    while (!open.empty()) {
        const size_t at = open.back();
        open.pop_back();
        for (size_t i = 0; i < bounds.size(); ++i)
            if (!bGrouped[i] && !bounds[i].bEmpty &&
                gap(bounds[at], bounds[i]) <= diagonal(bounds[at]) + diagonal(bounds[i]))
                bGrouped[i] = true, open.push_back(i);
    }
    for (size_t i = 0; i < bounds.size(); ++i)
        if (!bGrouped[i] && !bounds[i].bEmpty) return true;
    return false;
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
    auto [low, high] = std::minmax_element(
        points.begin(), points.end(), [](const Point& a, const Point& b) { return a.y < b.y; });
    const double bottom = low->y, range = high->y - low->y;
    for (Point& p : points) {
        rampColor(range > 0 ? (p.y - bottom) / range : 0.5, p.r, p.g, p.b);
        p.a = 1;
    }
}

void colorByValues(std::vector<Point>& points, const std::vector<float>& values) {
    float low = 0, high = 0;
    bool bAny = false;
    for (float v : values)
        if (std::isfinite(v)) {
            low = bAny ? std::min(low, v) : v;
            high = bAny ? std::max(high, v) : v;
            bAny = true;
        }
    const double range = double(high) - double(low);
    for (size_t i = 0; i < points.size() && i < values.size(); ++i) {
        const double t = !std::isfinite(values[i]) ? 0
                         : range > 0               ? (values[i] - low) / range
                                                   : 0.5;
        rampColor(t, points[i].r, points[i].g, points[i].b);
        points[i].a = 1;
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

} // namespace pointcloud
