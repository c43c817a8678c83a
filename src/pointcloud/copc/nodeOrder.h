// The order of a node's points in its chunk. By GPS time, as a scan recorded them, which keeps
// neighbours together; then turned to start where two consecutive times differ by the node's
// most common step. The LAZ GPS time codec takes the first step of a chunk as the rhythm it
// predicts every later step from, and keeps it while steps stay within half and one and a half
// of it: a first step of twice the common one (a point the node's parent took) would make
// every later step cost a correction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pointcloud::copc {

// Puts `count` records of point format 6, 7 or 8 (`length` bytes each) in that order.
void orderNodeRecords(uint8_t* records, size_t count, size_t length, std::vector<uint8_t>& scratch);

} // namespace pointcloud::copc
