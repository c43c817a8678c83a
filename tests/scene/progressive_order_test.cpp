// The progressive order: every prefix of the ordered particles covers the cloud evenly, which a
// count of the grid cells the prefix reaches shows; the order is a permutation, deterministic,
// and leaves small clouds as they are.
#include "scene/progressiveOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

namespace {

using scene::Particle;

// A scanned surface: a wavy sheet of n x n points in file order, row after row, as scanners
// write them, so that a prefix of the file order covers only the first rows.
std::vector<Particle> sheet(int n) {
    std::vector<Particle> particles;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float x = float(i) / n * 10, z = float(j) / n * 10;
            const float y = std::sin(x) + std::cos(z * 0.7f);
            particles.push_back({Vector4<float>(x, y, z, 1), Vector4<float>(1, 1, 1, 1), 0});
        }
    return particles;
}

// The share of the cells of a grid of `cells` x `cells` over the sheet's x and z that the first
// `count` particles reach, of the cells the whole sheet reaches.
double coverage(const std::vector<Particle>& particles, size_t count, int cells) {
    auto cellOf = [&](const Particle& p) {
        return std::make_pair(std::min(cells - 1, int(p.location.x / 10 * cells)),
                              std::min(cells - 1, int(p.location.z / 10 * cells)));
    };
    std::set<std::pair<int, int>> all, reached;
    for (const Particle& p : particles) all.insert(cellOf(p));
    for (size_t i = 0; i < count && i < particles.size(); ++i) reached.insert(cellOf(particles[i]));
    return double(reached.size()) / double(all.size());
}

TEST(ProgressiveOrder, EveryPrefixCoversTheCloudEvenly) {
    std::vector<Particle> particles = sheet(400); // 160 000 points
    const std::vector<Particle> fileOrder = particles;
    scene::orderProgressively(particles);
    // Prefixes of a sixty-fourth to a quarter, each against a grid with a cell for about four
    // of its points: the prefix reaches nearly every cell, the file order's a fraction.
    for (size_t divisor : {64, 16, 4}) {
        const size_t count = particles.size() / divisor;
        const int cells = int(std::sqrt(double(count) / 4));
        SCOPED_TRACE(std::to_string(count) + " points on " + std::to_string(cells) + "^2 cells");
        EXPECT_GE(coverage(particles, count, cells), 0.98);
        EXPECT_LE(coverage(fileOrder, count, cells), 1.0 / double(divisor) + 0.05);
    }
    // A prefix that ends inside a level samples it evenly too.
    EXPECT_GE(coverage(particles, 3000, 25), 0.98);
}

TEST(ProgressiveOrder, IsAPermutationAndDeterministic) {
    std::vector<Particle> particles = sheet(120);
    particles.push_back(particles[5]); // a point twice
    std::vector<Particle> ordered = particles, again = particles;
    scene::orderProgressively(ordered);
    scene::orderProgressively(again);
    ASSERT_EQ(ordered.size(), particles.size());
    EXPECT_EQ(std::memcmp(ordered.data(), again.data(), ordered.size() * sizeof(Particle)), 0);
    auto key = [](const Particle& p) {
        return std::make_tuple(p.location.x, p.location.y, p.location.z);
    };
    std::vector<std::tuple<float, float, float>> before, after;
    for (const Particle& p : particles) before.push_back(key(p));
    for (const Particle& p : ordered) after.push_back(key(p));
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);
}

TEST(ProgressiveOrder, OddCloudsKeepTheirParticles) {
    const Vector4<float> white(1, 1, 1, 1);
    const struct {
        const char* name;
        std::vector<Particle> particles;
    } cases[] = {
        {"empty", {}},
        {"one", {{Vector4<float>(1, 2, 3, 1), white, 0}}},
        {"all at one place", std::vector<Particle>(50, {Vector4<float>(1, 2, 3, 1), white, 0})},
        {"NaN and infinity",
         {{Vector4<float>(NAN, 0, 0, 1), white, 0},
          {Vector4<float>(INFINITY, 1, 0, 1), white, 0},
          {Vector4<float>(0, 2, 0, 1), white, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Particle> ordered = c.particles;
        scene::orderProgressively(ordered);
        EXPECT_EQ(ordered.size(), c.particles.size());
    }
}

// Clouds a viewer always draws whole keep the order they have.
TEST(ProgressiveOrder, SmallCloudsStayAsTheyAre) {
    std::vector<Particle> particles = sheet(100);
    const std::vector<Particle> before = particles;
    scene::orderIfLarge(particles);
    EXPECT_EQ(std::memcmp(particles.data(), before.data(), before.size() * sizeof(Particle)), 0);
}

} // namespace
