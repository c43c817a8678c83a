// Drawing particle systems on a real GL context: point sprites through the sample shaders,
// the marker cube, and the particle array read in place.
#include "engine/particleSystem.h"

#include "engine/control.h"
#include "engine/renderer.h"
#include "gltest.h"
#include "testutil.h"

#include <cmath>
#include <vector>

namespace {

using Particle = ParticleSystem::Particle;
using V4 = Vector4<float>;

class ParticleRenderTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        folder = std::make_unique<ScratchFolder>(true);
        OutputCapture quiet;
        Renderer::textureList["base"] =
            Renderer::LoadTextureTGA(VELLUMIN_SAMPLE_DIR "/icon_base.tga", 64, 1);
        system.setup();
    }

    void TearDown() override {
        folder.reset();
        GlTest::TearDown();
    }

    // Widest run of lit pixels on the middle row.
    static int litWidthOfMiddleRow() {
        int first = -1, last = -1;
        for (int x = 0; x < size; ++x) {
            Rgba p = pixel(x, size / 2);
            if (p[0] || p[1] || p[2]) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return first < 0 ? 0 : last - first + 1;
    }

    std::unique_ptr<ScratchFolder> folder;
    ParticleSystem system;
};

TEST_F(ParticleRenderTest, AParticleShowsItsColourWhereItIs) {
    Control::bRunning = true; // no marker cube over the particle
    system.particles.push_back(Particle{V4(0, 0, 0, 1), V4(1, 0, 0, 1), 0});
    system.particles.push_back(Particle{V4(1, 0, 0, 1), V4(0, 1, 0, 1), 1});
    system.location = Vector3<float>(0, 0.5f, 0);
    beginScene(0, 0.5f, 6, 0, 0.5f, 0);
    system.draw();
    EXPECT_NO_GL_ERROR();

    // Where the particles land, projected independently.
    GLdouble model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    struct Case {
        double x;
        Rgba colour;
    };
    for (Case c : {Case{0, Rgba{255, 0, 0, 255}}, Case{1, Rgba{0, 255, 0, 255}}}) {
        GLdouble wx, wy, wz;
        gluProject(c.x, 0.5, 0, model, projection, viewport, &wx, &wy, &wz);
        Rgba seen = pixel(int(std::lround(wx)), int(std::lround(wy)));
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(seen[channel], c.colour[channel], 32)
                << "particle at x = " << c.x; // soft sprite
    }
    EXPECT_EQ(pixel(5, 5), (Rgba{0, 0, 0, 255})) << "background stays black";
}

TEST_F(ParticleRenderTest, SpritesAreRoundAndSoft) {
    Control::bRunning = true;
    system.particles.push_back(Particle{V4(0, 0, 0, 1), V4(1, 1, 1, 1), 0});
    beginScene(0, 0, 2); // close: the largest sprite size
    system.draw();
    int width = litWidthOfMiddleRow();
    EXPECT_GE(width, 12);
    Rgba centre = pixel(size / 2, size / 2);
    EXPECT_GT(centre[0], 200);
    // A square sprite would light its corners; a round one leaves them dark.
    int half = width / 2;
    Rgba corner = pixel(size / 2 + half - 1, size / 2 + half - 1);
    EXPECT_LT(corner[0], 40) << "corner of the sprite's square";
    Rgba rim = pixel(size / 2 + half * 3 / 4, size / 2);
    EXPECT_LT(rim[0], centre[0]) << "soft towards the rim";
}

