// End to end: E57 files of several scans opened directly and imported. Each scan is a cloud of
// its own named FILE:SCAN, where its pose puts it; --merge-scans makes one cloud of a file; a
// damaged file ends the viewer before any window, and the importer, with its message.
#include "e2e.h"
#include "e57Writer.h"
#include "scenes.h"
#include "testutil.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using e2e::Blob;
using e2e::findBlob;

const char* const kNavigationLine = "switching to navigation mode! ";
const char* const kMouseLine = "switching to mouse mode! ";
const std::string importTool = std::string(VELLUMIN_TOOLS_DIR) + "/vellumin-import";

// A ball of about `count` points of radius 1 around the scan's own origin, in one colour, with
// the pose given.
e57test::ScanLayout ball(const std::string& name, int r, int g, int b, const double rotation[4],
                         const double translation[3], int count = 3000) {
    e57test::ScanLayout scan;
    scan.name = name;
    scan.bPose = true;
    std::copy(rotation, rotation + 4, scan.rotation);
    std::copy(translation, translation + 3, scan.translation);
    const char* names[] = {"cartesianX", "cartesianY", "cartesianZ"};
    for (const char* axis : names)
        scan.fields.push_back({e57test::scaledField(axis, -20000, 20000, 1e-4), {}});
    const double step = std::cbrt(4.19 / count);
    for (double x = -1; x <= 1; x += step)
        for (double y = -1; y <= 1; y += step)
            for (double z = -1; z <= 1; z += step)
                if (x * x + y * y + z * z <= 1) {
                    scan.fields[0].values.push_back(x);
                    scan.fields[1].values.push_back(y);
                    scan.fields[2].values.push_back(z);
                }
    const size_t n = scan.fields[0].values.size();
    scan.fields.push_back({e57test::integerField("colorRed", 0, 255), std::vector<double>(n, r)});
    scan.fields.push_back({e57test::integerField("colorGreen", 0, 255), std::vector<double>(n, g)});
    scan.fields.push_back({e57test::integerField("colorBlue", 0, 255), std::vector<double>(n, b)});
    return scan;
}

// A red ball named "north" and an unnamed green one: both stand at their scan's origin, and
// only their poses (a translation, a half turn and a translation) set them 6 units apart.
std::string twoScans() {
    const double still[4] = {1, 0, 0, 0}, halfTurn[4] = {0, 0, 0, 1};
    const double west[3] = {-3, 0, 0}, east[3] = {3, 0, 0};
    return e57test::writeScans(
               {ball("north", 255, 0, 0, still, west), ball("", 0, 255, 0, halfTurn, east)})
        .bytes;
}

class E57OpenTest : public e2e::ViewerFixture {
protected:
    // Starts the viewer on the files, waits for frames and enters the mouse mode, where the
    // camera stands still.
    bool startInMouseMode(const std::vector<std::string>& args) {
        if (!startViewer(args) || !waitForFrames(2)) return false;
        display_.focus(window_);
        return switchMode("Tab", kNavigationLine) && switchMode("Tab", kMouseLine) && settle();
    }

    int systemsCreated() const {
        return countOccurrences(readFile(viewer_->stdoutPath()), "created a ParticleSystem! \n");
    }
};

TEST_F(E57OpenTest, EachScanIsACloudWhereItsPosePutsIt) {
    work_.write("scans.e57", twoScans());
    ASSERT_TRUE(startInMouseMode({"scans.e57"}));
    EXPECT_EQ(systemsCreated(), 2);
    capture();
    saveScreenshot("scans");
    const Blob red = findBlob(image_, scenes::isRed);
    const Blob green = findBlob(image_, scenes::isGreen);
    ASSERT_GT(red.pixels, 200) << red;
    ASSERT_GT(green.pixels, 200) << green;
    // Without their poses the balls would cover each other; posed, they stand apart.
    EXPECT_GT(std::hypot(red.x - green.x, red.y - green.y), 100) << red << green;
    ASSERT_TRUE(display_.tapKey("Escape"));
    EXPECT_EQ(viewer_->waitExit(), 0);
}

