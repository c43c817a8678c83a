// End to end: COPC files streamed by view. The shared folder's COPC file opens as a streamed
// cloud, draws its first frame, settles on all its nodes (the --stats lines say so), gives a
// measuring click a point of the file in its own coordinates, and goes with Delete, its memory
// with it. A larger file the importer makes COPC opens with its root and refines, and its
// snapshot with a cache too small says so and ends with status 3. A window left empty (hidden
// classes, a file without points) says why. A damaged file ends the viewer before its window
// opens.
#include "e2e.h"
#include "pointcloud/readers.h"
#include "testutil.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string copcPath = std::string(VELLUMIN_LAZ_DATA_DIR) + "/simple.copc.laz";
const std::string lasPath = std::string(VELLUMIN_LAZ_DATA_DIR) + "/simple.las";

bool isLit(const unsigned char* rgb) { return rgb[0] > 40 || rgb[1] > 40 || rgb[2] > 40; }

// The picture below the overlay's text lines and the mouse mode's hint line.
xshot::Rect sceneArea(const xshot::Image& image) { return {0, 90, image.width, image.height - 90}; }

// The figures of a --stats line.
struct Stats {
    uint64_t points = 0, drawn = 0, loaded = 0, inFlight = 0, bytesRead = 0;
    double cacheMegabytes = 0;
};

bool parseStats(const std::string& line, Stats& stats) {
    static const std::regex pattern(
        "stats: (\\d+) points drawn, nodes (\\d+) drawn / (\\d+) loaded / (\\d+) in flight, "
        "cache ([0-9.]+) MB, (\\d+) bytes read, \\d+ bytes fetched in \\d+ requests");
    std::smatch match;
    if (!std::regex_match(line, match, pattern)) return false;
    stats.points = std::stoull(match[1]);
    stats.drawn = std::stoull(match[2]);
    stats.loaded = std::stoull(match[3]);
    stats.inFlight = std::stoull(match[4]);
    stats.cacheMegabytes = std::stod(match[5]);
    stats.bytesRead = std::stoull(match[6]);
    return true;
}

// The points of the file, as "point X Y Z" lines show them.
std::set<std::string> pointLines(const std::string& path) {
    pointcloud::PointCloud cloud;
    std::string error;
    EXPECT_TRUE(pointcloud::readPointCloudFile(path, cloud, error)) << error;
    std::set<std::string> lines;
    char text[128];
    for (const pointcloud::Point& p : cloud.points) {
        std::snprintf(text, sizeof text, "point %.3f %.3f %.3f", p.x, p.y, p.z);
        lines.insert(text);
    }
    return lines;
}

// Writes terrain.copc.laz into the folder: 600,000 points of a rolling terrain made COPC by the
// importer, an octree of several levels. Its colours are never white.
bool writeTerrain(const e2e::TempDir& folder) {
    std::ostringstream terrain;
    const int side = 775;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            terrain << i * 0.5 << ' ' << j * 0.5 << ' '
                    << 8 * std::sin(i * 0.02) * std::cos(j * 0.015) << ' ' << 60 + i / 4 << ' '
                    << 120 + j / 8 << " 80\n";
    folder.write("terrain.xyz", terrain.str());
    const e2e::ToolRun run = e2e::runImporter(folder, "--up z terrain.xyz -o terrain.copc.laz");
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0;
}

