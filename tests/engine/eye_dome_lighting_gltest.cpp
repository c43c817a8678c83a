// Eye-dome lighting on a real GL context: over a step in depth it darkens the pixels of the far
// side along the step, and leaves flat areas, the near side and the background alone; the depth
// of the scene is written back to the window's buffer, and picking works after it.
#include "engine/eyeDomeLighting.h"

#include "engine/actor.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"
#include "gltest.h"
#include "pointcloud/sceneFolder.h"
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

// In an orthographic view the depth buffer holds depths linearly: the same step darkens its far
// side as in perspective, also with the eye stood back far behind where the view's scale puts
// it, which the shading leaves out.
TEST_F(EyeDomeLightingTest, DarkensTheFarSideOfAStepInAnOrthographicViewToo) {
    lighting_.bEnabled = true;
    for (const double shift : {0.0, 200.0}) {
        SCOPED_TRACE(shift);
        lighting_.beginScene(size, size);
        beginScene(0, 0, 0, 0, 0, -1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        const float z = -float(shift);
        quad(-2, 0, -1, 1, z - 5);
        quad(0, 2, -1, 1, z - 6);
        lighting_.endScene(1, 1000, true, shift);
        EXPECT_NO_GL_ERROR();
        const int middle = size / 2;
        EXPECT_LT(pixel(middle, middle)[0], 128) << "far side, along the step: darkened";
        EXPECT_EQ(pixel(middle + 2, middle)[0], 255) << "far side, away from the step";
        EXPECT_EQ(pixel(middle - 1, middle)[0], 255) << "near side of the step";
        EXPECT_EQ(pixel(middle, 5), (Rgba{0, 0, 255, 255})) << "the background stays";
    }
}

// A flat surface seen at a slant changes its depth across the window, but lies on the midpoints
// of its neighbours: it keeps its colour, however strong the lighting.
TEST_F(EyeDomeLightingTest, LeavesAFlatSurfaceSeenAtASlantAsItIs) {
    lighting_.bEnabled = true;
    lighting_.strength = 10;
    lighting_.beginScene(size, size);
    beginScene(0, 0, 0, 0, 0, -1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glVertex3f(-2, -2, -2.5f);
    glVertex3f(2, -2, -2.5f);
    glVertex3f(8, 8, -20);
    glVertex3f(-8, 8, -20);
    glEnd();
    lighting_.endScene(1, 1000);
    EXPECT_NO_GL_ERROR();
    int white = 0, shaded = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Rgba p = pixel(x, y);
            if (p[0] == 255 && p[1] == 255) ++white;
            if (p[0] != p[2]) continue; // background
            if (p[0] < 250) ++shaded;
        }
    EXPECT_GT(white, size * size / 4) << "the surface fills a good part of the window";
    EXPECT_EQ(shaded, 0);
    lighting_.strength = EyeDomeLighting::kStrength;
}

// A scan of a white floor with a yellow plate raised on it, as sprites sized to the points'
// spacing, seen from above at a slant: along the plate's far edge the floor lies behind the
// plate and darkens well beyond the floor elsewhere, which stays nearly as it is.
TEST_F(EyeDomeLightingTest, OutlinesARaisedPlateOnAScannedFloor) {
    ScratchFolder folder(true);
    folder.write("shaders/textureAlpha.vert", pointcloud::pointSizeShader(1.5 * 0.02));
    Renderer::textureList["base"] = whiteTexture();
    Control::bRunning = true; // no marker cube
    Input::screenY = size;
    ParticleSystem scan;
    {
        OutputCapture quiet;
        scan.setup();
    }
    for (int i = -100; i <= 100; ++i)
        for (int j = -100; j <= 100; ++j) {
            const float x = i * 0.02f, z = j * 0.02f;
            const bool bPlate = std::abs(i) <= 25 && std::abs(j) <= 25;
            scan.particles.push_back({Vector4<float>(x, bPlate ? 0.15f : 0, z, 1),
                                      Vector4<float>(1, 1, bPlate ? 0 : 1, 1), 0});
        }
    auto draw = [&](bool bLit) -> std::vector<Rgba> {
        lighting_.bEnabled = bLit;
        if (bLit) lighting_.beginScene(size, size);
        beginScene(0, 2.2f, 2.2f);
        scan.draw();
        if (bLit) lighting_.endScene(1, 1000);
        EXPECT_NO_GL_ERROR();
        std::vector<Rgba> pixels;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) pixels.push_back(pixel(x, y));
        return pixels;
    };
    const std::vector<Rgba> flat = draw(false), lit = draw(true);
    auto at = [&](const std::vector<Rgba>& p, int x, int y) { return p[size_t(y * size + x)]; };
    auto isPlate = [&](int x, int y) { return at(flat, x, y)[0] > 100 && at(flat, x, y)[2] < 50; };
    auto isFloor = [&](int x, int y) { return at(flat, x, y)[2] > 100; };
    // The floor just beyond the plate's far edge lies above it in the picture (y up).
    double edgeShade = 0, floorShade = 0;
    int edge = 0, floor = 0;
    for (int y = 8; y < size - 8; ++y)
        for (int x = 8; x < size - 8; ++x) {
            if (!isFloor(x, y)) continue;
            const double shade = double(at(lit, x, y)[2]) / at(flat, x, y)[2];
            bool bNearPlate = false;
            for (int d = -6; d <= 6; ++d)
                for (int e = -6; e <= 6; ++e) bNearPlate = bNearPlate || isPlate(x + d, y + e);
            if (isPlate(x, y - 1) || isPlate(x, y - 2)) {
                edgeShade += shade, ++edge;
            } else if (!bNearPlate) {
                floorShade += shade, ++floor;
            }
        }
    ASSERT_GT(edge, 20);
    ASSERT_GT(floor, 1000);
    edgeShade /= edge, floorShade /= floor;
    EXPECT_GT(floorShade, 0.9) << "a flat floor stays nearly as it is";
    EXPECT_LT(edgeShade, 0.8 * floorShade)
        << "the floor along the plate darkens at least 20 % more";
    lighting_.bEnabled = false;
    Renderer::shaderList.clear();
    Renderer::textureList.clear();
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
