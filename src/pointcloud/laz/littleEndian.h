// Loads and stores of little-endian integers at any address, as LAS records hold them.
#pragma once

#include <cstdint>

namespace pointcloud::laz {

inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t load64(const uint8_t* p) { return load32(p) | (uint64_t(load32(p + 4)) << 32); }

inline void store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void store32(uint8_t* p, uint32_t v) {
    store16(p, v);
    store16(p + 2, v >> 16);
}
inline void store64(uint8_t* p, uint64_t v) {
    store32(p, uint32_t(v));
    store32(p + 4, uint32_t(v >> 32));
}

} // namespace pointcloud::laz
