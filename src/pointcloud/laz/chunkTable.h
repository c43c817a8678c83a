// Where a LAZ file's chunks are and how many points each holds: from the chunk table, or,
// when a streaming writer left the table out, by walking the chunks one after another; and the
// table written.
#pragma once

#include "pointcloud/laz/laszipRecord.h"

#include <cstdint>
#include <vector>

namespace pointcloud::laz {

struct Chunk {
    uint64_t offset = 0; // in the file
    uint64_t size = 0;   // bytes
    uint64_t count = 0;  // points
};

struct ChunkPlan {
    std::vector<Chunk> chunks;
    // Chunks whose extent only decoding reveals (point-wise chunks without a table): only the
    // first offset is known, each next chunk starts where the one before ended, and every
    // chunk may extend to `dataEnd`.
    bool bFoundByDecoding = false;
    uint64_t dataEnd = 0;
};

// The most points a chunk may hold per byte: far beyond what LiDAR compresses to, and it
// keeps the memory a file can claim bounded by its size.
constexpr uint64_t maxPointsPerByte = 64;

// Lays out the chunks of the point data at `pointOffset` holding `count` points; raises
// ReadError when the table or the chunks do not fit the file or the count.
ChunkPlan planChunks(const char* data, size_t size, const LaszipRecord& record,
                     uint64_t pointOffset, uint64_t count);

// Reads the chunk table whose `size` bytes (to the end of what follows it) are at `table`,
// found at file offset `tableAt`, of chunks that start at `chunksStart`; raises ReadError when
// it is damaged or its chunks do not fit before it.
std::vector<Chunk> readChunkTable(const uint8_t* table, size_t size, uint64_t tableAt,
                                  uint64_t chunksStart, const LaszipRecord& record);

// Appends the chunk table of `chunks` as planChunks reads it: a version, the number of chunks,
// then each chunk's byte size (and point count, when chunks vary) coded as a correction of the
// one before.
void appendChunkTable(const std::vector<Chunk>& chunks, bool bVariableCounts,
                      std::vector<uint8_t>& out);

} // namespace pointcloud::laz