TEST_F(E57OpenTest, MergedScansAreOneCloud) {
    work_.write("scans.e57", twoScans());
    ASSERT_TRUE(startInMouseMode({"--merge-scans", "scans.e57"}));
    EXPECT_EQ(systemsCreated(), 1);
    capture();
    EXPECT_GT(findBlob(image_, scenes::isRed).pixels, 200);
    EXPECT_GT(findBlob(image_, scenes::isGreen).pixels, 200);
    ASSERT_TRUE(display_.tapKey("Escape"));
    EXPECT_EQ(viewer_->waitExit(), 0);
}

TEST_F(E57OpenTest, ADamagedFileEndsTheViewerBeforeAnyWindow) {
    std::string bytes = twoScans();
    bytes[2000] ^= 0x01; // in page 1
    work_.write("broken.e57", bytes);
    e2e::Process viewer(VELLUMIN_BIN, {"broken.e57"}, work_.path(), display_.name(),
                        logs_ / "out.txt", logs_ / "err.txt");
    ASSERT_EQ(viewer.waitExit(), 1);
    const std::string err = readFile(logs_ / "err.txt");
    EXPECT_EQ(err.substr(0, err.find(" is damaged")), "vellumin: broken.e57: byte 2044: page 1")
        << err;
    EXPECT_EQ(readFile(logs_ / "out.txt"), "");
    EXPECT_EQ(display_.waitForWindow(kTitle, 0.5), Window(None)) << "no window was opened";
}

// The two balls of twoScans, the first with two of its points marked invalid, and a third scan
// "mixed" of four points: one marked invalid, one with a coordinate that is not a number.
std::vector<e57test::ScanLayout> scansWithSkippedPoints() {
    const double still[4] = {1, 0, 0, 0}, halfTurn[4] = {0, 0, 0, 1};
    const double west[3] = {-3, 0, 0}, east[3] = {3, 0, 0};
    e57test::ScanLayout north = ball("north", 255, 0, 0, still, west);
    std::vector<double> states(north.fields[0].values.size(), 0);
    states[0] = 2, states[1] = 1;
    north.fields.push_back({e57test::integerField("cartesianInvalidState", 0, 2), states});
    e57test::ScanLayout mixed;
    mixed.name = "mixed";
    mixed.fields = {{e57test::floatField("cartesianX"), {0, 1, NAN, 3}},
                    {e57test::floatField("cartesianY"), {0, 1, 2, 3}},
                    {e57test::floatField("cartesianZ"), {0, 1, 2, 3}},
                    {e57test::integerField("cartesianInvalidState", 0, 2), {0, 2, 0, 0}}};
    return {north, ball("", 0, 255, 0, halfTurn, east), mixed};
}

// The importer names each scan's cloud FILE:SCAN (its index when it has no name), records each
// one's framing, and summarises each, with the points skipped as the file marked them invalid
// or as they were not finite.
TEST(E57Import, EachScanIsANamedCloudOfTheScene) {
    e2e::TempDir dir;
    const std::vector<e57test::ScanLayout> scans = scansWithSkippedPoints();
    dir.write("scans.e57", e57test::writeScans(scans).bytes);
    const std::string command =
        "cd " + dir.path() + " && " + importTool + " scans.e57 -o out/ > out.txt 2> err.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir / "err.txt");
    const std::string scene = readFile(dir / "out/velluminData.xml");
    EXPECT_NE(scene.find("<NAME>string scans:north</NAME>"), std::string::npos) << scene;
    EXPECT_NE(scene.find("<NAME>string scans:1</NAME>"), std::string::npos);
    const std::string framing = readFile(dir / "out/velluminFraming.txt");
    EXPECT_NE(framing.find("\nscans:north z "), std::string::npos) << framing;
    EXPECT_NE(framing.find("\nscans:1 z "), std::string::npos) << framing;
    const std::string out = readFile(dir / "out.txt");
    const size_t north = scans[0].fields[0].values.size(), one = scans[1].fields[0].values.size();
    const std::string lines[] = {
        "scans.e57 scan north: E57, " + std::to_string(north) +
            " points read, 2 skipped (2 marked invalid), " + std::to_string(north - 2) +
            " written, ",
        "scans.e57 scan 1: E57, " + std::to_string(one) + " points read, 0 skipped (non-finite), " +
            std::to_string(one) + " written, ",
        "scans.e57 scan mixed: E57, 4 points read, 2 skipped (1 marked invalid, 1 non-finite), "
        "2 written, "};
    for (const std::string& line : lines)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("wrote 3 particle systems"), std::string::npos) << out;
}

} // namespace