class StreamingTest : public e2e::ViewerFixture {
protected:
    // Waits for a --stats line that satisfies the predicate; false after the time-out.
    bool waitForStats(const std::function<bool(const Stats&)>& predicate, Stats& stats) {
        if (!err_) err_ = std::make_unique<e2e::LineReader>(viewer_->stderrPath());
        return err_->waitFor(
            [&](const std::string& line) { return parseStats(line, stats) && predicate(stats); },
            e2e::kOutputSeconds);
    }
    // Waits until the cloud is at rest: more than one node drawn, nothing in flight, and the
    // next line a second later the same. One line alone can catch the moment between a frame's
    // requests and a worker taking them up.
    bool waitForRest(Stats& stats) {
        Stats previous;
        bool bPreviousQuiet = false;
        return waitForStats(
            [&](const Stats& s) {
                const bool bQuiet = s.drawn > 1 && s.inFlight == 0 && s.loaded >= s.drawn;
                const bool bSame = bPreviousQuiet && s.drawn == previous.drawn &&
                                   s.loaded == previous.loaded && s.points == previous.points &&
                                   s.bytesRead == previous.bytesRead;
                previous = s;
                bPreviousQuiet = bQuiet;
                return bQuiet && bSame;
            },
            stats);
    }
    // The mouse mode, where the camera stands still where the orbit had it after a few frames.
    bool enterMouseMode() {
        if (!waitForFrames(3)) return false;
        display_.focus(window_);
        return switchMode("Tab", "switching to navigation mode! ") &&
               switchMode("Tab", "switching to mouse mode! ") && settle();
    }

    // Starts the viewer on the file, enters the mouse mode and waits until the cloud is refined
    // and drawn.
    bool startSettled() {
        Stats stats;
        if (!startViewer({"--stats", copcPath}) || !enterMouseMode()) return false;
        const bool bSettled = waitForRest(stats);
        EXPECT_TRUE(bSettled) << e2e::fileTail(viewer_->stderrPath());
        return bSettled && settle();
    }

    std::unique_ptr<e2e::LineReader> err_;
};

TEST_F(StreamingTest, OpensWithTheRootAloneThenSettlesAndReportsItEverySecond) {
    ASSERT_TRUE(startViewer({"--stats", copcPath}));
    Stats first, settled;
    ASSERT_TRUE(waitForStats([](const Stats&) { return true; }, first))
        << e2e::fileTail(viewer_->stderrPath());
    EXPECT_EQ(first.loaded, 1u) << "the first frame has the root, read when the file opened";
    EXPECT_LE(first.drawn, 1u);
    ASSERT_TRUE(enterMouseMode());
    ASSERT_TRUE(waitForRest(settled));
    EXPECT_GE(settled.loaded, settled.drawn);
    EXPECT_GT(settled.points, first.points);
    EXPECT_GT(settled.cacheMegabytes, 0.0);
    EXPECT_LE(settled.bytesRead, 65536u + 31544u) << "the head, the hierarchy, each node once";
    capture();
    saveScreenshot("settled");
    EXPECT_GT(e2e::countPixels(image_, sceneArea(image_), isLit), 2000);
    // A line a second while the camera stands still: the same nodes, nothing read again.
    const auto before = std::chrono::steady_clock::now();
    Stats next;
    ASSERT_TRUE(waitForStats([](const Stats&) { return true; }, next));
    ASSERT_TRUE(waitForStats([](const Stats&) { return true; }, next));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
    EXPECT_EQ(next.drawn, settled.drawn);
    EXPECT_EQ(next.points, settled.points);
    EXPECT_EQ(next.bytesRead, settled.bytesRead);
}

TEST_F(StreamingTest, AClickMeasuresAPointOfTheFileInItsCoordinates) {
    ASSERT_TRUE(startSettled());
    capture();
    const e2e::Blob cloud = e2e::findBlob(image_, isLit);
    ASSERT_GT(cloud.pixels, 1000) << cloud;
    // Clicks on lit pixels near the cloud's middle until one picks a point.
    const std::set<std::string> points = pointLines(lasPath);
    std::string line;
    bool bPicked = false;
    for (int attempt = 0; attempt < 12 && !bPicked; ++attempt) {
        const int x = int(std::lround(cloud.x)) + (attempt % 4 - 2) * 7;
        const int y = int(std::lround(cloud.y)) + (attempt / 4 - 1) * 5;
        display_.movePointer(window_, x, y);
        display_.clickButton(1);
        bPicked =
            out_->waitFor([](const std::string& l) { return l.rfind("point ", 0) == 0; }, 2, &line);
    }
    ASSERT_TRUE(bPicked) << "no click picked a point";
    EXPECT_TRUE(points.count(line)) << line << " is not a point of " << lasPath;
}

