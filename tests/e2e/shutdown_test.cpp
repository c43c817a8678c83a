// End to end: every way the viewer ends (Esc, End, closing the window) exits with status 0 and
// writes nothing to standard error, the renderer's clean-up included; without the framebuffer
// extension the viewer stops at start-up with status 1.
#include "e2e.h"

#include <cstdlib>
#include <string>

namespace {

using e2e::ViewerFixture;

// One cloud of particles in front of the automatic camera, so that actors, shaders and the
// shadow-map framebuffer all exist when the program ends.
std::string oneCloudScene() {
    std::string xml =
        "<?xml version=\"1.0\" ?>\n<scene>\n  <Actor name=\"cloud\">14ParticleSystem\n";
    xml += "    <NAME>string cloud</NAME>\n    <LOCATION>vec3f 6.4 4.8 0</LOCATION>\n";
    for (int i = 0; i < 8; ++i) {
        xml += "    <particle><location>vec4f " + std::to_string(i * 0.1) +
               " 0 0 1</location><color>vec4f 1 0 0 1</color><birth>float 0</birth></particle>\n";
    }
    return xml + "  </Actor>\n</scene>\n";
}

// Asks the window to close the way a window manager does: a WM_DELETE_WINDOW message.
void closeWindow(Display* display, Window window) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

enum class Ending { kEscape, kEnd, kCloseWindow };

struct EndingCase {
    const char* name;
    Ending ending;
};

class ShutdownTest : public ViewerFixture, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ShutdownTest, ExitsWithZeroAndSilentStandardError) {
    work_.copy(std::string(VELLUMIN_SAMPLE_DIR) + "/shaders", "shaders");
    work_.write("velluminData.xml", oneCloudScene());
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames(3));
    switch (GetParam().ending) {
    case Ending::kEscape: pressInWindow("Escape"); break;
    case Ending::kEnd: pressInWindow("End"); break;
    case Ending::kCloseWindow: closeWindow(display_.connection(), window_); break;
    }
    std::optional<int> status = viewer_->waitExit();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(e2e::fileTail(viewer_->stderrPath()), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, ShutdownTest,
                         ::testing::Values(EndingCase{"Escape", Ending::kEscape},
                                           EndingCase{"End", Ending::kEnd},
                                           EndingCase{"CloseWindow", Ending::kCloseWindow}),
                         [](const ::testing::TestParamInfo<EndingCase>& test) {
                             return test.param.name;
                         });

// Mesa hides an extension named in MESA_EXTENSION_OVERRIDE with a leading minus.
TEST_F(ViewerFixture, MissingFramebufferExtensionEndsWithStatusOne) {
    work_.copy(std::string(VELLUMIN_SAMPLE_DIR) + "/shaders", "shaders");
    work_.write("velluminData.xml", oneCloudScene());
    ASSERT_TRUE(display_.ok());
    // The child inherits the environment at its start; the variable is removed right after.
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_framebuffer_object", 1);
    e2e::Process viewer(VELLUMIN_BIN, {}, work_.path(), display_.name(), logs_ / "stdout.txt",
                        logs_ / "stderr.txt");
    unsetenv("MESA_EXTENSION_OVERRIDE");
    ASSERT_TRUE(viewer.started());
    std::optional<int> status = viewer.waitExit(e2e::kStartSeconds);
    ASSERT_TRUE(status.has_value()) << "still running without the framebuffer extension";
    EXPECT_EQ(*status, 1);

    // Mesa may add a warning of its own about the override; the viewer's line must be there.
    e2e::LineReader err(viewer.stderrPath());
    EXPECT_TRUE(
        err.waitFor([](const std::string& line) { return line == "FBO extension unsupported"; }, 1))
        << e2e::fileTail(viewer.stderrPath());
    // It stops before the image library and the scene are touched.
    e2e::LineReader out(viewer.stdoutPath());
    EXPECT_FALSE(out.waitFor([](const std::string& line) { return line == "Loading..."; }, 0.1));
}

// A scene nested 200 000 levels deep used to overflow the stack of the XML reading: now it is
// a malformed file, reported with its depth, and the viewer runs on with an empty scene.
TEST_F(ViewerFixture, ADeeplyNestedSceneIsReportedAndTheViewerRunsOn) {
    work_.copy(std::string(VELLUMIN_SAMPLE_DIR) + "/shaders", "shaders");
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    work_.write("velluminData.xml", deep);
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames(3));
    std::string output = e2e::fileTail(viewer_->stdoutPath(), 1 << 20);
    EXPECT_NE(output.find("there was an error!\nvelluminData.xml: Error: elements nested deeper "
                          "than 256 levels. (line 1, column 769)\n"),
              std::string::npos)
        << output.substr(0, 2000);
    EXPECT_EQ(output.find("Loading..."), std::string::npos);
    pressInWindow("Escape");
    std::optional<int> status = viewer_->waitExit();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 0);
}

} // namespace
