// GL tests of the navigation modes' window-system side, on a real window: the pointer's shape in
// each mode, and the warp back to the window's centre whose own motion event turns nothing.
#include "engine/input.h"

#include "engine/control.h"
#include "gltest.h"
#include "sceneState.h"
#include "testutil.h"

#include <GL/glx.h> // Required for: glXGetCurrentDisplay(), to ask X where the pointer is
#include <X11/Xlib.h>

#include <memory>

namespace {

class NavigationInputTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        controller = std::make_unique<Control>();
        Input::controller = controller.get();
        Input::screenX = size;
        Input::screenY = size;
    }
    void TearDown() override {
        resetSceneState();
        glutSetCursor(GLUT_CURSOR_INHERIT);
        GlTest::TearDown();
    }

    // Where X has the pointer, in the test window's coordinates.
    static void pointer(int* x, int* y) {
        Display* display = glXGetCurrentDisplay();
        Window root, child;
        int rootX, rootY;
        unsigned int mask;
        XQueryPointer(display, glXGetCurrentDrawable(), &root, &child, &rootX, &rootY, x, y, &mask);
    }

    static void placePointer(int x, int y) {
        Display* display = glXGetCurrentDisplay();
        XWarpPointer(display, None, glXGetCurrentDrawable(), 0, 0, 0, 0, x, y);
        XSync(display, False);
    }

    // One frame's input step; its listing of the drawings folder is kept off the test's output.
    static void frame() {
        OutputCapture out;
        Input::update(16);
    }

    std::unique_ptr<Control> controller;
};

TEST_F(NavigationInputTest, PointerHiddenWhileFlyingAndInTheOrbitShownInMouseMode) {
    struct Step {
        unsigned char key;
        int cursor; // the window's pointer shape after the release
    };
    const Step steps[] = {
        {'o', GLUT_CURSOR_CROSSHAIR}, // in the orbit o changes nothing
        {'\t', GLUT_CURSOR_NONE},     // navigation
        {'\t', GLUT_CURSOR_INHERIT},  // mouse
        {'\t', GLUT_CURSOR_NONE},     // navigation
        {'\t', GLUT_CURSOR_INHERIT},  // mouse
        {'o', GLUT_CURSOR_NONE},      // the orbit, as at start
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        glutSetCursor(GLUT_CURSOR_CROSSHAIR); // a shape that no mode sets
        {
            OutputCapture out; // the mode's line
            Input::keyUp(s.key, 0, 0);
        }
        EXPECT_EQ(glutGet(GLUT_WINDOW_CURSOR), s.cursor);
    }
}

TEST_F(NavigationInputTest, FlyingWarpsThePointerToTheCentreAndIgnoresThatMotion) {
    ScratchFolder folder; // every frame lists the drawings folder
    const float perPixel = Control::kTurnPerPixel;
    controller->controlMode = Control::MODE_NAVIGATION;
    placePointer(10, 20);
    Input::mouseX = 10; // the last position seen
    Input::mouseY = 20;

    frame();
    int x = 0, y = 0;
    pointer(&x, &y);
    EXPECT_EQ(x, size / 2);
    EXPECT_EQ(y, size / 2);
    // Motion made before the warp arrived counts from the last position seen.
    Input::moveMouse(30, 20);
    EXPECT_NEAR(controller->yaw, 20 * perPixel, 1e-6);
    // The warp's own motion turns nothing; what follows counts from the centre.
    Input::moveMouse(size / 2, size / 2);
    EXPECT_NEAR(controller->yaw, 20 * perPixel, 1e-6);
    Input::moveMouse(size / 2 - 10, size / 2 + 4);
    EXPECT_NEAR(controller->yaw, 10 * perPixel, 1e-6);
    EXPECT_NEAR(controller->pitch, -4 * perPixel, 1e-6);

    // Back at the centre no warp is due, and motion to the centre is the user's again.
    frame();
    Input::moveMouse(size / 2, size / 2); // the warp's
    frame();
    Input::moveMouse(size / 2 + 8, size / 2);
    Input::moveMouse(size / 2, size / 2); // 8 back: had it been taken for a warp, 18 would stay
    EXPECT_NEAR(controller->yaw, 10 * perPixel, 1e-6);
    EXPECT_NEAR(controller->pitch, -4 * perPixel, 1e-6);
}

// Once the pointer has left the window it is not pulled back, so other windows can have it;
// when it enters again the warps resume.
TEST_F(NavigationInputTest, PointerOutsideTheWindowIsLeftAlone) {
    ScratchFolder folder;
    controller->controlMode = Control::MODE_NAVIGATION;
    placePointer(10, 20);
    Input::mouseX = 10;
    Input::mouseY = 20;
    Input::pointerEntry(GLUT_LEFT);
    frame();
    int x = 0, y = 0;
    pointer(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    Input::pointerEntry(GLUT_ENTERED);
    frame();
    pointer(&x, &y);
    EXPECT_EQ(x, size / 2);
    EXPECT_EQ(y, size / 2);
}

TEST_F(NavigationInputTest, OtherModesLeaveThePointerWhereItIs) {
    ScratchFolder folder;
    for (int mode : {Control::MODE_MOUSE, Control::MODE_ORBIT}) {
        SCOPED_TRACE(mode);
        controller->controlMode = mode;
        placePointer(10, 20);
        Input::moveMouse(10, 20);
        frame();
        int x = 0, y = 0;
        pointer(&x, &y);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);
    }
}

} // namespace
