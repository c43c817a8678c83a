// Subsampling, axis conversion, framing and colouring of imported points.
#include "pointcloud/processing.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

void subsample(std::vector<Point>& points, std::vector<PointAttributes>& attributes,
               uint64_t maxPoints) {
    keepEvenlySpread(points, maxPoints);
    keepEvenlySpread(attributes, maxPoints);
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

Bounds turnedBounds(const Bounds& bounds, Axis up) {
    if (bounds.bEmpty) return bounds;
    std::vector<Point> corners(8);
    for (int i = 0; i < 8; ++i) {
        corners[size_t(i)].x = i & 1 ? bounds.max[0] : bounds.min[0];
        corners[size_t(i)].y = i & 2 ? bounds.max[1] : bounds.min[1];
        corners[size_t(i)].z = i & 4 ? bounds.max[2] : bounds.min[2];
    }
    turnUp(corners, up);
    return boundsOf(corners);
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

namespace {

// The distance from the camera's path to the box of half extents `half` around frameCenter.
double distanceToPath(const double half[3]) {
    const double* c = scene::frameCenter;
    const double low = c[1] - half[1], high = c[1] + half[1];
    // The eye's height nearest the box's heights.
    const double eyeY =
        std::clamp(std::clamp(c[1], low, high), scene::orbitHeights[0], scene::orbitHeights[1]);
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 720; ++i) {
        const double phi = i * 2 * M_PI / 720;
        const double eye[3] = {scene::orbitCentre[0] + scene::orbitRadii[0] * std::cos(phi), eyeY,
                               scene::orbitCentre[1] + scene::orbitRadii[1] * std::sin(phi)};
        double squared = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = std::max(0.0, std::fabs(eye[k] - c[k]) - half[k]);
            squared += d * d;
        }
        nearest = std::min(nearest, std::sqrt(squared));
    }
    return nearest;
}

// Whether the box of half extents `half` around frameCenter, seen as the camera starts, spans
// at most frameFill of the window's width and height and lies wholly inside the window, in
// front of the eye.
bool fitsStartingView(const double half[3]) {
    const double* c = scene::frameCenter;
    const double* e = scene::orbitStart;
    double forward[3] = {c[0] - e[0], c[1] - e[1], c[2] - e[2]};
    const double length =
        std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    for (double& f : forward) f /= length;
    // The camera's right (forward x world up) and up (right x forward).
    double right[3] = {-forward[2], 0, forward[0]};
    const double rightLength = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    for (double& r : right) r /= rightLength;
    const double up[3] = {right[1] * forward[2] - right[2] * forward[1],
                          right[2] * forward[0] - right[0] * forward[2],
                          right[0] * forward[1] - right[1] * forward[0]};
    const double tanHalf = std::tan(scene::viewFieldOfView / 2 * M_PI / 180);
    double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
    for (int corner = 0; corner < 8; ++corner) {
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = c[k] + ((corner >> k) & 1 ? half[k] : -half[k]) - e[k];
        const double depth = p[0] * forward[0] + p[1] * forward[1] + p[2] * forward[2];
        if (depth <= 0) return false;
        // The corner in the window, -1 to 1 across each way.
        const double at[2] = {(p[0] * right[0] + p[1] * right[1] + p[2] * right[2]) / depth /
                                  (tanHalf * scene::viewAspect),
                              (p[0] * up[0] + p[1] * up[1] + p[2] * up[2]) / depth / tanHalf};
        for (int k = 0; k < 2; ++k) {
            low[k] = std::min(low[k], at[k]);
            high[k] = std::max(high[k], at[k]);
        }
    }
    for (int k = 0; k < 2; ++k)
        if (high[k] - low[k] > 2 * frameFill || low[k] < -1 || high[k] > 1) return false;
    return true;
}

// The largest growth in [1, 1000] for which `fits` holds (it holds for less when it holds).
template <class Fits>
double largestGrowth(const double half[3], Fits fits) {
    auto grown = [&](double growth) {
        const double h[3] = {half[0] * growth, half[1] * growth, half[2] * growth};
        return fits(h);
    };
    if (!grown(1)) return 1;
    double low = 1, high = 1000;
    if (grown(high)) return high;
    for (int step = 0; step < 50; ++step) {
        const double middle = std::sqrt(low * high);
        (grown(middle) ? low : high) = middle;
    }
    return low;
}

} // namespace

double fillingGrowth(const double half[3]) {
    const double fill = largestGrowth(half, [](const double* h) { return fitsStartingView(h); });
    const double safe =
        largestGrowth(half, [](const double* h) { return distanceToPath(h) >= frameClearance; });
    return std::max(1.0, std::min(fill, safe));
}

Framing frameFor(const Bounds& bounds) {
    Framing framing;
    for (int i = 0; i < 3; ++i) framing.target[i] = scene::frameCenter[i];
    if (bounds.bEmpty) return framing;
    double squared = 0, half[3];
    for (int i = 0; i < 3; ++i) {
        framing.center[i] = (bounds.min[i] + bounds.max[i]) / 2;
        double extent = bounds.max[i] - bounds.min[i];
        squared += extent * extent;
        half[i] = extent / 2;
    }
    double radius = std::sqrt(squared) / 2;
    if (!(radius > 0)) return framing;
    framing.scale = frameRadius / radius;
    for (double& h : half) h *= framing.scale;
    framing.scale *= fillingGrowth(half);
    return framing;
}

// The share of its slot a cloud framed on its own spans at most.
constexpr double kSlotFill = 0.9;

std::vector<Framing> frameEach(const std::vector<Bounds>& bounds) {
    std::vector<Framing> framings;
    const double slot = 2 * frameRadius / double(bounds.size());
    Bounds row;
    for (size_t i = 0; i < bounds.size(); ++i) {
        Framing framing = frameFor(bounds[i]);
        double squared = 0;
        for (int k = 0; k < 3; ++k) squared += std::pow(bounds[i].max[k] - bounds[i].min[k], 2);
        const double radius = std::sqrt(squared) / 2;
        framing.scale = radius > 0 ? kSlotFill * slot / 2 / radius : 1;
        framing.target[0] = scene::frameCenter[0] - frameRadius + slot * (double(i) + 0.5);
        framings.push_back(framing);
        if (bounds[i].bEmpty) continue;
        for (int corner : {0, 7}) {
            double at[3];
            for (int k = 0; k < 3; ++k)
                at[k] = (((corner >> k) & 1 ? bounds[i].max[k] : bounds[i].min[k]) -
                         framing.center[k]) *
                            framing.scale +
                        framing.target[k];
            row.add(at[0], at[1], at[2]);
        }
    }
    if (row.bEmpty) return framings;
    // The row grows about the frame's centre, as one box.
    double half[3];
    for (int k = 0; k < 3; ++k)
        half[k] = std::max(std::fabs(row.max[k] - scene::frameCenter[k]),
                           std::fabs(row.min[k] - scene::frameCenter[k]));
    const double growth = fillingGrowth(half);
    for (Framing& framing : framings) {
        framing.scale *= growth;
        for (int k = 0; k < 3; ++k)
            framing.target[k] =
                scene::frameCenter[k] + (framing.target[k] - scene::frameCenter[k]) * growth;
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
