// Which records and chunks an overview of a large LAS or LAZ file reads, so that a few of its
// points, spread evenly over the whole file, show it at once (readers.h: readLasOverview).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pointcloud {

// The k-th record of an overview of `wanted` of `count` records: the first of each of `wanted`
// equal runs of records.
uint64_t overviewRecord(uint64_t k, uint64_t count, uint64_t wanted);

// The chunks (of the point counts `counts`) an overview of about `wanted` points decodes whole:
// as many as hold that many points on average, each in the middle of an equal run of chunks, in
// file order. At least one chunk when there are any.
std::vector<size_t> overviewChunks(const std::vector<uint64_t>& counts, uint64_t wanted);

} // namespace pointcloud
