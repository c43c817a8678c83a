// CRC-32C (Castagnoli), the checksum of every page of an E57 file: the SSE4.2 crc32
// instruction where the processor has it, slicing by 8 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pointcloud::e57 {

// The CRC-32C of `size` bytes (initial value and final complement as usual: "123456789" gives
// 0xe3069283).
uint32_t crc32c(const uint8_t* data, size_t size);

// The same by tables alone, whatever the processor has; for comparison.
uint32_t crc32cTables(const uint8_t* data, size_t size);

// Whether crc32c uses the processor's instruction.
bool crc32cHasInstruction();

} // namespace pointcloud::e57
