// Bit packing: eight bytes loaded at a value's first byte hold all of a value of up to 57 bits;
// wider ones take one byte more.
#include "pointcloud/e57/bitPacking.h"

#include "pointcloud/laz/littleEndian.h"

#include <algorithm>
#include <cassert>

namespace pointcloud::e57 {
namespace {

uint64_t maskOf(unsigned width) { return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1; }

// A value whose bytes run up to the end of the buffer, gathered a byte at a time.
uint64_t valueNearEnd(const uint8_t* bytes, uint64_t bit, unsigned width) {
    uint64_t value = 0;
    for (unsigned done = 0; done < width;) {
        const uint64_t at = bit + done;
        const unsigned shift = unsigned(at & 7), take = std::min(8 - shift, width - done);
        value |= uint64_t((bytes[at >> 3] >> shift) & ((1u << take) - 1)) << done;
        done += take;
    }
    return value;
}

} // namespace

unsigned bitsFor(int64_t minimum, int64_t maximum) {
    const uint64_t span = uint64_t(maximum) - uint64_t(minimum);
    return span == 0 ? 0 : unsigned(64 - __builtin_clzll(span));
}

void packBits(const uint64_t* values, size_t count, unsigned width, std::vector<uint8_t>& stream,
              uint64_t& bitLength) {
    assert(width <= 64 && "a packed value has at most 64 bits");
    stream.resize(size_t((bitLength + uint64_t(width) * count + 7) / 8), 0);
    const uint64_t mask = maskOf(width);
    for (size_t i = 0; i < count; ++i, bitLength += width) {
        const uint64_t value = values[i] & mask;
        for (unsigned done = 0; done < width;) {
            const uint64_t at = bitLength + done;
            const unsigned shift = unsigned(at & 7), take = std::min(8 - shift, width - done);
            stream[size_t(at >> 3)] |= uint8_t(((value >> done) & ((1u << take) - 1)) << shift);
            done += take;
        }
    }
}

void unpackBits(const uint8_t* bytes, size_t size, uint64_t firstBit, unsigned width, size_t count,
                uint64_t* out) {
    assert(width <= 64 && "a packed value has at most 64 bits");
    const uint64_t mask = maskOf(width);
    uint64_t bit = firstBit;
    size_t i = 0;
    // Values whose first byte has at least nine bytes from it to the end.
    for (; i < count && (bit >> 3) + 9 <= size; ++i, bit += width) {
        const uint8_t* p = bytes + (bit >> 3);
        const unsigned shift = unsigned(bit & 7);
        uint64_t value = laz::load64(p) >> shift;
        if (shift + width > 64) value |= uint64_t(p[8]) << (64 - shift);
        out[i] = value & mask;
    }
    for (; i < count; ++i, bit += width) out[i] = valueNearEnd(bytes, bit, width);
}

} // namespace pointcloud::e57
