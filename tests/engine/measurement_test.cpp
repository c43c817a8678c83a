// Measuring without GL: the camera's projection against values worked out by hand, picking
// the front-most point within six pixels of the pointer, and the texts.
#include "engine/measurement.h"

#include "engine/particleSystem.h"
#include "near.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using V3 = Vector3<double>;

// The viewer's camera: 45 degrees, planes at 1 and 1000, a 1024 x 768 window, looking from
// (0, 0, 10) at the origin.
ViewProjection camera() {
    return ViewProjection(V3(0, 0, 10), V3(0, 0, 0), 45, 1, 1000, 1024, 768);
}

TEST(ViewProjection, ProjectsAsWorkedOutByHand) {
    const ViewProjection view = camera();
    // One unit at distance d is 384 / (d tan 22.5) pixels: 92.70 at 10, 46.35 at 20.
    const double perUnit = 384 / std::tan(M_PI / 8);
    const struct {
        V3 world;
        double x, y, depth;
    } cases[] = {
        {V3(0, 0, 0), 512, 384, 10},
        {V3(1, 0, 0), 512 + perUnit / 10, 384, 10},
        {V3(0, 1, 0), 512, 384 - perUnit / 10, 10},
        {V3(-2, -1, -10), 512 - 2 * perUnit / 20, 384 + perUnit / 20, 20},
        {V3(0, 0, 9), 512, 384, 1},
    };
    for (const auto& c : cases) {
        double x = 0, y = 0, depth = 0;
        ASSERT_TRUE(view.project(c.world, x, y, depth));
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(y, c.y, 1e-9);
        EXPECT_NEAR(depth, c.depth, 1e-9);
    }
    double x, y, depth;
    EXPECT_FALSE(view.project(V3(0, 0, 9.5), x, y, depth)) << "closer than the near plane";
    EXPECT_FALSE(view.project(V3(0, 0, 20), x, y, depth)) << "behind the eye";
    // A turned, moved actor: its own (1, 0, 0) turned 90 degrees about y is (0, 0, -1).
    Actor actor;
    actor.location = Vector3<float>(2, 0, 0);
    actor.rotation = Vector3<float>(0, 90, 0);
    double toWorld[16];
    ViewProjection::actorToWorld(actor, toWorld);
    EXPECT_NEAR(toWorld[0] + toWorld[12], 2, 1e-12);
    EXPECT_NEAR(toWorld[2] + toWorld[14], -1, 1e-12);
}

class PickTest : public ::testing::Test {
protected:
    // A particle at a world position (the system stands at the origin).
    void add(ParticleSystem& system, double x, double y, double z) {
        system.particles.push_back(
            {Vector4<float>(float(x), float(y), float(z), 1), Vector4<float>(1, 1, 1, 1), 0});
    }

    void TearDown() override {
        OutputCapture quiet; // the systems say goodbye
        owned_.clear();
    }

    std::vector<std::unique_ptr<ParticleSystem>> owned_ = [] {
        std::vector<std::unique_ptr<ParticleSystem>> systems;
        systems.emplace_back(new ParticleSystem);
        systems.emplace_back(new ParticleSystem);
        return systems;
    }();
    ParticleSystem& near_ = *owned_[0];
    ParticleSystem& far_ = *owned_[1];
    Measurement measurement_;
};

