// The shadow-map framebuffer on real GL: its depth texture and sampling state, the status
// check and its messages, and textured actors that show the depth texture.
#include "gltest.h"

#include "engine/actor.h"
#include "engine/renderer.h"
#include "testutil.h"

#include <GL/glx.h> // Required for: releasing and restoring the current context

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs the shadow-map code on a live GL context and asks GL itself what state resulted.
// createShadowMap has to run before the framebuffer and its depth texture can be examined. The
// framebuffer name belongs to one Renderer and goes with it, while the texture name is static and
// outlives the object. Parameterised suites add the status texts, the check on small hand-built
// framebuffers, and the texture an actor leaves bound. TearDown brings back the default
// framebuffer and its back buffer.
class FramebufferTest : public GlTest {
protected:
    void TearDown() override {
        // Framebuffer 0 has to be bound first: draw and read buffer belong to the bound
        // framebuffer, and GL rejects GL_BACK while a framebuffer object is bound.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        GlTest::TearDown();
    }

    static GLint boundFramebuffer() {
        // A query that fails leaves -1, which cannot be mistaken for 0, the answer when no
        // framebuffer object is bound.
        GLint name = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &name);
        return name;
    }
    static GLint boundTexture() {
        GLint name = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return name;
    }
};

TEST_F(FramebufferTest, CreatesFramebufferAndDepthTextureAndUnbindsBoth) {
    Renderer renderer;
    OutputCapture err(2);
    renderer.createShadowMap();
    EXPECT_EQ(err.text(), "") << "a complete framebuffer reports nothing";
    EXPECT_NO_GL_ERROR();
    EXPECT_NE(renderer.frameBuffer, 0u);
    EXPECT_NE(Renderer::frameBufferTexture, 0u);
    // A non-zero name proves little, since GL counts a generated name as an object once it has
    // been bound; these two queries show that both objects exist.
    EXPECT_TRUE(glIsFramebufferEXT(renderer.frameBuffer));
    EXPECT_TRUE(glIsTexture(Renderer::frameBufferTexture));
    EXPECT_EQ(boundFramebuffer(), 0);
    EXPECT_EQ(boundTexture(), 0);
}

// Level 0 of the depth texture and its sampling state, read back from GL.
TEST_F(FramebufferTest, DepthTextureFormatAndSamplingState) {
    Renderer renderer;
    renderer.createShadowMap();
    // createShadowMap leaves texture 0 bound, and the queries below read whichever texture is
    // bound.
    glBindTexture(GL_TEXTURE_2D, Renderer::frameBufferTexture);
    struct LevelQuery {
        GLenum parameter;
        GLint expected;
    };
    const LevelQuery level[] = {
        {GL_TEXTURE_WIDTH, renderer.shadowSize},
        {GL_TEXTURE_HEIGHT, renderer.shadowSize},
        {GL_TEXTURE_INTERNAL_FORMAT, GL_DEPTH_COMPONENT24},
        {GL_TEXTURE_BORDER, 0},
    };
    // The table takes its sizes from shadowSize, so a changed size would still agree with it; this
    // line pins the number itself.
    EXPECT_EQ(renderer.shadowSize, 256);
    for (const LevelQuery& q : level) {
        GLint value = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, q.parameter, &value);
        EXPECT_EQ(value, q.expected) << "level 0 parameter 0x" << std::hex << q.parameter;
    }
    GLint depthBits = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &depthBits);
    EXPECT_GE(depthBits, 24);
    // A level that was never allocated reports width 0, and -1 tells that apart from a failed
    // query. One level is enough because the GL_LINEAR minifying filter reads no mipmaps.
    GLint level1Width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1Width);
    EXPECT_EQ(level1Width, 0) << "only level 0 is allocated";

    // With comparison on, a lookup tests whether the r coordinate is at most the stored depth.
    // Coordinates outside the map get the border depth 1.0 checked below, so r = 0.7 passes as 0.7
    // <= 1.0 and counts as lit.
    const LevelQuery sampling[] = {
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR},
        {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
        {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER},
        {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER},
        {GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE},
        {GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL},
    };
    for (const LevelQuery& q : sampling) {
        GLint value = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, q.parameter, &value);
        EXPECT_EQ(value, q.expected) << "texture parameter 0x" << std::hex << q.parameter;
    }
    GLfloat border[4] = {0, 0, 0, 0};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(border[i], 1.0f) << "border component " << i;
    EXPECT_NO_GL_ERROR();
}

