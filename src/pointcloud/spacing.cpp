// Nearest-neighbour distances through a k-d tree laid out in an index array: each range of the
// array is split at its median along x, y, z in turn. The tree reads the positions in place,
// whether whole clouds' points or the float positions of a streamed node's vertices.
#include "pointcloud/spacing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace pointcloud {
namespace {

constexpr size_t leafSize = 8;
// The neighbours whose disc gives a point's share of the surface.
constexpr size_t kSurfaceNeighbours = 8;

// Points as the k-d tree sees them: positions by index, from whole clouds' points or from
// positions of floats laid out with a stride.
struct CloudPositions {
    const std::vector<Point>& points;

    size_t size() const { return points.size(); }
    double at(size_t i, int axis) const {
        const Point& p = points[i];
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    }
};

struct FloatPositions {
    const float* first;
    size_t count, stride; // stride in floats

    size_t size() const { return count; }
    double at(size_t i, int axis) const { return double(first[i * stride + size_t(axis)]); }
};

template <class Positions>
class KdTree {
public:
    explicit KdTree(const Positions& points) : points_(points), order_(points.size()) {
        std::iota(order_.begin(), order_.end(), uint32_t(0));
        build(0, order_.size(), 0);
    }

    // The squared distances from point `query` to its `k` nearest points not at the same
    // place, in increasing order; infinity where there are fewer.
    void nearestSquared(size_t query, size_t k, std::vector<double>& best) const {
        const double at[3] = {points_.at(query, 0), points_.at(query, 1), points_.at(query, 2)};
        best.assign(k, std::numeric_limits<double>::infinity());
        search(0, order_.size(), 0, at, best);
    }

private:
    void build(size_t begin, size_t end, int axis) {
        if (end - begin <= leafSize) return;
        const size_t middle = begin + (end - begin) / 2;
        std::nth_element(
            order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
            [&](uint32_t a, uint32_t b) { return points_.at(a, axis) < points_.at(b, axis); });
        build(begin, middle, (axis + 1) % 3);
        build(middle + 1, end, (axis + 1) % 3);
    }

    double squaredDistance(uint32_t index, const double query[3]) const {
        const double dx = points_.at(index, 0) - query[0], dy = points_.at(index, 1) - query[1],
                     dz = points_.at(index, 2) - query[2];
        return dx * dx + dy * dy + dz * dz;
    }

    // Puts the point among the best if it is nearer than the farthest of them.
    void consider(uint32_t index, const double query[3], std::vector<double>& best) const {
        const double d = squaredDistance(index, query);
        if (!(d > 0 && d < best.back())) return;
        size_t at = best.size() - 1;
        for (; at > 0 && best[at - 1] > d; --at) best[at] = best[at - 1];
        best[at] = d;
    }

    void search(size_t begin, size_t end, int axis, const double query[3],
                std::vector<double>& best) const {
        if (end - begin <= leafSize) {
            for (size_t i = begin; i < end; ++i) consider(order_[i], query, best);
            return;
        }
        const size_t middle = begin + (end - begin) / 2;
        const uint32_t split = order_[middle];
        consider(split, query, best);
        const double offset = query[axis] - points_.at(split, axis);
        const int next = (axis + 1) % 3;
        // Left of the median are points at or below it, right of it points at or above it.
        if (offset <= 0) {
            search(begin, middle, next, query, best);
            if (offset * offset <= best.back()) search(middle + 1, end, next, query, best);
        } else {
            search(middle + 1, end, next, query, best);
            if (offset * offset <= best.back()) search(begin, middle, next, query, best);
        }
    }

    Positions points_;
    std::vector<uint32_t> order_;
};

double medianOf(std::vector<double>& values) {
    if (values.empty()) return 0;
    auto middle = values.begin() + long(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

template <class Positions>
Spacing measure(const Positions& points, size_t samples) {
    const size_t n = points.size();
    if (n < 2 || samples == 0 || n > std::numeric_limits<uint32_t>::max()) return {};
    const KdTree<Positions> tree(points);
    const size_t count = std::min(samples, n);
    const size_t k = std::min(kSurfaceNeighbours, n - 1);
    std::vector<double> nearest, areas, best;
    nearest.reserve(count);
    areas.reserve(count);
    for (size_t s = 0; s < count; ++s) {
        tree.nearestSquared(s * n / count, k, best);
        if (!std::isfinite(best[0])) continue;
        nearest.push_back(best[0]);
        // The farthest of the neighbours found: a point has its share of the disc they fill.
        size_t found = k;
        while (!std::isfinite(best[found - 1])) --found;
        areas.push_back(M_PI * best[found - 1] / double(found));
    }
    Spacing spacing;
    spacing.nearest = std::sqrt(medianOf(nearest));
    spacing.surface = std::sqrt(medianOf(areas));
    return spacing;
}

} // namespace

Spacing measureSpacing(const std::vector<Point>& points, size_t samples) {
    return measure(CloudPositions{points}, samples);
}

Spacing measureSpacing(const float* positions, size_t count, size_t stride, size_t samples) {
    return measure(FloatPositions{positions, count, stride}, samples);
}

double typicalSpacing(const std::vector<Point>& points, size_t samples) {
    return measureSpacing(points, samples).nearest;
}

} // namespace pointcloud
