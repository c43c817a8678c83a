// The point-size rule that vellumin-import writes into a scene folder: a sprite is as wide on
// screen as the points' spacing in scene units at its depth, in a window of the height the
// viewer gives it, clamped to 1-24 pixels; in an orthographic view at any depth, and the
// sprites' size the user chose scales it. Measured by the pixels one sprite lights.
#include "engine/particleSystem.h"

#include "engine/cloudShaders.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/renderer.h"
#include "engine/shaderProgram.h"
#include "gltest.h"
#include "pointcloud/sceneFolder.h"
#include "testutil.h"

#include <algorithm>
#include <cmath>

namespace {

using Particle = ParticleSystem::Particle;
using V4 = Vector4<float>;

// How many pixels `width` scene units at `depth` in front of the eye span in the viewer's
// window: the two ends projected with a 45-degree camera onto a 1024 x 768 viewport.
double projectedWidth(double width, double depth) {
    GLdouble model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLdouble projection[16];
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(45, 1024.0 / 768.0, 1, 1000);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    const GLint viewport[4] = {0, 0, 1024, 768};
    GLdouble bottom[3], top[3];
    gluProject(0, -width / 2, -depth, model, projection, viewport, &bottom[0], &bottom[1],
               &bottom[2]);
    gluProject(0, width / 2, -depth, model, projection, viewport, &top[0], &top[1], &top[2]);
    return top[1] - bottom[1];
}

class PointSizeTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        folder = std::make_unique<ScratchFolder>(true);
        Renderer::textureList["base"] = whiteTexture();
        Control::bRunning = true; // no marker cube
        Input::screenY = 768;     // the window the sizes are worked out for
    }
    void TearDown() override {
        folder.reset();
        GlTest::TearDown();
    }
    // The lit pixels on the middle row.
    static int litWidthOfMiddleRow() {
        int lit = 0;
        for (int x = 0; x < size; ++x) lit += pixel(x, size / 2)[0] > 128 ? 1 : 0;
        return lit;
    }

    std::unique_ptr<ScratchFolder> folder;
};

TEST_F(PointSizeTest, ASpriteIsAsWideAsItsSceneWidthClampedToOneToTwentyFourPixels) {
    const struct {
        double width, depth;
        int windowHeight;
    } cases[] = {{0.05, 4, 768},  {0.05, 8, 768},   {0.02, 3, 768},  {0.1, 10, 768},
                 {0.5, 3, 768},   {0.0005, 5, 768}, {0.05, 4, 1200}, {0.05, 8, 384},
                 {0.1, 10, 1080}, {0.0005, 5, 1200}};
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " at depth " + std::to_string(c.depth) +
                     " in a window " + std::to_string(c.windowHeight) + " pixels high");
        Input::screenY = c.windowHeight;
        Renderer::shaderList.clear();
        folder->write("shaders/textureAlpha.vert", pointcloud::pointSizeShader(c.width));
        ParticleSystem system;
        {
            OutputCapture quiet;
            system.setup();
        }
        system.particles.push_back(Particle{V4(0, 0, 0, 1), V4(1, 1, 1, 1), 0});
        beginScene(0, 0, float(c.depth));
        system.draw();
        EXPECT_NO_GL_ERROR();
        // The window's height scales the width: the sprite keeps its width in scene units.
        const double expected =
            std::clamp(projectedWidth(c.width, c.depth) * c.windowHeight / 768.0, 1.0, 24.0);
        EXPECT_NEAR(litWidthOfMiddleRow(), expected, 1.0)
            << "unclamped " << projectedWidth(c.width, c.depth);
    }
}

// Both sprite shaders, the importer's and the one of files opened directly, in an orthographic
// view `height` units high: a sprite `width` wide spans width / height of the window's height
// (the opened files' sprites leave out the faintest of their rim), whatever its depth; the
// controller's point size scales it.
TEST_F(PointSizeTest, AnOrthographicViewSizesSpritesAlikeAtEveryDepth) {
    Control control;
    Input::controller = &control;
    const double height = 2, width = 0.125; // 8 pixels in a window 128 high
    Input::screenY = size;
    const auto litWidth = [&](bool bImported, double depth, float pointSize) {
        Renderer::shaderList.clear();
        ParticleSystem system;
        if (bImported) {
            folder->write("shaders/textureAlpha.vert", pointcloud::pointSizeShader(width));
        } else {
            Renderer::shaderList["textureAlpha"] = buildProgram(
                cloudSpriteVertexShader(width, 1).c_str(), cloudSpriteFragmentShader());
            system.coloring.bByAttributes = true;
        }
        {
            OutputCapture quiet;
            system.setup();
        }
        control.scalePointSize(pointSize / control.pointSize());
        system.particles.push_back(Particle{V4(0, 0, float(-depth), 1), V4(1, 1, 1, 1), 0});
        beginScene(0, 0, 0, 0, 0, -1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-height / 2, height / 2, -height / 2, height / 2, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        system.draw();
        EXPECT_NO_GL_ERROR();
        return litWidthOfMiddleRow();
    };
    for (const bool bImported : {true, false}) {
        SCOPED_TRACE(bImported ? "imported" : "opened");
        const int near = litWidth(bImported, 3, 1);
        EXPECT_NEAR(near, 8, bImported ? 1 : 2.5);
        EXPECT_EQ(litWidth(bImported, 300, 1), near) << "a hundred times deeper";
        EXPECT_NEAR(litWidth(bImported, 30, 2), 2 * near, 2) << "point size 2";
    }
    Input::controller = nullptr;
}

} // namespace
