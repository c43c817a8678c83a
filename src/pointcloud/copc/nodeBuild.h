// Builds the nodes of an octree below some top nodes and encodes each as a LAZ chunk, on
// several threads, within a bound on memory. A top node's points come in memory or in spills on
// disk. A spilled node of more points than a thread may hold is split as it is read, in one
// pass (nodeSplitter.h): the first point in each cell of its grid stays in the node, the others
// go to spills of its eight children, in the order they came; a node of few enough points is
// read into memory and its subtree built there (octreeBuilder.h). So each node holds exactly the
// points it would hold were the whole cloud built in memory, and large clouds are split level by
// level until their parts fit. Subtrees and splits run side by side, at most one for each thread at
// once; encoding a node's chunk goes first, so that a subtree's memory is given back before another
// subtree is read.
#pragma once

#include "pointcloud/copc/octreeBuilder.h"
#include "pointcloud/copc/pointSpill.h"
#include "pointcloud/laz/laszipRecord.h"
#include "pointcloud/pointCloud.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pointcloud::copc {

// Where encoded chunks wait until the file is laid out: in memory, or, for a large cloud, in
// a temporary file of the spill space.
class ChunkStore {
public:
    explicit ChunkStore(SpillSpace* space) : space_(space) {}
    ~ChunkStore();
    ChunkStore(const ChunkStore&) = delete;
    ChunkStore& operator=(const ChunkStore&) = delete;

    struct Stored {
        VoxelKey key;
        uint32_t points = 0;
        uint64_t at = 0, size = 0; // where the chunk's bytes are kept
    };

    // Keeps a node's chunk (from any thread); raises WriteError when the disk takes no more.
    void put(const VoxelKey& key, uint32_t points, std::vector<uint8_t>& bytes);
    std::vector<Stored>& nodes() { return nodes_; }
    // The bytes of a kept chunk, once.
    void take(const Stored& node, std::vector<uint8_t>& bytes);

private:
    SpillSpace* space_;
    std::mutex mutex_;
    std::vector<Stored> nodes_;
    std::vector<std::vector<uint8_t>> memory_; // by `at`, when there is no spill space
    std::string path_;
    int fd_ = -1;
    uint64_t fileBytes_ = 0;
};

struct NodeBuildSettings {
    Cube root;
    Quantizer quantizer;
    laz::LaszipRecord laszip;
    uint32_t maxLeafPoints = 0;
    uint64_t taskPoints = 0; // the most points a subtree built in memory may hold
    size_t pieceRecords = 0; // records read from a spill at a time
    unsigned threads = 1;
    uint64_t totalPoints = 0; // for the progress
    Progress progress;        // the share of the points encoded, reported on the calling thread
};

// A node's points, from the first to the last as they came: some in memory, then the rest in
// spills, one after the other.
struct NodeInput {
    VoxelKey key;
    uint64_t count = 0;
    std::vector<uint8_t> records;
    std::vector<std::unique_ptr<Spill>> spills;
};

// The records of a node that is complete.
struct NodeRecords {
    VoxelKey key;
    std::vector<uint8_t> records;
};

// Builds and encodes every node of `parts` and below, and the nodes `complete` as they are,
// into `store`, new spills going to `space`. Raises WriteError on a failure of the disk, or when
// the work was interrupted.
void buildNodes(const NodeBuildSettings& settings, std::vector<NodeInput> parts,
                std::vector<NodeRecords> complete, SpillSpace& space, ChunkStore& store);

} // namespace pointcloud::copc
