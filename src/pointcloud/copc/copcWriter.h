// Writes a COPC file: a LAZ 1.4 file whose chunks are the nodes of an octree over the points,
// with the info record first among the variable length records and the hierarchy of nodes in
// an extended record at the end. The nodes of the first levels come first and contiguous after
// the records, so that a reader gets the coarse view of the whole cloud in one range; deeper
// nodes follow depth first, so that each part of the cloud lies together.
//
// Memory stays within a limit whatever the number of points: the points given are kept in
// memory while they fit, and otherwise spilled, in the order given, into temporary files in a
// folder beside the output (or where asked); the octree is then built from them part by part
// (nodeBuild.h). When the bounds of the points are known beforehand, the root node is split as
// the points come, so that they reach the disk already sorted into its eight children. Temporary
// files are removed as they are read; the file appears at its path only when finish() succeeds, and
// a failure or an interruption leaves whatever was there and no temporary file.
#pragma once

#include "pointcloud/copc/hierarchyPages.h"
#include "pointcloud/copc/nodeBuild.h"
#include "pointcloud/copc/nodeSplitter.h"
#include "pointcloud/copc/pointSpill.h"
#include "pointcloud/lasWriting.h"
#include "pointcloud/laz/laszipRecord.h"

#include "base/atomicFile.h"

#include <memory>
#include <string>
#include <vector>

namespace pointcloud::copc {

struct CopcOptions {
    // The most points a node keeps without sampling them. A node that samples keeps one point a
    // cell of its grid (about 24,000 where an aerial scan's surface fills it), and those points,
    // spread apart, cost the LAZ codec about twice what a leaf's do, besides the gaps they
    // leave in the runs of points below. A scan's nodes grow four times a level up, so leaves
    // hold from a quarter of this bound to all of it: this one keeps the sampled share under
    // about 7 % even when nodes fall just above it. Leaves of 200,000 points gave files 1.11 to
    // 1.14 times the size of a LAZ file in the scan's order; these, 1.02 to 1.04 (a node of
    // 500,000 points is about 2.2 MB to fetch).
    uint32_t maxLeafPoints = 500000;
    int firstLevels = 4; // levels written first, breadth first
    PageOptions pages;
    // The memory the writer may use for points, in bytes; beyond it, points go to temporary
    // files. Besides, each thread holds the node it encodes (a leaf's points or a sample, one
    // point a cell), and there are buffers, the encoders' models and the nodes' entries.
    size_t memoryLimit = size_t(640) << 20;
    std::string temporaryFolder; // where temporary files go; empty: beside the output
    Progress progress;           // the share of the points encoded, while finish() runs
    // The bounds of the points to come, when known beforehand (a LAS header gives them): the
    // octree's root is then split while the points come, which saves writing them all to
    // disk once more. Bounds that prove wrong cost that pass back, nothing else.
    bool bExpectedBounds = false;
    double expectedMin[3] = {0, 0, 0}, expectedMax[3] = {0, 0, 0};
};

// What finish() wrote, for a summary.
struct CopcSummary {
    uint64_t points = 0;
    size_t nodes = 0;
    int depth = 0; // the deepest level
    size_t pages = 0;
    uint64_t bytes = 0;
    uint64_t temporaryBytes = 0;   // the most the temporary files held at once
    uint64_t temporaryWritten = 0; // all that was written to them
    unsigned threads = 0;          // the nodes were built and encoded on
};

class CopcWriter {
public:
    // Starts the file; a raised WriteError says why it cannot be written.
    CopcWriter(const std::string& path, const LasWriteOptions& options,
               const CopcOptions& copcOptions = {});
    ~CopcWriter();

    // Adds `count` records of the options' point format. Raises WriteError when the points
    // cannot be kept (a full disk) or when interrupted (base/interruption.h).
    void add(const uint8_t* records, size_t count);
    // Sorts the points into the octree, encodes the nodes on every core, writes the file and
    // puts it in place.
    CopcSummary finish();

private:
    void beyondMemory();
    bool withinExpectedBounds() const;
    NodeBuildSettings buildSettings(const Cube& root) const;
    void buildInParts(const Cube& root, ChunkStore& store);
    CopcSummary write(Info info, ChunkStore& store);

    std::string path_;
    LasWriteOptions options_;
    CopcOptions copcOptions_;
    size_t recordLength_;
    unsigned threads_;
    uint64_t memoryPoints_; // the most points kept in memory before they are spilled
    laz::LaszipRecord laszip_;
    base::AtomicFile file_;
    std::vector<uint8_t> records_; // the points given, while they fit in memory
    SpillSpace space_;
    PointSummary summary_, expected_; // the points given, and their bounds as expected
    Cube expectedRoot_;
    // Beyond memory: the root split by the expected bounds while the points keep within them,
    // then the points that come after, unsplit, in a spill.
    std::unique_ptr<NodeSplitter> rootSplitter_;
    std::unique_ptr<Spill> spill_;
};

} // namespace pointcloud::copc
