// An adaptive probability model for single bits, as the LAZ arithmetic coder uses it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pointcloud::laz {

struct BitModel {
    // The probability of a 0 is a fraction of 2^13.
    static constexpr uint32_t lengthShift = 13;

    uint32_t bit0Count = 1;
    uint32_t bitCount = 2;
    uint32_t bit0Probability = 1u << (lengthShift - 1);
    uint32_t untilUpdate = 4;
    uint32_t updateCycle = 4;

    void reset() { *this = BitModel(); }

    void count(uint32_t bit) {
        if (bit == 0) ++bit0Count;
        if (--untilUpdate == 0) update();
    }

    void update() {
        bitCount += updateCycle;
        if (bitCount > (1u << lengthShift)) {
            bitCount = (bitCount + 1) >> 1;
            bit0Count = (bit0Count + 1) >> 1;
            if (bit0Count == bitCount) ++bitCount;
        }
        const uint32_t scale = 0x80000000u / bitCount;
        bit0Probability = (bit0Count * scale) >> (31 - lengthShift);
        updateCycle = (5 * updateCycle) >> 2;
        if (updateCycle > 64) updateCycle = 64;
        untilUpdate = updateCycle;
    }
};

} // namespace pointcloud::laz
