// The octree's nodes, sampled on their grids, top down.
#include "pointcloud/copc/octreeBuilder.h"

#include "pointcloud/laz/littleEndian.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pointcloud::copc {
namespace {

std::vector<Place> placesOf(const Cube& root, const uint8_t* records, size_t count,
                            size_t recordLength, const Quantizer& quantizer) {
    const Placer placer(root, quantizer);
    std::vector<Place> places(count);
    for (size_t i = 0; i < count; ++i) places[i] = placer(records + i * recordLength);
    return places;
}

class Builder {
public:
    Builder(const std::vector<Place>& places, uint32_t maxLeafPoints, std::vector<uint32_t>& order)
        : places_(places), maxLeafPoints_(maxLeafPoints), order_(order), scratch_(order.size()) {}

    void split(const VoxelKey& key, size_t begin, size_t end) {
        if (isLeaf(key, end - begin, maxLeafPoints_)) {
            nodes_.push_back({key, begin, end});
            return;
        }
        const size_t kept = sample(key.level, begin, end);
        nodes_.push_back({key, begin, kept});
        size_t starts[9];
        partition(key.level, kept, end, starts);
        for (int octant = 0; octant < 8; ++octant)
            if (starts[octant + 1] > starts[octant])
                split(key.child(octant), starts[octant], starts[octant + 1]);
    }

    std::vector<OctreeNode> nodes_;

private:
    // Moves the first point of each occupied grid cell to the front, both parts keeping their
    // order; returns where the rest begins.
    size_t sample(int32_t level, size_t begin, size_t end) {
        occupied_.assign(cellsPerGrid, false);
        size_t kept = begin, passed = 0;
        for (size_t i = begin; i < end; ++i) {
            const size_t cell = cellOf(places_[order_[i]], level);
            if (!occupied_[cell]) {
                occupied_[cell] = true;
                order_[kept++] = order_[i];
            } else {
                scratch_[passed++] = order_[i];
            }
        }
        std::copy(scratch_.begin(), scratch_.begin() + long(passed), order_.begin() + long(kept));
        return kept;
    }

    // Sorts the points by the child they fall in, keeping their order; starts[k] is where
    // child k's points begin, starts[8] the end.
    void partition(int32_t level, size_t begin, size_t end, size_t starts[9]) {
        auto octant = [&](uint32_t index) { return octantOf(places_[index], level); };
        size_t counts[8] = {};
        for (size_t i = begin; i < end; ++i) ++counts[octant(order_[i])];
        starts[0] = begin;
        for (int k = 0; k < 8; ++k) starts[k + 1] = starts[k] + counts[k];
        size_t next[8];
        std::copy(starts, starts + 8, next);
        for (size_t i = begin; i < end; ++i) scratch_[next[octant(order_[i])]++] = order_[i];
        std::copy(scratch_.begin() + long(begin), scratch_.begin() + long(end),
                  order_.begin() + long(begin));
    }

    const std::vector<Place>& places_;
    uint32_t maxLeafPoints_;
    std::vector<uint32_t>& order_;
    std::vector<uint32_t> scratch_;
    std::vector<bool> occupied_;
};

} // namespace

Placer::Placer(const Cube& root, const Quantizer& quantizer) : root_(root), quantizer_(quantizer) {}

// The place as the fraction of the cube times the steps, in this order: a point on a face
// between nodes, such as the centre of a cube around a single point, then falls exactly on it.
Place Placer::operator()(const uint8_t* record) const {
    constexpr double steps = double(1u << placeBits);
    Place place;
    for (int c = 0; c < 3; ++c) {
        const int32_t stored = int32_t(laz::load32(record + 4 * c));
        const double f = (quantizer_.value(stored, c) - root_.min[c]) / root_.edge * steps;
        place[size_t(c)] = uint32_t(std::min(std::max(std::floor(f), 0.0), steps - 1));
    }
    return place;
}

Cube Cube::node(const VoxelKey& key) const {
    Cube cube;
    cube.edge = edge / double(int64_t(1) << key.level);
    const int32_t place[3] = {key.x, key.y, key.z};
    for (int c = 0; c < 3; ++c) cube.min[c] = min[c] + place[c] * cube.edge;
    return cube;
}

Cube cubeAround(const PointSummary& points, const Quantizer& quantizer) {
    Cube cube;
    double low[3], high[3], extent = 0, step = 0;
    for (int c = 0; c < 3; ++c) {
        low[c] = quantizer.value(points.min[c], c);
        high[c] = quantizer.value(points.max[c], c);
        extent = std::max(extent, high[c] - low[c]);
        step = std::max(step, quantizer.scale[c]);
    }
    cube.edge = extent + step;
    for (int c = 0; c < 3; ++c) cube.min[c] = low[c] - step / 2;
    return cube;
}

std::vector<OctreeNode> buildOctree(const Cube& root, const VoxelKey& top, const uint8_t* records,
                                    size_t count, size_t recordLength, const Quantizer& quantizer,
                                    uint32_t maxLeafPoints, std::vector<uint32_t>& order) {
    const std::vector<Place> places = placesOf(root, records, count, recordLength, quantizer);
    order.resize(count);
    for (size_t i = 0; i < count; ++i) order[i] = uint32_t(i);
    if (count == 0) return {};
    Builder builder(places, std::max<uint32_t>(maxLeafPoints, 1), order);
    builder.split(top, 0, count);
    return std::move(builder.nodes_);
}

} // namespace pointcloud::copc
