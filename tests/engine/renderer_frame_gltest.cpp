// GL tests of the window and the frame loop: reshape, one frame's composition and the state it
// leaves, the order of the passes, and the frame timing.
#include "engine/renderer.h"

#include "engine/actor.h"
#include "engine/control.h"
#include "engine/input.h"
#include "gltest.h"
#include "near.h"
#include "sceneState.h"
#include "testutil.h"

#include <GL/glx.h> // Required for: glXGetCurrentDisplay(), to read the window's title
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds sixteen floats column by column, as glGetFloatv fills them: row r of column c is data[4 *
// c + r], so a translation sits in data[12] to data[14]. It has no constructor, so `Mat m{}`
// starts as all zeros and the builders below set only the other entries.
struct Mat {
    float data[16];
};

// Takes the name of the matrix to read, such as GL_PROJECTION_MATRIX, and not a matrix mode. The
// query neither depends on the current mode nor changes it, so a check made after it still sees
// the mode the renderer left.
Mat current(GLenum which) {
    Mat m;
    glGetFloatv(which, m.data);
    return m;
}

// The perspective matrix written out from its definition (column-major).
Mat perspective(double fovDegrees, double aspect, double nearPlane, double farPlane) {
    // Dividing by 360 rather than 180 turns degrees into half the angle in radians. A field of 45
    // degrees gives 1 / tan(22.5°), about 2.414, which a 1024 x 768 window's aspect of 4/3 reduces
    // to about 1.811 in data[0].
    const double f = 1.0 / std::tan(fovDegrees * 3.141592653589793 / 360.0);
    Mat m{};
    m.data[0] = float(f / aspect);
    m.data[5] = float(f);
    m.data[10] = float((farPlane + nearPlane) / (nearPlane - farPlane));
    // This entry makes w equal to -z, the distance in front of the eye, and the division by w is
    // what makes distant things small.
    m.data[11] = -1;
    m.data[14] = float(2 * farPlane * nearPlane / (nearPlane - farPlane));
    return m;
}

// The viewing matrix of an eye looking at a centre with y up, from its definition.
Mat lookAt(const Vector3<float>& eye, const Vector3<float>& centre) {
    double fw[3] = {centre.x - eye.x, centre.y - eye.y, centre.z - eye.z};
    double n = std::sqrt(fw[0] * fw[0] + fw[1] * fw[1] + fw[2] * fw[2]);
    for (double& c : fw) c /= n;
    // The cross product vanishes when the eye looks straight up or down, and the division below
    // would then be by zero. The eye and the centre must therefore differ in x or z.
    double side[3] = {-fw[2], 0, fw[0]}; // forward × (0, 1, 0)
    n = std::sqrt(side[0] * side[0] + side[2] * side[2]);
    side[0] /= n;
    side[2] /= n;
    // This is side × forward. Both are unit vectors at right angles, so the result already has
    // length 1 and needs no scaling.
    const double up[3] = {side[1] * fw[2] - side[2] * fw[1], side[2] * fw[0] - side[0] * fw[2],
                          side[0] * fw[1] - side[1] * fw[0]};
    const double e[3] = {eye.x, eye.y, eye.z};
    Mat m{};
    // Each pass writes one column, so side, up and the reversed forward become the rows. Forward
    // is negated because an OpenGL camera looks along its negative z axis.
    for (int i = 0; i < 3; ++i) {
        m.data[4 * i + 0] = float(side[i]);
        m.data[4 * i + 1] = float(up[i]);
        m.data[4 * i + 2] = float(-fw[i]);
    }
    // The translation is the rotation applied to the negated eye, which puts the eye at the
    // origin. The third entry has no minus sign because its row already holds the negated forward.
    m.data[12] = float(-(side[0] * e[0] + side[1] * e[1] + side[2] * e[2]));
    m.data[13] = float(-(up[0] * e[0] + up[1] * e[1] + up[2] * e[2]));
    m.data[14] = float(fw[0] * e[0] + fw[1] * e[1] + fw[2] * e[2]);
    m.data[15] = 1;
    return m;
}

// A pixel space with its origin at the top left and y pointing down. With a bottom of 768, y = 0
// goes to 1 and y = 768 to 768 * -2 / 768 + 1 = -1; with a right of 1024, x = 512 goes to 0.
// Neither size may be zero.
Mat ortho(double right, double bottom) {
    Mat m{};
    m.data[0] = float(2 / right);
    m.data[5] = float(-2 / bottom);
    m.data[10] = -1;
    m.data[12] = -1;
    m.data[13] = 1;
    m.data[15] = 1;
    return m;
}

Mat identity() {
    Mat m{};
    m.data[0] = m.data[5] = m.data[10] = m.data[15] = 1;
    return m;
}

// What happened during a frame, in order.
std::vector<std::string> events;

// The GL state a pass ran with.
struct PassState {
    Mat projection, modelview;
    bool depthTest, lighting, light0;
    GLint depthFunc;
};

// Asks GL itself, so it describes a pass only when called from inside it. The probes call it in
// their draw overrides, because the renderer changes these switches again before the frame ends.
PassState capture() {
    PassState s;
    s.projection = current(GL_PROJECTION_MATRIX);
    s.modelview = current(GL_MODELVIEW_MATRIX);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.light0 = glIsEnabled(GL_LIGHT0);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
    return s;
}

// An actor that records its updates and draws instead of drawing.
class Probe : public Actor {
public:
    explicit Probe(const std::string& id) { name = id; }
    // Logs the call and, if a spawn is set, appends that actor while the renderer is still walking
    // the list. The append can reallocate the vector, so the walk must not depend on iterators
    // taken earlier. Clearing spawn keeps a second update from adding the same actor again.
    void update(double dt) override {
        events.push_back("update " + name);
        lastDeltaTime = dt;
        if (spawn) {
            Renderer::actorList.push_back(spawn);
            spawn = nullptr;
        }
    }
    void draw() override {
        events.push_back("draw " + name);
        state = capture();
    }

    // No elapsed time is negative, so -1 shows that update has not run yet.
    double lastDeltaTime = -1;
    Actor* spawn = nullptr;
    PassState state{};
};

// Replaces the controller's update without calling the base version, so a frame only logs the
// controller's turn and the step it was given.
class ProbeControl : public Control {
public:
    void update(double dt) override {
        events.push_back("controller");
        lastDeltaTime = dt;
    }
    double lastDeltaTime = -1;
};

// Lets the real frame run while logging its stages. draw calls the base version, which reaches the
// overrides of draw2D and physicsUpdate through virtual calls. Those two do not call their base
// versions, so white pixels found in a test's frame come from the rest of the frame and not from
// draw2D.
class ProbeRenderer : public Renderer {
public:
    void draw() override {
        events.push_back("frame");
        Renderer::draw();
    }
    void draw2D() override {
        events.push_back("draw2D");
        state2D = capture();
    }
    void physicsUpdate() override { events.push_back("physics"); }

    PassState state2D{};
};

class FrameTest : public GlTest {
protected:
    // The event log is a global shared by the tests, so it is emptied first. The camera pointers
    // aim at the fixture's own vectors, which lets a test move the camera by assigning to eye or
    // target.
    void SetUp() override {
        GlTest::SetUp();
        events.clear();
        Renderer::camLoc = &eye;
        Renderer::camLook = &target;
        Renderer::screenX = size;
        Renderer::screenY = size;
        Input::screenX = size;
        Input::screenY = size;
    }
    // The scene's statics point at members of this fixture, which are destroyed after TearDown, so
    // they are reset while those members still exist.
    void TearDown() override {
        resetSceneState();
        GlTest::TearDown();
    }

    // The fixture owns the probe and the actor list only borrows it. The returned pointer stays
    // good while probes grows, since each probe has its own allocation, but not after probes is
    // cleared.
    Probe* addProbe(const std::string& id) {
        probes.emplace_back(new Probe(id));
        Renderer::actorList.push_back(probes.back().get());
        return probes.back().get();
    }

    // The frame just swapped. Mesa's software rasteriser copies the back buffer to the window
    // on a swap and keeps it, while the window's front cannot be read back under Xvfb.
    static std::vector<unsigned char> shownFrame() {
        // Four bytes per pixel, starting with the bottom row, so the byte at index i belongs to
        // column (i / 4) % size.
        std::vector<unsigned char> data(size_t(size) * size * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        return data;
    }

    Vector3<float> eye{11.4f, 3, 4.8f};
    Vector3<float> target{6.4f, 4.8f, 0};
    ProbeRenderer renderer;
    std::vector<std::unique_ptr<Probe>> probes;
};

// A window of height 0 is treated as 1 pixel high, which keeps the aspect ratio finite: 640 x 0
// gives 640 / 1. The reshape must leave the modelview matrix current.
TEST_F(FrameTest, ReshapeSetsPerspectiveViewportAndViewFromTheCamera) {
    struct Case {
        int width, height;
        int usedHeight;
    };
    const Case cases[] = {{128, 128, 128}, {300, 100, 100},  {640, 0, 1},
                          {1, 1000, 1000}, {1024, 768, 768}, {37, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // Set to values that no case but one uses, so the checks at the end can tell that a
        // reshape updates the size in Input and leaves the one in Renderer alone.
        Renderer::screenX = 1024;
        Renderer::screenY = 768;
        renderer.reDrawScreen(c.width, c.height);
        EXPECT_NO_GL_ERROR();
        EXPECT_MATRIX_NEAR(current(GL_PROJECTION_MATRIX),
                           perspective(45, double(c.width) / c.usedHeight, 1, 1000), 1e-4);
        EXPECT_MATRIX_NEAR(current(GL_MODELVIEW_MATRIX), lookAt(eye, target), 1e-5);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.usedHeight);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        EXPECT_EQ(Input::screenX, c.width);
        EXPECT_EQ(Input::screenY, c.usedHeight);
        EXPECT_EQ(Renderer::screenX, 1024);
        EXPECT_EQ(Renderer::screenY, 768);
    }
}

TEST_F(FrameTest, EmptyFrameClearsAndDrawsTheRateText) {
    // The overlay spans the window's size: 200 units over the 128-pixel viewport, so the text,
    // 150 units left of the right edge, starts at pixel 50 · 128 / 200 = 32.
    Input::screenX = 200;
    // The step set next must turn up in the first slot of fpsBuffer, although the frame computes a
    // new deltaTime of its own.
    Input::screenY = 200;
    Renderer::deltaTime = 20;
    // The buffer is filled with red first. Red left over after the frame would count as `other`,
    // so a count of zero shows that the frame cleared every pixel itself.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    renderer.draw();
    EXPECT_NO_GL_ERROR();
    const std::vector<unsigned char> shown = shownFrame();
    // The clear colour in bytes: 0.2, 0.4 and 0.6 times 255. The comparison below allows a
    // difference of 1 for rounding.
    const unsigned char background[3] = {51, 102, 153};
    int white = 0, other = 0, whiteLeftOfText = 0;
    for (size_t i = 0; i < shown.size(); i += 4) {
        const int x = int((i / 4) % size);
        if (shown[i] == 255 && shown[i + 1] == 255 && shown[i + 2] == 255) {
            ++white;
            // The text starts at pixel 32, and the limit of 31 leaves one pixel of slack for
            // rasterisation.
            if (x < 31) ++whiteLeftOfText;
        } else if (std::abs(shown[i] - background[0]) > 1 ||
                   std::abs(shown[i + 1] - background[1]) > 1 ||
                   std::abs(shown[i + 2] - background[2]) > 1) {
            ++other;
        }
    }
    EXPECT_GT(white, 50);
    EXPECT_EQ(whiteLeftOfText, 0);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(Input::fpsBuffer[0], 20.0);
}

TEST_F(FrameTest, FrameLeavesPerspectiveCurrentAndSwitchesOff) {
    struct Case {
        int screenX, screenY;
        double aspect;
    };
    // A height of 0 gives the aspect 1 (its overlay projection is empty, which GL refuses).
    const Case cases[] = {
        {1024, 768, 1024.0 / 768.0}, {128, 128, 1}, {300, 0, 1}, {100, 400, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenX << "x" << c.screenY);
        Input::screenX = c.screenX;
        Input::screenY = c.screenY;
        // Both switches are turned on beforehand, so finding them off afterwards is the frame's
        // doing. Likewise the mode starts as modelview and has to end as projection.
        glEnable(GL_MULTISAMPLE);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_MODELVIEW);
        // Equal depths before and after show that each push in the frame has its pop. These stacks
        // are small, so even one matrix left behind per frame would soon overflow them.
        GLint projectionDepth = 0, modelviewDepth = 0;
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
        renderer.draw();
        // glOrtho reports GL_INVALID_VALUE when top and bottom are equal, as they are at height 0.
        // Reading the error also clears it, so the next case starts clean.
        EXPECT_EQ(glGetError(), c.screenY == 0 ? GLenum(GL_INVALID_VALUE) : GLenum(GL_NO_ERROR));
        GLint mode = 0, depth = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_PROJECTION);
        EXPECT_MATRIX_NEAR(current(GL_PROJECTION_MATRIX), perspective(45, c.aspect, 1, 1000), 1e-4);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_MULTISAMPLE));
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, projectionDepth);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, modelviewDepth);
    }
}

