// Progressive order: Morton codes of an octree 21 levels deep, each particle's level the
// coarsest whose cell it is the first of, then the particles sorted by level and a hash.
#include "scene/progressiveOrder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace scene {
namespace {

// Levels of the octree: 16 x 3 bits of code, cells of 1/65536 of the cloud's extent; what
// shares a cell that small counts as one place.
constexpr int kDepth = 16;

// Spreads the lowest 21 bits of v so that two zero bits follow each.
uint64_t spreadBits(uint64_t v) {
    v &= 0x1fffff; // 21 bits at the most
    v = (v | v << 32) & 0x1f00000000ffffULL;
    v = (v | v << 16) & 0x1f0000ff0000ffULL;
    v = (v | v << 8) & 0x100f00f00f00f00fULL;
    v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
    v = (v | v << 2) & 0x1249249249249249ULL;
    return v;
}

// A well-mixed hash of a code, for the order within a level.
uint64_t mix(uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ULL;
    v ^= v >> 33;
    return v;
}

struct Keyed {
    uint64_t key; // the Morton code, then the order key
    uint32_t index;
};

// The Morton codes of the particles in the cloud's bounding cube.
std::vector<Keyed> mortonCodes(const std::vector<Particle>& particles) {
    float low[3], high[3];
    for (int k = 0; k < 3; ++k) {
        low[k] = std::numeric_limits<float>::max();
        high[k] = std::numeric_limits<float>::lowest();
    }
    for (const Particle& p : particles) {
        const float* at = &p.location.x;
        for (int k = 0; k < 3; ++k)
            low[k] = std::min(low[k], at[k]), high[k] = std::max(high[k], at[k]);
    }
    double side = 0;
    for (int k = 0; k < 3; ++k) side = std::max(side, double(high[k]) - double(low[k]));
    const double cells = double(1 << kDepth);
    const double perUnit = side > 0 ? (cells - 1) / side : 0;
    std::vector<Keyed> keyed(particles.size());
    for (size_t i = 0; i < particles.size(); ++i) {
        const float* at = &particles[i].location.x;
        uint64_t code = 0;
        for (int k = 0; k < 3; ++k) {
            const double cell = (double(at[k]) - low[k]) * perUnit;
            const uint64_t q = cell > 0 ? uint64_t(std::min(cell, cells - 1)) : 0; // NaN: 0
            code |= spreadBits(q) << (2 - k);
        }
        keyed[i] = {code, uint32_t(i)};
    }
    return keyed;
}

// Sorts by the lowest `bits` bits of the key, keeping the order of equal keys: a byte at a
// time from the least significant, skipping the bytes in which every key agrees.
void radixSort(std::vector<Keyed>& keyed, int bits) {
    std::vector<Keyed> other(keyed.size());
    size_t counts[256];
    for (int shift = 0; shift < bits; shift += 8) {
        std::fill(std::begin(counts), std::end(counts), 0);
        for (const Keyed& k : keyed) ++counts[(k.key >> shift) & 0xff];
        if (counts[(keyed[0].key >> shift) & 0xff] == keyed.size()) continue; // all alike
        size_t at = 0;
        for (size_t& count : counts) {
            const size_t here = count;
            count = at;
            at += here;
        }
        for (const Keyed& k : keyed) other[counts[(k.key >> shift) & 0xff]++] = k;
        keyed.swap(other);
    }
}

// The coarsest level whose cell the particle is the first of, given the code before it in
// Morton order: the level of the highest bit in which the two codes differ.
uint64_t levelAfter(uint64_t previous, uint64_t code) {
    const uint64_t differ = previous ^ code;
    if (differ == 0) return kDepth + 1;
    const int highest = 63 - __builtin_clzll(differ);
    return uint64_t(kDepth - highest / 3);
}

} // namespace

void orderIfLarge(std::vector<Particle>& particles) {
    if (particles.size() > progressiveMinimum) orderProgressively(particles);
}

void orderProgressively(std::vector<Particle>& particles) {
    if (particles.size() < 2 || particles.size() > std::numeric_limits<uint32_t>::max()) return;
    std::vector<Keyed> keyed = mortonCodes(particles);
    // Morton order; particles in the same smallest cell keep their order.
    radixSort(keyed, 3 * kDepth);
    // The order key: the level, then 24 bits of a hash of the code.
    uint64_t previous = keyed[0].key;
    keyed[0].key = 0;
    for (size_t i = 1; i < keyed.size(); ++i) {
        const uint64_t code = keyed[i].key;
        keyed[i].key = levelAfter(previous, code) << 24 | (mix(code) >> 40);
        previous = code;
    }
    radixSort(keyed, 32);
    std::vector<Particle> ordered;
    ordered.reserve(particles.size());
    // The order is random within a level: fetch ahead of the copy.
    const size_t ahead = 16;
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (i + ahead < keyed.size()) __builtin_prefetch(&particles[keyed[i + ahead].index]);
        ordered.push_back(particles[keyed[i].index]);
    }
    particles.swap(ordered);
}

} // namespace scene
