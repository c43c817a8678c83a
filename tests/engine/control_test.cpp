// Unit tests of the camera controller: the orbit formulas, the navigation arithmetic, the modes,
// the per-frame step and the run switch.
#include "engine/control.h"

#include "engine/input.h"
#include "engine/renderer.h"
#include "near.h"
#include "sceneState.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The controller and these tests share static state: the run switch, the clock, the pointer, the
// held keys, the actor list and the start options. It outlives a single test, and the tests set it
// without putting it back, so the reset runs on both sides. A test that needs a value other than
// the reset one sets it before the call that reads it.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override { resetSceneState(); }
    void TearDown() override { resetSceneState(); }
};

// Eye and target are one unit apart along -z, which is the view of yaw 0 and pitch 0. The mode is
// compared with the bare number 2, so renumbering the modes fails here. A new controller's first
// update follows the orbit, as the update tests below expect.
TEST_F(ControlTest, StartsWithItsOwnCameraInAutoModeAndTheSwitchOff) {
    Control control;
    EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(0, 1, 3), 0.0);
    EXPECT_VALUES_NEAR(control.camTarget, Vector3<float>(0, 1, 2), 0.0);
    EXPECT_EQ(control.controlMode, 2);
    EXPECT_FALSE(Control::bRunning);
    // The actor part keeps the base defaults.
    Actor plain;
    EXPECT_EQ(control.name, plain.name);
    EXPECT_VALUES_NEAR(control.location, plain.location, 0.0);
    EXPECT_VALUES_NEAR(control.scale, plain.scale, 0.0);
    EXPECT_EQ(control.bHidden, plain.bHidden);
    EXPECT_EQ(control.bPickable, plain.bPickable);
}

// The figures follow eye = (6.4 + 5 cos p, 3 cos s, 4.8 + 7 sin p), with phase p = 0.0001 · time +
// 0.01 · mouseY, and s the height swing, which is 0 in these rows. The row with the pointer alone
// has a wider tolerance because 1.57 falls 0.0008 short of pi/2, which leaves x at 6.404 instead
// of 6.4.
TEST_F(ControlTest, OrbitFiguresAtKnownMoments) {
    struct Case {
        double time;
        int mouseX, mouseY;
        Vector3<float> eye;
        double tolerance;
    };
    const Case cases[] = {
        {0, 0, 0, Vector3<float>(11.4f, 3, 4.8f), 1e-5},       // at start
        {15708, 0, 0, Vector3<float>(6.4f, 3, 11.8f), 1e-4},   // a quarter turn
        {31415.93, 0, 0, Vector3<float>(1.4f, 3, 4.8f), 1e-4}, // half a turn
        {0, 0, 157, Vector3<float>(6.4f, 3, 11.8f), 1e-2},     // the pointer alone, 1.57 rad
        {0, 5000, 0, Vector3<float>(11.4f, 3, 4.8f), 1e-5},    // x has no effect at t = 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "t=" << c.time << " pointer " << c.mouseX << "," << c.mouseY);
        EXPECT_VALUES_NEAR(Control::autoCameraLocation(c.time, c.mouseX, c.mouseY), c.eye,
                           c.tolerance);
    }
    EXPECT_VALUES_NEAR(Control::autoCameraTarget(), Vector3<float>(6.4f, 4.8f, 0), 0.0);
}

TEST_F(ControlTest, PointerDownHundredPixelsAdvancesTheOrbitOneRadian) {
    // With the pointer 100 pixels down the phase is 1 radian ahead: at the start the eye stands
    // at (6.4 + 5 cos 1, 3, 4.8 + 7 sin 1), where the orbit alone gets after 10 000 ms.
    const Vector3<float> oneRadian(9.101512f, 3, 10.690297f);
    // Both calls expect the same point because the two sources add into one phase: 100 pixels ·
    // 0.01 and 10000 ms · 0.0001 each give 1. Changing either rate alone breaks one of the two
    // checks.
    EXPECT_VALUES_NEAR(Control::autoCameraLocation(0, 0, 100), oneRadian, 1e-5);
    EXPECT_VALUES_NEAR(Control::autoCameraLocation(10000, 0, 0), oneRadian, 1e-5);
    // After a quarter turn, 100 pixels down: phase pi/2 + 1, so x = 6.4 - 5 sin 1 and
    // z = 4.8 + 7 cos 1.
    EXPECT_VALUES_NEAR(Control::autoCameraLocation(15708, 0, 100),
                       Vector3<float>(2.192635f, 3, 8.582095f), 1e-4);
    // And 157 pixels up from the start: a quarter turn back, to (6.4, 3, 4.8 - 7).
    EXPECT_VALUES_NEAR(Control::autoCameraLocation(0, 0, -157),
                       Vector3<float>(6.403982f, 3, -2.199998f), 1e-5);
}

