// End to end: on the running viewer, the pointer over a cloud (its points or its marker cube)
// and a released Delete or Backspace remove that cloud from the picture; over the ground
// nothing changes.
#include "e2e.h"

#include <string>

namespace {

using e2e::ViewerFixture;

// Shaders that draw every particle as a square of exact colour, so a screenshot tells the
// clouds apart by colour alone.
const char* const kDotVert =
    "void main()\n{\n    gl_Position = ftransform();\n    gl_FrontColor = gl_Color;\n"
    "    gl_PointSize = 6.0;\n}\n";
const char* const kDotFrag = "void main()\n{\n    gl_FragColor = gl_Color;\n}\n";

struct Colour {
    float r, g, b;
};

const Colour kRed = {1, 0, 0};
const Colour kGreen = {0, 1, 0};
const Colour kBlue = {0, 0, 1};

// A particle system element: a cube of 27 particles of one colour, `spread` from its origin
// on each axis, at `location`. Its pick proxy is a cube of edge scale / 5 at the location.
std::string cloudElement(const std::string& name, float x, float y, float z, float scale,
                         float spread, Colour c) {
    auto vec = [](const char* tag, float a, float b, float cc, float d, bool four) {
        return std::string(tag) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
               std::to_string(cc) + (four ? " " + std::to_string(d) : std::string());
    };
    std::string xml = "  <Actor name=\"" + name + "\">14ParticleSystem\n";
    xml += "    <NAME>string " + name + "</NAME>\n";
    xml += "    <LOCATION>" + vec("vec3f", x, y, z, 0, false) + "</LOCATION>\n";
    xml += "    <SCALE>" + vec("vec3f", scale, scale, scale, 0, false) + "</SCALE>\n";
    xml += "    <COLOR>" + vec("vec4f", c.r, c.g, c.b, 1, true) + "</COLOR>\n";
    xml += "    <BTEXTURED>bool 0</BTEXTURED>\n    <BALPHABLEND>bool 0</BALPHABLEND>\n";
    xml += "    <BFULLBRIGHT>bool 1</BFULLBRIGHT>\n    <BUSESHADER>bool 1</BUSESHADER>\n";
    xml += "    <SHADERPROGRAMNAME>string dot</SHADERPROGRAMNAME>\n";
    xml += "    <VERTEXSHADERFILENAME>string shaders/dot.vert</VERTEXSHADERFILENAME>\n";
    xml += "    <FRAGMENTSHADERFILENAME>string shaders/dot.frag</FRAGMENTSHADERFILENAME>\n";
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) {
                xml += "    <particle><location>" +
                       vec("vec4f", i * spread, j * spread, k * spread, 1, true) +
                       "</location><color>" + vec("vec4f", c.r, c.g, c.b, 1, true) +
                       "</color><birth>float 0</birth></particle>\n";
            }
    return xml + "  </Actor>\n";
}

// The automatic camera always looks at this point, so it is drawn at the window's centre
// whatever the orbit's phase; the eye stays below it (y at most 3).
const float kTargetX = 6.4f, kTargetY = 4.8f, kTargetZ = 0;

// Three clouds: `centreName` (red) has points on the camera's target, under a pointer at the
// window's centre, and stands there itself unless `offset` moves it along x (its points then
// reach back to the target, but its pick proxy does not); green and blue sit above the target,
// so the line from the eye to the target never meets them.
std::string sceneWithCentre(const std::string& centreName, float offset) {
    const float spread = offset > 0 ? offset : 0.2f;
    return "<?xml version=\"1.0\" ?>\n<scene>\n" +
           cloudElement(centreName, kTargetX - offset, kTargetY, kTargetZ, 2.5f, spread, kRed) +
           cloudElement("green", kTargetX, kTargetY + 0.6f, kTargetZ, 1, 0.15f, kGreen) +
           cloudElement("blue", kTargetX + 0.6f, kTargetY + 0.4f, kTargetZ, 1, 0.15f, kBlue) +
           "</scene>\n";
}

