// The examine camera's maths, checked against the camera's own projection worked out apart
// (ViewProjection, as GL draws): what each move keeps where on the screen, the views' axes,
// framing, orthographic views and the clipping planes.
#include "engine/camera.h"

#include "engine/viewProjection.h"
#include "near.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using camera::Pose;
using camera::Vec;

// The vertical field of view in degrees: the orthographic height test below halves it and turns it
// into radians with M_PI / 360.
constexpr double kFov = 45;
constexpr int kWidth = 800, kHeight = 600;

// The lens keeps an orthographic height of 0 for a perspective pose and gets one from the pose's
// own distance and field of view otherwise, so a test compares both kinds through the same call.
ViewProjection projectionOf(const Pose& pose, double nearClip = 0.01, double farClip = 1000) {
    ViewProjection::Lens lens{pose.up(), 0};
    if (pose.bOrthographic) lens.orthographicHeight = camera::orthographicHeight(pose, kFov);
    return ViewProjection(pose.eye, pose.target(), kFov, nearClip, farClip, kWidth, kHeight, lens);
}

// Where a point appears in the window; fails the test when it is behind the eye.
Vec onScreen(const Pose& pose, const Vec& point) {
    double x = 0, y = 0, depth = 0;
    // The near plane is all but at the eye in perspective, since zooming ends a few
    // ten-thousandths of a unit from its point, well inside the default 0.01. An orthographic view
    // may also show points behind the eye, hence -1000. The check is an EXPECT because a fatal
    // assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(projectionOf(pose, pose.bOrthographic ? -1000 : 1e-9).project(point, x, y, depth));
    return Vec(x, y, depth);
}

// A pose looking from above and the side at the origin, perspective or orthographic.
Pose someView(bool bOrthographic) {
    // The eye is about 7.06 units from a target slightly off the origin, and the view direction is
    // parallel to no axis, so a mix-up of axes shows.
    Pose pose;
    camera::lookAt(pose, Vec(3, 4, 5), Vec(0.5, 0, -0.25));
    pose.bOrthographic = bOrthographic;
    return pose;
}

// The parameter is true for an orthographic pose; each TEST_P below runs once per kind of lens.
class CameraTest : public ::testing::TestWithParam<bool> {};

// The pivot is not the pose's target, so turning about the target instead would move it on the
// screen.
TEST_P(CameraTest, OrbitingKeepsThePivotWhereItIsOnTheScreen) {
    Pose pose = someView(GetParam());
    const Vec pivot(1, 0.5, 0.2);
    const Vec before = onScreen(pose, pivot);
    const double distance = (pose.eye - pivot).length();
    camera::orbit(pose, pivot, 0.7, -0.3);
    const Vec after = onScreen(pose, pivot);
    EXPECT_NEAR(after.x, before.x, 1e-6);
    EXPECT_NEAR(after.y, before.y, 1e-6);
    EXPECT_NEAR((pose.eye - pivot).length(), distance, 1e-9);
    // Far past straight down the pitch stops there, with a screen up still square to the view.
    camera::orbit(pose, pivot, 0, -10);
    EXPECT_NEAR(pose.pitch, -camera::kMaxPitch, 1e-12);
    EXPECT_NEAR(pose.up().length(), 1, 1e-12);
    EXPECT_NEAR(pose.up().dotProduct(pose.forward()), 0, 1e-12);
    // Only part of the requested pitch was applied, so the eye must have moved by that part too;
    // moving it by the full -10 would shift the pivot away from where it began.
    const Vec below = onScreen(pose, pivot);
    EXPECT_NEAR(below.x, before.x, 1e-6);
    EXPECT_NEAR(below.y, before.y, 1e-6);
}

TEST_P(CameraTest, PanningKeepsThePointUnderThePointer) {
    Pose pose = someView(GetParam());
    const Vec grabbed(0.8, 0.3, -0.6);
    const Vec at = onScreen(pose, grabbed);
    // Depth is measured along the view direction, not straight to the point, because in
    // perspective the size of a pixel is constant over a plane parallel to the screen.
    const double depth = (grabbed - pose.eye).dotProduct(pose.forward());
    // Window y grows downward, so -21 drags the point up by 21 pixels.
    camera::pan(pose, 37, -21, camera::unitsPerPixel(pose, kFov, kHeight, depth));
    const Vec moved = onScreen(pose, grabbed);
    EXPECT_NEAR(moved.x, at.x + 37, 1e-6);
    EXPECT_NEAR(moved.y, at.y - 21, 1e-6);
}