TEST_F(PickTest, PicksTheFrontMostPointWithinSixPixels) {
    const ViewProjection view = camera();
    const double pixel = std::tan(M_PI / 8) / 384; // one pixel at distance 1
    add(far_, 0, 0, -10);                          // on the pointer, far behind
    add(near_, 4 * pixel * 5, 0, 5);               // 4 pixels right of the pointer, in front
    add(near_, 3 * pixel * 5.02, 0, 4.98);         // 3 pixels right, about as far: the nearer one
    add(near_, 7 * pixel * 5, 0, 5);               // 7 pixels right: too far from the pointer
    const std::vector<ParticleSystem*> systems = {&far_, &near_};
    const auto picked = measurement_.pick(systems, {}, view, 512, 384);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->system, &near_);
    EXPECT_NEAR(picked->scene.z, 4.98, 1e-6);
    EXPECT_FALSE(picked->bFileCoordinates);
    // Nothing within six pixels: nothing picked.
    EXPECT_FALSE(measurement_.pick(systems, {}, view, 100, 100).has_value());
    // Only the far one under the pointer when the near ones are out of reach.
    EXPECT_EQ(measurement_.pick({&far_}, {}, view, 512, 384)->system, &far_);
}

// An orthographic view, 8 units high, looking down from above: a pixel is the same size at
// every depth, the front-most point is the highest, and a point above the near plane is left
// out.
TEST_F(PickTest, PicksInAnOrthographicViewFromAbove) {
    const ViewProjection::Lens lens{V3(0, 0, -1), 8};
    const ViewProjection view(V3(0, 20, 0), V3(0, 0, 0), 45, 5, 100, 1024, 768, lens);
    EXPECT_TRUE(view.orthographic());
    const double pixel = 8.0 / 768;
    double x, y, depth;
    ASSERT_TRUE(view.project(V3(2, -30, -1), x, y, depth));
    EXPECT_NEAR(x, 512 + 2 / pixel, 1e-9);
    EXPECT_NEAR(y, 384 - 1 / pixel, 1e-9) << "north, -z, is up on the screen";
    EXPECT_NEAR(depth, 50, 1e-9);
    add(far_, 0, -40, 0);        // on the pointer, far below
    add(near_, 4 * pixel, 1, 0); // 4 pixels right, higher: the front-most
    add(near_, 7 * pixel, 3, 0); // 7 pixels right: out of reach
    add(near_, 0, 18, 0);        // above the near plane, 2 below the eye
    const std::vector<ParticleSystem*> systems = {&far_, &near_};
    const auto picked = measurement_.pick(systems, {}, view, 512, 384);
    ASSERT_TRUE(picked.has_value());
    EXPECT_NEAR(picked->scene.y, 1, 1e-6);
    EXPECT_EQ(measurement_.pick({&far_}, {}, view, 512, 384)->system, &far_);
}

TEST_F(PickTest, ClicksMeasureAndShowTheFilesCoordinates) {
    const ViewProjection view = camera();
    near_.name = "tile";
    near_.location = Vector3<float>(1, 0, 0);
    add(near_, -1, 0, 0); // the world's origin, at the window's centre
    add(near_, 1, 0, 0);  // world (2, 0, 0)
    scene::CloudFraming framing;
    framing.name = "tile";
    framing.up = "z";
    framing.scale = 0.5;
    framing.centre[0] = 1000;
    measurement_.setFramings({framing});
    double x, y, depth;
    ASSERT_TRUE(view.project(V3(2, 0, 0), x, y, depth));
    std::string out;
    {
        OutputCapture capture;
        measurement_.click({&near_}, {}, view, 512, 384);
        measurement_.click({&near_}, {}, view, int(std::lround(x)), int(std::lround(y)));
        measurement_.click({&near_}, {}, view, 5, 5); // the background: nothing
        out = capture.text();
    }
    // Scene x 0 is file x (0 / 0.5) + 1000; scene x 2 is 1004; the distance is the files'.
    EXPECT_EQ(out, "point 1000.000 0.000 0.000\npoint 1004.000 0.000 0.000\ndistance 4.000\n");
    EXPECT_EQ(measurement_.points().size(), 2u);
    measurement_.forget(&far_);
    EXPECT_EQ(measurement_.points().size(), 2u) << "a point of another cloud stays";
    measurement_.forget(&near_);
    EXPECT_TRUE(measurement_.points().empty()) << "the points go with their cloud";
}

} // namespace
