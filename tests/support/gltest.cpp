// The GL test fixture: a double-buffered RGBA window with depth, made once per process.
#include "gltest.h"

#include "engine/renderer.h"

#include "sceneState.h"
#include "testutil.h"

#include <FreeImage.h>

#include <vector>

void GlTest::SetUpTestSuite() {
    if (glutGet(GLUT_INIT_STATE)) return;
    Renderer::initToolkit("vellumin-gl-test");
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(size, size);
    glutInitWindowPosition(0, 0);
    glutCreateWindow("vellumin GL test");
    glutDisplayFunc([] {});
    ASSERT_EQ(glewInit(), GLenum(GLEW_OK));
    FreeImage_Initialise(FALSE); // as the viewer does at start-up, for the texture loaders
    glutMainLoopEvent();
}

void GlTest::SetUp() {
    resetSceneState();
    while (glGetError() != GL_NO_ERROR) {}
    glViewport(0, 0, size, size);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
}

void GlTest::TearDown() {
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
}

void GlTest::beginScene(float eyeX, float eyeY, float eyeZ, float targetX, float targetY,
                        float targetZ) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, 0, 1, 0);
}

Rgba GlTest::pixel(int x, int y) {
    Rgba value{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, value.data());
    return value;
}

GLuint GlTest::whiteTexture() {
    const unsigned char texels[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255, 255, 255, 255, 255};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    return name;
}

int GlTest::litPixels() {
    std::vector<unsigned char> data(size_t(size) * size * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    int lit = 0;
    for (size_t i = 0; i < data.size(); i += 4)
        if (data[i] || data[i + 1] || data[i + 2]) ++lit;
    return lit;
}
