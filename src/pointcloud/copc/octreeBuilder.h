// Sorts points into the nodes of an octree, top down: a node of more points than a leaf may
// hold keeps an even sample of them, the first point in each cell of its grid, and passes the
// rest to its eight children; a node of few enough points keeps them all.
#pragma once

#include "pointcloud/copc/copcFormat.h"
#include "pointcloud/lasWriting.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pointcloud::copc {

// An axis-aligned cube: the octree's root, or one of its nodes.
struct Cube {
    double min[3] = {0, 0, 0};
    double edge = 1;

    double center(int axis) const { return min[axis] + edge / 2; }
    // The cube of the node `key` when this is the root's.
    Cube node(const VoxelKey& key) const;
};

// The root cube around the points: its edge their largest extent and a step of the
// coordinates' resolution more, its low corner half a step below their lowest coordinates, so
// that no point lies on its faces. Not centred on them: a centred cube puts the middle of every
// short axis (an aerial scan's heights) on the faces between the root's children, and the
// surface would be cut in two at every level, each part a node of its own.
Cube cubeAround(const PointSummary& points, const Quantizer& quantizer);

// A point's place in the root cube along each axis, as a fixed-point fraction of placeBits
// bits: a node of level L is told by its top L bits, its grid's cell by the next gridBits.
using Place = std::array<uint32_t, 3>;
constexpr int placeBits = 30;

// The deepest level a node may have: its grid's cells are then the finest the places tell
// apart.
constexpr int32_t deepestLevel = placeBits - gridBits;

// Finds the places of records (of point format 6, 7 or 8) in the root cube.
class Placer {
public:
    Placer(const Cube& root, const Quantizer& quantizer);
    Place operator()(const uint8_t* record) const;

private:
    Cube root_;
    Quantizer quantizer_;
};

// The cell of a node's grid that a place at the node's `level` falls in.
inline size_t cellOf(const Place& p, int32_t level) {
    const int shift = placeBits - level - gridBits;
    constexpr uint32_t mask = gridCells - 1;
    return ((p[0] >> shift) & mask) | size_t((p[1] >> shift) & mask) << gridBits |
           size_t((p[2] >> shift) & mask) << (2 * gridBits);
}
constexpr size_t cellsPerGrid = size_t(1) << (3 * gridBits);

// The child of a node at `level` that a place falls in.
inline int octantOf(const Place& p, int32_t level) {
    const int shift = placeBits - level - 1;
    return int(((p[0] >> shift) & 1) | ((p[1] >> shift) & 1) << 1 | ((p[2] >> shift) & 1) << 2);
}

// Whether a node holding `count` points keeps them all: when there are few enough, or when the
// node is at the deepest level.
inline bool isLeaf(const VoxelKey& key, uint64_t count, uint32_t maxLeafPoints) {
    return count <= maxLeafPoints || key.level >= deepestLevel;
}

struct OctreeNode {
    VoxelKey key;
    size_t begin = 0, end = 0; // the node's points: the indices order[begin] to order[end - 1]
};

// Sorts `count` records of `recordLength` bytes, which lie in the cube of node `top` of the
// octree whose root cube is `root`, into `top` and the nodes below it. `order` receives the
// records' indices node by node; the nodes come depth first, each before its children, the
// children in octant order. A node holds at most `maxLeafPoints` points unless it samples
// them, or its points cannot be told apart (it is then at the deepest level).
std::vector<OctreeNode> buildOctree(const Cube& root, const VoxelKey& top, const uint8_t* records,
                                    size_t count, size_t recordLength, const Quantizer& quantizer,
                                    uint32_t maxLeafPoints, std::vector<uint32_t>& order);

} // namespace pointcloud::copc
