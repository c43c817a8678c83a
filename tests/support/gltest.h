// A fixture with a real OpenGL context: one GLUT window per test process on the test display.
#pragma once

#include "engine/gl.h"

#include <gtest/gtest.h>

#include <array>

using Rgba = std::array<unsigned char, 4>;

class GlTest : public ::testing::Test {
public:
    static const int size = 128; // the window is size × size pixels

protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Clears to black, sets a perspective camera at `eye` looking at `target`, depth test on.
    void beginScene(float eyeX, float eyeY, float eyeZ, float targetX = 0, float targetY = 0,
                    float targetZ = 0);
    // Reads one pixel of the back buffer; y counts from the bottom row as in OpenGL.
    static Rgba pixel(int x, int y);
    // Counts pixels of the back buffer that are not black.
    static int litPixels();
    // A new 2 x 2 opaque white texture, so that a sprite lights its whole square.
    static GLuint whiteTexture();
};

// Fails the current test when OpenGL reports an error.
#define EXPECT_NO_GL_ERROR() EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR))
