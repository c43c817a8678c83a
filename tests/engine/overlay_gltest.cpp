// GL tests of the on-screen text: the frame-rate and banner lines and the modes' hint line drawn
// into the window and read back, under the pixel-space projection that the frame sets for its
// overlay.
#include "engine/input.h"

#include "engine/control.h"
#include "engine/renderer.h"
#include "gltest.h"
#include "testutil.h"

#include <string>
#include <vector>

namespace {

class OverlayTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        Renderer::screenX = size;
        Renderer::screenY = size;
        beginOverlay();
    }

    // Black window, the frame's overlay projection: x right, y down, one unit a pixel.
    static void beginOverlay() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, Renderer::screenX, Renderer::screenY, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    static std::vector<unsigned char> image() {
        std::vector<unsigned char> data(size_t(size) * size * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        return data;
    }

    // What a text should look like: glyph by glyph, each placed the font's advance plus three
    // pixels after the one before, in white.
    static std::vector<unsigned char> reference(const std::vector<std::string>& texts,
                                                const std::vector<float>& xs,
                                                const std::vector<float>& ys) {
        beginOverlay();
        glColor3f(1, 1, 1);
        for (size_t i = 0; i < texts.size(); ++i) {
            float x = xs[i];
            for (unsigned char c : texts[i]) {
                glRasterPos2f(x, ys[i]);
                glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, c);
                x += float(glutBitmapWidth(GLUT_BITMAP_HELVETICA_10, c)) + 3;
            }
        }
        std::vector<unsigned char> result = image();
        beginOverlay();
        return result;
    }

    struct Bounds {
        int left = size, right = -1, top = size, bottom = -1; // rows counted from the top
        int lit = 0;
        bool allWhite = true;
    };

    static Bounds litBounds(const std::vector<unsigned char>& data) {
        Bounds b;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const unsigned char* p = &data[(size_t(y) * size + size_t(x)) * 4];
                if (!(p[0] || p[1] || p[2])) continue;
                ++b.lit;
                if (!(p[0] == 255 && p[1] == 255 && p[2] == 255)) b.allWhite = false;
                const int row = size - 1 - y;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, row);
                b.bottom = std::max(b.bottom, row);
            }
        return b;
    }

    static int litInRows(const std::vector<unsigned char>& data, int fromTop, int toTop) {
        int lit = 0;
        for (int row = fromTop; row <= toTop; ++row) {
            const int y = size - 1 - row;
            for (int x = 0; x < size; ++x)
                if (data[(size_t(y) * size + size_t(x)) * 4]) ++lit;
        }
        return lit;
    }
};

