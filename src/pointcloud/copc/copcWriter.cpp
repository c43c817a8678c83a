// COPC output: the octree, its nodes encoded as chunks, the file laid out around them.
#include "pointcloud/copc/copcWriter.h"

#include "pointcloud/copc/nodeOrder.h"
#include "pointcloud/copc/octreeBuilder.h"
#include "pointcloud/laz/chunkTable.h"
#include "pointcloud/laz/lazEncoder.h"
#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/writeError.h"

#include <algorithm>
#include <climits>

namespace pointcloud::copc {
namespace {

// The nodes in the order they are written: those of the first levels level by level, each
// level in the builder's depth-first order, then the others depth first.
std::vector<size_t> fileOrder(const std::vector<OctreeNode>& nodes, int firstLevels) {
    std::vector<size_t> order(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::min(nodes[a].key.level, firstLevels) <
               std::min(nodes[b].key.level, firstLevels);
    });
    return order;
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

} // namespace

// The nodes as they go into the file: in file order, each with its encoded chunk.
struct CopcWriter::Chunks {
    std::vector<Entry> entries; // offsets still to be set
    std::vector<std::vector<uint8_t>> bytes;
};

CopcWriter::CopcWriter(const std::string& path, const LasWriteOptions& options,
                       const CopcOptions& copcOptions)
    : path_(path), options_(options), copcOptions_(copcOptions),
      recordLength_(record14Length(options.pointFormat)),
      laszip_(laz::layeredRecord(options.pointFormat, laz::variableChunkSize)) {
    checkWriteOptions(options);
    std::string error;
    if (!file_.open(path, error)) throw WriteError(error);
}

CopcWriter::~CopcWriter() = default;

void CopcWriter::add(const uint8_t* records, size_t count) {
    summary_.add(records, count, recordLength_);
    records_.insert(records_.end(), records, records + count * recordLength_);
}

CopcSummary CopcWriter::finish() {
    const size_t count = records_.size() / recordLength_;
    if (count == 0) throw WriteError(path_ + ": no points to write");
    if (count > UINT32_MAX) throw WriteError(path_ + ": too many points for one octree");
    const Cube root = cubeAround(summary_, options_.quantizer);
    std::vector<uint32_t> order;
    const std::vector<OctreeNode> nodes =
        buildOctree(root, {}, records_.data(), count, recordLength_, options_.quantizer,
                    copcOptions_.maxLeafPoints, order);
    Chunks chunks = encodeNodes(nodes, order);
    records_.clear();
    records_.shrink_to_fit();
    CopcSummary summary = write(infoOf(root, summary_), chunks);
    summary.points = count;
    for (const OctreeNode& node : nodes) summary.depth = std::max(summary.depth, node.key.level);
    return summary;
}

// Encodes the nodes on every core, each as a chunk of its points in the order orderNodeRecords
// gives them.
CopcWriter::Chunks CopcWriter::encodeNodes(const std::vector<OctreeNode>& nodes,
                                           const std::vector<uint32_t>& order) {
    const std::vector<size_t> inFile = fileOrder(nodes, copcOptions_.firstLevels);
    Chunks chunks;
    for (size_t i : inFile) {
        const size_t points = nodes[i].end - nodes[i].begin;
        if (points > size_t(INT32_MAX))
            throw WriteError(path_ + ": node " + nodes[i].key.text() + " holds too many points");
        chunks.entries.push_back({nodes[i].key, 0, 0, int32_t(points)});
    }
    chunks.bytes.resize(nodes.size());
    auto gather = [&](size_t i, std::vector<uint8_t>& records) {
        const OctreeNode& node = nodes[inFile[i]];
        records.resize((node.end - node.begin) * recordLength_);
        for (size_t k = node.begin; k < node.end; ++k)
            std::copy_n(records_.data() + size_t(order[k]) * recordLength_, recordLength_,
                        records.data() + (k - node.begin) * recordLength_);
        thread_local std::vector<uint8_t> scratch;
        orderNodeRecords(records.data(), node.end - node.begin, recordLength_, scratch);
    };
    laz::encodeChunks(laszip_, inFile.size(), options_.threads, gather,
                      [&](size_t i, std::vector<uint8_t>& bytes) { chunks.bytes[i].swap(bytes); });
    return chunks;
}

// Lays the file out and writes it: the header and records, the chunk table's offset, the
// chunks, the chunk table, and the hierarchy in an extended record.
CopcSummary CopcWriter::write(Info info, Chunks& chunks) {
    const uint32_t pointOffset =
        uint32_t(las14HeaderSize + recordsAfterHeader(info, laszip_, options_.wkt).size());
    std::vector<laz::Chunk> table;
    uint64_t at = pointOffset + 8;
    for (size_t i = 0; i < chunks.entries.size(); ++i) {
        Entry& entry = chunks.entries[i];
        entry.offset = at;
        entry.byteSize = int32_t(chunks.bytes[i].size());
        table.push_back({at, chunks.bytes[i].size(), uint64_t(entry.pointCount)});
        at += chunks.bytes[i].size();
    }
    const uint64_t tableAt = at;
    std::vector<uint8_t> tail;
    laz::appendChunkTable(table, true, tail);
    const uint64_t evlrStart = tableAt + tail.size();
    info.rootPageOffset = evlrStart + evlrHeaderSize;
    const Hierarchy hierarchy =
        layOutHierarchy(chunks.entries, info.rootPageOffset, copcOptions_.pages);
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
    for (const std::vector<uint8_t>& chunk : chunks.bytes) file_.write(chunk.data(), chunk.size());
    file_.write(tail.data(), tail.size());
    std::string error;
    if (!file_.commit("the COPC file", error)) throw WriteError(error);
    CopcSummary summary;
    summary.nodes = chunks.entries.size();
    summary.pages = hierarchy.pages;
    summary.bytes = tableAt + tail.size();
    return summary;
}

} // namespace pointcloud::copc
