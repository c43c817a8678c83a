// Start-up checks of the renderer that need no window: a failing glewInit ends the program.
#include "engine/renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Without GLEW the GL entry points stay null, so every status but GLEW_OK ends the process
// with status 1 and names the problem on standard error.
struct GlewCase {
    const char* name;
    GLenum status;
    const char* message; // the GLEW error text after the program's own words
};

class RequireGlewDeathTest : public ::testing::TestWithParam<GlewCase> {};

TEST_P(RequireGlewDeathTest, FailingStatusEndsTheProgram) {
    const GlewCase& c = GetParam();
    EXPECT_EXIT(Renderer::requireGlew(c.status), ::testing::ExitedWithCode(1),
                std::string("^GLEW could not load the OpenGL entry points: ") + c.message + "\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, RequireGlewDeathTest,
    ::testing::Values(
        GlewCase{"NoGlVersion", GLEW_ERROR_NO_GL_VERSION, "Missing GL version"},
        GlewCase{"Gl10Only", GLEW_ERROR_GL_VERSION_10_ONLY, "GL 1\\.1 and up are not supported"},
        GlewCase{"Glx11Only", GLEW_ERROR_GLX_VERSION_11_ONLY, "GLX 1\\.2 and up are not supported"},
        GlewCase{"Unknown", 12345, "Unknown error"}),
    [](const ::testing::TestParamInfo<GlewCase>& test) { return std::string(test.param.name); });

// GLEW_OK returns to the caller, which here ends with a status of its own.
TEST(RequireGlewDeathTest, OkStatusCarriesOn) {
    EXPECT_EXIT(
        {
            Renderer::requireGlew(GLEW_OK);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "^$");
}

} // namespace