// The height is 3 cos(mouseX · 0.001 · time · 0.0001). Clock and pointer multiply here, where in
// the phase they add, so with x = 0 the eye stays at 3 however late it is.
TEST_F(ControlTest, PointerXSetsTheHeightSwing) {
    struct Case {
        double time;
        int mouseX;
        double height;
    };
    const double pi = 3.141592653589793;
    // The rows with pi solve the product for the time: pi · 1e7 / 1000 is about 31416 ms, which at
    // x = 1000 makes the angle pi and the height -3. Half that time makes it pi/2 and the height
    // 0.
    const Case cases[] = {
        {10000, 0, 3.0},
        {1e6, 0, 3.0},                    // no swing at all with x = 0
        {10000, 1000, 3 * std::cos(1.0)}, // 1000 · 0.001 · 10000 · 0.0001 = 1
        {20000, 500, 3 * std::cos(1.0)},
        {pi * 1e7 / 1000, 1000, -3.0}, // the bottom of the swing
        {pi * 1e7 / 2000, 1000, 0.0},
        {10000, -1000, 3 * std::cos(1.0)}, // cos is even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.time << " x=" << c.mouseX);
        EXPECT_NEAR(Control::autoCameraLocation(c.time, c.mouseX, 0).y, c.height, 1e-5);
    }
}

// The listing is part of the camera step: each call prints the heading and then the names it finds
// in the drawings folder. The file in the scratch folder gives it exactly one name to print.
TEST_F(ControlTest, MoveAutoCameraReadsTheClockAndThePointerAndRelistsTheDrawings) {
    ScratchFolder folder;
    folder.write("resources/savedDrawings/one.xml", "x");
    struct Case {
        double time;
        int mouseX, mouseY;
        float dt; // not used: the orbit follows the clock
        Vector3<float> eye;
    };
    // The dt column holds 16, 0, 1000 and even -5 to show that the orbit is a function of the
    // absolute clock. If the step accumulated dt instead, the eye would miss these positions.
    const Case cases[] = {
        {0, 0, 0, 16, Vector3<float>(11.4f, 3, 4.8f)},
        {15708, 0, 0, 0, Vector3<float>(6.4f, 3, 11.8f)}, // a quarter turn
        // Phase 2 from the clock; the height swings by 500 · 0.001 · 20000 · 0.0001 = 1 radian:
        // (6.4 + 5 cos 2, 3 cos 1, 4.8 + 7 sin 2).
        {20000, 500, 0, 1000, Vector3<float>(4.319266f, 1.620907f, 11.165082f)},
        // Phase 1 from the pointer alone: (6.4 + 5 cos 1, 3, 4.8 + 7 sin 1).
        {0, 0, 100, -5, Vector3<float>(9.101512f, 3, 10.690297f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.time);
        Control control;
        Renderer::currentTime = c.time;
        Input::mouseX = c.mouseX;
        Input::mouseY = c.mouseY;
        OutputCapture out;
        control.moveAutoCamera(c.dt);
        EXPECT_EQ(out.text(), "getting drawings...\none.xml\n");
        EXPECT_VALUES_NEAR(control.camLocation, c.eye, 1e-4);
        EXPECT_VALUES_NEAR(control.camTarget, Vector3<float>(6.4f, 4.8f, 0), 0.0);
        // The list is static and is not cleared between the cases, so a single entry after the
        // second and later passes shows that listing replaces the old names instead of appending
        // to them.
        EXPECT_EQ(Input::savedDrawings, std::vector<std::string>{"one.xml"});
    }
}

// The run switch must neither stop the orbit nor be changed by an update. The scratch folder has
// no drawings here, so the heading is the only line printed.
TEST_F(ControlTest, UpdateStepsTheAutoCameraWhateverTheSwitch) {
    ScratchFolder folder;
    for (bool running : {false, true}) {
        SCOPED_TRACE(running);
        Control control;
        Control::bRunning = running;
        Renderer::currentTime = 15708;
        OutputCapture out;
        control.update(33);
        EXPECT_EQ(out.text(), "getting drawings...\n");
        EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(6.4f, 3, 11.8f), 1e-4);
        EXPECT_EQ(Control::bRunning, running);
    }
}