// The texture is the framebuffer's depth attachment, and the framebuffer has no colour buffer
// to draw to or read from.
TEST_F(FramebufferTest, TextureIsDepthAttachmentWithoutColourBuffers) {
    Renderer renderer;
    renderer.createShadowMap();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, renderer.frameBuffer);
    GLint type = 0, name = 0;
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, &type);
    glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                             GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
    EXPECT_EQ(type, GL_TEXTURE);
    EXPECT_EQ(GLuint(name), Renderer::frameBufferTexture);
    // Both must be GL_NONE: under the extension's rules, a draw or read buffer naming a colour
    // attachment without an image makes the framebuffer incomplete.
    GLint drawBuffer = -1, readBuffer = -1;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    EXPECT_EQ(drawBuffer, GL_NONE);
    EXPECT_EQ(readBuffer, GL_NONE);
    EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
    EXPECT_NO_GL_ERROR();
}

// The renderer's destructor deletes its framebuffer while the context is current.
TEST_F(FramebufferTest, DestructorDeletesFramebuffer) {
    GLuint name = 0;
    {
        Renderer renderer;
        renderer.createShadowMap();
        name = renderer.frameBuffer;
        ASSERT_TRUE(glIsFramebufferEXT(name));
    }
    EXPECT_FALSE(glIsFramebufferEXT(name));
    EXPECT_TRUE(glIsTexture(Renderer::frameBufferTexture)) << "the texture is never deleted";
    EXPECT_NO_GL_ERROR();
}

// Without a current context (the toolkit may have released it before static objects are
// destroyed) the destructor makes no GL call; the framebuffer then still exists.
TEST_F(FramebufferTest, DestructorWithoutCurrentContextLeavesFramebuffer) {
    // All three are needed to make the context current again, and they cannot be asked for once it
    // is released.
    Display* display = glXGetCurrentDisplay();
    GLXDrawable drawable = glXGetCurrentDrawable();
    GLXContext context = glXGetCurrentContext();
    ASSERT_NE(context, nullptr);
    GLuint name = 0;
    {
        Renderer renderer;
        renderer.createShadowMap();
        name = renderer.frameBuffer;
        // This is the last statement of the block, so the destructor runs next, with no context
        // current.
        ASSERT_TRUE(glXMakeCurrent(display, 0, nullptr));
    }
    ASSERT_TRUE(glXMakeCurrent(display, drawable, context));
    EXPECT_TRUE(glIsFramebufferEXT(name));
    glDeleteFramebuffersEXT(1, &name);
    EXPECT_NO_GL_ERROR();
}

// Every status value maps to its message; only a complete framebuffer has none.
struct StatusCase {
    GLenum status;
    const char* message; // null: nothing is printed
};

// The mapping is a static function of the status value, so this suite needs neither a context nor
// a Renderer and derives from the plain gtest base.
class StatusMessageTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusMessageTest, MapsStatusToMessage) {
    const StatusCase& c = GetParam();
    const char* message = Renderer::fboStatusMessage(c.status);
    if (!c.message) {
        EXPECT_EQ(message, nullptr);
    } else {
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, c.message);
    }
}

// Shared by statuses that point to a wrong setup and by values outside the known set; 0 is what GL
// returns when the check itself fails.
const char* const kProgrammerError = "FBO programmer error";

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusMessageTest,
    ::testing::Values(
        StatusCase{GL_FRAMEBUFFER_COMPLETE_EXT, nullptr},
        StatusCase{GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT, "FBO DrawBuffer incomplete"},
        StatusCase{GL_FRAMEBUFFER_UNSUPPORTED_EXT, "FBO configuration unsupported"},
        StatusCase{GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT, kProgrammerError},
        StatusCase{GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT, kProgrammerError},
        StatusCase{GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT, kProgrammerError},
        StatusCase{GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT, kProgrammerError},
        StatusCase{GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT, kProgrammerError},
        StatusCase{GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE, kProgrammerError},
        StatusCase{GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS, kProgrammerError},
        StatusCase{GL_FRAMEBUFFER_UNDEFINED, kProgrammerError}, StatusCase{0, kProgrammerError},
        StatusCase{0x1234, kProgrammerError}),
    [](const ::testing::TestParamInfo<StatusCase>& test) {
        // Eight characters, four hex digits and the terminator need 13 of the 16 bytes. gtest
        // accepts letters, digits and underscores in a test name, so status 0 becomes
        // Status0x0000.
        char name[16];
        std::snprintf(name, sizeof name, "Status0x%04X", unsigned(test.param.status));
        return std::string(name);
    });

// checkFBOStatus on framebuffers that Mesa really judges: it prints the message of the status
// GL reports on standard error (nothing on standard output) and returns. Mesa never reports an
// incomplete draw buffer, which the mapping table covers.
struct CheckCase {
    const char* name;
    void (*build)();     // attaches buffers to the bound, fresh framebuffer
    const char* printed; // what standard error receives
};

