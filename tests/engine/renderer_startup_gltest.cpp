// The renderer's start-up on real GL: its console lines in order, the light, the clear colour,
// the second setup pass over the actors, and the end without the framebuffer extension.
#include "engine/renderer.h"

#include "engine/actor.h"
#include "engine/content.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "gltest.h"
#include "sceneState.h"
#include "testutil.h"

#include <FreeImage.h>
#include <dlfcn.h> // Required for: dlsym(), to reach the image library's own initialisation
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The leak checker's switch, present only in sanitizer builds.
extern "C" void __lsan_disable() __attribute__((weak));

namespace {

// While true, every initialisation of the image library writes a marker line to standard
// output, so that its place among the start-up lines shows.
bool bMarkImageLibrary = false;
const char* const kImageLibraryMarker = "<image library initialised>\n";

} // namespace

// Stands in for the image library's initialisation in this test program: writes the marker when
// asked to, then hands over to the library's own function. (The library also calls it once
// itself while it is loaded, before main.)
extern "C" void FreeImage_Initialise(BOOL loadLocalPluginsOnly) {
    if (bMarkImageLibrary) std::printf("%s", kImageLibraryMarker);
    using Initialise = void (*)(BOOL);
    static Initialise library =
        reinterpret_cast<Initialise>(dlsym(RTLD_NEXT, "FreeImage_Initialise"));
    if (library) library(loadLocalPluginsOnly);
}

// An actor type that logs every setup call with its name.
class SetupLogger : public Actor {
public:
    void setup() override { log.push_back(name); }
    void create() override { addActor<SetupLogger>(this); }
    static std::vector<std::string> log;
};

std::vector<std::string> SetupLogger::log;

namespace {

// Two actors, a particle system and a plain actor, each giving only its name.
const char* const twoActorScene = R"(<?xml version="1.0" ?>
<scene>
  <Actor name="cloud">14ParticleSystem<NAME>string cloud</NAME></Actor>
  <Actor name="plain">5Actor<NAME>string plain</NAME></Actor>
</scene>
)";

class StartUpTest : public GlTest {
protected:
    void TearDown() override {
        bMarkImageLibrary = false;
        releaseScene();
        GlTest::TearDown();
    }

    // Deletes what a start-up made (the program itself keeps it all to the end).
    static void releaseScene() {
        {
            OutputCapture quiet; // the actors say goodbye
            delete Input::controller;
            delete Renderer::content;
        }
        deleteSceneObjects();
    }

    // A working folder with the sample's shaders and sprite and this scene file.
    static std::unique_ptr<ScratchFolder> workingFolder(const std::string& scene) {
        auto folder = std::make_unique<ScratchFolder>(true);
        std::filesystem::copy_file(std::string(VELLUMIN_SAMPLE_DIR) + "/icon_base.tga",
                                   folder->path() + "/icon_base.tga");
        folder->write("velluminData.xml", scene);
        return folder;
    }

    // Runs the start-up and returns its standard output, with the image library marked.
    std::string startUp() {
        OutputCapture console;
        bMarkImageLibrary = true;
        renderer.startUp();
        bMarkImageLibrary = false;
        return console.text();
    }

    Renderer renderer;
};

std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

TEST_F(StartUpTest, ConsoleLinesInOrder) {
    auto folder = workingFolder(twoActorScene);
    const std::string console = startUp();
    ASSERT_EQ(Renderer::actorList.size(), 2u);
    const std::string particles = std::to_string(Renderer::shaderList.at("textureAlpha"));
    const std::string plain = std::to_string(Renderer::shaderList.at("color"));
    // Each actor element gives one of 23 properties: 22 "old file version!!!" lines each. The
    // plain actor's "creating an actor!" has no line end of its own.
    const std::string expected = repeated("created a reference for 5Actor\n", 2) +
                                 repeated("created a reference for 14ParticleSystem\n", 2) +
                                 "supporting point sprites \n"
                                 "Ready for GLSL \n" +
                                 kImageLibraryMarker +
                                 "Loading...\n"
                                 "Actor 14ParticleSystem\n"
                                 "shaders/textureAlpha.frag\n"
                                 "registered program!" +
                                 particles +
                                 "\n"
                                 "created a ParticleSystem! \n" +
                                 repeated("old file version!!!\n", 22) + "found program!" +
                                 particles +
                                 "\n"
                                 "Actor 5Actor\n"
                                 "shaders/color.frag\n"
                                 "registered program!" +
                                 plain +
                                 "\n"
                                 "creating an actor!" +
                                 repeated("old file version!!!\n", 22) + "found program!" + plain +
                                 "\n"
                                 // The second pass over the actors, in list order.
                                 "found program!" +
                                 particles +
                                 "\n"
                                 "found program!" +
                                 plain + "\n";
    EXPECT_EQ(console, expected);
    EXPECT_NO_GL_ERROR();
}

