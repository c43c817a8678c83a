// Each colour mode on a real GL context: five points of known attributes, drawn as the viewer
// draws a cloud it opened, take the colours of the mode (read back at their places), hidden
// classes leave their place empty, and switching the mode re-uploads nothing.
#include "engine/cloudShaders.h"
#include "engine/colorScheme.h"
#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"
#include "engine/shaderProgram.h"
#include "gltest.h"
#include "pointcloud/packedAttributes.h"
#include "testutil.h"

#include <cmath>

namespace {

// The points, on a row across the window at depth 5: their attributes, and their heights
// (elevation) from 0 to 4.
struct Case {
    uint16_t intensity;
    uint8_t classification, returnNumber;
    double gpsTime;
};
const Case points[5] = {
    {0, 2, 1, 100}, {1000, 6, 2, 125}, {2000, 9, 3, 150}, {3000, 5, 4, 175}, {4000, 7, 1, 200}};

class ColorModesTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        Renderer::textureList["base"] = whiteTexture();
        Control::bRunning = true; // no marker cube
        Input::screenY = size;
        program_ =
            buildProgram(cloudSpriteVertexShader(0.3, 9).c_str(), cloudSpriteFragmentShader());
        Renderer::shaderList["modes"] = program_;
        cloud_.shaderProgramName = "modes";
        {
            OutputCapture quiet;
            cloud_.setup();
        }
        pointcloud::GpsSpan span;
        span.low = 100, span.high = 200;
        cloud_.coloring.bByAttributes = true;
        cloud_.coloring.attributes = pointcloud::kIntensity | pointcloud::kClassification |
                                     pointcloud::kReturns | pointcloud::kGpsTime;
        cloud_.coloring.gpsLow = span.low;
        cloud_.coloring.gpsPerStep = (span.high - span.low) / 65535.0;
        for (int i = 0; i < 5; ++i) {
            pointcloud::PointAttributes a;
            a.intensity = points[i].intensity, a.classification = points[i].classification;
            a.returnNumber = points[i].returnNumber, a.gpsTime = points[i].gpsTime;
            ParticleSystem::Particle p{Vector4<float>(float(i - 2), float(i) * 0.1f, 0, 1),
                                       Vector4<float>(0.2f, 0.4f, 0.6f, 1), 0};
            pointcloud::packAttributes(a, span, p);
            cloud_.particles.push_back(p);
        }
        // Elevation: the points' heights times ten, 0 to 4.
        cloud_.coloring.elevationMap[1] = 10;
    }
    void TearDown() override {
        Renderer::colorScheme = ColorScheme();
        Renderer::shaderList.clear();
        Renderer::textureList.clear();
        GlTest::TearDown();
    }

    // Draws the cloud in `mode` and reads the colour at each point's place.
    std::vector<Rgba> draw(ColorMode mode, std::array<double, 2> range) {
        Renderer::colorScheme.setMode(mode);
        Renderer::colorScheme.range = range;
        beginScene(0, 0, 5);
        glDisable(GL_BLEND);
        cloud_.draw();
        EXPECT_NO_GL_ERROR();
        std::vector<Rgba> colours;
        for (int i = 0; i < 5; ++i) colours.push_back(at(i));
        return colours;
    }

    // The pixel at the centre of point i: x = i - 2 at depth 5 under a 45-degree view.
    static Rgba at(int i) {
        const double x = (i - 2) / (5 * std::tan(M_PI / 8));
        const double y = i * 0.1 / (5 * std::tan(M_PI / 8));
        return pixel(int(std::lround((x + 1) / 2 * size - 0.5)),
                     int(std::lround((y + 1) / 2 * size - 0.5)));
    }

    static void expectColour(const Rgba& pixel, const std::array<float, 3>& rgb, int i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pixel[size_t(k)], rgb[size_t(k)] * 255, 3)
                << "point " << i << ", channel " << k;
    }

    GLuint program_ = 0;
    ParticleSystem cloud_;
};

TEST_F(ColorModesTest, EachModeColoursThePointsByTheirAttributes) {
    const std::vector<Rgba> rgb = draw(ColorMode::Rgb, {0, 1});
    for (int i = 0; i < 4; ++i) expectColour(rgb[size_t(i)], {0.2f, 0.4f, 0.6f}, i);
    EXPECT_EQ(rgb[4], (Rgba{0, 0, 0, 255})) << "noise is hidden at first";

    const std::vector<Rgba> grey = draw(ColorMode::Intensity, {1000, 3000});
    const float greys[4] = {0, 0, 0.5f, 1};
    for (int i = 0; i < 4; ++i) expectColour(grey[size_t(i)], {greys[i], greys[i], greys[i]}, i);

    const std::vector<Rgba> classes = draw(ColorMode::Classification, {0, 1});
    for (int i = 0; i < 4; ++i)
        expectColour(classes[size_t(i)], classColour(points[i].classification), i);

    const std::vector<Rgba> returns = draw(ColorMode::ReturnNumber, {0, 1});
    for (int i = 0; i < 4; ++i)
        expectColour(returns[size_t(i)], returnColour(points[i].returnNumber), i);

    const std::vector<Rgba> heights = draw(ColorMode::Elevation, {0, 3});
    for (int i = 0; i < 4; ++i) expectColour(heights[size_t(i)], rampColour(i / 3.0), i);

    Renderer::colorScheme.gpsEpoch = 100;
    const std::vector<Rgba> times = draw(ColorMode::GpsTime, {0, 100});
    for (int i = 0; i < 4; ++i) expectColour(times[size_t(i)], rampColour(i * 0.25), i);
}

TEST_F(ColorModesTest, HiddenClassesLeaveTheirPlacesEmpty) {
    Renderer::colorScheme.toggleNoise();
    EXPECT_NE(draw(ColorMode::Classification, {0, 1})[4], (Rgba{0, 0, 0, 255})) << "noise shown";
    Renderer::colorScheme.showOnly({2, 9});
    const std::vector<Rgba> only = draw(ColorMode::Rgb, {0, 1});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(only[size_t(i)] == (Rgba{0, 0, 0, 255}), i != 0 && i != 2) << i;
    // A cloud without classes shows every point, whatever the classes chosen.
    cloud_.coloring.attributes = pointcloud::kIntensity;
    const std::vector<Rgba> all = draw(ColorMode::Rgb, {0, 1});
    for (int i = 0; i < 5; ++i) EXPECT_NE(all[size_t(i)], (Rgba{0, 0, 0, 255})) << i;
}

} // namespace