TEST_F(ControlTest, MouseModeHoldsTheCameraAndAnUnknownModeDoesNothing) {
    ScratchFolder folder;
    Input::keyVector = Vector3<float>(1, 1, 1); // held keys do not move the eye here
    struct Case {
        int mode;
        const char* output;
    };
    // Mouse mode still lists the drawings each frame, though it leaves the camera alone. The
    // numbers 4 and -1 belong to no mode, and for them update has to skip the listing as well.
    const Case cases[] = {{Control::MODE_MOUSE, "getting drawings...\n"}, {4, ""}, {-1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Control control;
        control.controlMode = c.mode;
        // At 5000 ms the orbit's phase is 0.5, so a mode that fell through to the orbit would
        // carry the eye far from (0, 1, 3) and show up below.
        Renderer::currentTime = 5000;
        OutputCapture out;
        control.update(16);
        EXPECT_EQ(out.text(), c.output);
        EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(0, 1, 3), 0.0);
        EXPECT_VALUES_NEAR(control.camTarget, Vector3<float>(0, 1, 2), 0.0);
    }
}

// ---------------------------------------------------------------------------------------------
// The navigation arithmetic, against values worked out by hand.

const float kPi = 3.14159265f;

// The rows fit (sin yaw · cos pitch, sin pitch, -cos yaw · cos pitch), a vector of length 1. For
// yaw 45° and pitch 60° that is 0.70711 · 0.5 = 0.35355 across, 0.86603 up and -0.35355 in z.
TEST_F(ControlTest, ViewDirectionOfYawAndPitch) {
    struct Case {
        float yaw, pitch;
        Vector3<float> direction;
    };
    const Case cases[] = {
        {0, 0, Vector3<float>(0, 0, -1)},        // straight ahead is -z
        {kPi / 2, 0, Vector3<float>(1, 0, 0)},   // a quarter turn right
        {kPi, 0, Vector3<float>(0, 0, 1)},       // turned round
        {-kPi / 2, 0, Vector3<float>(-1, 0, 0)}, // a quarter turn left
        {0, kPi / 4, Vector3<float>(0, 0.70711f, -0.70711f)},
        {kPi / 2, -kPi / 6, Vector3<float>(0.86603f, -0.5f, 0)}, // cos 30°, down sin 30°
        {kPi / 4, kPi / 3, Vector3<float>(0.35355f, 0.86603f, -0.35355f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
        EXPECT_VALUES_NEAR(Control::viewDirection(c.yaw, c.pitch), c.direction, 1e-5);
    }
}

// The side is (cos yaw, 0, sin yaw). Having no y part, it keeps sideways flight level even when
// the view is tilted.
TEST_F(ControlTest, SideDirectionIsHorizontalAndToTheRight) {
    struct Case {
        float yaw;
        Vector3<float> side;
    };
    const Case cases[] = {{0, Vector3<float>(1, 0, 0)},
                          {kPi / 2, Vector3<float>(0, 0, 1)},
                          {kPi, Vector3<float>(-1, 0, 0)},
                          {kPi / 4, Vector3<float>(0.70711f, 0, 0.70711f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        EXPECT_VALUES_NEAR(Control::sideDirection(c.yaw), c.side, 1e-5);
        // Right of the view: view × up, whatever the pitch.
        for (float pitch : {0.0f, 0.7f, -1.2f}) {
            // The cross product has length cos pitch, about 0.36 at -1.2, so it is normalised
            // before the comparison. At a pitch of exactly ±pi/2 it would vanish and have no
            // direction, which is why the pitches tried stay short of that.
            Vector3<float> right =
                Control::viewDirection(c.yaw, pitch).crossProduct(Vector3<float>(0, 1, 0));
            right.normalize();
            EXPECT_VALUES_NEAR(right, c.side, 1e-5);
        }
    }
}

// Yaw is measured from -z towards +x, and pitch from the horizontal. A direction without a
// horizontal part has no yaw of its own, and the cases fix it at 0. A change to the formula has to
// keep that: atan2(0, -0.0) is pi, not 0. The pitch limit of 1.55 is just under pi/2 (1.5708), so
// the view never becomes parallel to the up axis.
TEST_F(ControlTest, AnglesTowardsATarget) {
    struct Case {
        const char* what;
        Vector3<float> eye, target;
        float yaw, pitch;
    };
    const Case cases[] = {
        {"ahead", Vector3<float>(0, 0, 0), Vector3<float>(0, 0, -5), 0, 0},
        {"right", Vector3<float>(0, 0, 0), Vector3<float>(3, 0, 0), kPi / 2, 0},
        {"behind", Vector3<float>(1, 2, 3), Vector3<float>(1, 2, 5), kPi, 0},
        {"ahead left", Vector3<float>(0, 0, 0), Vector3<float>(-1, 0, -1), -kPi / 4, 0},
        {"up at 45°", Vector3<float>(0, 0, 0), Vector3<float>(0, 1, -1), 0, kPi / 4},
        {"straight up: clamped", Vector3<float>(0, 0, 0), Vector3<float>(0, 5, 0), 0, 1.55f},
        {"straight down: clamped", Vector3<float>(2, 2, 2), Vector3<float>(2, -3, 2), 0, -1.55f},
        {"the same point", Vector3<float>(1, 1, 1), Vector3<float>(1, 1, 1), 0, 0},
        // The orbit at start: the eye (11.4, 3, 4.8) looks at (6.4, 4.8, 0), along
        // (-5, 1.8, -4.8): yaw -atan(5 / 4.8), pitch atan(1.8 / 6.93109).
        {"the orbit at start", Vector3<float>(11.4f, 3, 4.8f), Vector3<float>(6.4f, 4.8f, 0),
         -0.805803f, 0.254087f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 99s make an output that was left unwritten visible. This matters most for the case
        // of equal points, where both angles must be set to 0 and not merely left as they were.
        float yaw = 99, pitch = 99;
        Control::anglesTowards(c.eye, c.target, yaw, pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-5);
        EXPECT_NEAR(pitch, c.pitch, 1e-5);
    }
}

TEST_F(ControlTest, PointerMotionTurnsByAQuarterOfAHundredthRadianAPixel) {
    struct Step {
        int dx, dy;
        float yaw, pitch; // after the step
    };
    // The steps act on one controller and add up, so their order matters. Yaw gains 0.0025 · dx
    // and pitch loses 0.0025 · dy. The clamped pitch is what is stored: 100 pixels down from the
    // limit gives 1.55 - 0.25 = 1.3, without first using up the motion beyond the limit.
    const Step steps[] = {
        {100, 0, 0.25f, 0},                          // right: yaw grows
        {0, 40, 0.25f, -0.1f},                       // down (y grows): the view tilts down
        {-100, -40, 0, 0},                           // and back
        {-4, 0, -0.01f, 0},    {4, -1000, 0, 1.55f}, // 2.5 radians up: held short of straight up
        {0, 100, 0, 1.3f},                           // from the limit, not from 2.5
        {0, 3000, 0, -1.55f},                        // and short of straight down
    };
    Control control;
    control.camLocation = Vector3<float>(1, 2, 3);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.dx << ", " << s.dy);
        control.turn(s.dx, s.dy);
        EXPECT_NEAR(control.yaw, s.yaw, 1e-5);
        EXPECT_NEAR(control.pitch, s.pitch, 1e-5);
        EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(1, 2, 3), 0.0);
    }
    // The target is one unit ahead: after a turn of 0.25 right from straight ahead it is at
    // (1 + sin 0.25, 2, 3 - cos 0.25).
    Control fresh;
    fresh.camLocation = Vector3<float>(1, 2, 3);
    fresh.turn(100, 0);
    EXPECT_VALUES_NEAR(fresh.camTarget, Vector3<float>(1.247404f, 2, 2.031088f), 1e-5);
}

// The step is (side · x + world up · y + view · z) · 0.0025 · dt, with dt in milliseconds. Only
// the forward key follows the pitch.
TEST_F(ControlTest, FlightStepCoversAFortiethUnitPerTenMilliseconds) {
    struct Case {
        const char* what;
        Vector3<float> keys; // x right, y up, z forward
        float yaw, pitch;
        double dt;
        Vector3<float> step;
    };
    // Held keys are summed without normalising: in the row with all three, 16 ms gives 0.04 along
    // each axis, so flying diagonally is faster than along one axis. The pitched row lasts 400 ms
    // to cover exactly one unit.
    const Case cases[] = {
        {"forward", Vector3<float>(0, 0, 1), 0, 0, 100, Vector3<float>(0, 0, -0.25f)},
        {"forward, turned right", Vector3<float>(0, 0, 1), kPi / 2, 0, 100,
         Vector3<float>(0.25f, 0, 0)},
        {"right", Vector3<float>(1, 0, 0), 0, 0, 100, Vector3<float>(0.25f, 0, 0)},
        {"left, turned right", Vector3<float>(-1, 0, 0), kPi / 2, 0, 40,
         Vector3<float>(0, 0, -0.1f)},
        {"up is the world's", Vector3<float>(0, 1, 0), 1, 0.5f, 100, Vector3<float>(0, 0.25f, 0)},
        {"down", Vector3<float>(0, -1, 0), 0, 0, 100, Vector3<float>(0, -0.25f, 0)},
        // Back along a view pitched up by 30°: one unit along -(0, 0.5, -0.866).
        {"back, pitched up", Vector3<float>(0, 0, -1), 0, kPi / 6, 400,
         Vector3<float>(0, -0.5f, 0.86603f)},
        {"all at once", Vector3<float>(1, 1, 1), 0, 0, 16, Vector3<float>(0.04f, 0.04f, -0.04f)},
        {"no time", Vector3<float>(1, 1, 1), 0, 0, 0, Vector3<float>(0, 0, 0)},
        {"no keys", Vector3<float>(0, 0, 0), 0.3f, 0.2f, 1000, Vector3<float>(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_VALUES_NEAR(Control::flightStep(c.keys, c.yaw, c.pitch, c.dt), c.step, 1e-5);
    }
}

// The second update starts from the eye the first one left, (0, 1, 0.5). The yaw is written
// directly, with no call to turn, so update itself has to derive the target again from the current
// angles, one unit from the eye.
TEST_F(ControlTest, NavigationModeFliesByTheHeldKeysEveryFrame) {
    ScratchFolder folder;
    Control control;
    control.controlMode = Control::MODE_NAVIGATION;
    Renderer::currentTime = 15708; // the clock does not matter here
    Input::keyVector = Vector3<float>(0, 0, 1);
    OutputCapture out;
    control.update(1000); // a second forward: 2.5 units down -z
    EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(0, 1, 0.5f), 1e-5);
    EXPECT_VALUES_NEAR(control.camTarget, Vector3<float>(0, 1, -0.5f), 1e-5);
    control.yaw = kPi / 2; // a quarter turn right
    Input::keyVector = Vector3<float>(0, 1, 1);
    control.update(200); // half a unit along +x and half a unit up
    EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(0.5f, 1.5f, 0.5f), 1e-5);
    EXPECT_VALUES_NEAR(control.camTarget, Vector3<float>(1.5f, 1.5f, 0.5f), 1e-5);
    EXPECT_EQ(out.text(), "getting drawings...\ngetting drawings...\n");
}

TEST_F(ControlTest, WheelStepsMoveEyeAndTargetAlongTheView) {
    Control control;
    control.yaw = kPi / 2; // looking along +x
    // Writing yaw leaves the old target in place. A turn by nothing keeps the angles and brings
    // the target into line with them before the wheel steps start.
    control.turn(0, 0);
    const Vector3<float> start = control.camLocation;
    // The steps are distances in units along the view, independent of time. The second array is
    // their running sum, measured from the starting eye: 0.5, 1, 0.5, -1.
    const float steps[] = {0.5f, 0.5f, -0.5f, -1.5f};
    const float along[] = {0.5f, 1, 0.5f, -1};
    for (int i = 0; i < 4; ++i) {
        control.moveAlongView(steps[i]);
        EXPECT_VALUES_NEAR(control.camLocation, start + Vector3<float>(along[i], 0, 0), 1e-5) << i;
        EXPECT_VALUES_NEAR(control.camTarget, control.camLocation + Vector3<float>(1, 0, 0), 1e-5);
    }
}

// The orbit sets eye and target but navigation works from yaw and pitch, so entering it has to
// derive the angles from the two points. Without that, the view would jump. The target keeps its
// direction and is drawn in from 7.161 units to one.
TEST_F(ControlTest, EnteringNavigationKeepsTheOrbitsEyeAndView) {
    ScratchFolder folder;
    Control control;
    Renderer::currentTime = 0;
    OutputCapture listing;
    control.update(16); // the orbit at start: eye (11.4, 3, 4.8) looking at (6.4, 4.8, 0)
    listing.text();
    OutputCapture out;
    control.enterNavigation();
    EXPECT_EQ(out.text(), "switching to navigation mode! \n");
    EXPECT_EQ(control.controlMode, Control::MODE_NAVIGATION);
    EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(11.4f, 3, 4.8f), 1e-5);
    // One unit from the eye towards the old target: (-5, 1.8, -4.8) / 7.161006.
    EXPECT_VALUES_NEAR(control.camTarget, Vector3<float>(10.701774f, 3.251361f, 4.129703f), 1e-5);
    // The clock no longer moves the camera.
    Renderer::currentTime = 15708;
    OutputCapture later;
    // The eye stays put only because no key is held. This relies on the fixture's reset, since a
    // key vector left by another test would move the eye by 0.04 units in these 16 ms.
    control.update(16);
    EXPECT_EQ(later.text(), "getting drawings...\n");
    EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(11.4f, 3, 4.8f), 1e-5);
}