class CheckStatusTest : public FramebufferTest, public ::testing::WithParamInterface<CheckCase> {
protected:
    void TearDown() override {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        if (framebuffer_) glDeleteFramebuffersEXT(1, &framebuffer_);
        FramebufferTest::TearDown();
    }
    GLuint framebuffer_ = 0;
};

// Attaches a new renderbuffer to the framebuffer bound at the time of the call, so the caller
// binds one first. Storage is set through the renderbuffer binding, hence the bind before it; the
// attachment stays when that binding goes back to 0. A size of 0 by 0 is legal storage but leaves
// the attachment incomplete.
void attachRenderbuffer(GLenum attachment, GLenum format, int width, int height) {
    GLuint name = 0;
    glGenRenderbuffersEXT(1, &name);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, width, height);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, name);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

TEST_P(CheckStatusTest, PrintsMessageOfReportedStatus) {
    glGenFramebuffersEXT(1, &framebuffer_);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    GetParam().build();
    GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);

    // createShadowMap is not called: checkFBOStatus judges the framebuffer bound now, not one the
    // renderer owns.
    Renderer renderer;
    OutputCapture out(1);
    OutputCapture err(2);
    renderer.checkFBOStatus();
    EXPECT_EQ(err.text(), GetParam().printed) << "status 0x" << std::hex << status;
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(boundFramebuffer(), GLint(framebuffer_)) << "the check changes no binding";
}

// In the first case the draw buffer keeps its default, colour attachment 0, with no image there.
// The row expects silence because Mesa does not report that state.
const CheckCase kCheckCases[] = {
    {"Complete", [] { attachRenderbuffer(GL_DEPTH_ATTACHMENT_EXT, GL_DEPTH_COMPONENT24, 16, 16); },
     ""},
    {"NoAttachment", [] {}, "FBO programmer error\n"},
    {"ZeroSizedAttachment", [] { attachRenderbuffer(GL_COLOR_ATTACHMENT0_EXT, GL_RGBA8, 0, 0); },
     "FBO programmer error\n"},
    // Mesa does not combine depth and stencil from two different buffers.
    {"SeparateDepthAndStencil",
     [] {
         attachRenderbuffer(GL_DEPTH_ATTACHMENT_EXT, GL_DEPTH_COMPONENT24, 16, 16);
         attachRenderbuffer(GL_STENCIL_ATTACHMENT_EXT, GL_STENCIL_INDEX8_EXT, 16, 16);
     },
     "FBO configuration unsupported\n"},
};

INSTANTIATE_TEST_SUITE_P(Framebuffers, CheckStatusTest, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& test) {
                             return test.param.name;
                         });

// A textured actor with BSHADOW binds the depth texture in place of its own, and it stays
// bound after drawing.
struct ShadowCase {
    const char* name;
    bool bTextured;
    bool bShadow;
    const char* texture;
    // The values index the expected array in the test, so their order has to match it: 0, the
    // actor's own texture, the shadow texture.
    enum { kNone, kOwn, kShadow } bound;
};

class ShadowBindingTest : public FramebufferTest,
                          public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowBindingTest, DrawBindsExpectedTexture) {
    const ShadowCase& c = GetParam();
    Renderer renderer;
    renderer.createShadowMap();
    GLuint own = 0;
    glGenTextures(1, &own);
    Renderer::textureList["own"] = own;
    beginScene(0, 0, 5);
    Actor actor;
    actor.drawType = 7; // no shape: only the state handling runs
    actor.bTextured = c.bTextured;
    actor.bShadow = c.bShadow;
    actor.texture = c.texture;
    actor.draw();
    EXPECT_NO_GL_ERROR();
    // Both textures exist at once, so their names differ and neither is 0; a wrong binding cannot
    // match by chance.
    const GLint expected[] = {0, GLint(own), GLint(Renderer::frameBufferTexture)};
    EXPECT_EQ(boundTexture(), expected[c.bound]);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &own);
}

// The last row shows that bShadow alone binds nothing: without bTextured the result is 0 even
// though a texture is named.
INSTANTIATE_TEST_SUITE_P(
    Switches, ShadowBindingTest,
    ::testing::Values(ShadowCase{"ShadowWithoutTexture", true, true, "", ShadowCase::kShadow},
                      ShadowCase{"ShadowReplacesNamedTexture", true, true, "own",
                                 ShadowCase::kShadow},
                      ShadowCase{"NamedTextureWithoutShadow", true, false, "own", ShadowCase::kOwn},
                      ShadowCase{"ShadowNeedsTexturing", false, true, "own", ShadowCase::kNone}),
    [](const ::testing::TestParamInfo<ShadowCase>& test) { return test.param.name; });

} // namespace