TEST_F(StreamingTest, DeleteRemovesTheCloudAndFreesItsMemory) {
    ASSERT_TRUE(startSettled());
    capture();
    ASSERT_GT(e2e::countPixels(image_, sceneArea(image_), isLit), 2000);
    // The cloud stands at the middle of its points, where the camera looks.
    const xshot::Rect rect = display_.rect(window_);
    display_.movePointer(window_, rect.width / 2, rect.height / 2);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(display_.tapKey("Delete"));
    Stats stats;
    ASSERT_TRUE(waitForStats([](const Stats& s) { return s.drawn == 0; }, stats));
    EXPECT_EQ(stats.points, 0u);
    EXPECT_EQ(stats.loaded, 0u);
    EXPECT_EQ(stats.cacheMegabytes, 0.0);
    ASSERT_TRUE(settle());
    capture();
    EXPECT_LT(e2e::countPixels(image_, sceneArea(image_), isLit), 50) << "the cloud is gone";
    saveScreenshot("deleted");
}

// A larger file, made COPC by the importer from 600,000 points of a rolling terrain: an octree
// of several levels. Its first frame has the root alone; a still camera then refines it, node by
// node, to more points than the root's, reading only the nodes it draws.
TEST_F(StreamingTest, AGeneratedLargerFileOpensWithItsRootAndRefines) {
    ASSERT_TRUE(writeTerrain(work_));
    const uint64_t fileBytes = readFile(work_ / "terrain.copc.laz").size();

    ASSERT_TRUE(startViewer({"--stats", "terrain.copc.laz"}));
    Stats first, settled;
    ASSERT_TRUE(waitForStats([](const Stats&) { return true; }, first))
        << e2e::fileTail(viewer_->stderrPath());
    EXPECT_EQ(first.loaded, 1u) << "the first frame has the root alone";
    EXPECT_LT(first.bytesRead, fileBytes / 2);
    ASSERT_TRUE(enterMouseMode());
    ASSERT_TRUE(waitForRest(settled)) << e2e::fileTail(viewer_->stderrPath());
    EXPECT_GT(settled.points, first.points);
    // Each node once; the head's first 64 KiB may hold the first nodes, which are read again.
    EXPECT_LE(settled.bytesRead, fileBytes + 65536);
    EXPECT_GT(settled.loaded, 2u) << "an octree of several nodes";
    capture();
    saveScreenshot("terrain");
    EXPECT_GT(e2e::countPixels(image_, sceneArea(image_), isLit), 20000);
}

TEST_F(StreamingTest, ADamagedHeadEndsTheViewerBeforeItsWindow) {
    std::string file = readFile(copcPath);
    std::memset(&file[375 + 54 + 24], 0, 8); // the octree's size: 0
    work_.write("damaged.copc.laz", file);
    e2e::Process viewer(VELLUMIN_BIN, {"damaged.copc.laz"}, work_.path(), display_.name(),
                        logs_ / "out.txt", logs_ / "err.txt");
    EXPECT_EQ(viewer.waitExit(), 1);
    EXPECT_EQ(readFile(logs_ / "err.txt"),
              "vellumin: damaged.copc.laz: byte 453: the octree's size is not a positive number\n");
}

