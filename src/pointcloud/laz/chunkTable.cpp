// Reading the chunk table, and walking chunks when it is missing.
#include "pointcloud/laz/chunkTable.h"

#include "pointcloud/laz/integerCodec.h"
#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/laz/point14Codec.h"
#include "pointcloud/readError.h"

namespace pointcloud::laz {
namespace {

// Works out where each chunk of point data lies and how many points it holds, and writes the table
// that records this. planChunks takes point-wise data as a single chunk; otherwise findTable looks
// for the table, and either readChunkTable decodes it or walkChunks lays the chunks out without
// it. Offsets come from adding up sizes from the start of the chunks, while counts are read, or
// derived from the header's total, and then held against the bytes by checkDensity.
// appendChunkTable and readChunkTable must code the same values in the same order and contexts,
// since both predict each chunk from the one before.
const uint8_t* bytes(const char* data) { return reinterpret_cast<const uint8_t*>(data); }

// The added constant leaves room for tiny chunks: one of 10 bytes may claim up to 64 * 10 + 64 =
// 704 points.
void checkDensity(const Chunk& chunk, size_t index) {
    if (chunk.count > maxPointsPerByte * chunk.size + maxPointsPerByte)
        throw ReadError::atByte(chunk.offset, "chunk " + std::to_string(index) + " claims " +
                                                  std::to_string(chunk.count) + " points in " +
                                                  std::to_string(chunk.size) +
                                                  " bytes, more than compressed points can be");
}

// Fixed-size chunks: every chunk full but the last, which holds the rest.
void assignFixedCounts(std::vector<Chunk>& chunks, uint32_t chunkSize, uint64_t count,
                       uint64_t at) {
    const uint64_t n = chunks.size();
    // The count must reach into the last chunk without passing its end. With 3 chunks of 50000,
    // totals from 100001 to 150000 pass, and 120000 is split into 50000, 50000 and 20000. With no
    // chunks only a total of 0 passes, and the n > 0 test keeps n - 1 from wrapping.
    if (count > n * chunkSize || (n > 0 && count <= (n - 1) * chunkSize))
        throw ReadError::atByte(at, "the header's " + std::to_string(count) +
                                        " points do not fill the " + std::to_string(n) +
                                        " chunks of " + std::to_string(chunkSize) +
                                        " points that the chunk table lists");
    for (uint64_t i = 0; i < n; ++i)
        chunks[i].count = i + 1 < n ? chunkSize : count - (n - 1) * chunkSize;
}

// The smallest chunk: a raw first record and the coder's first four bytes.
uint64_t smallestChunk(const LaszipRecord& record) { return record.recordLength() + 4; }

// The table read from the whole file.
std::vector<Chunk> readTable(const char* data, size_t size, const LaszipRecord& record,
                             uint64_t chunksStart, uint64_t tableAt) {
    // Also keeps size - tableAt below from wrapping. The table's own length is not known here, so
    // the reader is given everything up to the end of the file.
    if (tableAt + 8 > size) throw ReadError::atByte(tableAt, "the chunk table is cut short");
    return readChunkTable(bytes(data) + tableAt, size - tableAt, tableAt, chunksStart, record);
}

// Needed only where the counts come from the table; fixed-size counts are derived from the
// header's total and agree with it by construction.
void checkVariableCounts(const std::vector<Chunk>& chunks, uint64_t count, uint64_t at) {
    uint64_t total = 0;
    for (const Chunk& chunk : chunks) total += chunk.count;
    if (total != count)
        throw ReadError::atByte(at, "the chunk table's chunks hold " + std::to_string(total) +
                                        " points, but the header declares " +
                                        std::to_string(count));
}

// The layered compressor stores each chunk's point count and layer sizes up front, so its
// chunks can be walked without decoding them.
std::vector<Chunk> walkLayeredChunks(const char* data, size_t size, const LaszipRecord& record,
                                     uint64_t at, uint64_t count) {
    // The number of 32-bit layer sizes in each chunk's head, the same for every chunk because it
    // depends only on the record's items. A Byte14 item has one layer per byte, so 3 extra bytes
    // add 3.
    size_t layers = 0;
    for (const LaszipItem& item : record.items)
        layers += item.type == ItemType::Point14    ? Point14Codec::layerTotal
                  : item.type == ItemType::RgbNir14 ? 2
                  : item.type == ItemType::Byte14   ? item.size
                                                    : 1;
    std::vector<Chunk> chunks;
    uint64_t found = 0;
    while (found < count) {
        // A chunk starts with the raw first record, then the point count, then the layer sizes.
        // With a 30-byte record and 9 layers, the count is at at + 30, the sizes at at + 34 and
        // the first layer at at + 70.
        const uint64_t sizesAt = at + record.recordLength() + 4;
        if (sizesAt + 4 * layers > size)
            throw ReadError::atByte(at, "the point data ends after " + std::to_string(found) +
                                            " of " + std::to_string(count) + " points");
        // The size starts as the length of the head alone, and the loop adds each layer to it in
        // 64 bits, so large 32-bit sizes cannot wrap the sum.
        Chunk chunk{at, sizesAt + 4 * layers - at, load32(bytes(data) + sizesAt - 4)};
        for (size_t i = 0; i < layers; ++i) chunk.size += load32(bytes(data) + sizesAt + 4 * i);
        // A chunk holds at least its raw first record, so a count of 0 means damage.
        if (chunk.count == 0 || chunk.offset + chunk.size > size)
            throw ReadError::atByte(at, "a chunk runs past the end of the file");
        found += chunk.count;
        at += chunk.size;
        chunks.push_back(chunk);
    }
    // The loop stops at the first chunk that reaches the total, so a mismatch here can only be an
    // excess.
    if (found != count)
        throw ReadError::atByte(at, "the chunks hold more points than the header declares");
    return chunks;
}

ChunkPlan walkChunks(const char* data, size_t size, const LaszipRecord& record,
                     uint64_t chunksStart, uint64_t count) {
    ChunkPlan plan;
    plan.dataEnd = size;
    if (record.bLayered()) {
        plan.chunks = walkLayeredChunks(data, size, record, chunksStart, count);
        return plan;
    }
    if (record.bVariableChunks())
        throw ReadError::atByte(chunksStart - 8, "the chunk table is missing, and chunks of "
                                                 "varying sizes cannot be found without it");
    // Rounds up: 120000 points in chunks of 50000 give 2 + 1 = 3 chunks. Dividing first avoids the
    // overflow that adding to a huge count could cause.
    const uint64_t n = count / record.chunkSize + (count % record.chunkSize ? 1 : 0);
    // Must come before the resize, so that a false count in the header cannot claim memory out of
    // proportion to the file.
    if (n > (size - chunksStart) / smallestChunk(record))
        throw ReadError::atByte(chunksStart, "the header's " + std::to_string(count) +
                                                 " points need more chunks than the file holds");
    plan.chunks.resize(n);
    assignFixedCounts(plan.chunks, record.chunkSize, count, chunksStart);
    plan.chunks[0].offset = chunksStart;
    plan.bFoundByDecoding = true;
    return plan;
}

// Where the chunk table is: its offset leads the point data; -1 means a streaming writer
// put it in the file's last 8 bytes instead; pointing at itself means it was never written.
bool findTable(const char* data, size_t size, uint64_t pointOffset, uint64_t& tableAt) {
    const uint64_t chunksStart = pointOffset + 8;
    int64_t stored = int64_t(load64(bytes(data) + pointOffset));
    if (stored == -1 && size >= chunksStart + 8) {
        stored = int64_t(load64(bytes(data) + size - 8));
        // A bad trailing offset is no error, unlike a bad leading one below: the caller walks the
        // chunks instead. The limit leaves room for the table's 8-byte head before the trailing
        // offset itself.
        if (stored < int64_t(chunksStart) || uint64_t(stored) + 8 > size - 8) return false;
    }
    if (stored == int64_t(pointOffset) || stored == -1) return false;
    // The signed comparison also catches negative offsets other than -1. Passing it guarantees
    // that tableAt is not before chunksStart, which readChunkTable relies on when it subtracts
    // them.
    if (stored < int64_t(chunksStart) || uint64_t(stored) > size - 8)
        throw ReadError::atByte(pointOffset, "the chunk table offset " + std::to_string(stored) +
                                                 " lies outside the file's point data (the "
                                                 "file has " +
                                                 std::to_string(size) + " bytes)");
    tableAt = uint64_t(stored);
    return true;
}

} // namespace

std::vector<Chunk> readChunkTable(const uint8_t* table, size_t size, uint64_t tableAt,
                                  uint64_t chunksStart, const LaszipRecord& record) {
    if (size < 8) throw ReadError::atByte(tableAt, "the chunk table is cut short");
    const uint32_t version = load32(table);
    if (version != 0)
        throw ReadError::atByte(tableAt, "unknown chunk table version " + std::to_string(version));
    const uint64_t n = load32(table + 4);
    // Checked before the vector is allocated. With a 30-byte record the smallest chunk is 34
    // bytes, so 340 bytes of point data allow at most 10 chunks.
    if (n > (tableAt - chunksStart) / smallestChunk(record))
        throw ReadError::atByte(tableAt + 4, "the chunk table lists " + std::to_string(n) +
                                                 " chunks, more than the point data can hold");
    ArithmeticDecoder decoder;
    decoder.start(table + 8, table + size);
    IntegerCodec ic(32, 2);
    std::vector<Chunk> chunks(n);
    uint64_t offset = chunksStart;
    for (uint64_t i = 0; i < n; ++i) {
        // The first chunk is predicted from zeros, as in appendChunkTable.
        const Chunk before = i ? chunks[i - 1] : Chunk();
        // The count precedes the size in the stream, each with its own context. For fixed-size
        // chunks it is not stored and stays 0 until assignFixedCounts fills it in.
        if (record.bVariableChunks())
            chunks[i].count = uint32_t(ic.decompress(decoder, int32_t(before.count), 0));
        chunks[i].size = uint32_t(ic.decompress(decoder, int32_t(before.size), 1));
        chunks[i].offset = offset;
        offset += chunks[i].size;
    }
    // An empty table ends after its 8-byte head with no coded stream, so an overrun means nothing
    // then.
    if (n > 0 && decoder.overrun())
        throw ReadError::atByte(tableAt + 8, "the chunk table is cut short");
    // Only an overlap is refused; unused bytes between the last chunk and the table are accepted.
    if (offset > tableAt)
        throw ReadError::atByte(tableAt, "the chunk table's chunks run past its own start");
    return chunks;
}

ChunkPlan planChunks(const char* data, size_t size, const LaszipRecord& record,
                     uint64_t pointOffset, uint64_t count) {
    ChunkPlan plan;
    uint64_t tableAt = 0;
    if (record.compressor == LaszipRecord::PointWise) {
        plan.chunks.push_back({pointOffset, size - pointOffset, count});
        plan.dataEnd = size;
    } else if (pointOffset + 8 > size) {
        throw ReadError::atByte(pointOffset,
                                "the point data is too short for a chunk table offset");
    } else if (!findTable(data, size, pointOffset, tableAt)) {
        plan = walkChunks(data, size, record, pointOffset + 8, count);
    } else {
        plan.chunks = readTable(data, size, record, pointOffset + 8, tableAt);
        plan.dataEnd = tableAt;
        if (record.bVariableChunks())
            checkVariableCounts(plan.chunks, count, tableAt);
        else
            assignFixedCounts(plan.chunks, record.chunkSize, count, tableAt);
    }
    // Chunks still to be found by decoding have size 0 here, so checking them singly would refuse
    // any with more than 64 points. The total is held against all the point data instead.
    if (plan.bFoundByDecoding)
        checkDensity({pointOffset, size - pointOffset, count}, 0);
    else
        for (size_t i = 0; i < plan.chunks.size(); ++i) checkDensity(plan.chunks[i], i);
    return plan;
}

void appendChunkTable(const std::vector<Chunk>& chunks, bool bVariableCounts,
                      std::vector<uint8_t>& out) {
    uint8_t head[8];
    store32(head, 0);
    store32(head + 4, uint32_t(chunks.size()));
    out.insert(out.end(), head, head + 8);
    // The coder is not even started for an empty list, which leaves just the version and a count
    // of 0.
    if (chunks.empty()) return;
    ArithmeticEncoder encoder;
    encoder.start(out);
    IntegerCodec ic(32, 2);
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk before = i ? chunks[i - 1] : Chunk();
        if (bVariableCounts)
            ic.compress(encoder, int32_t(before.count), int32_t(chunks[i].count), 0);
        ic.compress(encoder, int32_t(before.size), int32_t(chunks[i].size), 1);
    }
    encoder.finish();
}

} // namespace pointcloud::laz