TEST_F(FrameTest, PassesRunWithTheirOwnMatricesAndSwitches) {
    Input::screenX = 1024;
    Input::screenY = 768;
    Probe* probe = addProbe("a");
    renderer.draw();
    EXPECT_NO_GL_ERROR();
    ASSERT_EQ(events, (std::vector<std::string>{"frame", "draw a", "draw2D"}));

    // Recorded while the actor was drawing. By now the frame has switched depth testing and
    // lighting off again, so querying GL here would give other answers.
    const PassState& scene = probe->state;
    EXPECT_MATRIX_NEAR(scene.projection, perspective(45, 1024.0 / 768.0, 1, 1000), 1e-4);
    EXPECT_MATRIX_NEAR(scene.modelview, lookAt(eye, target), 1e-5);
    EXPECT_TRUE(scene.depthTest);
    EXPECT_TRUE(scene.lighting);
    EXPECT_TRUE(scene.light0);
    EXPECT_EQ(scene.depthFunc, GL_LEQUAL);

    const PassState& overlay = renderer.state2D;
    EXPECT_MATRIX_NEAR(overlay.projection, ortho(1024, 768), 1e-6);
    EXPECT_MATRIX_NEAR(overlay.modelview, identity(), 0.0);
    EXPECT_FALSE(overlay.depthTest);
    EXPECT_FALSE(overlay.lighting);
}