TEST_F(OverlayTest, BothLinesMatchGlyphByGlyphPlacement) {
    struct Case {
        int screenX;
        double deltaTime;
        const char* rate;
    };
    const Case cases[] = {
        {160, 20, "FPS: 500.00"}, {170, 4, "FPS: 2500.00"}, {151, 1000, "FPS: 10.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        for (double& entry : Input::fpsBuffer) entry = 0;
        Input::screenX = c.screenX;
        Renderer::deltaTime = c.deltaTime;
        glColor3f(1, 0, 0);
        Input::displayFPS();
        EXPECT_NO_GL_ERROR();
        const std::vector<unsigned char> drawn = image();
        const float x = float(c.screenX - 150);
        const std::vector<unsigned char> wanted =
            reference({c.rate, "Tessarine 2.0"}, {x, x}, {20, 50});
        EXPECT_GT(litBounds(wanted).lit, 50);
        EXPECT_TRUE(drawn == wanted) << "the drawn text differs from the reference";
        EXPECT_EQ(Input::fpsBuffer[0], c.deltaTime);
    }
}

TEST_F(OverlayTest, LinesStartOneHundredFiftyLeftOfTheWindowEdgeInWhite) {
    Renderer::deltaTime = 16;
    int firstOffset = 0;
    const int widths[] = {150, 160, 185, 220};
    for (size_t i = 0; i < sizeof(widths) / sizeof(widths[0]); ++i) {
        SCOPED_TRACE(widths[i]);
        beginOverlay();
        Input::screenX = widths[i];
        Input::displayFPS();
        const std::vector<unsigned char> drawn = image();
        const Bounds b = litBounds(drawn);
        const int start = widths[i] - 150;
        ASSERT_GT(b.lit, 0);
        EXPECT_TRUE(b.allWhite);
        EXPECT_GE(b.left, start - 1);
        EXPECT_LE(b.left, start + 2);
        if (i == 0) firstOffset = b.left - start;
        EXPECT_EQ(b.left - start, firstOffset); // the whole text moves with the window width
        // Two lines: baselines 20 and 50 pixels below the top; glyphs rise at most 10 pixels
        // and hang at most 3.
        EXPECT_GE(b.top, 20 - 10);
        EXPECT_LE(b.bottom, 50 + 3);
        EXPECT_GT(litInRows(drawn, 10, 22), 0);
        EXPECT_GT(litInRows(drawn, 40, 52), 0);
        EXPECT_EQ(litInRows(drawn, 24, 38), 0);
    }
}

TEST_F(OverlayTest, RateLineFollowsTheFrameTimes) {
    Input::screenX = 150;
    struct Step {
        int frames;
        double deltaTime;
        const char* text;
    };
    const Step steps[] = {{1, 20, "FPS: 500.00"}, {9, 20, "FPS: 50.00"}, {10, 16, "FPS: 62.50"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        Renderer::deltaTime = s.deltaTime;
        for (int i = 0; i < s.frames; ++i) {
            beginOverlay();
            Input::displayFPS();
        }
        const std::vector<unsigned char> drawn = image();
        EXPECT_TRUE(drawn == reference({s.text, "Tessarine 2.0"}, {0, 0}, {20, 50}));
    }
}

TEST_F(OverlayTest, AllZeroFramesStillDrawARateLine) {
    Input::screenX = 150;
    Renderer::deltaTime = 0;
    Input::displayFPS();
    EXPECT_NO_GL_ERROR();
    const std::vector<unsigned char> drawn = image();
    EXPECT_TRUE(drawn == reference({"FPS:  inf", "Tessarine 2.0"}, {0, 0}, {20, 50}));
}

TEST_F(OverlayTest, EmptyTextDrawsNothingButSetsWhite) {
    glColor4f(0.2f, 0.4f, 0.6f, 0.5f);
    Input::drawText("", 10, 20);
    EXPECT_EQ(litPixels(), 0);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const GLfloat white[4] = {1, 1, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(colour[i], white[i]) << i;
    EXPECT_NO_GL_ERROR();
}

TEST_F(OverlayTest, DrawTextPlacesItsFirstGlyphAtTheGivenPoint) {
    struct Case {
        const char* text;
        float x, y;
    };
    const Case cases[] = {{"A", 5, 30}, {"WW ii", 40, 100}, {"0.5", 90.5f, 64}, {"|", 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        beginOverlay();
        glColor3f(0, 1, 0);
        Input::drawText(c.text, c.x, c.y);
        const std::vector<unsigned char> drawn = image();
        const Bounds b = litBounds(drawn);
        EXPECT_TRUE(b.allWhite);
        EXPECT_TRUE(drawn == reference({c.text}, {c.x}, {c.y}));
        EXPECT_LE(b.bottom, int(c.y) + 3);
        EXPECT_GE(b.top, int(c.y) - 10);
    }
}

TEST_F(OverlayTest, DisplayFpsLeavesMatricesAndSwitchesAsItFoundThem) {
    Input::screenX = 200;
    Renderer::deltaTime = 10;
    GLfloat projectionBefore[16], modelviewBefore[16], projectionAfter[16], modelviewAfter[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projectionBefore);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewBefore);
    Input::displayFPS();
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewAfter);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(projectionAfter[i], projectionBefore[i]) << i;
        EXPECT_EQ(modelviewAfter[i], modelviewBefore[i]) << i;
    }
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_NO_GL_ERROR();
}

// The overlay hook draws the hint of the mouse and navigation modes at baseline 80; a hint
// wider than the window starts 10 pixels from its left edge. The orbit has no hint.
// The hint line of each mode, right-aligned under the frame rate; in a window too narrow for it
// (this one, 128 pixels wide), the mode's name and the help key.
TEST_F(OverlayTest, ModeHintUnderTheTwoLines) {
    Control control;
    Input::controller = &control;
    Renderer renderer;
    const struct {
        int mode;
        const char* wide;
    } lines[] = {
        {Control::MODE_NAVIGATION, "navigation: w a s d, arrows, PgUp/PgDn, wheel; Tab: mouse "
                                   "mode; o: orbit; e: lighting; F12: picture"},
        {Control::MODE_MOUSE, "mouse: click points to measure; Delete removes the cloud under "
                              "the pointer; Tab: navigation; o: orbit; e, F12"},
        {Control::MODE_EXAMINE, "examine: drag turns, right-drag pans, wheel zooms; h: help"},
    };
    for (const auto& l : lines) EXPECT_EQ(Input::modeHintLine(l.mode, 1024), l.wide);
    EXPECT_EQ(Input::modeHintLine(Control::MODE_ORBIT, 1024), "");
    struct Case {
        int mode;
        const char* hint; // null: nothing is drawn
    };
    const Case cases[] = {
        {Control::MODE_ORBIT, nullptr},
        {Control::MODE_NAVIGATION, "navigation: h: help"},
        {Control::MODE_MOUSE, "mouse: h: help"},
        {Control::MODE_EXAMINE, "examine: h: help"},
    };
    Input::screenX = size;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        beginOverlay();
        control.controlMode = c.mode;
        renderer.draw2D();
        EXPECT_NO_GL_ERROR();
        const std::vector<unsigned char> drawn = image();
        if (!c.hint) {
            EXPECT_EQ(litBounds(drawn).lit, 0);
            continue;
        }
        const float x = std::max(10.0f, float(size) - 10 - Input::textWidth(c.hint));
        EXPECT_TRUE(drawn == reference({c.hint}, {x}, {80}));
        const Bounds b = litBounds(drawn);
        EXPECT_TRUE(b.allWhite);
        EXPECT_GE(b.top, 80 - 10);
        EXPECT_LE(b.bottom, 80 + 3);
    }
    Input::controller = nullptr;
}

} // namespace
