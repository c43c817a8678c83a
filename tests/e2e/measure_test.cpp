// End to end: measuring in the mouse mode. Clicks on known points of a scan in map coordinates
// print those points in the file's coordinates, a second click the distance; a click on the
// background prints nothing, a right click clears; from a scene folder and from a direct open.
#include "e2e.h"
#include "scenes.h"
#include "testutil.h"

#include <cmath>
#include <sstream>

namespace {

using e2e::Blob;
using e2e::findBlob;

const std::string importTool = std::string(VELLUMIN_TOOLS_DIR) + "/vellumin-import";

// A 20 x 20 grid of grey points 10 m apart in map coordinates (easting, northing, elevation),
// with a red point 60 m west of it and a green one 60 m east.
std::string mapScan() {
    std::ostringstream text;
    text.precision(12);
    text << "x y z r g b\n";
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            text << 637000.125 + 10 * i << ' ' << 849000.375 + 10 * j << ' '
                 << 420 + 0.5 * ((i + j) % 3) << " 128 128 128\n";
    text << "636940.125 849095.375 420.5 255 0 0\n";
    text << "637310.125 849095.375 420.5 0 255 0\n";
    return text.str();
}

const char* const kRed = "point 636940.125 849095.375 420.500";
const char* const kGreen = "point 637310.125 849095.375 420.500";

// The measurement's text at the bottom left of the window.
bool isMeasurementText(const xshot::Image& image) {
    const xshot::Rect corner = {0, image.height - 60, 400, 60};
    return e2e::countPixels(image, corner, e2e::isWhite) > 0;
}

class MeasureTest : public e2e::ViewerFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool startInMouseMode(const std::vector<std::string>& args) {
        if (!startViewer(args) || !waitForFrames(2)) return false;
        display_.focus(window_);
        return switchMode("Tab", "switching to navigation mode! ") &&
               switchMode("Tab", "switching to mouse mode! ") && settle();
    }

    void clickAt(double x, double y, unsigned button = 1) {
        display_.movePointer(window_, int(std::lround(x)), int(std::lround(y)));
        display_.clickButton(button);
    }

    // The next line that starts with "point " or "distance "; false when none comes.
    bool nextMeasureLine(std::string& line, double seconds = e2e::kOutputSeconds) {
        return out_->waitFor(
            [](const std::string& l) {
                return l.rfind("point ", 0) == 0 || l.rfind("distance ", 0) == 0;
            },
            seconds, &line);
    }
};

TEST_P(MeasureTest, ClicksShowPointsInTheFilesCoordinatesAndTheirDistance) {
    const bool bDirect = GetParam();
    work_.write("map.xyz", mapScan());
    std::vector<std::string> args = {"--up", "z", "map.xyz"};
    if (!bDirect) {
        e2e::Process import(importTool, {"-q", "--up", "z", "map.xyz", "-o", "scan/"}, work_.path(),
                            display_.name(), logs_ / "import.txt", logs_ / "import-err.txt");
        ASSERT_EQ(import.waitExit(), 0) << e2e::fileTail(logs_ / "import-err.txt");
        args = {"scan"};
    }
    ASSERT_TRUE(startInMouseMode(args));
    capture();
    saveScreenshot("scan");
    const Blob red = findBlob(image_, scenes::isRed), green = findBlob(image_, scenes::isGreen);
    ASSERT_GT(red.pixels, 10) << red;
    ASSERT_GT(green.pixels, 10) << green;

    std::string line;
    clickAt(10, image_.height - 100); // the background
    ASSERT_TRUE(settle());
    EXPECT_FALSE(nextMeasureLine(line, 0.5)) << "nothing picked, nothing printed: " << line;
    EXPECT_FALSE(isMeasurementText(capture()));

    clickAt(red.x, red.y);
    ASSERT_TRUE(nextMeasureLine(line));
    EXPECT_EQ(line, kRed);
    clickAt(green.x, green.y);
    ASSERT_TRUE(nextMeasureLine(line));
    EXPECT_EQ(line, kGreen);
    ASSERT_TRUE(nextMeasureLine(line));
    EXPECT_EQ(line, "distance 370.000");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(isMeasurementText(capture()));
    saveScreenshot("measured");

    clickAt(green.x, green.y, 3); // a right click clears
    ASSERT_TRUE(settle());
    EXPECT_FALSE(isMeasurementText(capture()));
    clickAt(green.x, green.y); // a new measurement: its first point only
    ASSERT_TRUE(nextMeasureLine(line));
    EXPECT_EQ(line, kGreen);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(nextMeasureLine(line, 0.5)) << line;
}

INSTANTIATE_TEST_SUITE_P(Scans, MeasureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "OpenedDirectly" : "FromAFolder");
                         });

} // namespace