TEST_P(CameraTest, ZoomingComesNearerByAShareAndNeverPassesThePoint) {
    Pose pose = someView(GetParam());
    // Pixel (610, 170) is away from the centre (400, 300), so a zoom that only moved along the
    // view direction would let the point drift.
    const Vec point = camera::pointOnRay(pose, kFov, kWidth, kHeight, 610, 170, 4.2);
    const Vec at = onScreen(pose, point);
    EXPECT_NEAR(at.x, 610, 1e-6);
    EXPECT_NEAR(at.y, 170, 1e-6);
    const double distance = (pose.eye - point).length(), looked = pose.distance;
    for (int notch = 1; notch <= 60; ++notch) {
        // The factor multiplies what is left of the distance: 10 units become 8.5, then 7.225, and
        // after 60 notches about 0.00058, still above zero.
        camera::zoom(pose, point, 0.85);
        const Vec now = onScreen(pose, point);
        ASSERT_NEAR(now.x, 610, 1e-6) << notch;
        ASSERT_NEAR(now.y, 170, 1e-6) << notch;
        ASSERT_GT(now.z, 0) << "the point stays in front of the eye";
        ASSERT_NEAR((pose.eye - point).length(), distance * std::pow(0.85, notch), 1e-9);
    }
    // The distance to the target shrinks by the same share although the zoom is aimed at another
    // point; the orthographic height follows from it.
    EXPECT_NEAR(pose.distance, looked * std::pow(0.85, 60), 1e-9);
    for (int notch = 0; notch < 60; ++notch) camera::zoom(pose, point, 1 / 0.85);
    EXPECT_NEAR((pose.eye - point).length(), distance, 1e-9);
}

TEST_P(CameraTest, CentringLooksAtThePointFromAsFarInTheSameDirection) {
    Pose pose = someView(GetParam());
    // Taken before the move: the eye must shift sideways without turning, and its 6.80 units to
    // the point replace the old 7.06 to the target.
    const Vec forward = pose.forward(), point(2, -1, 0.5);
    const double distance = (point - pose.eye).length();
    camera::centreOn(pose, point);
    EXPECT_VALUES_NEAR(pose.forward(), forward, 1e-12);
    EXPECT_VALUES_NEAR(pose.target(), point, 1e-9);
    EXPECT_NEAR(pose.distance, distance, 1e-9);
    const Vec at = onScreen(pose, point);
    EXPECT_NEAR(at.x, kWidth / 2.0, 1e-6);
    EXPECT_NEAR(at.y, kHeight / 2.0, 1e-6);
}

TEST_P(CameraTest, FramingPutsEveryCornerOfTheBoxInTheWindowAndFillsIt) {
    camera::Box box;
    box.add(Vec(-30, 2, -1));
    box.add(Vec(45, 3.5, 4)); // long and flat, as a strip of LiDAR is
    for (const camera::View view : {camera::View::Top, camera::View::Front, camera::View::Iso}) {
        SCOPED_TRACE(camera::viewName(view));
        Pose pose = someView(GetParam());
        camera::setView(pose, view);
        // The cast makes the aspect 4/3; integer division would give 1.
        camera::frame(pose, box, kFov, double(kWidth) / kHeight);
        EXPECT_VALUES_NEAR(pose.target(), box.centre(), 1e-9);
        double widest = 0, tallest = 0;
        for (int corner = 0; corner < 8; ++corner) {
            // Bits 0, 1 and 2 of the number choose the high or low x, y and z: corner 5 is high x,
            // low y, high z.
            const Vec p(corner & 1 ? box.high.x : box.low.x, corner & 2 ? box.high.y : box.low.y,
                        corner & 4 ? box.high.z : box.low.z);
            const Vec at = onScreen(pose, p);
            EXPECT_GE(at.x, -1e-6);
            EXPECT_LE(at.x, kWidth + 1e-6);
            EXPECT_GE(at.y, -1e-6);
            EXPECT_LE(at.y, kHeight + 1e-6);
            // Offsets from the centre as a share of half the window: 0 in the middle, 1 at the
            // edge.
            widest = std::max(widest, std::fabs(at.x - kWidth / 2.0) / (kWidth / 2.0));
            tallest = std::max(tallest, std::fabs(at.y - kHeight / 2.0) / (kHeight / 2.0));
        }
        // The tighter direction decides: if it is the width, the outermost corner lies at x = 760
        // or x = 40.
        EXPECT_NEAR(std::max(widest, tallest), 0.9, 1e-6) << "nine tenths of the window";
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, CameraTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& lens) {
                             return lens.param ? "Orthographic" : "Perspective";
                         });

