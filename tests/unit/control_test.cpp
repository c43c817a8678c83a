// Unit tests of the camera controller: the orbit formulas, the per-frame step and the run switch.
#include "control.h"

#include "input.h"
#include "near.h"
#include "renderer.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The orbit written out directly in double: phase from time and pointer y, height from pointer x.
Vector3<float> expectedEye(double time, int mouseX, int mouseY) {
    const double phase = 0.0001 * time + 0.01 * mouseY;
    const double height = 3.0 * std::cos(0.001 * mouseX * 0.0001 * time);
    return Vector3<float>(float(6.4 + 5.0 * std::cos(phase)), float(height),
                          float(4.8 + 7.0 * std::sin(phase)));
}

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override { resetSceneState(); }
    void TearDown() override { resetSceneState(); }
};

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

TEST_F(ControlTest, OrbitFiguresAtKnownMoments) {
    struct Case {
        double time;
        int mouseX, mouseY;
        Vector3<float> eye;
        double tolerance;
    };
    const Case cases[] = {
        {0, 0, 0, Vector3<float>(11.4f, 3, 4.8f), 1e-5},      // at start
        {15708, 0, 0, Vector3<float>(6.4f, 3, 11.8f), 1e-4},  // a quarter turn
        {31415.93, 0, 0, Vector3<float>(1.4f, 3, 4.8f), 1e-4}, // half a turn
        {0, 0, 157, Vector3<float>(6.4f, 3, 11.8f), 1e-2},   // the pointer alone, 1.57 rad
        {0, 5000, 0, Vector3<float>(11.4f, 3, 4.8f), 1e-5},  // x has no effect at t = 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.time << " pointer " << c.mouseX << ","
                                        << c.mouseY);
        EXPECT_VALUES_NEAR(Control::autoCameraLocation(c.time, c.mouseX, c.mouseY), c.eye,
                           c.tolerance);
    }
    EXPECT_VALUES_NEAR(Control::autoCameraTarget(), Vector3<float>(6.4f, 4.8f, 0), 0.0);
}

TEST_F(ControlTest, OrbitMatchesTheFormulasOverATable) {
    const double times[] = {0, 1, 16, 1000, 15708, 62831.85, 123456.7, 3.6e6};
    const int xs[] = {0, 1, 100, 1023, -40};
    const int ys[] = {0, 1, 100, 767, -250};
    for (double t : times)
        for (int x : xs)
            for (int y : ys) {
                SCOPED_TRACE(testing::Message() << "t=" << t << " x=" << x << " y=" << y);
                EXPECT_VALUES_NEAR(Control::autoCameraLocation(t, x, y), expectedEye(t, x, y),
                                   1e-4);
            }
}

TEST_F(ControlTest, PointerDownHundredPixelsAdvancesTheOrbitOneRadian) {
    // One radian of phase is 10 000 ms of clock; with x = 0 the height does not move.
    const double times[] = {0, 2500, 15708, 40000};
    for (double t : times) {
        SCOPED_TRACE(t);
        for (int y : {0, 37, 300}) {
            Vector3<float> moved = Control::autoCameraLocation(t, 0, y + 100);
            Vector3<float> later = Control::autoCameraLocation(t + 10000, 0, y);
            EXPECT_VALUES_NEAR(moved, later, 1e-4);
            const double phase = 0.0001 * t + 0.01 * y;
            EXPECT_NEAR(moved.x, 6.4 + 5 * std::cos(phase + 1), 1e-4);
            EXPECT_NEAR(moved.z, 4.8 + 7 * std::sin(phase + 1), 1e-4);
        }
    }
}

TEST_F(ControlTest, PointerXSetsTheHeightSwing) {
    struct Case {
        double time;
        int mouseX;
        double height;
    };
    const double pi = 3.141592653589793;
    const Case cases[] = {
        {10000, 0, 3.0},
        {1e6, 0, 3.0},                                 // no swing at all with x = 0
        {10000, 1000, 3 * std::cos(1.0)},              // 1000 · 0.001 · 10000 · 0.0001 = 1
        {20000, 500, 3 * std::cos(1.0)},
        {pi * 1e7 / 1000, 1000, -3.0},                 // the bottom of the swing
        {pi * 1e7 / 2000, 1000, 0.0},
        {10000, -1000, 3 * std::cos(1.0)},             // cos is even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.time << " x=" << c.mouseX);
        EXPECT_NEAR(Control::autoCameraLocation(c.time, c.mouseX, 0).y, c.height, 1e-5);
    }
}

TEST_F(ControlTest, MoveAutoCameraReadsTheClockAndThePointerAndRelistsTheDrawings) {
    ScratchFolder folder;
    folder.write("resources/savedDrawings/one.xml", "x");
    struct Case {
        double time;
        int mouseX, mouseY;
        float dt;
    };
    const Case cases[] = {{0, 0, 0, 16}, {15708, 0, 0, 0}, {4321, 250, 120, 1000}, {99, -3, 7, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.time);
        Control control;
        Renderer::currentTime = c.time;
        Input::mouseX = c.mouseX;
        Input::mouseY = c.mouseY;
        OutputCapture out;
        control.moveAutoCamera(c.dt);
        EXPECT_EQ(out.text(), "getting drawings...\none.xml\n");
        EXPECT_VALUES_NEAR(control.camLocation, expectedEye(c.time, c.mouseX, c.mouseY), 1e-4);
        EXPECT_VALUES_NEAR(control.camTarget, Vector3<float>(6.4f, 4.8f, 0), 0.0);
        EXPECT_EQ(Input::savedDrawings, std::vector<std::string>{"one.xml"});
    }
}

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
        EXPECT_VALUES_NEAR(control.camLocation, expectedEye(15708, 0, 0), 1e-4);
        EXPECT_EQ(Control::bRunning, running);
    }
}

TEST_F(ControlTest, UpdateLeavesTheCameraAloneOutsideTheAutoMode) {
    ScratchFolder folder;
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        Control control;
        control.controlMode = mode;
        Renderer::currentTime = 5000;
        OutputCapture out;
        control.update(16);
        EXPECT_EQ(out.text(), "");
        EXPECT_VALUES_NEAR(control.camLocation, Vector3<float>(0, 1, 3), 0.0);
        EXPECT_VALUES_NEAR(control.camTarget, Vector3<float>(0, 1, 2), 0.0);
    }
}

TEST_F(ControlTest, SwitchModeTogglesTheSharedRunSwitch) {
    Control first, second;
    const bool expected[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        (i % 2 ? second : first).switchMode();
        EXPECT_EQ(Control::bRunning, expected[i]) << "after switch " << i + 1;
    }
    // The camera is untouched by the switch.
    EXPECT_VALUES_NEAR(first.camLocation, Vector3<float>(0, 1, 3), 0.0);
    EXPECT_EQ(first.controlMode, 2);
}

} // namespace
