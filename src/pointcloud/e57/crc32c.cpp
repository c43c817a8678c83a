// CRC-32C by the processor's crc32 instruction, three streams at a time, or by slicing by 8.
#include "pointcloud/e57/crc32c.h"

#include "pointcloud/laz/littleEndian.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h> // Required for: _mm_crc32_u64(), _mm_crc32_u8()
#define VELLUMIN_CRC_INSTRUCTION 1
#endif

namespace pointcloud::e57 {
namespace {

constexpr uint32_t polynomial = 0x82f63b78; // reflected Castagnoli polynomial

// The register's bytes fed through `size` bytes, without the initial and final complements.
uint32_t stepBytes(uint32_t state, const uint8_t* data, size_t size, const uint32_t* table) {
    for (size_t i = 0; i < size; ++i) state = table[(state ^ data[i]) & 0xff] ^ (state >> 8);
    return state;
}

// Bytes three streams take at a time: long enough to hide the instruction's latency, and three
// of them fit in a page's 1,020 bytes of data.
constexpr size_t streamBlock = 336;

// A linear map of the register: what `count` zero bytes make of a state, byte by byte.
struct ZeroShift {
    uint32_t table[4][256];

    void build(size_t count, const uint32_t* byteTable) {
        uint32_t image[32];
        for (int bit = 0; bit < 32; ++bit) {
            uint32_t state = uint32_t(1) << bit;
            for (size_t i = 0; i < count; ++i) state = byteTable[state & 0xff] ^ (state >> 8);
            image[bit] = state;
        }
        for (int k = 0; k < 4; ++k)
            for (uint32_t v = 0; v < 256; ++v) {
                uint32_t sum = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (v >> bit & 1) sum ^= image[8 * k + bit];
                table[k][v] = sum;
            }
    }
    uint32_t apply(uint32_t state) const {
        return table[0][state & 0xff] ^ table[1][(state >> 8) & 0xff] ^
               table[2][(state >> 16) & 0xff] ^ table[3][state >> 24];
    }
};

struct Tables {
    uint32_t slice[8][256];
    ZeroShift oneBlock, twoBlocks;

    Tables() {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t state = v;
            for (int bit = 0; bit < 8; ++bit)
                state = state & 1 ? (state >> 1) ^ polynomial : state >> 1;
            slice[0][v] = state;
        }
        for (uint32_t v = 0; v < 256; ++v)
            for (int k = 1; k < 8; ++k)
                slice[k][v] = (slice[k - 1][v] >> 8) ^ slice[0][slice[k - 1][v] & 0xff];
        oneBlock.build(streamBlock, slice[0]);
        twoBlocks.build(2 * streamBlock, slice[0]);
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

uint32_t sliceBy8(uint32_t state, const uint8_t* data, size_t size) {
    const Tables& t = tables();
    for (; size >= 8; data += 8, size -= 8) {
        const uint32_t low = laz::load32(data) ^ state, high = laz::load32(data + 4);
        state = t.slice[7][low & 0xff] ^ t.slice[6][(low >> 8) & 0xff] ^
                t.slice[5][(low >> 16) & 0xff] ^ t.slice[4][low >> 24] ^ t.slice[3][high & 0xff] ^
                t.slice[2][(high >> 8) & 0xff] ^ t.slice[1][(high >> 16) & 0xff] ^
                t.slice[0][high >> 24];
    }
    return stepBytes(state, data, size, t.slice[0]);
}

#ifdef VELLUMIN_CRC_INSTRUCTION
__attribute__((target("sse4.2"))) uint64_t wordsOf(uint64_t state, const uint8_t* data,
                                                   size_t words) {
    for (size_t i = 0; i < words; ++i) {
        uint64_t word;
        std::memcpy(&word, data + 8 * i, 8);
        state = _mm_crc32_u64(state, word);
    }
    return state;
}

// Three blocks side by side, then joined: the first block's register carried over the other
// two blocks' lengths of zeros, the second's over one, and the third's.
__attribute__((target("sse4.2"))) uint32_t byInstruction(uint32_t state, const uint8_t* data,
                                                         size_t size) {
    const Tables& t = tables();
    for (; size >= 3 * streamBlock; data += 3 * streamBlock, size -= 3 * streamBlock) {
        uint64_t a = state, b = 0, c = 0;
        for (size_t i = 0; i < streamBlock; i += 8) {
            uint64_t wa, wb, wc;
            std::memcpy(&wa, data + i, 8);
            std::memcpy(&wb, data + streamBlock + i, 8);
            std::memcpy(&wc, data + 2 * streamBlock + i, 8);
            a = _mm_crc32_u64(a, wa);
            b = _mm_crc32_u64(b, wb);
            c = _mm_crc32_u64(c, wc);
        }
        state = t.twoBlocks.apply(uint32_t(a)) ^ t.oneBlock.apply(uint32_t(b)) ^ uint32_t(c);
    }
    state = uint32_t(wordsOf(state, data, size / 8));
    for (size_t i = size / 8 * 8; i < size; ++i) state = _mm_crc32_u8(state, data[i]);
    return state;
}

bool processorHasInstruction() {
    static const bool bHas = __builtin_cpu_supports("sse4.2");
    return bHas;
}
#endif

} // namespace

uint32_t crc32cTables(const uint8_t* data, size_t size) {
    return ~sliceBy8(~uint32_t(0), data, size);
}

bool crc32cHasInstruction() {
#ifdef VELLUMIN_CRC_INSTRUCTION
    return processorHasInstruction();
#else
    return false;
#endif
}

uint32_t crc32c(const uint8_t* data, size_t size) {
#ifdef VELLUMIN_CRC_INSTRUCTION
    if (processorHasInstruction()) return ~byInstruction(~uint32_t(0), data, size);
#endif
    return crc32cTables(data, size);
}

} // namespace pointcloud::e57
