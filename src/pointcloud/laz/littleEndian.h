// Loads and stores of little-endian integers and doubles at any address, as LAS records hold
// them.
#pragma once

#include <cstdint>
#include <cstring>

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

inline void storeDouble(uint8_t* p, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    store64(p, bits);
}
inline double loadDouble(const uint8_t* p) {
    const uint64_t bits = load64(p);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

} // namespace pointcloud::laz
