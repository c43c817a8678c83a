// The LAZ encoder's parallel part: chunks of point records encoded on several threads, each
// thread with a chunk encoder of its own, for the LAZ and COPC writers.
#pragma once

#include "pointcloud/laz/laszipRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pointcloud::laz {

// Fills `records` with the records of chunk `index` (called on a worker thread).
using ChunkRecords = std::function<void(size_t index, std::vector<uint8_t>& records)>;
// Takes the encoded bytes of chunk `index` (called on a worker thread).
using ChunkBytes = std::function<void(size_t index, std::vector<uint8_t>& bytes)>;

// Encodes chunks 0 to `count` - 1 on up to `threads` threads (0: one per core), each thread
// taking the next chunk in turn. An exception of a callback stops the work and is raised
// again here.
void encodeChunks(const LaszipRecord& record, size_t count, unsigned threads,
                  const ChunkRecords& records, const ChunkBytes& bytes);

} // namespace pointcloud::laz
