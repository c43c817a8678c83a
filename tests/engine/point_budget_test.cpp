// The point budget without GL: the split among systems by their size on screen, the sprites'
// widening, what a sphere covers of the window, the modes, the still camera and the adaptation
// to the frame rate.
#include "engine/pointBudget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

using V3 = Vector3<float>;

TEST(PointBudget, SplitFollowsTheWeightsAndGivesWhatOneCannotTakeToTheOthers) {
    using Counts = std::vector<size_t>;
    const struct {
        const char* name;
        size_t budget;
        Counts sizes;
        std::vector<double> weights;
        Counts expected;
    } cases[] = {
        {"by weight", 300, {1000, 1000}, {1, 2}, {100, 200}},
        {"a small system takes all it has, the rest goes on", 300, {50, 1000}, {1, 1}, {50, 250}},
        {"everything fits", 5000, {100, 200}, {3, 1}, {100, 200}},
        {"out of view gets nothing", 300, {1000, 1000}, {0, 1}, {0, 300}},
        {"nothing in view", 300, {1000}, {0}, {0}},
        {"an empty system", 300, {0, 1000}, {1, 1}, {0, 300}},
        {"three ways, one full", 1000, {100, 5000, 5000}, {2, 1, 1}, {100, 450, 450}},
        {"no systems", 100, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Counts counts = splitBudget(c.budget, c.sizes, c.weights);
        EXPECT_EQ(counts, c.expected);
        EXPECT_LE(std::accumulate(counts.begin(), counts.end(), size_t(0)), c.budget);
    }
}

TEST(PointBudget, SpritesWidenByOneOverTheRootOfTheFractionDrawn) {
    EXPECT_FLOAT_EQ(spriteScale(250, 1000), 2.0f);
    EXPECT_FLOAT_EQ(spriteScale(100, 10000), 10.0f);
    EXPECT_FLOAT_EQ(spriteScale(1000, 1000), 1.0f);
    EXPECT_FLOAT_EQ(spriteScale(0, 1000), 1.0f); // nothing drawn: nothing to widen
    // The sprites of the part drawn cover what all would: count * scale^2 = size.
    for (size_t count : {7u, 333u, 999u})
        EXPECT_NEAR(count * std::pow(spriteScale(count, 1000), 2.0f), 1000, 1e-2);
}

TEST(PointBudget, ScreenWeightIsTheDiscASphereProjectsTo) {
    const V3 eye(0, 0, 10), target(0, 0, 0);
    // A 45-degree view in a 1024 x 768 window: a sphere of radius 1 at distance 10 is
    // 1 / (10 tan 22.5) of the half height, about 92.7 pixels across.
    const double radiusPixels = 1 / (10 * std::tan(M_PI / 8)) * 384;
    EXPECT_NEAR(screenWeight(V3(0, 0, 0), 1, eye, target, 45, 1024, 768),
                M_PI * radiusPixels * radiusPixels, 1e-3);
    enum Cover { None, Part, Window };
    const struct {
        const char* name;
        V3 centre;
        float radius;
        Cover cover;
    } cases[] = {
        {"behind the eye", V3(0, 0, 20), 1, None},
        {"far beside the view", V3(30, 0, 0), 1, None},
        {"far above the view", V3(0, 30, 0), 1, None},
        {"reaching into the view from the side", V3(5.2f, 0, 0), 1.5f, Part},
        {"around the eye", V3(0, 0, 9), 2, Window},
        {"filling more than the window", V3(0, 0, 8), 1.9f, Window},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double weight = screenWeight(c.centre, c.radius, eye, target, 45, 1024, 768);
        switch (c.cover) {
        case None: EXPECT_EQ(weight, 0); break;
        case Part:
            EXPECT_GT(weight, 0);
            EXPECT_LT(weight, 1024.0 * 768.0);
            break;
        case Window: EXPECT_EQ(weight, 1024.0 * 768.0); break;
        }
    }
    // Looking straight down works as well.
    EXPECT_GT(screenWeight(V3(0, 0, 0), 1, V3(0, 10, 0), V3(0, 0, 0), 45, 1024, 768), 0);
}

TEST(PointBudget, ModesAndTheBKey) {
    PointBudget budget;
    EXPECT_EQ(budget.mode(), PointBudget::Adaptive);
    EXPECT_EQ(budget.budget(), PointBudget::kStart);
    EXPECT_TRUE(budget.applies(PointBudget::kStart + 1));
    EXPECT_FALSE(budget.applies(PointBudget::kStart)) << "everything fits";
    EXPECT_FALSE(budget.toggle()) << "b: off";
    EXPECT_FALSE(budget.applies(100000000));
    EXPECT_TRUE(budget.toggle()) << "b again: back on";
    budget.setFixed(5000);
    EXPECT_TRUE(budget.applies(5001));
    EXPECT_FALSE(budget.toggle());
    EXPECT_TRUE(budget.toggle());
    EXPECT_EQ(budget.mode(), PointBudget::Fixed) << "b comes back to the mode set before";
    EXPECT_EQ(budget.budget(), 5000u);
    budget.setOff();
    EXPECT_FALSE(budget.applies(100000000));
    EXPECT_TRUE(budget.toggle()) << "b switches on a budget that started off";
    EXPECT_EQ(budget.mode(), PointBudget::Adaptive);
}

TEST(PointBudget, AStillCameraDrawsTheWholeCloud) {
    PointBudget budget;
    budget.setFixed(10);
    const float eye[3] = {1, 2, 3}, target[3] = {0, 0, 0}, moved[3] = {1, 2, 3.5f};
    EXPECT_FALSE(budget.noteCamera(eye, target, 0));
    EXPECT_TRUE(budget.applies(100));
    EXPECT_FALSE(budget.noteCamera(eye, target, PointBudget::kStillMilliseconds - 1));
    EXPECT_TRUE(budget.applies(100));
    EXPECT_TRUE(budget.noteCamera(eye, target, PointBudget::kStillMilliseconds));
    EXPECT_FALSE(budget.applies(100)) << "still long enough: whole";
    EXPECT_FALSE(budget.noteCamera(moved, target, PointBudget::kStillMilliseconds + 10));
    EXPECT_TRUE(budget.applies(100)) << "moving again: under the budget";
}

TEST(PointBudget, AdaptsTowardsTheFrameRateBetweenTheFloorAndTheScene) {
    PointBudget budget;
    budget.setAdaptive(30);
    const size_t start = budget.budget(), scene = 5 * start;
    budget.afterFrame(1000.0 / 60, scene); // twice as fast as asked: more, a step at a time
    EXPECT_GT(budget.budget(), start);
    EXPECT_LE(budget.budget(), size_t(start * 1.3) + 1);
    for (int i = 0; i < 100; ++i) budget.afterFrame(1, scene); // very fast: all of the scene
    EXPECT_EQ(budget.budget(), scene);
    // Slow frames of a scene that fits bring the budget under it, so that it applies.
    const size_t fits = 2 * PointBudget::kFloor;
    budget.afterFrame(200, fits);
    EXPECT_LT(budget.budget(), fits);
    EXPECT_TRUE(budget.applies(fits));
    for (int i = 0; i < 100; ++i) budget.afterFrame(200, scene); // far too slow
    EXPECT_EQ(budget.budget(), PointBudget::kFloor);
    // A still camera's frames are whole: they say nothing of the rate under the budget.
    const float eye[3] = {0, 0, 1}, target[3] = {0, 0, 0};
    budget.noteCamera(eye, target, 0);
    budget.noteCamera(eye, target, PointBudget::kStillMilliseconds);
    ASSERT_TRUE(budget.isStill());
    budget.afterFrame(1, scene);
    EXPECT_EQ(budget.budget(), PointBudget::kFloor);
    budget.setFixed(777);
    budget.afterFrame(1000, scene);
    EXPECT_EQ(budget.budget(), 777u) << "a fixed budget stays";
}

} // namespace
