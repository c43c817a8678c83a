// End-to-end tests of `vellumin FOLDER`: the viewer runs in the folder it is given as if started
// there, and refuses bad command lines, folders and files before it opens a window.
#include "e2e.h"
#include "testutil.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

const std::string importTool = std::string(VELLUMIN_TOOLS_DIR) + "/vellumin-import";

// A 60 x 60 grid of points on a tilted square, as text with a colour per point.
std::string gridText() {
    std::ostringstream text;
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 60; ++j)
            text << i << ' ' << j * 0.7 << ' ' << j * 0.7 << " 255 200 40\n";
    return text.str();
}

class ViewerFolderTest : public e2e::ViewerFixture {};

// Imported into a folder by one command, shown by another from an unrelated working folder:
// the viewer reads the folder's scene, shaders, sprite and drawings listing.
TEST_F(ViewerFolderTest, ShowsTheFolderGivenFromAnotherWorkingFolder) {
    work_.write("grid.xyz", gridText());
    const std::string import =
        "cd " + work_.path() + " && " + importTool + " grid.xyz -o scan/ > import.out 2>&1";
    ASSERT_EQ(std::system(import.c_str()), 0) << readFile(work_ / "import.out");
    work_.write("scan/resources/savedDrawings/only-in-scan.xml", "<drawing/>");
    e2e::TempDir elsewhere;
    ASSERT_TRUE(startViewer({work_ / "scan"}, elsewhere.path()));
    EXPECT_TRUE(out_->waitFor(
        [](const std::string& line) { return line.find("only-in-scan.xml") != std::string::npos; },
        e2e::kOutputSeconds))
        << "the drawings listing is not that of the folder";
    const xshot::Rect scene = {0, 60, 1024, 708}; // below the overlay lines
    auto orange = [](const std::uint8_t* rgb) {
        return rgb[0] > 120 && rgb[1] > 80 && rgb[2] < 60;
    };
    xshot::Image image;
    bool bShown = e2e::waitUntil(
        [&] {
            image = display_.capture(window_);
            return e2e::countPixels(image, scene, orange) > 5000;
        },
        30);
    EXPECT_TRUE(bShown) << "the folder's cloud does not cover 5000 pixels in its colour";
    xshot::savePng(image, e2e::artifactPath("viewer_folder.png"));
}

TEST_F(ViewerFolderTest, BadCommandLinesEndBeforeAnyWindow) {
    work_.write("junk.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 2\n");
    work_.makeDir("a");
    work_.makeDir("b");
    const std::string usage = "usage: vellumin [options] [FOLDER | FILE...]\n";
    const struct {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string err, outStart; // standard error in full; the start of standard output
    } cases[] = {
        {"missing file",
         {"no-such-scan.ply"},
         1,
         "vellumin: no-such-scan.ply: cannot open: No such file or directory\n",
         ""},
        {"unreadable file",
         {"junk.ply"},
         1,
         "vellumin: junk.ply: header has no end_header line\n",
         ""},
        {"folder without a scene",
         {"a"},
         1,
         "vellumin: a: no scene file velluminData.xml in the folder\n",
         ""},
        {"two folders", {"a", "b"}, 2, "vellumin: more than one folder given\n" + usage, ""},
        {"a folder and a file",
         {"a", "junk.ply"},
         2,
         "vellumin: a folder and files given: open either one folder or files\n" + usage,
         ""},
        {"empty argument",
         {""},
         2,
         "vellumin: an empty argument names no folder or file\n" + usage,
         ""},
        {"unknown option", {"--fast"}, 2, "vellumin: unknown option --fast\n" + usage, ""},
        {"bad reading option",
         {"--up", "w", "junk.ply"},
         2,
         "vellumin: --up needs one of x, y, z, -x, -y, -z\n" + usage,
         ""},
        {"help", {"--help"}, 0, "", usage},
        {"short help", {"-h"}, 0, "", usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        e2e::Process viewer(VELLUMIN_BIN, c.args, work_.path(), display_.name(), logs_ / "out.txt",
                            logs_ / "err.txt");
        std::optional<int> status = viewer.waitExit();
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, c.status);
        EXPECT_EQ(readFile(logs_ / "err.txt"), c.err);
        const std::string out = readFile(logs_ / "out.txt");
        EXPECT_EQ(out.substr(0, c.outStart.size()), c.outStart);
        if (c.status == 0)
            EXPECT_NE(out.find("Esc"), std::string::npos) << "the help lists the controls";
        else
            EXPECT_EQ(out, "") << "nothing started";
    }
    EXPECT_EQ(display_.waitForWindow(kTitle, 0.5), Window(None)) << "no window was opened";
}

} // namespace
