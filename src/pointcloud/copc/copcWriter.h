// Writes a COPC file: a LAZ 1.4 file whose chunks are the nodes of an octree over the points,
// with the info record first among the variable length records and the hierarchy of nodes in
// an extended record at the end. The nodes of the first levels come first and contiguous after
// the records, so that a reader gets the coarse view of the whole cloud in one range; deeper
// nodes follow depth first, so that each part of the cloud lies together. The file appears at
// its path only when finish() succeeds.
#pragma once

#include "pointcloud/copc/hierarchyPages.h"
#include "pointcloud/copc/octreeBuilder.h"
#include "pointcloud/lasWriting.h"
#include "pointcloud/laz/laszipRecord.h"

#include "base/atomicFile.h"

#include <string>
#include <vector>

namespace pointcloud::copc {

struct CopcOptions {
    // The most points a node keeps without sampling them: large enough that the points the
    // nodes above took leave few gaps in a leaf's runs of points, which the LAZ codec predicts
    // poorly.
    uint32_t maxLeafPoints = 200000;
    int firstLevels = 4; // levels written first, breadth first
    PageOptions pages;
};

// What finish() wrote, for a summary.
struct CopcSummary {
    uint64_t points = 0;
    size_t nodes = 0;
    int depth = 0; // the deepest level
    size_t pages = 0;
    uint64_t bytes = 0;
};

class CopcWriter {
public:
    // Starts the file; a raised WriteError says why it cannot be written.
    CopcWriter(const std::string& path, const LasWriteOptions& options,
               const CopcOptions& copcOptions = {});
    ~CopcWriter();

    // Adds `count` records of the options' point format.
    void add(const uint8_t* records, size_t count);
    // Sorts the points into the octree, encodes the nodes on every core, writes the file and
    // puts it in place.
    CopcSummary finish();

private:
    struct Chunks;
    Chunks encodeNodes(const std::vector<OctreeNode>& nodes, const std::vector<uint32_t>& order);
    CopcSummary write(Info info, Chunks& chunks);

    std::string path_;
    LasWriteOptions options_;
    CopcOptions copcOptions_;
    size_t recordLength_;
    laz::LaszipRecord laszip_;
    base::AtomicFile file_;
    std::vector<uint8_t> records_;
    PointSummary summary_;
};

} // namespace pointcloud::copc