TEST(CameraViews, EachLooksAlongItsAxisWithItsUpOnTheScreen) {
    // A file turned up from z has its +x east, its +y north along the scene's -z.
    const struct {
        const char* name;
        Vec forward, up;
    } cases[] = {
        {"top", Vec(0, -1, 0), Vec(0, 0, -1)},
        {"front", Vec(0, 0, -1), Vec(0, 1, 0)},
        {"right", Vec(-1, 0, 0), Vec(0, 1, 0)},
        {"back", Vec(0, 0, 1), Vec(0, 1, 0)},
        {"left", Vec(1, 0, 0), Vec(0, 1, 0)},
        {"bottom", Vec(0, 1, 0), Vec(0, 0, 1)},
        {"iso", Vec(1, -1, -1) / std::sqrt(3.0), Vec(1, 2, -1) / std::sqrt(6.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera::View view;
        ASSERT_TRUE(camera::parseView(c.name, view));
        EXPECT_STREQ(camera::viewName(view), c.name);
        Pose pose;
        camera::setView(pose, view);
        EXPECT_VALUES_NEAR(pose.forward(), c.forward, 1e-12);
        EXPECT_VALUES_NEAR(pose.up(), c.up, 1e-12);
        // East is on the right in every view from above or from the south.
        if (c.forward.z < 0 || c.forward.y < -0.5) {
            // Top and front give exactly 1 here, iso about 0.71.
            EXPECT_GT(pose.right().x, 0.5);
        }
    }
    camera::View view;
    // Names must match in full and in lower case.
    EXPECT_FALSE(camera::parseView("north", view));
    EXPECT_FALSE(camera::parseView("Top", view));
}

TEST(CameraViews, AnOrthographicViewShowsItsHeightAtAnyDepth) {
    Pose pose;
    camera::lookAt(pose, Vec(0, 0, 10), Vec(0, 0, 0));
    pose.bOrthographic = true;
    const double height = camera::orthographicHeight(pose, kFov);
    // About 8.28 units, or 0.0138 per pixel of the 600.
    EXPECT_NEAR(height, 2 * 10 * std::tan(kFov * M_PI / 360), 1e-12);
    for (const double z : {5.0, 0.0, -40.0}) {
        SCOPED_TRACE(z);
        const Vec top = onScreen(pose, Vec(0, height / 2, z));
        // Half the height times 4/3, about 5.52 units, reaches the right edge.
        const Vec corner = onScreen(pose, Vec(height / 2 * kWidth / kHeight, 0, z));
        EXPECT_NEAR(top.y, 0, 1e-6);
        EXPECT_NEAR(corner.x, kWidth, 1e-6);
        EXPECT_NEAR(top.z, 10 - z, 1e-9) << "the depth in front of the eye";
        EXPECT_NEAR(camera::unitsPerPixel(pose, kFov, kHeight, 10 - z), height / kHeight, 1e-12);
    }
}

TEST(CameraClipping, PlanesHoldTheSceneAndStayInFrontOfAPerspectiveEye) {
    const Vec centre(0, 0, 0);
    const double radius = 10;
    const struct {
        Vec eye;
        double distance;
        bool bOrthographic;
    } cases[] = {
        {Vec(0, 0, 50), 50, false},  // outside: the planes hug the sphere
        {Vec(0, 0, 3), 0.01, false}, // inside, close to a point: the near plane before it
        {Vec(0, 0, 3), 0.01, true},  // orthographic: the near plane may lie behind the eye
    };
    for (const auto& c : cases) {
        Pose pose;
        // Looking straight down -z makes the depth of the sphere's centre simply the eye's z.
        camera::lookAt(pose, c.eye, c.eye + Vec(0, 0, -c.distance));
        pose.bOrthographic = c.bOrthographic;
        double nearClip = 0, farClip = 0;
        camera::clipPlanes(pose, centre, radius, nearClip, farClip);
        const double depth = c.eye.z;
        EXPECT_GE(farClip, depth + radius);
        if (c.bOrthographic) {
            EXPECT_LE(nearClip, depth - radius);
        } else {
            EXPECT_GT(nearClip, 0);
            EXPECT_LT(nearClip, c.distance);
            EXPECT_GE(nearClip, farClip * 1e-5) << "depth precision for the far points";
            // From outside, near may be at most 50 - 10 = 40. From inside, 3 - 10 is negative, so
            // a thousandth of the far distance is the limit instead.
            EXPECT_LE(nearClip, std::max(depth - radius, farClip * 1e-3));
        }
    }
}

} // namespace