// After a resize the frame follows the window's real size: the perspective's aspect ratio and
// the overlay's pixel space, not the size the window had at start-up.
TEST_F(FrameTest, FrameFollowsTheWindowAfterAResize) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {{1200, 600}, {640, 900}, {128, 128}};
    Probe* probe = addProbe("a");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The start-up size stays at 1024 x 768 in every case, so a frame that used it would fail
        // both matrix checks below.
        Renderer::screenX = 1024;
        Renderer::screenY = 768;
        renderer.reDrawScreen(c.width, c.height);
        events.clear();
        renderer.draw();
        EXPECT_NO_GL_ERROR();
        EXPECT_MATRIX_NEAR(probe->state.projection,
                           perspective(45, double(c.width) / c.height, 1, 1000), 1e-4);
        EXPECT_MATRIX_NEAR(renderer.state2D.projection, ortho(c.width, c.height), 1e-6);
    }
    glViewport(0, 0, size, size);
}

TEST_F(FrameTest, NewestActorIsDrawnFirstAndHiddenOnesAreSkipped) {
    struct Case {
        std::vector<bool> hidden;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {{}, {}},
        {{false}, {"draw 0"}},
        {{false, false, false}, {"draw 2", "draw 1", "draw 0"}},
        {{false, true, false}, {"draw 2", "draw 0"}},
        {{true, true}, {}},
        {{false, false, true, false}, {"draw 3", "draw 1", "draw 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawn.size());
        // The list is emptied before the probes are destroyed, so that it does not hold pointers
        // to dead actors.
        Renderer::actorList.clear();
        probes.clear();
        for (size_t i = 0; i < c.hidden.size(); ++i)
            addProbe(std::to_string(i))->bHidden = c.hidden[i];
        events.clear();
        // Calls the 3D pass directly, so the log holds actor draws alone, with no "frame" or
        // "draw2D" entry.
        renderer.draw3D();
        EXPECT_EQ(events, c.drawn);
    }
}

// A hidden actor is still updated: "update 1" appears in each expected order, "draw 1" in none.
// Physics runs only when its flag is set, and a running game leaves out draw2D.
TEST_F(FrameTest, UpdateRunsActorsThenControllerThenPhysicsThenDraws) {
    ProbeControl controller;
    Input::controller = &controller;
    addProbe("0");
    addProbe("1")->bHidden = true;
    addProbe("2");
    Renderer::deltaTime = 37;
    struct Case {
        bool physics;
        bool running;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {false,
         false,
         {"update 0", "update 1", "update 2", "controller", "frame", "draw 2", "draw 0", "draw2D"}},
        {true,
         false,
         {"update 0", "update 1", "update 2", "controller", "physics", "frame", "draw 2", "draw 0",
          "draw2D"}},
        {true,
         true,
         {"update 0", "update 1", "update 2", "controller", "physics", "frame", "draw 2",
          "draw 0"}},
        {false,
         true,
         {"update 0", "update 1", "update 2", "controller", "frame", "draw 2", "draw 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "physics " << c.physics << " running " << c.running);
        Renderer::bUpdatePhysics = c.physics;
        Control::bRunning = c.running;
        // Copied before the update, because the frame drawn at its end overwrites deltaTime. The
        // first case passes on the 37 set above, later ones the time measured by the case before.
        const double deltaTime = Renderer::deltaTime;
        events.clear();
        renderer.update();
        EXPECT_EQ(events, c.order);
        for (const auto& probe : probes) EXPECT_EQ(probe->lastDeltaTime, deltaTime);
        EXPECT_EQ(controller.lastDeltaTime, deltaTime);
        EXPECT_EQ(Renderer::bUpdatePhysics, c.physics);
    }
    // The controller is a local object, so the static pointer to it is cleared before it goes out
    // of scope.
    Input::controller = nullptr;
}

TEST_F(FrameTest, ActorAppendedDuringUpdateIsUpdatedInTheSamePass) {
    Probe* first = addProbe("first");
    Probe* second = addProbe("second");
    // The late probe is owned by the fixture but not yet listed; it enters the list only when the
    // first probe's update appends it. Being the newest by then, it is drawn first.
    probes.emplace_back(new Probe("late"));
    first->spawn = probes.back().get();
    renderer.update();
    const std::vector<std::string> wanted = {"update first", "update second", "update late",
                                             "frame",        "draw late",     "draw second",
                                             "draw first",   "draw2D"};
    EXPECT_EQ(events, wanted);
    EXPECT_EQ(Renderer::actorList.size(), 3u);
    (void)second;
}

TEST_F(FrameTest, FrameTimesFollowTheToolkitClock) {
    // The first frame measures from the toolkit's start.
    const int before = glutGet(GLUT_ELAPSED_TIME);
    // The clock is read before and after the frame, and the frame's own reading must lie between.
    // An exact value cannot be expected, since time passes inside the frame.
    renderer.draw();
    const int after = glutGet(GLUT_ELAPSED_TIME);
    EXPECT_GE(Renderer::currentTime, before);
    EXPECT_LE(Renderer::currentTime, after);
    EXPECT_GE(Renderer::deltaTime, before);
    EXPECT_LE(Renderer::deltaTime, Renderer::currentTime);
    EXPECT_EQ(Renderer::deltaTime, std::floor(Renderer::deltaTime));

    // Later frames measure from the end of the one before.
    for (int pause : {0, 30, 60}) {
        SCOPED_TRACE(pause);
        // Saved now because the next frame overwrites it.
        const double previous = Renderer::currentTime;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        const int start = glutGet(GLUT_ELAPSED_TIME);
        renderer.draw();
        const int end = glutGet(GLUT_ELAPSED_TIME);
        EXPECT_GE(Renderer::currentTime, start);
        EXPECT_LE(Renderer::currentTime, end);
        EXPECT_GE(Renderer::deltaTime, start - previous);
        EXPECT_LE(Renderer::deltaTime, Renderer::currentTime - previous);
        // Whole milliseconds lose nothing here: if a frame ends at 100.9, recorded as 100, a sleep
        // of 30 reaches at least 130.9, recorded as 130, and the difference is still 30.
        EXPECT_GE(Renderer::deltaTime, pause);
    }
}

TEST_F(FrameTest, RateTextUsesTheTimeOfThePreviousFrame) {
    for (bool running : {false, true}) {
        SCOPED_TRACE(running);
        Control::bRunning = running;
        for (double& entry : Input::fpsBuffer) entry = 0;
        Renderer::deltaTime = 25;
        Input::screenX = 200;
        events.clear();
        renderer.draw();
        EXPECT_EQ(Input::fpsBuffer[0], 25.0);
        // One frame fills one slot, so the second keeps the zero written above.
        EXPECT_EQ(Input::fpsBuffer[1], 0.0);
        EXPECT_EQ(std::count(events.begin(), events.end(), "draw2D"), running ? 0 : 1);
        int white = 0;
        const std::vector<unsigned char> shown = shownFrame();
        for (size_t i = 0; i < shown.size(); i += 4)
            if (shown[i] == 255 && shown[i + 1] == 255 && shown[i + 2] == 255) ++white;
        // The text must appear in both modes, even when draw2D is skipped.
        EXPECT_GT(white, 50);
    }
}

TEST_F(FrameTest, InputSetupCreatesTheControllerAndPointsTheCameraAtIt) {
    // Key repeat is put into the opposite state first, so the value of 1 found below can only come
    // from Input::setup.
    glutIgnoreKeyRepeat(0);
    ASSERT_EQ(glutDeviceGet(GLUT_DEVICE_IGNORE_KEY_REPEAT), 0);
    Renderer::camLoc = nullptr;
    Renderer::camLook = nullptr;
    Input::setup();
    // Takes ownership of the controller that setup created, so it is freed when the test ends. The
    // raw pointer in Input is cleared further down for the same reason.
    std::unique_ptr<Control> controller(Input::controller);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(glutDeviceGet(GLUT_DEVICE_IGNORE_KEY_REPEAT), 1);
    EXPECT_EQ(Renderer::camLoc, &controller->camLocation);
    EXPECT_EQ(Renderer::camLook, &controller->camTarget);
    EXPECT_EQ(controller->controlMode, 2);
    EXPECT_TRUE(Renderer::actorList.empty());
    // The frame reads the camera through the controller from now on, not the test's vectors.
    eye = Vector3<float>(0, 10, 20);
    ScratchFolder folder;
    Renderer::currentTime = 0;
    Renderer::screenX = 1024;
    Renderer::screenY = 768;
    addProbe("seen");
    {
        OutputCapture out;
        renderer.update();
        EXPECT_EQ(out.text(), "getting drawings...\n");
    }
    // These are the controller's starting eye and target. The fixture's eye was moved to (0, 10,
    // 20), so a frame still reading the fixture's vectors would give a different matrix.
    EXPECT_MATRIX_NEAR(probes.back()->state.modelview,
                       lookAt(Vector3<float>(11.4f, 3, 4.8f), Vector3<float>(6.4f, 4.8f, 0)), 1e-5);
    Input::controller = nullptr;
    glutIgnoreKeyRepeat(0);
}

TEST_F(FrameTest, InitWindowOpensTheRequestedWindow) {
    const int fixtureWindow = glutGetWindow();
    resetSceneState();
    char title[] = "Vellumin frame test";
    renderer.initWindow(200, 150, title);
    // Creating a window makes it current, so its number is read here, and the glutGet calls below
    // describe it and not the fixture's window.
    const int window = glutGetWindow();
    // freeglut stops the program if it has to draw a window that has no display callback, so an
    // empty one is registered.
    glutDisplayFunc([] {});
    EXPECT_NE(window, fixtureWindow);
    EXPECT_EQ(Renderer::screenX, 200);
    EXPECT_EQ(Renderer::screenY, 150);
    EXPECT_EQ(Input::screenX, 200);
    EXPECT_EQ(Input::screenY, 150);
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 200);
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 150);
    EXPECT_EQ(glutGet(GLUT_WINDOW_DOUBLEBUFFER), 1);
    EXPECT_EQ(glutGet(GLUT_WINDOW_RGBA), 1);
    EXPECT_GT(glutGet(GLUT_WINDOW_DEPTH_SIZE), 0);
    EXPECT_EQ(glutGet(GLUT_INIT_DISPLAY_MODE),
              GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_MULTISAMPLE);
    EXPECT_EQ(glutGet(GLUT_INIT_WINDOW_X), 0);
    EXPECT_EQ(glutGet(GLUT_INIT_WINDOW_Y), 0);
    char* name = nullptr;
    // XFetchName returns 0 on failure and otherwise allocates the string, which the caller
    // releases with XFree.
    ASSERT_NE(XFetchName(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &name), 0);
    EXPECT_STREQ(name, title);
    XFree(name);
    glutDestroyWindow(window);
    // Destroying the current window leaves none current, so the fixture's window must be selected
    // again before any further GL call. The display mode and size set next are global to the
    // toolkit and would otherwise carry over to windows opened later.
    glutSetWindow(fixtureWindow);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(size, size);
}

TEST(RendererStateTest, ConstructionSetsTheClipPlanes) {
    resetSceneState();
    // The clip planes are static, yet each construction of a Renderer sets them again. Starting
    // from 5 and 6 shows that the 1 and 1000 come from the constructor and not from the reset.
    Renderer::nearClip = 5;
    Renderer::farClip = 6;
    {
        Renderer renderer;
        EXPECT_EQ(Renderer::nearClip, 1);
        EXPECT_EQ(Renderer::farClip, 1000);
        EXPECT_EQ(renderer.frameBuffer, 0u);
        EXPECT_EQ(renderer.shadowSize, 256);
    }
    EXPECT_EQ(Renderer::fov, 45.0f);
    EXPECT_EQ(Renderer::camLoc, nullptr);
    EXPECT_FALSE(Renderer::bUpdatePhysics);
    EXPECT_EQ(Renderer::currentTime, 0.0);
    EXPECT_EQ(Renderer::deltaTime, 0.0);
}

} // namespace
