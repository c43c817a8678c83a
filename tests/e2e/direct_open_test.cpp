// End to end: point-cloud files opened directly with `vellumin FILE...`: several formats at once
// without writing anything, Delete in the mouse mode on clouds imported or opened directly,
// sprites that keep their width in scene units when the window grows, and the memory a deleted
// cloud gives back.
#include "e2e.h"
#include "scenes.h"
#include "testutil.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/types.h>

namespace {

namespace fs = std::filesystem;
using e2e::Blob;
using e2e::findBlob;

const char* const kNavigationLine = "switching to navigation mode! ";
const char* const kMouseLine = "switching to mouse mode! ";
const std::string importTool = std::string(VELLUMIN_TOOLS_DIR) + "/vellumin-import";

// `count` points filling a ball evenly (a lattice clipped to the ball), each "x y z r g b".
std::string ballText(double cx, double cy, double cz, double radius, int count, int r, int g,
                     int b) {
    const double step = radius * std::cbrt(4.19 / count);
    std::ostringstream text;
    for (double x = -radius; x <= radius; x += step)
        for (double y = -radius; y <= radius; y += step)
            for (double z = -radius; z <= radius; z += step)
                if (x * x + y * y + z * z <= radius * radius)
                    text << cx + x << ' ' << cy + y << ' ' << cz + z << ' ' << r << ' ' << g << ' '
                         << b << '\n';
    return text.str();
}

// Every entry of a folder with its size and time of change, to tell that nothing was written.
std::string folderState(const std::string& folder) {
    std::ostringstream state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        state << entry.path().filename().string() << ' ';
        if (entry.is_regular_file())
            state << entry.file_size() << ' ' << entry.last_write_time().time_since_epoch().count();
        state << '\n';
    }
    return state.str();
}

bool isLit(const unsigned char* rgb) { return rgb[0] > 60 || rgb[1] > 60 || rgb[2] > 60; }
bool isReddish(const unsigned char* rgb) { return rgb[0] > 100 && rgb[1] < 60 && rgb[2] < 60; }

// The picture below the overlay's text lines and the mouse mode's hint line.
xshot::Rect sceneArea(const xshot::Image& image) { return {0, 90, image.width, image.height - 90}; }

class DirectOpenTest : public e2e::ViewerFixture {
protected:
    // Starts the viewer with these arguments, waits for frames and enters the mouse mode, where
    // the camera stands still and the pointer is free.
    bool startInMouseMode(const std::vector<std::string>& args) {
        if (!startViewer(args) || !waitForFrames(2)) return false;
        display_.focus(window_);
        return switchMode("Tab", kNavigationLine) && switchMode("Tab", kMouseLine) && settle();
    }
};

TEST_F(DirectOpenTest, FilesOfSeveralFormatsOpenTogetherWritingNothing) {
    if (!VELLUMIN_HAVE_TEST_DATA) GTEST_SKIP() << "no test data folder";
    const std::string data = VELLUMIN_TEST_DATA_DIR;
    std::vector<std::string> files = {data + "/bun_zipper.ply", data + "/bunny.pcd",
                                      data + "/1.2-with-color.las"};
    const size_t wholeFiles = files.size();
#ifdef VELLUMIN_LAZ_DATA_DIR
    files.push_back(std::string(VELLUMIN_LAZ_DATA_DIR) + "/simple.copc.laz"); // streamed
#endif
    const std::string dataBefore = folderState(data);
    std::vector<std::string> args = {"--frame", "each", "--stats"};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_TRUE(startViewer(args));
    ASSERT_TRUE(waitForFrames(3));
    const std::string out = readFile(viewer_->stdoutPath());
    EXPECT_EQ(countOccurrences(out, "created a ParticleSystem! \n"), int(wholeFiles)) << out;
    if (files.size() > wholeFiles) {
        // The COPC file is a streamed cloud beside them: its nodes drawn, as --stats says.
        e2e::LineReader err(viewer_->stderrPath());
        const std::regex drawn("stats: \\d+ points drawn, nodes [1-9][0-9]* drawn .*");
        EXPECT_TRUE(
            err.waitFor([&](const std::string& line) { return std::regex_match(line, drawn); },
                        e2e::kOutputSeconds))
            << e2e::fileTail(viewer_->stderrPath());
    }
    EXPECT_NE(out.find("Ready for GLSL \nLoading...\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("could not read shader source"), std::string::npos) << out;
    capture();
    saveScreenshot("clouds");
    EXPECT_GT(e2e::countPixels(image_, sceneArea(image_), isLit), 3000);
    ASSERT_TRUE(display_.tapKey("Escape"));
    EXPECT_EQ(viewer_->waitExit(), 0);
    EXPECT_EQ(folderState(work_.path()), "") << "the working folder stays empty";
    EXPECT_EQ(folderState(data), dataBefore) << "nothing is written beside the inputs";
}

// Delete in the mouse mode removes the cloud under the pointer: each cloud's pick proxy stands
// in the middle of its points, whether the clouds were imported into a folder or opened directly.
class DeleteImportedTest : public DirectOpenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeleteImportedTest, DeleteRemovesTheCloudUnderThePointer) {
    const bool bDirect = GetParam();
    work_.write("red.xyz", ballText(0, 0, 0, 1, 3000, 255, 0, 0));
    work_.write("green.xyz", ballText(4, 0, 1, 1, 3000, 0, 255, 0));
    std::vector<std::string> args = {"red.xyz", "green.xyz"};
    if (!bDirect) {
        e2e::Process import(importTool, {"-q", "red.xyz", "green.xyz", "-o", "scan/"}, work_.path(),
                            display_.name(), logs_ / "import.txt", logs_ / "import-err.txt");
        ASSERT_EQ(import.waitExit(), 0) << e2e::fileTail(logs_ / "import-err.txt");
        args = {"scan"};
    }
    ASSERT_TRUE(startInMouseMode(args));
    capture();
    const Blob green = findBlob(image_, scenes::isGreen);
    const Blob red = findBlob(image_, scenes::isRed);
    saveScreenshot("before");
    ASSERT_GT(green.pixels, 200) << green;
    ASSERT_GT(red.pixels, 200) << red;
    display_.movePointer(window_, int(std::lround(green.x)), int(std::lround(green.y)));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(display_.tapKey("Delete"));
    const bool removed = e2e::waitUntil(
        [&] { return findBlob(capture(), scenes::isGreen).pixels == 0; }, e2e::kOutputSeconds, 0.1);
    saveScreenshot("after");
    EXPECT_TRUE(removed) << "the green cloud under the pointer is gone";
    // The red one stays, whole; where the green one hid or shaded it, it may show more.
    EXPECT_GE(findBlob(image_, scenes::isRed).pixels, red.pixels) << "the red one stays";
}

INSTANTIATE_TEST_SUITE_P(Clouds, DeleteImportedTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "OpenedDirectly" : "FromAFolder");
                         });

