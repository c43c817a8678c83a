// Unit tests of the input state: key bindings, pointer tracking, the saved-resource listings and
// the frame-rate buffer and text.
#include "engine/input.h"

#include "engine/control.h"
#include "engine/renderer.h"
#include "near.h"
#include "sceneState.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Calls the static input handlers the way GLUT would and checks the static state they leave
// behind: switches, key vector, pointer, control mode, listings and frame times. That state is
// shared by the whole process, so SetUp and TearDown reset it and each test of the fixture gets a
// new Control. Key handlers record what is held; Input::update then moves the eye according to the
// controller's mode. Listing tests work in a scratch folder. The last test stands outside the
// fixture because it checks values from before any reset.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSceneState();
        controller.reset(new Control);
        // Input holds a plain pointer while the fixture owns the Control. A test that replaces the
        // Control has to set this pointer again, or the handlers would use the deleted one.
        Input::controller = controller.get();
    }
    void TearDown() override { resetSceneState(); }

    std::unique_ptr<Control> controller;
};

// ---------------------------------------------------------------------------------------------
// Keys

enum class Event { NormalDown, NormalUp, SpecialDown, SpecialUp };

// GLUT delivers characters as bytes and special keys as ints, and the two code ranges overlap:
// GLUT_KEY_LEFT is 100, which is also 'd'. The event therefore picks the handler, and a test can
// send one kind's code through the other. The fixed position (3, 4) differs from the pointer the
// binding test sets, so a handler that stored it would show.
void send(Event event, int key) {
    switch (event) {
    case Event::NormalDown: Input::normalKeyDown(static_cast<unsigned char>(key), 3, 4); break;
    case Event::NormalUp: Input::keyUp(static_cast<unsigned char>(key), 3, 4); break;
    case Event::SpecialDown: Input::specialKeyDown(key, 3, 4); break;
    case Event::SpecialUp: Input::specialKeyUp(key, 3, 4); break;
    }
}

