// The point budget on a real GL context: a moving camera draws a prefix of the cloud with wider
// sprites that still cover the surface; a camera that has stood still draws the very picture
// that the budget switched off draws.
#include "engine/renderer.h"

#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "gltest.h"
#include "pointcloud/sceneFolder.h"
#include "scene/progressiveOrder.h"
#include "sceneState.h"
#include "testutil.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using Particle = ParticleSystem::Particle;

class PointBudgetTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        folder_ = std::make_unique<ScratchFolder>(true);
        // Sprites 1.5 spacings wide, as an import of this surface would draw them.
        folder_->write("shaders/textureAlpha.vert", pointcloud::pointSizeShader(1.5 * 0.02));
        Control::bRunning = true; // no marker cube
        Input::screenX = Input::screenY = size;
        Renderer::camLoc = &eye_;
        Renderer::camLook = &target_;
        {
            OutputCapture quiet;
            system_.setup();
        }
        // A flat square of 100 x 100 points 0.02 apart, facing the camera, in progressive
        // order.
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 100; ++j)
                system_.particles.push_back({Vector4<float>(i * 0.02f - 1, j * 0.02f - 1, 0, 1),
                                             Vector4<float>(1, 1, 1, 1), 0});
        scene::orderProgressively(system_.particles);
        Renderer::actorList.push_back(&system_);
    }
    void TearDown() override {
        Renderer::actorList.clear();
        folder_.reset();
        resetSceneState();
        Renderer::pointBudget = PointBudget();
        GlTest::TearDown();
    }

    // One frame's 3D pass at the renderer's time `now`: the budget's shares, then the cloud.
    std::vector<unsigned char> frame(double now) {
        Renderer::currentTime = now;
        Renderer::apportionParticles();
        beginScene(eye_.x, eye_.y, eye_.z);
        system_.draw();
        EXPECT_NO_GL_ERROR();
        std::vector<unsigned char> pixels(size * size * 4);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    static int lit(const std::vector<unsigned char>& pixels) {
        int count = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) count += pixels[i] > 64;
        return count;
    }

    Vector3<float> eye_{0, 0, 3};
    Vector3<float> target_{0, 0, 0};
    ParticleSystem system_;
    std::unique_ptr<ScratchFolder> folder_;
};

TEST_F(PointBudgetTest, AStillCameraDrawsWhatTheBudgetSwitchedOffDraws) {
    Renderer::textureList["base"] = whiteTexture(); // sprites light their whole squares
    Renderer::pointBudget.setFixed(1000);
    const std::vector<unsigned char> moving = frame(0);
    EXPECT_EQ(system_.drawCount, 1000u);
    EXPECT_FLOAT_EQ(system_.pointScale, std::sqrt(10.0f));
    frame(PointBudget::kStillMilliseconds / 2);
    EXPECT_EQ(system_.drawCount, 1000u) << "not still long enough yet";
    const std::vector<unsigned char> still = frame(PointBudget::kStillMilliseconds);
    EXPECT_EQ(system_.drawCount, system_.particles.size());
    EXPECT_FLOAT_EQ(system_.pointScale, 1);
    Renderer::pointBudget.setOff();
    eye_.z = 3.0001f; // a moving camera: the budget is off all the same
    frame(PointBudget::kStillMilliseconds + 1);
    eye_.z = 3;
    const std::vector<unsigned char> offAgain = frame(PointBudget::kStillMilliseconds + 2);
    EXPECT_EQ(still, offAgain) << "still: the picture of the budget switched off";
    EXPECT_NE(moving, still);
    // A tenth of the points, drawn wider, cover the square as all of them do.
    EXPECT_GE(lit(moving), 0.9 * lit(still));
    EXPECT_LE(lit(moving), 1.1 * lit(still));
    EXPECT_GT(lit(still), size * size / 10);
}

// The particles' births, which number them here: their order.
std::vector<float> births(const std::vector<Particle>& particles) {
    std::vector<float> out;
    for (const Particle& p : particles) out.push_back(p.birth);
    return out;
}

TEST_F(PointBudgetTest, ALargeCloudIsSortedOnAnotherThreadAndTakesItsOrderAtAnUpdate) {
    // 600 x 600 points in rows, as a scanner gives them: not in progressive order.
    std::vector<Particle> rows;
    for (int i = 0; i < 600; ++i)
        for (int j = 0; j < 600; ++j)
            rows.push_back({Vector4<float>(j * 0.003f - 1, i * 0.003f - 1, 0, 1),
                            Vector4<float>(1, 1, 1, 1), float(i * 600 + j)});
    std::vector<Particle> expected = rows;
    scene::orderProgressively(expected);
    ASSERT_NE(births(expected), births(rows));

    // The fixture's square becomes these rows.
    system_.particles = rows;
    system_.orderInBackground();
    // Until an update takes the order, the particles stand as they were given, and a share of
    // them is every so many: lit over all of the square, not along its first rows only.
    EXPECT_FALSE(system_.ordered());
    Renderer::textureList["base"] = whiteTexture();
    Renderer::pointBudget.setFixed(1000);
    const std::vector<unsigned char> sampled = frame(0);
    EXPECT_EQ(system_.drawCount, 1000u);
    const size_t half = sampled.size() / 2;
    const int bottom = lit({sampled.begin(), sampled.begin() + half});
    const int top = lit({sampled.begin() + half, sampled.end()});
    EXPECT_GT(bottom, size * size / 8);
    EXPECT_GT(top, bottom / 2) << "the first rows only";
    for (int i = 0; i < 6000 && !system_.ordered(); ++i) {
        EXPECT_EQ(births(system_.particles), births(rows));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        system_.update(0.01);
    }
    ASSERT_TRUE(system_.ordered()) << "not sorted within a minute";
    EXPECT_EQ(births(system_.particles), births(expected));
    frame(1);
    EXPECT_EQ(system_.drawCount, 1000u);

    // Particles replaced while their order is sorted keep the order they have.
    ParticleSystem replaced;
    replaced.particles = rows;
    replaced.orderInBackground();
    std::vector<Particle> other(rows.rbegin(), rows.rend());
    replaced.particles = other;
    replaced.particlesChanged();
    replaced.awaitOrder();
    EXPECT_TRUE(replaced.ordered());
    EXPECT_EQ(births(replaced.particles), births(other));

    // Clouds the budget always draws whole keep the order of their file.
    ParticleSystem small;
    small.particles.assign(rows.begin(), rows.begin() + scene::progressiveMinimum);
    small.orderInBackground();
    EXPECT_TRUE(small.ordered());
    EXPECT_EQ(births(small.particles),
              births({rows.begin(), rows.begin() + scene::progressiveMinimum}));
}

} // namespace
