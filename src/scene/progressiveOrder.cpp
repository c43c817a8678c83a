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

// The Morton codes of the particles in the cloud's bounding cube.
std::vector<ProgressiveOrder::Place> mortonCodes(const std::vector<Particle>& particles) {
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
    std::vector<ProgressiveOrder::Place> keyed(particles.size());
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

// Sorts by the bits [low, low + bits) of key(element), keeping the order of equal keys: 8 bits
// at a time from the least significant, the counts of every digit taken in one pass, skipping
// the digits in which every key agrees.
template <class T, class KeyOf>
void radixSort(std::vector<T>& elements, int low, int bits, KeyOf key) {
    constexpr int kDigitBits = 8;
    constexpr size_t kDigits = size_t(1) << kDigitBits;
    const int passes = (bits + kDigitBits - 1) / kDigitBits;
    std::vector<size_t> counts(size_t(passes) * kDigits, 0);
    for (const T& element : elements) {
        const uint64_t k = key(element) >> low;
        for (int pass = 0; pass < passes; ++pass)
            ++counts[size_t(pass) * kDigits + ((k >> (pass * kDigitBits)) & (kDigits - 1))];
    }
    std::vector<T> other(elements.size());
    for (int pass = 0; pass < passes; ++pass) {
        size_t* count = &counts[size_t(pass) * kDigits];
        const int shift = low + pass * kDigitBits;
        const uint64_t mask = kDigits - 1;
        if (count[(key(elements[0]) >> shift) & mask] == elements.size()) continue; // all alike
        size_t at = 0;
        for (size_t d = 0; d < kDigits; ++d) {
            const size_t here = count[d];
            count[d] = at;
            at += here;
        }
        for (const T& element : elements) other[count[(key(element) >> shift) & mask]++] = element;
        elements.swap(other);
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
    reorder(particles, ProgressiveOrder(particles).sort());
}

ProgressiveOrder::ProgressiveOrder(const std::vector<Particle>& particles) {
    if (particles.size() < 2 || particles.size() > std::numeric_limits<uint32_t>::max()) return;
    places_ = mortonCodes(particles);
}

std::vector<uint32_t> ProgressiveOrder::sort() {
    if (places_.empty()) return {};
    std::vector<Place> keyed;
    keyed.swap(places_);
    // Morton order; particles in the same smallest cell keep their order.
    radixSort(keyed, 0, 3 * kDepth, [](const Place& k) { return k.key; });
    // The order key beside the index: the level, then 24 bits of a hash of the code.
    std::vector<uint64_t> order(keyed.size());
    uint64_t previous = keyed[0].key;
    order[0] = keyed[0].index;
    for (size_t i = 1; i < keyed.size(); ++i) {
        const uint64_t code = keyed[i].key;
        const uint64_t key = levelAfter(previous, code) << 24 | (mix(code) >> 40);
        order[i] = key << 32 | keyed[i].index;
        previous = code;
    }
    keyed = std::vector<Place>();
    radixSort(order, 32, 29, [](uint64_t k) { return k; });
    std::vector<uint32_t> indices(order.size());
    for (size_t i = 0; i < order.size(); ++i) indices[i] = uint32_t(order[i]);
    return indices;
}

void reorder(std::vector<Particle>& particles, const std::vector<uint32_t>& order) {
    if (order.size() != particles.size()) return;
    std::vector<Particle> ordered;
    ordered.reserve(particles.size());
    // The order is random within a level: fetch ahead of the copy.
    const size_t ahead = 16;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + ahead < order.size()) __builtin_prefetch(&particles[order[i + ahead]]);
        ordered.push_back(particles[order[i]]);
    }
    particles.swap(ordered);
}

} // namespace scene