// The starting mode is assigned directly, so each captured line comes from the change under test.
// A call that leaves the mode as it was prints nothing.
TEST_F(ControlTest, ModeChangesAndTheirLines) {
    struct Case {
        const char* what;
        int from;
        void (Control::*change)();
        int to;
        const char* output;
    };
    const Case cases[] = {
        {"Tab's toggle in the orbit", Control::MODE_ORBIT, &Control::toggleFlyMode,
         Control::MODE_ORBIT, ""},
        {"orbit to navigation", Control::MODE_ORBIT, &Control::enterNavigation,
         Control::MODE_NAVIGATION, "switching to navigation mode! \n"},
        {"navigation to mouse", Control::MODE_NAVIGATION, &Control::toggleFlyMode,
         Control::MODE_MOUSE, "switching to mouse mode! \n"},
        {"mouse to navigation", Control::MODE_MOUSE, &Control::toggleFlyMode,
         Control::MODE_NAVIGATION, "switching to navigation mode! \n"},
        {"mouse to orbit", Control::MODE_MOUSE, &Control::returnToOrbit, Control::MODE_ORBIT,
         "switching to orbit mode! \n"},
        {"navigation to orbit", Control::MODE_NAVIGATION, &Control::returnToOrbit,
         Control::MODE_ORBIT, "switching to orbit mode! \n"},
        {"o in the orbit", Control::MODE_ORBIT, &Control::returnToOrbit, Control::MODE_ORBIT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Control control;
        control.controlMode = c.from;
        control.camLocation = Vector3<float>(1, 2, 3);
        // The target stands one unit from the eye, straight ahead, because entering navigation
        // rebuilds it at that distance; a farther one would be drawn in and fail the check below.
        // Being recomputed through the angles, it gets a small tolerance, while the eye must match
        // exactly.
        control.camTarget = Vector3<float>(1, 2, 2);
        OutputCapture out;
        (control.*c.change)();
        EXPECT_EQ(out.text(), c.output);
        EXPECT_EQ(control.controlMode, c.to);
        // No mode change moves the camera.
        EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(1, 2, 3), 0.0);
        EXPECT_VALUES_NEAR(control.camTarget, Vector3<float>(1, 2, 2), 1e-6);
    }
}

