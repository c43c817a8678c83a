// End to end: colouring a LiDAR file by its points' attributes with the c key, the legend, the
// classes shown (--classes, the n key), a sparse cloud's surface closed by its sprites, and
// files in unrelated coordinate systems each on screen.
#include "e2e.h"
#include "testutil.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

namespace {

const char* const kNavigationLine = "switching to navigation mode! ";
const char* const kMouseLine = "switching to mouse mode! ";

bool isLit(const unsigned char* rgb) { return rgb[0] > 40 || rgb[1] > 40 || rgb[2] > 40; }
// The colour of the class "Ground" (a brown), as the legend's swatch and the points show it.
bool isGroundBrown(const unsigned char* rgb) {
    return std::abs(rgb[0] - 168) < 30 && std::abs(rgb[1] - 117) < 30 && std::abs(rgb[2] - 56) < 30;
}
// The grey of the class "Unclassified".
bool isUnclassifiedGrey(const unsigned char* rgb) {
    return rgb[0] > 185 && rgb[0] < 225 && std::abs(rgb[0] - rgb[1]) < 6 &&
           std::abs(rgb[1] - rgb[2]) < 6;
}

class ColorModesTest : public e2e::ViewerFixture {
protected:
    // Starts the viewer on the files with the arguments, in the mouse mode, where the camera
    // stands still.
    bool startStill(const std::vector<std::string>& args) {
        if (!startViewer(args) || !waitForFrames(2)) return false;
        display_.focus(window_);
        return switchMode("Tab", kNavigationLine) && switchMode("Tab", kMouseLine) && settle();
    }
    // The picture below the overlay's lines at the top and above the legend's corner.
    xshot::Rect sceneArea() const { return {0, 90, image_.width, image_.height - 90}; }
    // The legend's corner: bottom-left, above the measuring lines.
    xshot::Rect legendArea() const { return {0, image_.height - 260, 330, 200}; }
};

const std::string autzen = std::string(VELLUMIN_TEST_DATA_DIR) + "/autzen_trim_7.las";

// autzen_trim_7.las (point format 7) has colours, intensity, classes 1 and 2, returns and GPS
// times: c visits every mode once, each colours the scene otherwise, and classification shows
// the ground's brown in the scene and in the legend's swatch.
TEST_F(ColorModesTest, CVisitsEveryModeTheFileHasAndEachColoursOtherwise) {
    if (!VELLUMIN_HAVE_TEST_DATA) GTEST_SKIP() << "no test data folder";
    ASSERT_TRUE(startStill({autzen}));
    xshot::Image last = capture();
    const char* const modes[] = {"intensity",     "elevation", "classification",
                                 "return number", "gps time",  "rgb"};
    for (const char* mode : modes) {
        ASSERT_TRUE(switchMode("c", std::string("color by ") + mode)) << mode;
        ASSERT_TRUE(settle());
        capture();
        EXPECT_GT(e2e::changedPixels(last, image_), 2000) << "the picture of " << mode;
        if (std::string(mode) == "classification") {
            saveScreenshot("classification");
            EXPECT_GT(e2e::countPixels(image_, sceneArea(), isGroundBrown), 5000);
            EXPECT_GT(e2e::countPixels(image_, legendArea(), isGroundBrown), 40)
                << "the legend's swatch of Ground";
        }
        last = image_;
    }
}

#ifdef VELLUMIN_LAZ_DATA_DIR
// A COPC file, streamed by view, offers the same modes from its nodes' attributes.
TEST_F(ColorModesTest, AStreamedFileOffersItsAttributesToo) {
    ASSERT_TRUE(startStill({std::string(VELLUMIN_LAZ_DATA_DIR) + "/simple.copc.laz"}));
    xshot::Image last = capture();
    for (const char* mode :
         {"intensity", "elevation", "classification", "return number", "gps time", "rgb"}) {
        ASSERT_TRUE(switchMode("c", std::string("color by ") + mode)) << mode;
        ASSERT_TRUE(settle());
        capture();
        EXPECT_GT(e2e::changedPixels(last, image_), 500) << "the picture of " << mode;
        last = image_;
    }
}

// --color-by with an attribute mode starts a COPC file in it, as c would switch it: every COPC
// point has its intensity.
TEST_F(ColorModesTest, AStreamedFileStartsInTheModeAskedFor) {
    const std::string file = std::string(VELLUMIN_LAZ_DATA_DIR) + "/simple.copc.laz";
    ASSERT_TRUE(startStill({file}));
    const xshot::Image plain = capture();
    viewer_->kill();
    ASSERT_TRUE(startStill({"--color-by", "intensity", file}));
    EXPECT_NE(e2e::fileTail(viewer_->stdoutPath()).find("color by intensity"), std::string::npos);
    capture();
    EXPECT_GT(e2e::changedPixels(plain, image_), 500) << "grey by intensity, not its colours";
}
#endif

// --color-by starts in a mode, --classes shows only the classes listed (the unclassified grey
// is gone, the ground stays), and n shows and hides the noise classes, saying so.
TEST_F(ColorModesTest, ClassesListedAloneAreShownAndNoiseIsSwitched) {
    if (!VELLUMIN_HAVE_TEST_DATA) GTEST_SKIP() << "no test data folder";
    ASSERT_TRUE(startStill({"--color-by", "classification", autzen}));
    capture();
    const int ground = e2e::countPixels(image_, sceneArea(), isGroundBrown);
    const int grey = e2e::countPixels(image_, sceneArea(), isUnclassifiedGrey);
    EXPECT_GT(grey, 5000) << "unclassified points, shown by default";
    viewer_->kill();

    ASSERT_TRUE(startStill({"--color-by", "classification", "--classes", "2", autzen}));
    capture();
    saveScreenshot("ground-only");
    EXPECT_LT(e2e::countPixels(image_, sceneArea(), isUnclassifiedGrey), grey / 20);
    EXPECT_GE(e2e::countPixels(image_, sceneArea(), isGroundBrown), ground);
    EXPECT_TRUE(switchMode("n", "noise shown"));
    EXPECT_TRUE(switchMode("n", "noise hidden"));
}

// A sheet of 60,000 points at random places: at the first camera its sprites cover most of its
// outline (the convex hull of the pixels it lights), with no black between them.
TEST_F(ColorModesTest, ASparseSheetLooksClosed) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> along(0, 100);
    std::ostringstream text;
    for (int i = 0; i < 60000; ++i)
        text << along(random) << ' ' << along(random) << " 0 200 200 200\n";
    work_.write("sheet.xyz", text.str());
    ASSERT_TRUE(startStill({work_ / "sheet.xyz"}));
    capture();
    saveScreenshot("sheet");
    // Each row's span from its first to its last lit pixel: the outline of a convex sheet.
    int inside = 0, lit = 0;
    const xshot::Rect area = sceneArea();
    for (int y = area.y; y < area.y + area.height; ++y) {
        int first = -1, lastLit = -1, rowLit = 0;
        for (int x = 0; x < image_.width; ++x)
            if (isLit(image_.pixel(x, y))) {
                if (first < 0) first = x;
                lastLit = x;
                ++rowLit;
            }
        if (first < 0) continue;
        inside += lastLit - first + 1;
        lit += rowLit;
    }
    ASSERT_GT(inside, image_.width * image_.height / 10) << "the sheet fills a good part";
    const double coverage = double(lit) / inside;
    std::printf("sheet of 60,000 points: %.1f %% of its outline covered\n", 100 * coverage);
    EXPECT_GE(coverage, 0.8);
}

