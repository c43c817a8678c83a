// Eye-dome lighting on a real GL context: over a step in depth it darkens the pixels of the far
// side along the step, and leaves flat areas, the near side and the background alone; the depth
// of the scene is written back to the window's buffer, and picking works after it.
#include "engine/eyeDomeLighting.h"

#include "engine/actor.h"
#include "engine/input.h"
#include "engine/renderer.h"
#include "gltest.h"
#include "testutil.h"

#include <cmath>
#include <vector>

namespace {

class EyeDomeLightingTest : public GlTest {
protected:
    void TearDown() override {
        lighting_.release();
        GlTest::TearDown();
    }

    // A white square across the left half at z = -5 and one across the right half at z = -6,
    // over the middle rows, on a blue background; drawn through the lighting when it is on.
    void drawStep() {
        if (lighting_.bEnabled) lighting_.beginScene(size, size);
        beginScene(0, 0, 0, 0, 0, -1);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        // Half the view's width at depth d is d tan(22.5 degrees).
        const float near = 5 * 0.41421356f, far = 6 * 0.41421356f;
        quad(-near, 0, -near / 2, near / 2, -5);
        quad(0, far, -far / 2, far / 2, -6);
        depthsBefore_ = depths();
        if (lighting_.bEnabled) lighting_.endScene(1, 1000);
        EXPECT_NO_GL_ERROR();
    }

    static void quad(float left, float right, float bottom, float top, float z) {
        glBegin(GL_QUADS);
        glVertex3f(left, bottom, z);
        glVertex3f(right, bottom, z);
        glVertex3f(right, top, z);
        glVertex3f(left, top, z);
        glEnd();
    }

    static std::vector<float> depths() {
        std::vector<float> values(size * size);
        glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
        return values;
    }

    EyeDomeLighting lighting_;
    std::vector<float> depthsBefore_;
};

TEST_F(EyeDomeLightingTest, DarkensTheFarSideOfAStepAndLeavesTheRestAlone) {
    lighting_.bEnabled = true;
    drawStep();
    // The near square fills columns 0-63 of the middle rows, the far one 64-127; neighbours
    // 1.4 pixels away reach one column across the step.
    const int middle = size / 2;
    for (int row : {middle - 10, middle, middle + 10}) {
        SCOPED_TRACE(row);
        EXPECT_LT(pixel(middle, row)[0], 128) << "far side, along the step: darkened";
        EXPECT_EQ(pixel(middle, row)[2], pixel(middle, row)[0]) << "grey, not tinted";
        EXPECT_EQ(pixel(middle + 2, row)[0], 255) << "far side, away from the step: flat";
        EXPECT_EQ(pixel(middle - 1, row)[0], 255) << "near side of the step";
        EXPECT_EQ(pixel(10, row)[0], 255) << "near square, flat";
    }
    EXPECT_EQ(pixel(middle, 5), (Rgba{0, 0, 255, 255})) << "the background stays";
}

TEST_F(EyeDomeLightingTest, WritesTheDepthBackAndKeepsTheWindowUsable) {
    lighting_.bEnabled = true;
    drawStep();
    const std::vector<float> after = depths();
    ASSERT_EQ(after.size(), depthsBefore_.size());
    int differing = 0;
    for (size_t i = 0; i < after.size(); ++i)
        differing += std::abs(after[i] - depthsBefore_[i]) > 1e-6f;
    EXPECT_EQ(differing, 0) << "the window's depth is the scene's";
    // Without the lighting the same step is white on both sides.
    lighting_.bEnabled = false;
    drawStep();
    EXPECT_EQ(pixel(size / 2 + 1, size / 2)[0], 255);
    // The window's framebuffer is bound again: picking draws and finds what is there.
    Actor cube;
    cube.drawType = DRAW_CUBE;
    cube.scale = Vector3<float>(2, 2, 2);
    Vector3<float> eye(0, 0, 10), target(0, 0, 0);
    Renderer::camLoc = &eye;
    Renderer::camLook = &target;
    Input::screenX = Input::screenY = size;
    Renderer::actorList.push_back(&cube);
    lighting_.bEnabled = true;
    drawStep();
    Input::worldTarget = nullptr;
    Renderer::pick(size / 2, size / 2);
    EXPECT_EQ(Input::worldTarget, &cube);
    Renderer::actorList.clear();
    Input::worldTarget = nullptr;
    Renderer::camLoc = Renderer::camLook = nullptr;
    EXPECT_NO_GL_ERROR();
}

} // namespace
