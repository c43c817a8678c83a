// Progressive order: Morton codes of an octree 21 levels deep, each particle's level the
// coarsest whose cell it is the first of, then the particles sorted by level and a hash.
#include "scene/progressiveOrder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace scene {
namespace {

constexpr int kDepth = 21; // levels of the octree: 21 x 3 bits fill a 64-bit code

// Spreads the lowest 21 bits of v so that two zero bits follow each.
uint64_t spreadBits(uint64_t v) {
    v &= 0x1fffff;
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
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    // The order key: the level in the top 5 bits, then a hash of the code; particles at the
    // very same place keep their order.
    uint64_t previous = keyed[0].key;
    keyed[0].key = 0;
    for (size_t i = 1; i < keyed.size(); ++i) {
        const uint64_t code = keyed[i].key;
        keyed[i].key = levelAfter(previous, code) << 59 | (mix(code) >> 5);
        previous = code;
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<Particle> ordered;
    ordered.reserve(particles.size());
    for (const Keyed& k : keyed) ordered.push_back(particles[k.index]);
    particles.swap(ordered);
}

} // namespace scene
