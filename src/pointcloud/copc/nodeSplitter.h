// Splits a node of the octree as its points come, in the order they come: the first point in
// each cell of the node's grid stays in the node, the others go to spills of the eight
// children they fall in. The points kept are what the node holds, and each child's spill what
// reaches the child, exactly as the build in memory sorts them.
#pragma once

#include "pointcloud/copc/octreeBuilder.h"
#include "pointcloud/copc/pointSpill.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pointcloud::copc {

class NodeSplitter {
public:
    NodeSplitter(const Cube& root, const Quantizer& quantizer, const VoxelKey& key,
                 size_t recordLength, SpillSpace& space);

    // Splits `count` records that lie in the node's cube.
    void add(const uint8_t* records, size_t count);
    // Closes the children's spills.
    void finish();

    const VoxelKey& key() const { return key_; }
    std::vector<uint8_t> kept;              // the records the node keeps, in the order given
    std::unique_ptr<Spill> children[8];     // null where no point went
    uint64_t keptCount = 0, counts[8] = {}; // records kept, and passed to each child

private:
    Placer placer_;
    VoxelKey key_;
    size_t recordLength_;
    SpillSpace& space_;
    std::vector<uint64_t> occupied_; // a bit a cell
};

} // namespace pointcloud::copc