bool isRed(const std::uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
bool isGreen(const std::uint8_t* p) { return p[1] > 200 && p[0] < 60 && p[2] < 60; }
bool isBlue(const std::uint8_t* p) { return p[2] > 200 && p[0] < 60 && p[1] < 60; }

struct DeleteCase {
    const char* name;
    const char* keysym;
    const char* centreName;
    bool bRemoved;
    float offset; // of the centre cloud's origin from the target
};

class DeleteTest : public ViewerFixture, public ::testing::WithParamInterface<DeleteCase> {
protected:
    struct Counts {
        int red = 0, green = 0, blue = 0;
    };

    Counts count() {
        image_ = display_.capture(window_);
        const xshot::Rect all = {0, 0, image_.width, image_.height};
        Counts n;
        n.red = e2e::countPixels(image_, all, isRed);
        n.green = e2e::countPixels(image_, all, isGreen);
        n.blue = e2e::countPixels(image_, all, isBlue);
        return n;
    }

    void saveScreenshot(const std::string& suffix) {
        std::string name = std::string(GetParam().name) + "-" + suffix + ".png";
        xshot::savePng(image_, e2e::artifactPath(name));
    }

    xshot::Image image_;
};

TEST_P(DeleteTest, ReleaseOverCentreCloud) {
    const DeleteCase& c = GetParam();
    work_.write("velluminData.xml", sceneWithCentre(c.centreName, c.offset));
    work_.write("shaders/dot.vert", kDotVert);
    work_.write("shaders/dot.frag", kDotFrag);
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames(3));

    display_.focus(window_);
    const xshot::Rect rect = display_.rect(window_);
    display_.movePointer(window_, rect.width / 2, rect.height / 2);
    Counts before;
    bool allShown = e2e::waitUntil(
        [&] {
            before = count();
            return before.red > 0 && before.green > 0 && before.blue > 0;
        },
        e2e::kOutputSeconds, 0.2);
    saveScreenshot("before");
    ASSERT_TRUE(allShown) << "red " << before.red << ", green " << before.green << ", blue "
                          << before.blue;

    ASSERT_TRUE(display_.pressKey(c.keysym));
    ASSERT_TRUE(display_.releaseKey(c.keysym));
    // Frames drawn after the release show its effect.
    ASSERT_TRUE(waitForFrames(5));
    Counts after;
    bool settled = e2e::waitUntil(
        [&] {
            after = count();
            return (after.red == 0) == c.bRemoved && after.green > 0 && after.blue > 0;
        },
        e2e::kOutputSeconds, 0.2);
    saveScreenshot("after");
    EXPECT_TRUE(settled) << "red " << after.red << ", green " << after.green << ", blue "
                         << after.blue;
    if (!c.bRemoved) {
        // A few more frames: the protected cloud stays.
        ASSERT_TRUE(waitForFrames(10));
        EXPECT_GT(count().red, 0) << "the ground cloud vanished";
    }

    EXPECT_TRUE(viewer_->running());
    ASSERT_TRUE(display_.pressKey("Escape"));
    std::optional<int> status = viewer_->waitExit();
    ASSERT_TRUE(status.has_value()) << "still running after Escape";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(e2e::fileTail(viewer_->stderrPath()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DeleteTest,
    ::testing::Values(DeleteCase{"DeleteOverCloud", "Delete", "red", true, 0},
                      DeleteCase{"BackspaceOverCloud", "BackSpace", "red", true, 0},
                      DeleteCase{"DeleteOverGround", "Delete", "ground", false, 0},
                      DeleteCase{"BackspaceOverGround", "BackSpace", "ground", false, 0},
                      DeleteCase{"DeleteOverPointsAwayFromTheCube", "Delete", "red", true, 1.5f},
                      DeleteCase{"DeleteOverGroundPoints", "Delete", "ground", false, 1.5f}),
    [](const ::testing::TestParamInfo<DeleteCase>& test) { return test.param.name; });

// The shipped sample: its galaxy lies on the camera's target, so a pointer at the window's
// centre is over it, and it stays drawn around the centre whatever the orbit does. Delete takes
// its blue-violet sprites out of the picture while the other clouds (and the grey ground) stay.
bool isGalaxy(const std::uint8_t* p) { return p[2] > 120 && p[1] < 90 && p[2] + 20 > p[0]; }
bool isOtherCloud(const std::uint8_t* p) {
    bool lit = p[0] > 60 || p[1] > 60 || p[2] > 60;
    bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
    return lit && !white && !isGalaxy(p);
}

TEST_F(ViewerFixture, DeleteOverSampleGalaxyRemovesIt) {
    useSample();
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames(2));
    display_.focus(window_);
    const xshot::Rect rect = display_.rect(window_);
    display_.movePointer(window_, rect.width / 2, rect.height / 2);
    // Sprites near the overlay text are left out: the text is white, its edges are not.
    const xshot::Rect scene = {0, 60, rect.width, rect.height - 60};
    xshot::Image image;
    auto counts = [&](int& galaxy, int& others) {
        image = display_.capture(window_);
        galaxy = e2e::countPixels(image, scene, isGalaxy);
        others = e2e::countPixels(image, scene, isOtherCloud);
    };
    int galaxy = 0, others = 0;
    bool shown = e2e::waitUntil(
        [&] {
            counts(galaxy, others);
            return galaxy > 200 && others > 200;
        },
        e2e::kOutputSeconds, 0.5);
    xshot::savePng(image, e2e::artifactPath("SampleGalaxy-before.png"));
    ASSERT_TRUE(shown) << "galaxy " << galaxy << ", others " << others;

    ASSERT_TRUE(display_.pressKey("Delete"));
    ASSERT_TRUE(display_.releaseKey("Delete"));
    ASSERT_TRUE(waitForFrames(3));
    bool gone = e2e::waitUntil(
        [&] {
            counts(galaxy, others);
            return galaxy == 0 && others > 200;
        },
        e2e::kOutputSeconds, 0.5);
    xshot::savePng(image, e2e::artifactPath("SampleGalaxy-after.png"));
    EXPECT_TRUE(gone) << "galaxy " << galaxy << ", others " << others;

    ASSERT_TRUE(display_.pressKey("Escape"));
    std::optional<int> status = viewer_->waitExit();
    ASSERT_TRUE(status.has_value()) << "still running after Escape";
    EXPECT_EQ(*status, 0);
}

} // namespace
