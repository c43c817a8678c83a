// End-to-end tests of the viewer on scenes: the shipped sample's clouds in their colours, and
// the marker cubes that Space hides and brings back.
#include "e2e.h"

#include <chrono>
#include <cmath>

namespace {

using e2e::ViewerFixture;

struct ColourClass {
    const char* cloud;
    bool (*matches)(const std::uint8_t* rgb);
};

// The colours the sample generator gives its clouds, as seen through the soft sprites.
const ColourClass kSampleColours[] = {
    {"orange sphere",
     [](const std::uint8_t* p) { return p[0] > 200 && p[1] > 60 && p[1] < 190 && p[2] < 60; }},
    {"green-cyan torus",
     [](const std::uint8_t* p) { return p[1] > 150 && p[0] < 100 && p[2] > 60; }},
    {"magenta galaxy",
     [](const std::uint8_t* p) { return p[0] > 150 && p[2] > 150 && p[1] < 110; }},
    {"red helix strand",
     [](const std::uint8_t* p) { return p[0] > 200 && p[1] < 70 && p[2] < 70; }},
    {"yellow helix strand",
     [](const std::uint8_t* p) { return p[0] > 200 && p[1] > 170 && p[2] < 80; }},
    {"grey ground",
     [](const std::uint8_t* p) {
         return p[0] > 90 && p[0] < 170 && p[2] >= p[0] && p[2] - p[0] < 20 && p[1] == p[0];
     }},
};

class SceneTest : public ViewerFixture {
protected:
    // Captures the window until `enough` holds for the image, within the output time-out.
    bool captureUntil(const std::function<bool(const xshot::Image&)>& enough, xshot::Image* image) {
        return e2e::waitUntil(
            [&] {
                *image = display_.capture(window_);
                return !image->empty() && enough(*image);
            },
            e2e::kOutputSeconds, 0.2);
    }

    static int count(const xshot::Image& image, const xshot::Rect& region,
                     bool (*predicate)(const std::uint8_t*)) {
        return e2e::countPixels(image, region, predicate);
    }
};

TEST_F(SceneTest, TheSampleCloudsAppearInTheirColours) {
    useSample();
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames(2));
    const xshot::Rect window = {0, 0, 1024, 768};
    xshot::Image image;
    bool allThere = captureUntil(
        [&](const xshot::Image& shot) {
            for (const ColourClass& c : kSampleColours)
                if (count(shot, window, c.matches) < 200) return false;
            return true;
        },
        &image);
    for (const ColourClass& c : kSampleColours)
        EXPECT_GE(count(image, window, c.matches), 200) << c.cloud;
    EXPECT_TRUE(allThere);
    EXPECT_TRUE(viewer_->running());
}

// The centre of the orange sphere's pixels; false when none are seen.
bool sphereCentre(const xshot::Image& image, double* x, double* y) {
    double sumX = 0, sumY = 0;
    long count = 0;
    for (int py = 0; py < image.height; ++py)
        for (int px = 0; px < image.width; ++px)
            if (kSampleColours[0].matches(image.pixel(px, py))) {
                sumX += px;
                sumY += py;
                ++count;
            }
    if (count < 200) return false;
    *x = sumX / double(count);
    *y = sumY / double(count);
    return true;
}

TEST_F(SceneTest, TheCameraOrbitsOnItsOwnAndThePointerSteersIt) {
    useSample();
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames(2));
    // The pointer at the window's left edge: the height of the eye stays put.
    display_.movePointer(window_, 0, 0);
    xshot::Image image;
    double x0 = 0, y0 = 0, x = 0, y = 0;
    ASSERT_TRUE(
        captureUntil([&](const xshot::Image& s) { return sphereCentre(s, &x0, &y0); }, &image));
    EXPECT_TRUE(captureUntil(
        [&](const xshot::Image& s) {
            return sphereCentre(s, &x, &y) && std::hypot(x - x0, y - y0) > 4;
        },
        &image))
        << "the view changes by itself as the camera orbits";

    // 400 pixels down turn the orbit by four radians at once, which takes the sphere from the
    // right of the view to its left edge; the clock turns it by 0.1 radian a second, moving it
    // by a few dozen pixels between the two pictures.
    bool steered = false;
    for (int attempt = 0; attempt < 3 && !steered; ++attempt) {
        auto showFramesAfterMove = [&](int pointerY) {
            display_.movePointer(window_, 0, pointerY);
            std::string line;
            while (out_->next(line)) {} // skip the frames drawn before the move
            return waitForFrames(3);
        };
        ASSERT_TRUE(showFramesAfterMove(0));
        auto start = std::chrono::steady_clock::now();
        image = display_.capture(window_);
        if (!sphereCentre(image, &x0, &y0)) continue;
        ASSERT_TRUE(showFramesAfterMove(400));
        image = display_.capture(window_);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > 5) continue; // too slow a machine for a fair comparison: again
        steered = !sphereCentre(image, &x, &y) || std::hypot(x - x0, y - y0) > 200;
    }
    EXPECT_TRUE(steered) << "moving the pointer down swings the camera round";
}

TEST_F(SceneTest, SpaceHidesTheMarkerCubesAndBringsThemBack) {
    useSample();
    // One empty particle system at the point the camera looks at: only its marker cube
    // (edge SCALE.x / 10 = 2) can show, in the middle of the window.
    work_.write("velluminData.xml",
                "<?xml version=\"1.0\" ?>\n<scene>\n<Actor>14ParticleSystem\n"
                "<NAME>string marker</NAME>\n<LOCATION>vec3f 6.4 4.8 0</LOCATION>\n"
                "<SCALE>vec3f 20 20 20</SCALE>\n</Actor>\n</scene>\n");
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames(2));
    display_.focus(window_);
    const xshot::Rect middle = {512 - 40, 384 - 40, 80, 80};
    auto lit = [](const std::uint8_t* p) { return !e2e::isBlack(p); };
    xshot::Image image;

    ASSERT_TRUE(
        captureUntil([&](const xshot::Image& s) { return count(s, middle, lit) > 3000; }, &image))
        << "the marker cube is drawn while the run switch is off";
    for (int round = 0; round < 2; ++round) {
        bool hidden = round == 0;
        ASSERT_TRUE(display_.pressKey("space"));
        ASSERT_TRUE(display_.releaseKey("space"));
        EXPECT_TRUE(captureUntil(
            [&](const xshot::Image& s) {
                return hidden ? count(s, middle, lit) == 0 : count(s, middle, lit) > 3000;
            },
            &image))
            << (hidden ? "Space hides the cube" : "Space again brings it back");
    }
    EXPECT_TRUE(viewer_->running());
}

} // namespace
