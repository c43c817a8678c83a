// COPC output: the points kept or spilled, the octree built and encoded, the file laid out
// around the nodes' chunks.
#include "pointcloud/copc/copcWriter.h"

#include "pointcloud/laz/chunkTable.h"
#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/writeError.h"

#include "base/cores.h"
#include "base/interruption.h"

#include <algorithm>

namespace pointcloud::copc {
namespace {

// Bytes a point needs beyond its record while its subtree is built in memory: its place, its
// index in the builder's order and the builder's scratch.
constexpr size_t buildBytesPerPoint = sizeof(Place) + 2 * sizeof(uint32_t);

// Bytes a point of a node needs while the node is encoded, for a record of `length` bytes:
// its record gathered, a copy while ordering, the times and indices of the ordering.
size_t encodeBytesPerPoint(size_t length) { return 2 * length + 32; }

size_t clampSize(size_t value, size_t low, size_t high) {
    return std::min(std::max(value, low), high);
}

// Whether node `a` comes before node `b` in a depth-first walk that visits a node before its
// children and the children in octant order.
bool depthFirstBefore(const VoxelKey& a, const VoxelKey& b) {
    const int32_t level = std::min(a.level, b.level);
    const VoxelKey pa = a.ancestorAt(level), pb = b.ancestorAt(level);
    if (pa == pb) return a.level < b.level;
    // The first level below the common ancestor: the highest bit at which the places differ.
    const uint32_t differ = uint32_t((pa.x ^ pb.x) | (pa.y ^ pb.y) | (pa.z ^ pb.z));
    const int bit = 31 - __builtin_clz(differ);
    auto octant = [bit](const VoxelKey& k) {
        return ((k.x >> bit) & 1) | ((k.y >> bit) & 1) << 1 | ((k.z >> bit) & 1) << 2;
    };
    return octant(pa) < octant(pb);
}

// The nodes in the order they are written: those of the first levels level by level, each
// level in depth-first order, then the others depth first.
void sortForFile(std::vector<ChunkStore::Stored>& nodes, int firstLevels) {
    std::sort(nodes.begin(), nodes.end(),
              [firstLevels](const ChunkStore::Stored& a, const ChunkStore::Stored& b) {
                  const int32_t la = std::min(a.key.level, firstLevels);
                  const int32_t lb = std::min(b.key.level, firstLevels);
                  return la != lb ? la < lb : depthFirstBefore(a.key, b.key);
              });
}

// Everything between the header and the points: the info record, the LASzip record and the
// coordinate system.
std::vector<uint8_t> recordsAfterHeader(const Info& info, const laz::LaszipRecord& laszip,
                                        const std::string& wkt) {
    std::vector<uint8_t> out, payload;
    appendInfo(info, payload);
    appendVlr(userId, infoRecordId, "COPC info", payload, out);
    payload.clear();
    laz::appendLaszipRecord(laszip, payload);
    appendVlr("laszip encoded", 22204, "LAZ compression", payload, out);
    if (!wkt.empty()) appendWktVlr(wkt, out);
    return out;
}

Info infoOf(const Cube& root, const PointSummary& points) {
    Info info;
    for (int c = 0; c < 3; ++c) info.center[c] = root.center(c);
    info.halfSize = root.edge / 2;
    info.spacing = root.edge / gridCells;
    info.gpsMin = points.gpsMin;
    info.gpsMax = points.gpsMax;
    return info;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool sameCube(const Cube& a, const Cube& b) {
    return a.edge == b.edge && a.min[0] == b.min[0] && a.min[1] == b.min[1] && a.min[2] == b.min[2];
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

CopcWriter::CopcWriter(const std::string& path, const LasWriteOptions& options,
                       const CopcOptions& copcOptions)
    : path_(path), options_(options), copcOptions_(copcOptions),
      recordLength_(record14Length(options.pointFormat)),
      threads_(options.threads ? options.threads : base::usableCores()),
      laszip_(laz::layeredRecord(options.pointFormat, laz::variableChunkSize)),
      space_(copcOptions.temporaryFolder.empty() ? folderOf(path) : copcOptions.temporaryFolder,
             "." + nameOf(path) + ".parts",
             clampSize(copcOptions.memoryLimit / 8, 1 << 20, 64 << 20),
             clampSize(copcOptions.memoryLimit / 64, 64 << 10, 4 << 20)) {
    checkWriteOptions(options);
    copcOptions_.maxLeafPoints = std::max<uint32_t>(copcOptions_.maxLeafPoints, 1);
    // Each thread holds a leaf's points while it encodes them: no more threads than three
    // quarters of the memory limit can hold, so that many cores do not take the memory beyond
    // the limit.
    const size_t threadBytes =
        size_t(copcOptions_.maxLeafPoints) * encodeBytesPerPoint(recordLength_);
    threads_ = unsigned(std::max<size_t>(
        1, std::min<size_t>(threads_, copcOptions_.memoryLimit / 4 * 3 / threadBytes)));
    const size_t encodeReserve = threads_ * threadBytes;
    const size_t forPoints =
        std::max(copcOptions_.memoryLimit / 4,
                 copcOptions_.memoryLimit - std::min(copcOptions_.memoryLimit, encodeReserve));
    memoryPoints_ = std::max<uint64_t>(1, forPoints / (recordLength_ + buildBytesPerPoint));
    int32_t low[3], high[3];
    if (copcOptions_.bExpectedBounds && options.quantizer.quantize(copcOptions_.expectedMin, low) &&
        options.quantizer.quantize(copcOptions_.expectedMax, high)) {
        expected_.count = 1;
        for (int c = 0; c < 3; ++c) expected_.min[c] = low[c], expected_.max[c] = high[c];
        expectedRoot_ = cubeAround(expected_, options.quantizer);
    }
    std::string error;
    if (!file_.open(path, error)) throw WriteError(error);
}

CopcWriter::~CopcWriter() = default;

void CopcWriter::add(const uint8_t* records, size_t count) {
    if (base::interrupted()) throw WriteError(path_ + ": interrupted");
    summary_.add(records, count, recordLength_);
    if (!rootSplitter_ && !spill_) {
        if (summary_.count <= memoryPoints_) {
            if (records_.capacity() == 0) records_.reserve(size_t(memoryPoints_) * recordLength_);
            records_.insert(records_.end(), records, records + count * recordLength_);
            return;
        }
        beyondMemory();
    }
    if (rootSplitter_ && !spill_) {
        if (withinExpectedBounds()) return rootSplitter_->add(records, count);
        spill_ = std::make_unique<Spill>(space_, recordLength_);
    }
    spill_->append(records, count);
}

bool CopcWriter::withinExpectedBounds() const {
    if (expected_.count == 0) return false;
    for (int c = 0; c < 3; ++c)
        if (summary_.min[c] < expected_.min[c] || summary_.max[c] > expected_.max[c]) return false;
    return true;
}

// The points no longer fit in memory: those so far go to the root's splitter, or, when the
// bounds are not known, to a spill.
void CopcWriter::beyondMemory() {
    const size_t count = records_.size() / recordLength_;
    if (withinExpectedBounds()) {
        rootSplitter_ = std::make_unique<NodeSplitter>(expectedRoot_, options_.quantizer,
                                                       VoxelKey(), recordLength_, space_);
        if (count > 0) rootSplitter_->add(records_.data(), count);
    } else {
        spill_ = std::make_unique<Spill>(space_, recordLength_);
        spill_->append(records_.data(), count);
    }
    std::vector<uint8_t>().swap(records_);
}

NodeBuildSettings CopcWriter::buildSettings(const Cube& root) const {
    NodeBuildSettings settings;
    settings.root = root;
    settings.quantizer = options_.quantizer;
    settings.laszip = laszip_;
    settings.maxLeafPoints = copcOptions_.maxLeafPoints;
    settings.taskPoints = std::max<uint64_t>(1, memoryPoints_ / threads_);
    settings.pieceRecords = std::max<size_t>(1, space_.bufferBytes() / recordLength_);
    settings.threads = threads_;
    settings.totalPoints = summary_.count;
    settings.progress = copcOptions_.progress;
    return settings;
}

// Builds the octree from the points beyond memory: from the root's split when the points kept
// within the bounds expected and those bounds give the root its cube; otherwise from all the
// points, the root's split first (its points kept, then its children's) and then those that
// came after, split again.
void CopcWriter::buildInParts(const Cube& root, ChunkStore& store) {
    std::vector<NodeInput> parts;
    std::vector<NodeRecords> complete;
    NodeInput all;
    all.count = summary_.count;
    if (rootSplitter_) {
        NodeSplitter& splitter = *rootSplitter_;
        splitter.finish();
        if (!spill_ && sameCube(root, expectedRoot_)) {
            complete.push_back({VoxelKey(), std::move(splitter.kept)});
            for (int octant = 0; octant < 8; ++octant)
                if (splitter.children[octant]) {
                    NodeInput child;
                    child.key = VoxelKey().child(octant);
                    child.count = splitter.counts[octant];
                    child.spills.push_back(std::move(splitter.children[octant]));
                    parts.push_back(std::move(child));
                }
        } else {
            all.records = std::move(splitter.kept);
            for (std::unique_ptr<Spill>& child : splitter.children)
                if (child) all.spills.push_back(std::move(child));
        }
        rootSplitter_.reset();
    }
    if (spill_) {
        spill_->close();
        all.spills.push_back(std::move(spill_));
    }
    if (!all.records.empty() || !all.spills.empty()) parts.push_back(std::move(all));
    buildNodes(buildSettings(root), std::move(parts), std::move(complete), space_, store);
}

CopcSummary CopcWriter::finish() {
    if (summary_.count == 0) throw WriteError(path_ + ": no points to write");
    const Cube root = cubeAround(summary_, options_.quantizer);
    const bool bInMemory = !rootSplitter_ && !spill_;
    ChunkStore store(bInMemory ? nullptr : &space_);
    try {
        if (bInMemory) {
            std::vector<NodeInput> parts(1);
            parts[0].count = summary_.count;
            parts[0].records.swap(records_);
            buildNodes(buildSettings(root), std::move(parts), {}, space_, store);
        } else {
            buildInParts(root, store);
        }
    } catch (const WriteError& error) {
        throw WriteError(path_ + ": " + error.what());
    }
    CopcSummary summary = write(infoOf(root, summary_), store);
    summary.points = summary_.count;
    summary.temporaryBytes = space_.peakBytes();
    summary.temporaryWritten = space_.writtenBytes();
    summary.threads = threads_;
    return summary;
}

// Lays the file out and writes it: the header and records, the chunk table's offset, the
// chunks, the chunk table, and the hierarchy in an extended record.
CopcSummary CopcWriter::write(Info info, ChunkStore& store) {
    std::vector<ChunkStore::Stored>& nodes = store.nodes();
    sortForFile(nodes, copcOptions_.firstLevels);
    const uint32_t pointOffset =
        uint32_t(las14HeaderSize + recordsAfterHeader(info, laszip_, options_.wkt).size());
    std::vector<laz::Chunk> table;
    std::vector<VoxelEntry> entries;
    uint64_t at = pointOffset + 8;
    CopcSummary summary;
    for (const ChunkStore::Stored& node : nodes) {
        entries.push_back({node.key, at, int32_t(node.size), int32_t(node.points)});
        table.push_back({at, node.size, node.points});
        at += node.size;
        summary.depth = std::max(summary.depth, node.key.level);
    }
    const uint64_t tableAt = at;
    std::vector<uint8_t> tail;
    laz::appendChunkTable(table, true, tail);
    const uint64_t evlrStart = tableAt + tail.size();
    info.rootPageOffset = evlrStart + evlrHeaderSize;
    const HierarchyLayout hierarchy =
        layOutHierarchy(entries, info.rootPageOffset, copcOptions_.pages);
    info.rootPageSize = hierarchy.rootSize;
    appendEvlrHeader(userId, hierarchyRecordId, hierarchy.bytes.size(), "COPC hierarchy", tail);
    tail.insert(tail.end(), hierarchy.bytes.begin(), hierarchy.bytes.end());

    std::vector<uint8_t> head;
    const uint32_t vlrCount = options_.wkt.empty() ? 2 : 3;
    appendLas14Header(options_, summary_, {pointOffset, vlrCount, evlrStart, 1}, head);
    const std::vector<uint8_t> records = recordsAfterHeader(info, laszip_, options_.wkt);
    head.insert(head.end(), records.begin(), records.end());
    head.resize(head.size() + 8);
    laz::store64(head.data() + pointOffset, tableAt);

    file_.write(head.data(), head.size());
    std::vector<uint8_t> chunk;
    for (const ChunkStore::Stored& node : nodes) {
        if (base::interrupted()) throw WriteError(path_ + ": interrupted");
        store.take(node, chunk);
        if (!file_.write(chunk.data(), chunk.size())) break;
    }
    file_.write(tail.data(), tail.size());
    std::string error;
    if (!file_.commit("the COPC file", error)) throw WriteError(error);
    summary.nodes = nodes.size();
    summary.pages = hierarchy.pages;
    summary.bytes = tableAt + tail.size();
    return summary;
}

} // namespace pointcloud::copc