TEST_F(StartUpTest, EveryActorIsSetUpOnceMoreAfterTheScene) {
    auto folder = workingFolder(R"(<scene>
  <Actor>11SetupLogger<NAME>string first</NAME></Actor>
  <Actor>11SetupLogger<NAME>string second</NAME></Actor>
</scene>)");
    {
        OutputCapture quiet;
        createActorID(new SetupLogger);
    }
    SetupLogger::log.clear();
    startUp();
    ASSERT_EQ(Renderer::actorList.size(), 2u);
    // Each actor is set up when created (still with its default name) and after loading; then
    // start-up sets up every actor once more, in list order.
    const std::vector<std::string> expected = {"Actor",  "first", "Actor",
                                               "second", "first", "second"};
    EXPECT_EQ(SetupLogger::log, expected);
}

// Start-up gives GL_LIGHT0 its position under the identity: read back in eye coordinates it is
// a directional light from +y. No other light parameter changes.
TEST_F(StartUpTest, LightFromAboveGivenUnderTheIdentity) {
    auto folder = workingFolder("<scene/>");
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity(); // as at program start
    const GLfloat elsewhere[] = {1, 2, 3, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, elsewhere);
    const GLfloat grey[] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, grey);
    startUp();
    std::array<GLfloat, 4> position{}, diffuse{};
    glGetLightfv(GL_LIGHT0, GL_POSITION, position.data());
    EXPECT_EQ(position, (std::array<GLfloat, 4>{0, 130, 0, 0}));
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse.data());
    EXPECT_EQ(diffuse, (std::array<GLfloat, 4>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_NO_GL_ERROR();
}

TEST_F(StartUpTest, ClearColourIsTheBackground) {
    struct Case {
        const char* what;
        std::array<float, 4> background;
    } cases[] = {
        {"the start value", {0, 0, 0, 1}},
        {"another background", {0.25f, 0.5f, 0.75f, 0.125f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto folder = workingFolder("<scene/>");
        Renderer::backgroundColor =
            Vector4<float>(c.background[0], c.background[1], c.background[2], c.background[3]);
        glClearColor(0.9f, 0.1f, 0.2f, 0.3f);
        Renderer local;
        {
            OutputCapture quiet;
            local.startUp();
        }
        std::array<GLfloat, 4> clear{};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
        EXPECT_EQ(clear, c.background);
        EXPECT_NO_GL_ERROR();
        releaseScene();
    }
}

// What start-up leaves besides: the camera read through the controller, the scene loader, and
// the shadow map's framebuffer made and unbound.
TEST_F(StartUpTest, CameraLoaderAndShadowMap) {
    auto folder = workingFolder("<scene/>");
    startUp();
    ASSERT_NE(Input::controller, nullptr);
    EXPECT_EQ(Renderer::camLoc, &Input::controller->camLocation);
    EXPECT_EQ(Renderer::camLook, &Input::controller->camTarget);
    EXPECT_NE(Renderer::content, nullptr);
    EXPECT_TRUE(glIsFramebufferEXT(renderer.frameBuffer));
    GLint framebuffer = -1, texture = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(texture, 0);
    EXPECT_NO_GL_ERROR();
}

// Without the framebuffer extension start-up ends with status 1 right after the support lines,
// before the image library is initialised and before anything of the scene. The check runs in
// a freshly started copy of this test program whose GL hides the extension (Mesa leaves out an
// extension named in MESA_EXTENSION_OVERRIDE with a leading minus); standard output goes to
// standard error there, so that the whole console is seen in order.
TEST(StartUpWithoutFramebuffers, EndsWithStatusOneBeforeTheImageLibrary) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto startWithoutFramebuffers = [] {
        // The program ends holding its prototypes, as it always does: not a leak to report.
        if (__lsan_disable) __lsan_disable();
        setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_framebuffer_object", 1);
        resetSceneState();
        Renderer renderer;
        char title[] = "vellumin start-up test";
        renderer.initWindow(64, 64, title);
        dup2(2, 1);
        bMarkImageLibrary = true;
        renderer.startUp();
        std::exit(0);
    };
    EXPECT_EXIT(startWithoutFramebuffers(), ::testing::ExitedWithCode(1),
                "created a reference for 5Actor\n"
                "created a reference for 5Actor\n"
                "created a reference for 14ParticleSystem\n"
                "created a reference for 14ParticleSystem\n"
                "(supporting point sprites \n)?" // Mesa's list is shorter under the override
                "Ready for GLSL \n"
                "FBO extension unsupported\n$");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