TEST_F(InputTest, KeyBindingsThatDoNotEndTheProgram) {
    struct Case {
        const char* what;
        Event event;
        int key;
        bool togglesRunning;
        bool togglesPhysics;
    };
    // A press of Esc or End would end the process, so those two are left to the death tests; here
    // their codes come as releases or through the handler for the other kind.
    const Case cases[] = {
        {"Space release", Event::NormalUp, ' ', true, false},
        {"Space press", Event::NormalDown, ' ', false, false},
        {"p release", Event::NormalUp, 'p', false, true},
        {"p press", Event::NormalDown, 'p', false, false},
        {"P release (shift+p)", Event::NormalUp, 'P', false, false},
        {"Esc release", Event::NormalUp, 27, false, false},
        {"End code as a normal key press", Event::NormalDown, GLUT_KEY_END, false, false},
        {"Esc code as a special key press", Event::SpecialDown, 27, false, false},
        {"End release", Event::SpecialUp, GLUT_KEY_END, false, false},
        {"F1 release", Event::SpecialUp, GLUT_KEY_F1, false, false},
        {"F2 release", Event::SpecialUp, GLUT_KEY_F2, false, false},
        {"F1 press", Event::SpecialDown, GLUT_KEY_F1, false, false},
        {"Space code as a special key release", Event::SpecialUp, ' ', false, false},
        {"p code as a special key release", Event::SpecialUp, 'p', false, false},
        {"w release", Event::NormalUp, 'w', false, false},
        {"Enter press", Event::NormalDown, '\r', false, false},
        {"Left arrow press", Event::SpecialDown, GLUT_KEY_LEFT, false, false},
        {"Page up release", Event::SpecialUp, GLUT_KEY_PAGE_UP, false, false},
        {"Tab press", Event::NormalDown, '\t', false, false},
        {"o press", Event::NormalDown, 'o', false, false},
        {"o release in the orbit", Event::NormalUp, 'o', false, false},
        {"F11 release without a window", Event::SpecialUp, GLUT_KEY_F11, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Running all four start states tells a toggle from a handler that just sets a value.
        for (bool startRunning : {false, true})
            for (bool startPhysics : {false, true}) {
                Control::bRunning = startRunning;
                Renderer::bUpdatePhysics = startPhysics;
                Input::mouseX = 12;
                Input::mouseY = 34;
                send(c.event, c.key);
                // The != acts as exclusive or: from true, a toggling key expects false and any
                // other key expects true.
                EXPECT_EQ(Control::bRunning, startRunning != c.togglesRunning);
                EXPECT_EQ(Renderer::bUpdatePhysics, startPhysics != c.togglesPhysics);
                EXPECT_EQ(Input::mouseX, 12); // key positions are ignored
                EXPECT_EQ(Input::mouseY, 34);
                EXPECT_EQ(Input::worldTarget, nullptr);
                // (0, 1, 3) is where a new Control puts the eye. A held key moves nothing until
                // Input::update runs, so the comparison can be exact.
                EXPECT_VALUES_NEAR(controller->camLocation, Vector3<float>(0, 1, 3), 0.0);
            }
    }
}

TEST_F(InputTest, SpaceTwiceRestoresTheSwitch) {
    // The switch is off after the reset, so three releases give on, off, on.
    const bool expected[] = {true, false, true};
    for (bool value : expected) {
        Input::keyUp(' ', 0, 0);
        EXPECT_EQ(Control::bRunning, value);
    }
}

// Tab and o release, through the key handlers: the orbit hands over to the navigation mode,
// Tab then alternates between navigation and mouse mode, o returns to the orbit.
TEST_F(InputTest, TabAndOWalkThroughTheModes) {
    struct Step {
        Event event;
        int key;
        int mode; // after the step
        const char* output;
    };
    // The steps build on each other, starting from the orbit a new Control is in; the first o
    // therefore changes and prints nothing.
    const Step steps[] = {
        {Event::NormalUp, 'o', Control::MODE_ORBIT, ""},
        {Event::NormalUp, '\t', Control::MODE_NAVIGATION, "switching to navigation mode! \n"},
        {Event::NormalUp, '\t', Control::MODE_MOUSE, "switching to mouse mode! \n"},
        {Event::NormalDown, '\t', Control::MODE_MOUSE, ""}, // presses do nothing
        {Event::NormalUp, 'O', Control::MODE_MOUSE, ""},    // letters as delivered
        {Event::NormalUp, '\t', Control::MODE_NAVIGATION, "switching to navigation mode! \n"},
        {Event::NormalUp, 'o', Control::MODE_ORBIT, "switching to orbit mode! \n"},
        {Event::SpecialUp, '\t', Control::MODE_ORBIT, ""}, // Tab's code as a special key
        {Event::NormalUp, '\t', Control::MODE_NAVIGATION, "switching to navigation mode! \n"},
        {Event::NormalUp, '\t', Control::MODE_MOUSE, "switching to mouse mode! \n"},
        {Event::NormalUp, 'o', Control::MODE_ORBIT, "switching to orbit mode! \n"},
        {Event::NormalUp, 'o', Control::MODE_ORBIT, ""},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++);
        OutputCapture out;
        send(s.event, s.key);
        EXPECT_EQ(out.text(), s.output);
        EXPECT_EQ(controller->controlMode, s.mode);
    }
}

