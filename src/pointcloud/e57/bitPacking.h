// Integers of any width from 0 to 64 bits packed one after another, least significant bit
// first, across byte boundaries: the bytestreams of E57 integer fields. Packing and unpacking
// have one shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pointcloud::e57 {

// Appends the low `width` bits of each of `count` values to `stream`, which holds `bitLength`
// bits so far (its last byte partly filled); the bits past the end are zero.
void packBits(const uint64_t* values, size_t count, unsigned width, std::vector<uint8_t>& stream,
              uint64_t& bitLength);

// Reads `count` values of `width` bits that start `firstBit` bits into `bytes`, which hold
// `size` bytes: all of the values' bits must be among them.
void unpackBits(const uint8_t* bytes, size_t size, uint64_t firstBit, unsigned width, size_t count,
                uint64_t* out);

// The bits a value between `minimum` and `maximum` takes: enough for maximum - minimum.
unsigned bitsFor(int64_t minimum, int64_t maximum);

} // namespace pointcloud::e57
