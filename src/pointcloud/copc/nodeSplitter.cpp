// A node's grid as bits, its points kept or passed down.
#include "pointcloud/copc/nodeSplitter.h"

namespace pointcloud::copc {

NodeSplitter::NodeSplitter(const Cube& root, const Quantizer& quantizer, const VoxelKey& key,
                           size_t recordLength, SpillSpace& space)
    : placer_(root, quantizer), key_(key), recordLength_(recordLength), space_(space),
      occupied_(cellsPerGrid / 64, 0) {}

void NodeSplitter::add(const uint8_t* records, size_t count) {
    const int32_t level = key_.level;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = records + i * recordLength_;
        const Place place = placer_(record);
        const size_t cell = cellOf(place, level);
        uint64_t& word = occupied_[cell / 64];
        const uint64_t bit = uint64_t(1) << (cell % 64);
        if (!(word & bit)) {
            word |= bit;
            kept.insert(kept.end(), record, record + recordLength_);
            ++keptCount;
            continue;
        }
        const int octant = octantOf(place, level);
        if (!children[octant]) children[octant] = std::make_unique<Spill>(space_, recordLength_);
        children[octant]->appendOne(record);
        ++counts[octant];
    }
}

void NodeSplitter::finish() {
    for (std::unique_ptr<Spill>& child : children)
        if (child) child->close();
    std::vector<uint64_t>().swap(occupied_);
}

} // namespace pointcloud::copc