// A snapshot of a view that wants more points than the cache holds is written, coarser, and
// ends with status 3; the reason is said once on standard error and shows in the overlay.
TEST_F(StreamingTest, ASnapshotThatTheCacheCutsIsWrittenAndEndsWithStatusThree) {
    ASSERT_TRUE(writeTerrain(work_));
    static const std::regex cacheLine(
        "vellumin: terrain.copc.laz: cache full: the view needs (\\d+) MB, --cache is 1 MB");
    const struct {
        const char* name;
        std::vector<std::string> cache;
        int status;
    } cases[] = {
        {"default cache", {}, 0},
        {"a cache of 1 MB", {"--cache", "1"}, 3},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.cache;
        args.insert(args.end(), {"--snapshot", "shot.png", "terrain.copc.laz"});
        e2e::Process viewer(VELLUMIN_BIN, args, work_.path(), display_.name(), logs_ / "out.txt",
                            logs_ / "err.txt");
        ASSERT_EQ(viewer.waitExit(e2e::kWindowSeconds), c.status) << c.name << "\n"
                                                                  << readFile(logs_ / "err.txt");
        std::istringstream err(readFile(logs_ / "err.txt"));
        int cacheLines = 0;
        std::smatch match;
        for (std::string line; std::getline(err, line);) {
            if (!std::regex_match(line, match, cacheLine)) continue;
            ++cacheLines;
            EXPECT_GT(std::stoi(match[1]), 1) << line;
        }
        EXPECT_EQ(cacheLines, c.status == 3 ? 1 : 0) << c.name << ": said once";
        const xshot::Image picture = xshot::loadImage(work_ / "shot.png");
        ASSERT_GT(picture.width, 0) << c.name;
        EXPECT_GT(e2e::countPixels(picture, sceneArea(picture), isLit), 2000) << c.name;
        // The overlay's line of faults, the first below the loading line: white text.
        const int text = e2e::countPixels(picture, {0, 25, 600, 14}, e2e::isWhite);
        if (c.status == 3)
            EXPECT_GT(text, 50) << c.name;
        else
            EXPECT_EQ(text, 0) << c.name;
        work_.remove("shot.png");
    }
}

// The classes of a file's points, as "1, 2".
std::string classesOf(const std::string& path) {
    pointcloud::PointCloud cloud;
    cloud.bWantAttributes = true;
    std::string error;
    EXPECT_TRUE(pointcloud::readPointCloudFile(path, cloud, error)) << error;
    std::set<int> classes;
    for (const pointcloud::PointAttributes& a : cloud.attributes) classes.insert(a.classification);
    std::string text;
    for (int c : classes) text += (text.empty() ? "" : ", ") + std::to_string(c);
    return text;
}

// A window left empty says why, once on standard output and in the overlay: every point of a
// class that --classes hides (a file read whole or streamed), or a file without points.
TEST_F(StreamingTest, AnEmptyWindowSaysWhy) {
    work_.write("empty.ply", "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\n"
                             "property float y\nproperty float z\nend_header\n");
    const std::string hidden =
        "vellumin: no point of the classes 99: the clouds have classes " + classesOf(lasPath);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string line; // empty: the window shows points, and nothing is said
    } cases[] = {
        {"read whole", {"--classes", "99", lasPath}, hidden},
        {"streamed", {"--classes", "99", copcPath}, hidden},
        {"a class shown", {"--classes", "2", lasPath}, ""},
        {"no points", {"empty.ply"}, "vellumin: empty.ply has no points"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--snapshot", "shot.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        e2e::Process viewer(VELLUMIN_BIN, args, work_.path(), display_.name(), logs_ / "out.txt",
                            logs_ / "err.txt");
        ASSERT_EQ(viewer.waitExit(e2e::kWindowSeconds), 0) << c.name << "\n"
                                                           << readFile(logs_ / "err.txt");
        const std::string out = readFile(logs_ / "out.txt");
        const std::string said = c.line.empty() ? "vellumin: no point of" : c.line + "\n";
        EXPECT_EQ(countOccurrences(out, said), c.line.empty() ? 0 : 1) << c.name << "\n" << out;
        const xshot::Image picture = xshot::loadImage(work_ / "shot.png");
        ASSERT_GT(picture.width, 0) << c.name;
        const int lit = e2e::countPixels(picture, sceneArea(picture), isLit);
        const int text = e2e::countPixels(picture, {0, 25, 600, 14}, e2e::isWhite);
        // An empty cloud's marker cube is all that is lit then (about 70 pixels).
        if (c.line.empty()) {
            EXPECT_GT(lit, 1000) << c.name;
            EXPECT_EQ(text, 0) << c.name;
        } else {
            EXPECT_LT(lit, 150) << c.name;
            EXPECT_GT(text, 50) << c.name << ": the overlay's line";
        }
        work_.remove("shot.png");
    }
}

} // namespace