// A bunny in metres, a terrain in state-plane feet and a room fragment far from both: opened
// together, each is framed on its own, side by side with gaps between them, with a line saying
// so, and each shows in the picture from where the camera starts.
TEST_F(ColorModesTest, FilesFarApartEachShow) {
    if (!VELLUMIN_HAVE_TEST_DATA) GTEST_SKIP() << "no test data folder";
    const std::string data = VELLUMIN_TEST_DATA_DIR;
    e2e::Process viewer(
        VELLUMIN_BIN,
        {"--snapshot", "three.png", data + "/bun_zipper.ply", autzen, data + "/fragment.pcd"},
        work_.path(), display_.name(), logs_ / "out.txt", logs_ / "err.txt");
    ASSERT_EQ(viewer.waitExit(e2e::kWindowSeconds), 0) << e2e::fileTail(logs_ / "err.txt");
    const std::string output = e2e::fileTail(logs_ / "out.txt", 1 << 20);
    EXPECT_NE(output.find("each is framed on its own"), std::string::npos) << output;
    image_ = xshot::loadImage(work_ / "three.png");
    ASSERT_EQ(image_.width, 1024);
    // Lit columns of the scene fall into three runs, one a cloud, with empty columns between.
    const xshot::Rect area = sceneArea();
    int runs = 0;
    for (int x = 0, gap = 1; x < image_.width; ++x) {
        const bool bLit = e2e::countPixels(image_, {x, area.y, 1, area.height}, isLit) >= 3;
        if (bLit && gap >= 8) ++runs;
        gap = bLit ? 0 : gap + 1;
    }
    EXPECT_EQ(runs, 3);
}

} // namespace