TEST_F(ParticleRenderTest, TheMarkerCubeShowsOnlyWhileTheRunSwitchIsOff) {
    // Edge SCALE.x / 10 at the origin; measured against the cube's projected width.
    for (float scaleX : {5.0f, 10.0f}) {
        for (bool running : {false, true}) {
            SCOPED_TRACE("scale " + std::to_string(scaleX) + (running ? " running" : " stopped"));
            Control::bRunning = running;
            system.scale = Vector3<float>(scaleX, 1, 1);
            system.color = V4(0.2f, 0.4f, 0.6f, 1);
            beginScene(0, 0, 5);
            system.draw();
            EXPECT_NO_GL_ERROR();
            if (running) {
                EXPECT_EQ(litPixels(), 0) << "no particles and no cube";
                continue;
            }
            GLdouble model[16], projection[16], left[3], right[3];
            GLint viewport[4];
            glGetDoublev(GL_MODELVIEW_MATRIX, model);
            glGetDoublev(GL_PROJECTION_MATRIX, projection);
            glGetIntegerv(GL_VIEWPORT, viewport);
            double half = scaleX / 20.0;
            gluProject(-half, 0, half, model, projection, viewport, &left[0], &left[1], &left[2]);
            gluProject(half, 0, half, model, projection, viewport, &right[0], &right[1], &right[2]);
            EXPECT_NEAR(litWidthOfMiddleRow(), right[0] - left[0], 2.0);
        }
    }
}

TEST_F(ParticleRenderTest, TheMarkerCubeTakesTheActorsColour) {
    // With no particles nothing draws after the cube, so the current colour it set remains.
    system.color = V4(0.25f, 0.5f, 0.75f, 0.5f);
    system.particles.clear();
    beginScene(0, 0, 5);
    system.drawParticles();
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[0], 0.25f);
    EXPECT_FLOAT_EQ(current[1], 0.5f);
    EXPECT_FLOAT_EQ(current[2], 0.75f);
    EXPECT_FLOAT_EQ(current[3], 0.5f);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(GLuint(program), system.shaderProgram) << "the actor's program is bound again";
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
}

// The particles go to GL once, into a buffer object the draw reads from: nine floats a vertex,
// location then colour, exactly the bytes of the array; changed in place and marked so, they go
// again.
TEST_F(ParticleRenderTest, TheParticlesAreDrawnFromABufferHoldingTheirBytes) {
    Control::bRunning = true;
    system.addParticles(3);
    system.particles[1].location = V4(0, 0, 0, 0); // sent with w = 0, as stored
    beginScene(0, 0, 5);
    system.draw();
    EXPECT_NO_GL_ERROR();
    struct Case {
        GLenum binding, pointer, size, type, stride;
        size_t offset;
    };
    const Case cases[] = {
        {GL_VERTEX_ARRAY_BUFFER_BINDING, GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_SIZE,
         GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE, 0},
        {GL_COLOR_ARRAY_BUFFER_BINDING, GL_COLOR_ARRAY_POINTER, GL_COLOR_ARRAY_SIZE,
         GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE, 16},
    };
    GLint buffer = 0;
    for (const Case& c : cases) {
        glGetIntegerv(c.binding, &buffer);
        EXPECT_TRUE(glIsBuffer(GLuint(buffer)));
        void* pointer = nullptr;
        glGetPointerv(c.pointer, &pointer);
        EXPECT_EQ(reinterpret_cast<size_t>(pointer), c.offset);
        GLint value = 0;
        glGetIntegerv(c.size, &value);
        EXPECT_EQ(value, 4);
        glGetIntegerv(c.type, &value);
        EXPECT_EQ(value, GL_FLOAT);
        glGetIntegerv(c.stride, &value);
        EXPECT_EQ(value, 36);
    }
    for (GLenum cap : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_POINT_SPRITE})
        EXPECT_FALSE(glIsEnabled(cap)) << "switched off again: " << cap;
    auto bufferBytes = [&] {
        std::vector<char> bytes(system.particles.size() * sizeof(Particle));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return bytes;
    };
    auto arrayBytes = [&] {
        const char* first = reinterpret_cast<const char*>(system.particles.data());
        return std::vector<char>(first, first + system.particles.size() * sizeof(Particle));
    };
    EXPECT_EQ(bufferBytes(), arrayBytes());
    system.particles[2].color = V4(0.25f, 0.5f, 0.75f, 1);
    system.particlesChanged();
    system.draw();
    EXPECT_EQ(bufferBytes(), arrayBytes());
    EXPECT_NO_GL_ERROR();
}

} // namespace
