// The LAZ decoder: turns a LAZ file's compressed point data back into the uncompressed LAS
// point records it was made from, byte for byte. Chunks are decoded in parallel; records reach
// the caller in file order, a batch (at most a chunk) at a time, so memory stays bounded.
#pragma once

#include "pointcloud/laz/laszipRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pointcloud::laz {

// Receives `count` consecutive records of the record length, in file order.
using RecordSink = std::function<void(const uint8_t* records, size_t count)>;

// Decodes the `count` records of the point data at `pointOffset` of the whole file
// `data`/`size`, as `record` describes them, on up to `threads` threads (0: one per core).
// Damaged data raises ReadError naming the byte where it was found.
void decodeLaz(const char* data, size_t size, const LaszipRecord& record, uint64_t pointOffset,
               uint64_t count, const RecordSink& sink, unsigned threads = 0);

} // namespace pointcloud::laz
