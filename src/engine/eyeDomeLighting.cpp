// Eye-dome lighting: the framebuffer object with its two textures, and the shading pass.
#include "engine/eyeDomeLighting.h"

#include "engine/shaderProgram.h"

#include <initializer_list>

namespace {

const char* const vertexSource =
    "// The window's rectangle, with texture coordinates from corner to corner.\n"
    "void main()\n"
    "{\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = gl_Vertex;\n"
    "}\n";

const char* const copySource = "// The 3D pass's picture and depth, as they are.\n"
                               "uniform sampler2D colorTexture;\n"
                               "uniform sampler2D depthTexture;\n"
                               "\n"
                               "void main()\n"
                               "{\n"
                               "    gl_FragColor = texture2D(colorTexture, gl_TexCoord[0].st);\n"
                               "    gl_FragDepth = texture2D(depthTexture, gl_TexCoord[0].st).r;\n"
                               "}\n";

const char* const shadeSource =
    "// Darkens a pixel by how far, in log depth, it lies behind the surface that its neighbours\n"
    "// on a circle of `radius` pixels span: for each pair of opposite neighbours, how far behind\n"
    "// their midpoint it lies. A flat surface, inclined or not, lies on its midpoints and stays\n"
    "// as it is; the far side of a step, where one neighbour of a pair lies on the near side,\n"
    "// darkens. Differences under `threshold` are the steps between neighbouring sprites, which\n"
    "// each stand at their own point's depth, and count for nothing.\n"
    "uniform sampler2D colorTexture;\n"
    "uniform sampler2D depthTexture;\n"
    "uniform vec2 pixel;    // one pixel in texture coordinates\n"
    "uniform float radius;  // of the neighbours, in pixels\n"
    "uniform float strength;\n"
    "uniform float nearClip;\n"
    "uniform float farClip;\n"
    "// 1 when the depth buffer holds the eye's depth linearly, orthographically; such an eye\n"
    "// stands back by `shift` from where the view's scale puts it, and depths count from there.\n"
    "uniform float orthographic;\n"
    "uniform float shift;\n"
    "const float threshold = 0.004;\n"
    "\n"
    "float logDepth(float depth)\n"
    "{\n"
    "    float eye = orthographic > 0.5\n"
    "        ? max(nearClip + depth * (farClip - nearClip) - shift, farClip * 1e-6)\n"
    "        : nearClip * farClip / (farClip - depth * (farClip - nearClip));\n"
    "    return log2(eye);\n"
    "}\n"
    "\n"
    "// How far behind the midpoint of the neighbours at `at` + and - `offset` a pixel at log\n"
    "// depth `own` lies; nothing when either is background, where no surface is to judge by.\n"
    "float response(float own, vec2 at, vec2 offset)\n"
    "{\n"
    "    float a = texture2D(depthTexture, at + offset).r;\n"
    "    float b = texture2D(depthTexture, at - offset).r;\n"
    "    if (a >= 1.0 || b >= 1.0) return 0.0;\n"
    "    return max(0.0, own - 0.5 * (logDepth(a) + logDepth(b)) - threshold);\n"
    "}\n"
    "\n"
    "void main()\n"
    "{\n"
    "    vec2 at = gl_TexCoord[0].st;\n"
    "    float own = logDepth(texture2D(depthTexture, at).r);\n"
    "    // Four pairs of neighbours, every 45 degrees.\n"
    "    vec2 straight = radius * pixel, slanted = 0.70710678 * straight;\n"
    "    float sum = response(own, at, vec2(straight.x, 0.0))\n"
    "              + response(own, at, vec2(0.0, straight.y))\n"
    "              + response(own, at, slanted)\n"
    "              + response(own, at, vec2(slanted.x, -slanted.y));\n"
    "    float shade = exp(-300.0 * strength * sum / 4.0);\n"
    "    vec4 color = texture2D(colorTexture, at);\n"
    "    gl_FragColor = vec4(color.rgb * shade, color.a);\n"
    "}\n";

// The window's rectangle at window depth `depth` (1: the far plane).
void windowQuad(float depth) {
    const float z = 2 * depth - 1;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, z);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, z);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, z);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, z);
    glEnd();
}

GLuint makeTexture(GLint format, GLenum layout, GLenum type, int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, layout, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

} // namespace

EyeDomeLighting::~EyeDomeLighting() {
    if (glContextIsCurrent()) release();
}

void EyeDomeLighting::release() {
    if (frameBuffer_) glDeleteFramebuffersEXT(1, &frameBuffer_);
    if (colorTexture_) glDeleteTextures(1, &colorTexture_);
    if (depthTexture_) glDeleteTextures(1, &depthTexture_);
    if (copyProgram_) glDeleteProgram(copyProgram_);
    if (shadeProgram_) glDeleteProgram(shadeProgram_);
    frameBuffer_ = colorTexture_ = depthTexture_ = copyProgram_ = shadeProgram_ = 0;
    width_ = height_ = 0;
}

void EyeDomeLighting::makeTargets(int width, int height) {
    if (colorTexture_) glDeleteTextures(1, &colorTexture_);
    if (depthTexture_) glDeleteTextures(1, &depthTexture_);
    if (!frameBuffer_) glGenFramebuffersEXT(1, &frameBuffer_);
    colorTexture_ = makeTexture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, width, height);
    depthTexture_ =
        makeTexture(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer_);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                              colorTexture_, 0);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D,
                              depthTexture_, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    width_ = width;
    height_ = height;
}

void EyeDomeLighting::makeProgram() {
    copyProgram_ = buildProgram(vertexSource, copySource);
    shadeProgram_ = buildProgram(vertexSource, shadeSource);
    for (GLuint program : {copyProgram_, shadeProgram_}) {
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "colorTexture"), 0);
        glUniform1i(glGetUniformLocation(program, "depthTexture"), 1);
    }
    glUseProgram(0);
}

void EyeDomeLighting::beginScene(int width, int height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width != width_ || height != height_ || !frameBuffer_) makeTargets(width, height);
    if (!copyProgram_) makeProgram();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer_);
}

void EyeDomeLighting::endScene(double nearClip, double farClip, bool bOrthographic, double shift) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, depthTexture_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, colorTexture_);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    // First every pixel of the window as the 3D pass left it, its depth included.
    glUseProgram(copyProgram_);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    windowQuad(0);
    // Then the shading, only where something was drawn: a rectangle on the far plane passes
    // the depth test in front of the background nowhere, so the background's pixels are
    // never shaded, and the depth stays as written.
    glUseProgram(shadeProgram_);
    glUniform2f(glGetUniformLocation(shadeProgram_, "pixel"), 1.0f / float(width_),
                1.0f / float(height_));
    glUniform1f(glGetUniformLocation(shadeProgram_, "radius"), radius);
    glUniform1f(glGetUniformLocation(shadeProgram_, "strength"), strength);
    glUniform1f(glGetUniformLocation(shadeProgram_, "nearClip"), float(nearClip));
    glUniform1f(glGetUniformLocation(shadeProgram_, "farClip"), float(farClip));
    glUniform1f(glGetUniformLocation(shadeProgram_, "orthographic"), bOrthographic ? 1.0f : 0.0f);
    glUniform1f(glGetUniformLocation(shadeProgram_, "shift"), float(shift));
    glDepthFunc(GL_GREATER);
    glDepthMask(GL_FALSE);
    windowQuad(1);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}
