// End-to-end tests of the viewer's foundation: the real program on a display of its own, in a
// temporary working folder, driven through XTest and checked by exit status, output and pixels.
#include "e2e.h"

#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace {

using e2e::ViewerFixture;

// A scene file whose root has no actor: the frame shows nothing but the overlay.
const char* const kEmptyScene = "<?xml version=\"1.0\" ?>\n<scene>\n</scene>\n";

class ViewerTest : public ViewerFixture {};

TEST_F(ViewerTest, WindowHasTitleSizeAndPosition) {
    useSample();
    ASSERT_TRUE(startViewer());
    EXPECT_EQ(xshot::windowTitle(display_.connection(), window_), kTitle);
    xshot::Rect rect = display_.rect(window_);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, 1024);
    EXPECT_EQ(rect.height, 768);
}

// Each of these keys ends the program with status 0 as soon as it is pressed.
class ExitKeyTest : public ViewerFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExitKeyTest, PressEndsProgramWithStatusZero) {
    useSample();
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames());
    ASSERT_TRUE(viewer_->running());
    pressInWindow(GetParam());
    std::optional<int> status = viewer_->waitExit();
    ASSERT_TRUE(status.has_value()) << "still running after pressing " << GetParam();
    EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ExitKeyTest, ::testing::Values("Escape", "End"),
                         [](const ::testing::TestParamInfo<const char*>& test) {
                             return std::string(test.param);
                         });

// The two overlay lines, white, start 150 pixels left of the right edge with their baselines
// 20 and 50 pixels below the top; with an empty scene nothing else in the window is white.
TEST_F(ViewerTest, OverlayTextIsWhiteNearTopRight) {
    useSample();
    work_.write("velluminData.xml", kEmptyScene);
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(waitForFrames(3));

    const int left = 1024 - 150;
    const xshot::Rect boxes[] = {{left, 8, 150, 15}, {left, 38, 150, 15}};
    const xshot::Rect window = {0, 0, 1024, 768};
    xshot::Image image;
    bool drawn = e2e::waitUntil(
        [&] {
            image = display_.capture(window_);
            return e2e::countPixels(image, boxes[0], e2e::isWhite) > 0 &&
                   e2e::countPixels(image, boxes[1], e2e::isWhite) > 0;
        },
        e2e::kOutputSeconds, 0.2);
    ASSERT_TRUE(drawn) << "no white text in the top-right boxes";

    for (const xshot::Rect& box : boxes) {
        // The text is found where its line lies: search a band of rows around the box.
        xshot::Rect band = {0, box.y - 6, 1024, box.height + 12};
        xshot::Rect text = e2e::boundingBox(image, band, e2e::isWhite);
        const int baseline = box.y + 12;
        EXPECT_GE(text.x, left) << "line at baseline " << baseline;
        EXPECT_LE(text.x, left + 4) << "line at baseline " << baseline;
        EXPECT_GE(text.y, baseline - 11) << "line at baseline " << baseline;
        EXPECT_LE(text.y + text.height, baseline + 2) << "line at baseline " << baseline;
        EXPECT_GE(text.width, 30) << "line at baseline " << baseline;
    }
    int inBoxes = e2e::countPixels(image, boxes[0], e2e::isWhite) +
                  e2e::countPixels(image, boxes[1], e2e::isWhite);
    EXPECT_EQ(e2e::countPixels(image, window, e2e::isWhite), inBoxes)
        << "white pixels outside the two text lines";
}

// The file names of the drawings folder in the order the file system gives them, skipping
// every directory entry; empty when the folder is missing.
std::vector<std::string> listFiles(const std::string& dir) {
    std::vector<std::string> names;
    DIR* stream = opendir(dir.c_str());
    if (!stream) return names;
    while (dirent* entry = readdir(stream)) {
        struct stat info;
        std::string path = dir + "/" + entry->d_name;
        if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            names.push_back(entry->d_name);
    }
    closedir(stream);
    return names;
}

struct DrawingsCase {
    const char* name;
    bool bFolder;                   // whether resources/savedDrawings exists
    std::set<std::string> expected; // the names each frame must list
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DrawingsCase& c, std::ostream* out) { *out << c.name; }

class DrawingsListingTest : public ViewerFixture,
                            public ::testing::WithParamInterface<DrawingsCase> {};

// Every frame writes "getting drawings..." and then exactly the drawings' file names.
TEST_P(DrawingsListingTest, EveryFrameListsTheFolder) {
    const DrawingsCase& c = GetParam();
    useSample();
    work_.remove("resources/savedDrawings");
    if (c.bFolder) {
        work_.write("resources/savedDrawings/a.xml", "<drawing/>\n");
        work_.write("resources/savedDrawings/b.png", "not really a picture\n");
        work_.write("resources/savedDrawings/old/c.xml", "<drawing/>\n");
    }
    std::vector<std::string> expected = listFiles(work_ / "resources/savedDrawings");
    ASSERT_EQ(std::set<std::string>(expected.begin(), expected.end()), c.expected);

    ASSERT_TRUE(startViewer());
    // Read the output from the first progress line on; a frame's listing is complete once
    // the next frame's progress line follows it.
    e2e::LineReader out(viewer_->stdoutPath());
    const std::string progress = "getting drawings...";
    ASSERT_TRUE(out.waitFor([&](const std::string& line) { return line == progress; },
                            e2e::kOutputSeconds));
    const int kFrames = 10;
    std::vector<std::vector<std::string>> frames(1);
    bool enough = out.waitFor(
        [&](const std::string& line) {
            if (line != progress) {
                frames.back().push_back(line);
                return false;
            }
            frames.emplace_back();
            return int(frames.size()) > kFrames;
        },
        e2e::kOutputSeconds);
    ASSERT_TRUE(enough) << "only " << frames.size() - 1 << " frames listed";
    frames.pop_back(); // the frame still being written
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] == expected) continue;
        ADD_FAILURE() << "frame " << i << " of " << frames.size() << " lists "
                      << ::testing::PrintToString(frames[i]) << " instead of "
                      << ::testing::PrintToString(expected);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DrawingsListingTest,
    ::testing::Values(DrawingsCase{"TwoFilesAndASubFolder", true, {"a.xml", "b.png"}},
                      DrawingsCase{"NoFolder", false, {}}),
    [](const ::testing::TestParamInfo<DrawingsCase>& test) { return test.param.name; });

} // namespace