// Sprites sized to the points' spacing keep their width in scene units when the window grows:
// at 1600 x 1200 the picture is 1.5625 times as large as at 1024 x 768 each way, sprites
// included, so the sprites light about 2.44 times the pixels.
class BigScreenTest : public e2e::ViewerFixture {
protected:
    BigScreenTest() : ViewerFixture(1920, 1200) {}
};

TEST_F(BigScreenTest, SpritesKeepTheirWidthInSceneUnitsWhenTheWindowGrows) {
    // Clusters of nine points close together, far from the other clusters: each cluster, whose
    // points' neighbours are its own, is one small blob.
    std::ostringstream clusters;
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 5; ++k)
            for (double dx : {0.0, 0.015, 0.03})
                for (double dz : {0.0, 0.015, 0.03})
                    clusters << i + dx << " 0 " << k + dz << " 255 0 0\n";
    work_.write("clusters.xyz", clusters.str());
    ASSERT_TRUE(startViewer({"clusters.xyz"}));
    ASSERT_TRUE(waitForFrames(2));
    display_.focus(window_);
    ASSERT_TRUE(switchMode("Tab", kNavigationLine));
    ASSERT_TRUE(switchMode("Tab", kMouseLine));
    ASSERT_TRUE(settle());
    capture();
    const int before = e2e::countPixels(image_, sceneArea(image_), isReddish);
    saveScreenshot("1024x768");
    ASSERT_TRUE(display_.resize(window_, 1600, 1200));
    ASSERT_TRUE(settle());
    int after = 0;
    e2e::waitUntil(
        [&] {
            capture();
            after = e2e::countPixels(image_, sceneArea(image_), isReddish);
            return image_.width == 1600;
        },
        e2e::kOutputSeconds, 0.1);
    saveScreenshot("1600x1200");
    ASSERT_GT(before, 100);
    EXPECT_NEAR(double(after) / before, 1.5625 * 1.5625, 0.4)
        << before << " pixels before, " << after << " after";
}

// Whether this is the AddressSanitizer build, whose viewer keeps freed memory back.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The resident memory of the process, from /proc, in bytes.
long residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
    return -1;
}

// Deleting a cloud of N particles gives back at least 0.8 x 36 x N bytes: its particles, and
// what GL held for it.
TEST_F(DirectOpenTest, DeleteGivesTheCloudsMemoryBack) {
    const int count = 400000;
    work_.write("ball.xyz", ballText(0, 0, 0, 1, count, 200, 200, 200));
    const std::string text = readFile(work_ / "ball.xyz");
    const long particles = std::count(text.begin(), text.end(), '\n');
    ASSERT_TRUE(startInMouseMode({"ball.xyz"}));
    ASSERT_TRUE(settle(5));
    const long before = residentBytes(viewer_->pid());
    display_.movePointer(window_, 512, 384);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(display_.tapKey("Delete"));
    int lit = 0;
    const bool removed = e2e::waitUntil(
        [&] {
            capture();
            lit = e2e::countPixels(image_, sceneArea(image_), isLit);
            return lit == 0;
        },
        e2e::kOutputSeconds, 0.1);
    saveScreenshot("after");
    ASSERT_TRUE(removed) << "the cloud is gone from the picture; " << lit << " pixels still lit";
    ASSERT_TRUE(settle(5));
    const long after = residentBytes(viewer_->pid());
    if (kAddressSanitizer) return; // it holds freed memory back, in quarantine, by design
    EXPECT_GE(before - after, long(0.8 * 36 * double(particles)))
        << particles << " particles; resident " << before << " bytes before, " << after << " after";
}

} // namespace