TEST_F(InputTest, KeyVectorFollowsTheHeldMovementKeys) {
    struct Step {
        Event event;
        int key;
        Vector3<float> keys; // after the step: x right, y up, z forward
    };
    // Keys are tracked one by one, not summed: w and Up together give 1, and releasing w leaves 1
    // while Up is down. Opposite keys cancel, so s then gives 1 - 1 = 0, and releasing Up leaves
    // -1. A held letter ignores case, because Shift may change between press and release;
    // otherwise the s released as S would stay held. The final row shows that releasing a key not
    // held cannot push an axis below 0.
    const Step steps[] = {
        {Event::NormalDown, 'w', Vector3<float>(0, 0, 1)},
        {Event::SpecialDown, GLUT_KEY_UP, Vector3<float>(0, 0, 1)}, // both forward keys
        {Event::NormalUp, 'w', Vector3<float>(0, 0, 1)},            // Up is still held
        {Event::NormalDown, 's', Vector3<float>(0, 0, 0)},          // forward and back cancel
        {Event::SpecialUp, GLUT_KEY_UP, Vector3<float>(0, 0, -1)},
        {Event::NormalDown, 'a', Vector3<float>(-1, 0, -1)},
        {Event::SpecialDown, GLUT_KEY_RIGHT, Vector3<float>(0, 0, -1)},
        {Event::NormalUp, 'a', Vector3<float>(1, 0, -1)},
        {Event::SpecialDown, GLUT_KEY_PAGE_UP, Vector3<float>(1, 1, -1)},
        {Event::SpecialDown, GLUT_KEY_PAGE_DOWN, Vector3<float>(1, 0, -1)},
        {Event::SpecialUp, GLUT_KEY_PAGE_UP, Vector3<float>(1, -1, -1)},
        {Event::SpecialUp, GLUT_KEY_PAGE_DOWN, Vector3<float>(1, 0, -1)},
        {Event::SpecialUp, GLUT_KEY_RIGHT, Vector3<float>(0, 0, -1)},
        {Event::NormalUp, 'S', Vector3<float>(0, 0, 0)},   // Shift came in between
        {Event::NormalDown, 'D', Vector3<float>(1, 0, 0)}, // and either case holds
        {Event::NormalUp, 'd', Vector3<float>(0, 0, 0)},
        {Event::SpecialDown, GLUT_KEY_LEFT, Vector3<float>(-1, 0, 0)},
        {Event::SpecialDown, GLUT_KEY_DOWN, Vector3<float>(-1, 0, -1)},
        {Event::NormalDown, 'x', Vector3<float>(-1, 0, -1)}, // not a movement key
        {Event::SpecialUp, 'w', Vector3<float>(-1, 0, -1)},  // 'w' as a special code
        {Event::SpecialUp, GLUT_KEY_LEFT, Vector3<float>(0, 0, -1)},
        {Event::SpecialUp, GLUT_KEY_DOWN, Vector3<float>(0, 0, 0)},
        {Event::NormalUp, 'w', Vector3<float>(0, 0, 0)}, // a release never held
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++);
        send(s.event, s.key);
        EXPECT_VALUES_NEAR(Input::keyVector, s.keys, 0.0);
    }
}

