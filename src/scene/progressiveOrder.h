// The progressive order of a cloud's particles: coarse to fine, so that every prefix of the
// array is an even sample of the whole cloud, and a viewer that draws only the first k
// particles still covers all of it.
#pragma once

#include "scene/reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scene {

// Clouds of more particles than this are kept in progressive order; a viewer draws smaller
// scenes whole, so their order stays as it is. It is also the viewer's least point budget: the
// most points a frame of a 2 M-point scene can draw on a software renderer at 30 frames a
// second, measured (docs/performance.md, "Budget floor").
constexpr size_t progressiveMinimum = 40000;

// Puts the particles in progressive order when they are more than progressiveMinimum.
void orderIfLarge(std::vector<Particle>& particles);

// Puts the particles in progressive order: the levels of an octree over the cloud's bounding
// cube, coarse first, each level holding one particle of every cell first occupied at that
// level (the first in Morton order), and within a level a fixed pseudo-random order, so that a
// prefix that ends inside a level samples that level evenly too. Deterministic: the order
// depends on the particles' positions, and for particles at the very same place on their order.
void orderProgressively(std::vector<Particle>& particles);

// The same order in two steps, so that the sorting, which needs no particles, can run on another
// thread while the particles are drawn as they stand: the particles' places, taken in one pass
// over them, and then the sorting of those places.
class ProgressiveOrder {
public:
    struct Place {
        uint64_t key; // the Morton code, then the order key
        uint32_t index;
    };

    explicit ProgressiveOrder(const std::vector<Particle>& particles);
    // The particles' indices in progressive order; empty when they need no order (fewer than
    // two). Call it once.
    std::vector<uint32_t> sort();

private:
    std::vector<Place> places_;
};

// Puts the particles in the order of `order`, the indices sort() gave for them; leaves them as
// they are when `order` is not of their number.
void reorder(std::vector<Particle>& particles, const std::vector<uint32_t>& order);

} // namespace scene