TEST_F(ControlTest, SwitchModeTogglesTheSharedRunSwitch) {
    Control first, second;
    const bool expected[] = {true, false, true, false};
    // The calls alternate between the two controllers. With a switch for each instance, the second
    // call would turn its own from off to on and give true where false is expected.
    for (int i = 0; i < 4; ++i) {
        (i % 2 ? second : first).switchMode();
        EXPECT_EQ(Control::bRunning, expected[i]) << "after switch " << i + 1;
    }
    // The camera is untouched by the switch.
    EXPECT_VALUES_NEAR(first.camLocation, Vector3<float>(0, 1, 3), 0.0);
    EXPECT_EQ(first.controlMode, 2);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Files opened directly: the examine mode, cameras in the first file's coordinates.

class ExamineStartTest : public ControlTest {
protected:
    // The base reset comes first, so that the window size and actors set here are what the test
    // starts with. The framing is only a member; a test hands it to startWithFiles itself.
    void SetUp() override {
        ControlTest::SetUp();
        Input::screenX = 800;
        Input::screenY = 600;
        // Two actors whose origins span the scene's box.
        for (const Vector3<float>& at : {Vector3<float>(0, 0, 0), Vector3<float>(10, 2, -4)}) {
            // The fixture owns the actors and the renderer's list borrows plain pointers. Growing
            // the vector moves the unique_ptrs but not the actors, so pointers already in the list
            // stay valid.
            actors_.emplace_back(new Actor);
            actors_.back()->location = at;
            Renderer::actorList.push_back(actors_.back().get());
        }
        // A LiDAR file's framing: z up, centred on (500000, 4000000, 100), a unit a 100 m.
        framing_.up = "z";
        // The centre is stored in scene axes: for a z-up file, (x, y, z) becomes (x, z, -y), so
        // the northing 4000000 appears as -4000000 in the third place. The target (5, 1, -2) is
        // the midpoint of the two actors' origins.
        framing_.centre[0] = 500000, framing_.centre[1] = 100, framing_.centre[2] = -4000000;
        framing_.scale = 0.01;
        framing_.target[0] = 5, framing_.target[1] = 1, framing_.target[2] = -2;
    }

    std::vector<std::unique_ptr<Actor>> actors_;
    scene::CloudFraming framing_;
};

// The six numbers are the eye and then the target. They go from file to scene coordinates at the
// start and back again for the printed argument, which must return the same whole metres even
// after a frame has passed. The tolerance of 1e-9 is finer than a float's step at 1 (about
// 1.2e-7), so the pose has to be kept in double.
TEST_F(ExamineStartTest, ACameraInFileCoordinatesComesBackFromTheVKey) {
    Control::startOptions.camera =
        std::array<double, 6>{500000, 3999000, 600, 500100, 4000000, 100};
    Control control;
    control.startWithFiles(framing_);
    EXPECT_EQ(control.controlMode, Control::MODE_EXAMINE);
    // The eye 1 km south of and 500 m above a point 100 m east of the centre.
    double eye[3], target[3];
    const double fileEye[3] = {500000, 3999000, 600}, fileTarget[3] = {500100, 4000000, 100};
    framing_.toScene(fileEye, eye);
    framing_.toScene(fileTarget, target);
    EXPECT_VALUES_NEAR(control.pose().eye, camera::Vec(eye[0], eye[1], eye[2]), 1e-9);
    EXPECT_VALUES_NEAR(control.pose().target(), camera::Vec(target[0], target[1], target[2]), 1e-9);
    control.update(16);
    EXPECT_EQ(control.cameraArgument(), "--camera 500000,3999000,600,500100,4000000,100");
    control.toggleOrthographic();
    EXPECT_EQ(control.cameraArgument(), "--camera 500000,3999000,600,500100,4000000,100 --ortho");
}

// The camera's location and target are read without an update in between, so startWithFiles has to
// set them along with the pose.
TEST_F(ExamineStartTest, AViewFramesTheSceneAndFlightCrossesItInTenSeconds) {
    Control::startOptions.view = camera::View::Top;
    Control control;
    control.startWithFiles(framing_);
    EXPECT_VALUES_NEAR(control.pose().forward(), camera::Vec(0, -1, 0), 1e-12);
    EXPECT_VALUES_NEAR(control.pose().target(), camera::Vec(5, 1, -2), 1e-9);
    EXPECT_LT(control.camTarget.y, control.camLocation.y) << "looking down";
    // The box of the two origins measures 10 by 2 by 4, with a diagonal of √120, about 10.95
    // units. Speed is in units per millisecond, so speed times crossing time gives that length,
    // and the factor 0.5 halves it to about 5.48.
    const double diagonal = std::sqrt(10 * 10 + 2 * 2 + 4 * 4);
    EXPECT_NEAR(control.flightSpeed() * Control::kCrossingMilliseconds, diagonal, 1e-9);
    control.scaleFlightSpeed(0.5);
    EXPECT_NEAR(control.flightSpeed() * Control::kCrossingMilliseconds, diagonal / 2, 1e-9);
}

TEST_F(ExamineStartTest, TabGoesThroughTheThreeModesAndTheOrbitStaysAtHand) {
    Control control;
    control.startWithFiles(framing_);
    const int files[] = {Control::MODE_NAVIGATION, Control::MODE_MOUSE, Control::MODE_EXAMINE};
    // The static pointer borrows controllers that live on this test's stack. It is pointed at the
    // second one for the folder case and cleared later, so that it does not outlive them.
    Input::controller = &control;
    for (const int mode : files) {
        OutputCapture out;
        Input::keyUp('\t', 0, 0);
        EXPECT_EQ(control.controlMode, mode);
    }
    Input::keyUp('o', 0, 0);
    EXPECT_EQ(control.controlMode, Control::MODE_ORBIT);
    // A scene folder alternates navigation and mouse mode, as before.
    Control folder;
    // This controller never had startWithFiles called and begins in the orbit. The first Tab must
    // still reach navigation, although toggleFlyMode does nothing in the orbit, so the key handler
    // has to take another route there. The third Tab returns to navigation and not to the examine
    // mode.
    Input::controller = &folder;
    const int folders[] = {Control::MODE_NAVIGATION, Control::MODE_MOUSE, Control::MODE_NAVIGATION};
    for (const int mode : folders) {
        OutputCapture out;
        Input::keyUp('\t', 0, 0);
        EXPECT_EQ(folder.controlMode, mode);
    }
    Input::controller = nullptr;
    Control::startOptions.bOrbit = true;
    Control orbiting;
    orbiting.startWithFiles(framing_);
    EXPECT_EQ(orbiting.controlMode, Control::MODE_ORBIT) << "--orbit";
}

TEST_F(ExamineStartTest, PointSizesStepByAQuarterWithinTheirLimits) {
    // The option is read when a controller is constructed, so it is set before each one. The
    // second entry of kPointSizes is the upper limit, to which 100 is cut, and the first is the
    // lower.
    Control::startOptions.pointSize = 100;
    EXPECT_EQ(Control().pointSize(), Control::kPointSizes[1]);
    Control::startOptions.pointSize = 1;
    Control control;
    EXPECT_FLOAT_EQ(control.scalePointSize(1.25f), 1.25f);
    EXPECT_FLOAT_EQ(control.scalePointSize(0.8f), 1.0f) << "back to 1 exactly";
    // Twenty steps of 0.8 would shrink the size to about 0.0115 of itself. The exact comparison
    // below expects the limit's own value, not something close to it.
    for (int i = 0; i < 20; ++i) control.scalePointSize(0.8f);
    EXPECT_EQ(control.pointSize(), Control::kPointSizes[0]);
}