TEST_F(InputTest, HeldKeysFlyOnlyInTheNavigationMode) {
    // update can list saved drawings, as UpdateDrivesTheController shows; the scratch folder keeps
    // real ones out of the test.
    ScratchFolder folder;
    Renderer::currentTime = 0;
    // Held keys live in Input, not in the Control, so one press serves all three cases although
    // each has a new controller.
    Input::normalKeyDown('w', 0, 0);
    struct Case {
        int mode;
        Vector3<float> eye; // after one second from (0, 1, 3) looking down -z
    };
    // Navigation flies 2.5 units a second, so 1000 ms take z from 3 to 0.5. The orbit ignores the
    // key and puts the eye at (6.4 + 5 cos a, 3, 4.8 + 7 sin a); with time and pointer at 0 the
    // angle is 0, which gives (11.4, 3, 4.8).
    const Case cases[] = {{Control::MODE_MOUSE, Vector3<float>(0, 1, 3)},
                          {Control::MODE_NAVIGATION, Vector3<float>(0, 1, 0.5f)},
                          {Control::MODE_ORBIT, Vector3<float>(11.4f, 3, 4.8f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        controller.reset(new Control);
        Input::controller = controller.get();
        controller->controlMode = c.mode;
        controller->turn(0, 0); // looking down -z, one unit ahead
        OutputCapture out;
        Input::update(1000);
        EXPECT_VALUES_NEAR(controller->camLocation, c.eye, 1e-5);
    }
}

// The wheel (buttons 3 and 4) moves the eye half a unit a notch along the view, only in the
// mouse and navigation modes; every other button, and the releases, do nothing.
TEST_F(InputTest, WheelNotchesOutsideTheOrbit) {
    struct Case {
        int mode;
        int button, state;
        float forward; // how far the eye moves down -z
    };
    // GLUT reports a notch as a press followed by a release. The GLUT_UP rows keep the release
    // from counting, as one notch would otherwise move the eye twice.
    const Case cases[] = {
        {Control::MODE_NAVIGATION, 3, GLUT_DOWN, 0.5f},
        {Control::MODE_NAVIGATION, 4, GLUT_DOWN, -0.5f},
        {Control::MODE_MOUSE, 3, GLUT_DOWN, 0.5f},
        {Control::MODE_MOUSE, 4, GLUT_DOWN, -0.5f},
        {Control::MODE_NAVIGATION, 3, GLUT_UP, 0},
        {Control::MODE_MOUSE, 4, GLUT_UP, 0},
        {Control::MODE_ORBIT, 3, GLUT_DOWN, 0},
        {Control::MODE_ORBIT, 4, GLUT_DOWN, 0},
        {Control::MODE_NAVIGATION, GLUT_LEFT_BUTTON, GLUT_DOWN, 0},
        {Control::MODE_MOUSE, GLUT_RIGHT_BUTTON, GLUT_DOWN, 0},
        {Control::MODE_NAVIGATION, 5, GLUT_DOWN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " button " << c.button << " state " << c.state);
        controller.reset(new Control);
        Input::controller = controller.get();
        controller->controlMode = c.mode;
        Input::pressedMouse(c.button, c.state, 5, 6);
        // Forward is down -z, so the sign turns: 0.5 forward takes z from 3 to 2.5, and -0.5 takes
        // it to 3.5.
        EXPECT_VALUES_NEAR(controller->camLocation, Vector3<float>(0, 1, 3 - c.forward), 1e-6);
        EXPECT_EQ(Input::mouseX, 0); // the buttons' positions are not the pointer's
    }
}

// Pointer motion turns the view in the navigation mode only, by its change since the last
// position seen; without a window no warp is due, so no motion is taken for the warp's own.
TEST_F(InputTest, PointerMotionTurnsOnlyInTheNavigationMode) {
    for (int mode : {Control::MODE_MOUSE, Control::MODE_NAVIGATION, Control::MODE_ORBIT}) {
        SCOPED_TRACE(mode);
        for (bool drag : {false, true}) {
            controller.reset(new Control);
            Input::controller = controller.get();
            controller->controlMode = mode;
            Input::mouseX = 512;
            Input::mouseY = 384;
            auto move = drag ? Input::dragMouse : Input::moveMouse;
            move(552, 364); // 40 right, 20 up
            move(542, 364); // 10 back left
            const bool flying = mode == Control::MODE_NAVIGATION;
            // Moves of +40 and -10 pixels sum to 30, and 30 * 0.0025 = 0.075. Window y grows
            // downwards, so going from 384 to 364 is 20 pixels up and gives a positive pitch of
            // 0.05.
            EXPECT_NEAR(controller->yaw, flying ? 0.075f : 0.0f, 1e-6);
            EXPECT_NEAR(controller->pitch, flying ? 0.05f : 0.0f, 1e-6);
            EXPECT_EQ(Input::mouseX, 542);
            EXPECT_EQ(Input::mouseY, 364);
        }
    }
}

// A pointer that comes back into the window starts measuring afresh where it enters: the way
// round outside is not a turn.
TEST_F(InputTest, PointerReenteringTheWindowDoesNotTurn) {
    controller->controlMode = Control::MODE_NAVIGATION;
    Input::mouseX = 512;
    Input::mouseY = 384;
    // After leaving and entering, the first motion just sets the reference position. Measured from
    // 512 instead, the move to 1000 would turn the view by 488 * 0.0025 = 1.22.
    Input::pointerEntry(GLUT_LEFT);
    Input::pointerEntry(GLUT_ENTERED);
    Input::moveMouse(1000, 100); // where it came back in
    EXPECT_EQ(controller->yaw, 0.0f);
    EXPECT_EQ(controller->pitch, 0.0f);
    Input::moveMouse(1010, 96);
    EXPECT_NEAR(controller->yaw, 10 * Control::kTurnPerPixel, 1e-6);
    EXPECT_NEAR(controller->pitch, 4 * Control::kTurnPerPixel, 1e-6);
    EXPECT_EQ(Input::mouseX, 1010);
}

TEST_F(InputTest, HintsNameTheModeAndItsKeys) {
    // The orbit has no hint, and neither has an unknown mode such as 7: both give null, which a
    // caller has to test for before using the text.
    EXPECT_EQ(Input::modeHint(Control::MODE_ORBIT), nullptr);
    EXPECT_EQ(Input::modeHint(7), nullptr);
    const std::string navigation = Input::modeHint(Control::MODE_NAVIGATION);
    const std::string mouse = Input::modeHint(Control::MODE_MOUSE);
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means the hint
    // begins with these words.
    EXPECT_EQ(navigation.rfind("navigation: w a s d, arrows, PgUp/PgDn, wheel;", 0), 0u);
    EXPECT_NE(navigation.find("Tab: mouse mode"), std::string::npos);
    EXPECT_EQ(mouse.rfind("mouse: click points to measure; Delete", 0), 0u);
    EXPECT_NE(mouse.find("Tab: navigation"), std::string::npos);
    for (const std::string& hint : {navigation, mouse}) {
        EXPECT_NE(hint.find("o: orbit"), std::string::npos) << hint;
        EXPECT_NE(hint.find("F12"), std::string::npos) << hint;
    }
}

using InputDeathTest = InputTest;

TEST_F(InputDeathTest, EscPressEndsWithStatusZero) {
    // EXPECT_EXIT runs the statement in a child process, so the exit ends the child and not the
    // test program.
    EXPECT_EXIT(Input::normalKeyDown(27, 0, 0), ::testing::ExitedWithCode(0), "");
}

TEST_F(InputDeathTest, EndPressEndsWithStatusZero) {
    // End counts as a special key only; the binding table sends the same code through
    // normalKeyDown and the program goes on.
    EXPECT_EXIT(Input::specialKeyDown(GLUT_KEY_END, 0, 0), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// Pointer

TEST_F(InputTest, MotionStoresThePointerAndButtonsDoNothing) {
    struct Case {
        bool drag;
        int x, y;
    };
    // A drag can go on outside the window, so -5 must be stored as it comes, without clamping.
    const Case cases[] = {
        {false, 10, 20}, {true, 1023, 767}, {false, 0, 0}, {true, -5, 900}, {false, 512, 3}};
    for (const Case& c : cases) {
        if (c.drag)
            Input::dragMouse(c.x, c.y);
        else
            Input::moveMouse(c.x, c.y);
        EXPECT_EQ(Input::mouseX, c.x);
        EXPECT_EQ(Input::mouseY, c.y);
        const int buttons[] = {GLUT_LEFT_BUTTON, GLUT_MIDDLE_BUTTON, GLUT_RIGHT_BUTTON};
        for (int button : buttons)
            for (int state : {GLUT_DOWN, GLUT_UP}) {
                // The offsets make the button's position differ from the pointer's, so a handler
                // that stored it would fail the checks below. In the orbit, the mode of a new
                // Control, a click also picks nothing.
                Input::pressedMouse(button, state, c.x + 7, c.y + 9);
                EXPECT_EQ(Input::mouseX, c.x);
                EXPECT_EQ(Input::mouseY, c.y);
                EXPECT_EQ(Input::worldTarget, nullptr);
                EXPECT_FALSE(Control::bRunning);
            }
    }
}

TEST_F(InputTest, UpdateDrivesTheController) {
    ScratchFolder folder;
    // The orbit angle is 0.0001 radians per millisecond of currentTime plus 0.01 per pixel of
    // mouseY: 15708 gives 1.5708, a quarter turn, and 100 gives 1.
    Renderer::currentTime = 15708;
    Input::mouseY = 100;
    OutputCapture out;
    // The 16 ms do not enter the orbit angle. The progress line shows that update also lists the
    // saved drawings, and the scratch folder holds none to name.
    Input::update(16);
    EXPECT_EQ(out.text(), "getting drawings...\n");
    // A quarter turn and 1 radian from the pointer: (6.4 - 5 sin 1, 3, 4.8 + 7 cos 1).
    EXPECT_VALUES_NEAR(controller->camLocation, Vector3<float>(2.192635f, 3, 8.582095f), 1e-4);
}

// ---------------------------------------------------------------------------------------------
// Listings

struct Listing {
    void (*list)();
    const char* progress;
    const char* folder;
    std::vector<std::string>* names;
    // True for the drawings alone, whose names are printed after the progress line.
    bool printsNames;
};

const Listing listings[] = {
    {Input::getAllDrawings, "getting drawings...", "savedDrawings", &Input::savedDrawings, true},
    {Input::getAllCharacters, "getting characters...", "savedCharacters", &Input::savedCharacters,
     false},
    {Input::getAllScenes, "getting scenes...", "savedScenes", &Input::savedScenes, false},
    {Input::getAllKeyFrames, "getting keyFrames...", "savedKeyFrames", &Input::savedKeyFrames,
     false},
};

// The entries of a folder in readdir order, without those that are (or lead to) folders.
std::vector<std::string> readdirFiles(const std::string& folder) {
    // The listings do not sort, so the expected order has to be read from the folder itself.
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // is_directory follows links, so a link to a folder is dropped and a link to a file stays.
        // The entries . and .. are folders and drop out here too.
        if (!fs::is_directory(fs::path(folder) / name)) names.push_back(name);
    }
    closedir(dir);
    return names;
}

TEST_F(InputTest, ListingsTakeFilesInFileSystemOrderAndSkipFolders) {
    for (const Listing& l : listings) {
        SCOPED_TRACE(l.progress);
        ScratchFolder folder;
        const std::string base = std::string("resources/") + l.folder;
        folder.write(base + "/a.xml", "<a/>");
        folder.write(base + "/b.png", "png");
        folder.write(base + "/.hidden", "");
        folder.write(base + "/Mixed Case.XML", "");
        folder.write(base + "/old/inner.xml", "");
        // The target is absolute because a relative one would be resolved from the folder that
        // holds the link and lead nowhere.
        fs::create_directory_symlink(fs::absolute(base + "/old"), base + "/linkToOld");
        fs::create_symlink(fs::absolute(base + "/a.xml"), base + "/linkToA");

        const std::vector<std::string> expected = readdirFiles(base);
        // Guards the helper: if it returned nothing, an equally empty listing would pass. Of the
        // seven entries made, old and linkToOld drop out.
        ASSERT_EQ(expected.size(), 5u); // a.xml, b.png, .hidden, Mixed Case.XML, linkToA

        // The old entry must vanish, and the second round must leave five names, not ten: a call
        // replaces the list instead of adding to it.
        l.names->assign({"stale"});
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            OutputCapture out;
            l.list();
            std::string wanted = std::string(l.progress) + "\n";
            if (l.printsNames)
                for (const std::string& name : expected) wanted += name + "\n";
            EXPECT_EQ(out.text(), wanted);
            EXPECT_EQ(*l.names, expected);
        }
        // The other three lists are left alone.
        for (const Listing& other : listings) {
            if (other.names == l.names) continue;
            EXPECT_TRUE(other.names->empty()) << other.progress;
        }
        // The next row expects this list to be empty.
        l.names->clear();
    }
}

TEST_F(InputTest, ListingsOfMissingOrEmptyFoldersWriteOnlyTheProgressLine) {
    for (const Listing& l : listings) {
        SCOPED_TRACE(l.progress);
        // A missing folder and an empty one must look the same to the caller, and both must clear
        // the old entries.
        for (bool exists : {false, true}) {
            ScratchFolder folder;
            if (exists) fs::create_directories(std::string("resources/") + l.folder);
            l.names->assign({"stale", "entries"});
            OutputCapture out;
            l.list();
            EXPECT_EQ(out.text(), std::string(l.progress) + "\n");
            EXPECT_TRUE(l.names->empty());
        }
    }
}

TEST_F(InputTest, ListingsReadTheFolderAfreshEachCall) {
    ScratchFolder folder;
    folder.write("resources/savedDrawings/first.xml", "");
    Input::getAllDrawings();
    EXPECT_EQ(Input::savedDrawings, std::vector<std::string>{"first.xml"});
    fs::remove("resources/savedDrawings/first.xml");
    folder.write("resources/savedDrawings/second.xml", "");
    // Starts after the first call, so the text checked below holds the second call's output alone.
    OutputCapture out;
    Input::getAllDrawings();
    EXPECT_EQ(out.text(), "getting drawings...\nsecond.xml\n");
    EXPECT_EQ(Input::savedDrawings, std::vector<std::string>{"second.xml"});
}

// ---------------------------------------------------------------------------------------------
// Frame-rate buffer and text

TEST_F(InputTest, FrameRateOverTheLastTenFrames) {
    struct Case {
        const char* what;
        std::vector<double> frames; // oldest first
        const char* text;
    };
    // The rate is 10 * 1000 divided by the sum of ten slots, and slots not yet filled count as 0.
    // A single 20 ms frame thus gives 10000 / 20 = 500, and frames of 10 and 30 ms give 10000 / 40
    // = 250. With thirteen frames the three of 1000 ms have left, so the sum is 200 and the rate
    // 50.
    const Case cases[] = {
        {"one frame of 20 ms", {20}, "FPS: 500.00"},
        {"ten frames of 20 ms", std::vector<double>(10, 20), "FPS: 50.00"},
        {"ten frames of 16 ms", std::vector<double>(10, 16), "FPS: 62.50"},
        {"fifteen frames of 16 ms", std::vector<double>(15, 16), "FPS: 62.50"},
        {"old frames leave the buffer",
         {1000, 1000, 1000, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20},
         "FPS: 50.00"},
        {"one frame of 1 ms", {1}, "FPS: 10000.00"},
        {"ten frames of 1 s", std::vector<double>(10, 1000), "FPS: 1.00"},
        {"ten frames of 3 ms", std::vector<double>(10, 3), "FPS: 333.33"},
        {"two frames", {10, 30}, "FPS: 250.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer outlives a case, so without this reset the frames of the one before would
        // count.
        resetSceneState();
        double rate = 0;
        for (double frame : c.frames) rate = Input::pushFrameTime(frame);
        EXPECT_EQ(Input::fpsText(rate), c.text);
        // Newest first; entries not yet written are 0.
        for (int i = 0; i < 10; ++i) {
            // Slot i holds the frame i places before the newest. With two frames, slot 0 maps to
            // index 1, slot 1 to index 0 and slot 2 to -1, which means an unfilled slot.
            const int from = int(c.frames.size()) - 1 - i;
            EXPECT_EQ(Input::fpsBuffer[i], from >= 0 ? c.frames[size_t(from)] : 0.0) << i;
        }
    }
}

TEST_F(InputTest, AllZeroFramesGiveAnInfiniteRateThatStillFormats) {
    // One frame, a full buffer and one more than fits: the sum is 0 each time, and dividing by it
    // gives positive infinity.
    for (int frames : {1, 10, 11}) {
        resetSceneState();
        double rate = 0;
        for (int i = 0; i < frames; ++i) rate = Input::pushFrameTime(0);
        EXPECT_TRUE(std::isinf(rate) && rate > 0) << rate;
        // Padding to width four puts a second space before inf.
        EXPECT_EQ(Input::fpsText(rate), "FPS:  inf");
    }
}

TEST_F(InputTest, RateTextIsAtLeastFourWideWithTwoDecimals) {
    struct Case {
        double rate;
        const char* text;
    };
    // Width four is a minimum: 0.00 and -inf fill it exactly, and 1e12 must come out in full, 21
    // characters with the prefix.
    const Case cases[] = {{0, "FPS: 0.00"},
                          {5, "FPS: 5.00"},
                          {12.345, "FPS: 12.35"},
                          {62.5, "FPS: 62.50"},
                          {1e4, "FPS: 10000.00"},
                          {1e12, "FPS: 1000000000000.00"},
                          {-std::numeric_limits<double>::infinity(), "FPS: -inf"}};
    for (const Case& c : cases) EXPECT_EQ(Input::fpsText(c.rate), c.text) << c.rate;
}

// The shared input state as the program finds it at start. It is read in a freshly started copy
// of this test program (the "threadsafe" style starts one), which no other test has touched.
TEST(InputStartTest, SharedStateHoldsItsStartValues) {
    // The flag is global to the test program, so its old value is put back at the end.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The "fast" style forks the running process, which would carry over whatever earlier tests
    // left in the static members.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child, where failed gtest checks would not reach the parent. The result
    // therefore travels as the exit status, with the failed conditions listed on standard error.
    auto checkStartValues = [] {
        std::string wrong;
        auto expect = [&wrong](bool holds, const char* what) {
            if (!holds) wrong += std::string(what) + "\n";
        };
        expect(Input::mouseX == 0 && Input::mouseY == 0, "pointer at (0, 0)");
        expect(Input::screenX == 0 && Input::screenY == 0, "no window size yet");
        for (double entry : Input::fpsBuffer) expect(entry == 0, "frame times all 0");
        expect(Input::controller == nullptr, "no controller");
        expect(Input::worldTarget == nullptr, "no picked actor");
        expect(std::string(Input::debugText) == "Tessarine 2.0", "the banner text");
        expect(Input::savedDrawings.empty() && Input::savedCharacters.empty() &&
                   Input::savedScenes.empty() && Input::savedKeyFrames.empty(),
               "empty listings");
        expect(Input::keyVector.x == 0 && Input::keyVector.y == 0 && Input::keyVector.z == 0,
               "no movement key held");
        expect(!Control::bRunning, "the run switch off");
        std::fputs(wrong.c_str(), stderr);
        std::exit(wrong.empty() ? 0 : 1);
    };
    EXPECT_EXIT(checkStartValues(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
