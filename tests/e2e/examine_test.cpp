// End to end: the examine mode that files opened directly start in. The wheel zooms toward the
// point under the pointer without losing a 36 km strip or a 0.2 m object; a left-drag turns the
// view and Home frames everything again; a top orthographic snapshot keeps a tile's shape; the
// keys print the camera (which gives the same picture back), the views and the modes, show the
// help and scale the sprites; a double-click centres on the point under it. All with real
// pointer and keys on the viewer's own display.
#include "bytes.h"
#include "e2e.h"
#include "scenes.h"
#include "testutil.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <dirent.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Blob;
using e2e::findBlob;

const char* const kNavigationLine = "switching to navigation mode! ";
const char* const kMouseLine = "switching to mouse mode! ";
const char* const kExamineLine = "switching to examine mode! ";
const char* const kOrbitLine = "switching to orbit mode! ";

// While the camera moves, large clouds are drawn in part (with wider sprites); once it has stood
// still for 300 ms they are drawn whole. Pictures compared with each other wait this long.
const double kStillSeconds = 0.5;

// The windows are small, so that software rendering draws them quickly.
const int kWidth = 400, kHeight = 300;
const std::vector<std::string> kSize = {"--size", "400x300"};

// ---- Scans written for the tests

struct Point {
    double x, y, z;
    int r, g, b;
};

// An uncompressed LAS 1.2 file of point format 2 (with colour), in millimetres about an offset
// near the points, as a survey in map coordinates would store them.
std::string lasFile(const std::vector<Point>& points) {
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (const Point& p : points) {
        const double v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i)
            low[i] = std::min(low[i], v[i]), high[i] = std::max(high[i], v[i]);
    }
    const double scale = 0.001;
    const double offset[3] = {std::floor(low[0]), std::floor(low[1]), std::floor(low[2])};
    const uint32_t headerSize = 227, recordLength = 26;
    Bytes out;
    out.text("LASF").put<uint16_t>(0).put<uint16_t>(0).zeros(16).put<uint8_t>(1).put<uint8_t>(2);
    out.text(std::string(32, '\0'))
        .text(std::string(32, '\0'))
        .put<uint16_t>(1)
        .put<uint16_t>(2026);
    out.put<uint16_t>(uint16_t(headerSize)).put<uint32_t>(headerSize).put<uint32_t>(0);
    out.put<uint8_t>(2).put<uint16_t>(uint16_t(recordLength));
    out.put<uint32_t>(uint32_t(points.size())).put<uint32_t>(uint32_t(points.size())).zeros(16);
    for (int i = 0; i < 3; ++i) out.put<double>(scale);
    for (double o : offset) out.put<double>(o);
    for (int i = 0; i < 3; ++i) out.put<double>(high[i]).put<double>(low[i]);
    for (const Point& p : points) {
        const double v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i)
            out.put<int32_t>(int32_t(std::lround((v[i] - offset[i]) / scale)));
        out.put<uint16_t>(100).put<uint8_t>(0x09).put<uint8_t>(2).put<int8_t>(0).put<uint8_t>(0);
        out.put<uint16_t>(1);
        out.put<uint16_t>(uint16_t(p.r * 257)).put<uint16_t>(uint16_t(p.g * 257));
        out.put<uint16_t>(uint16_t(p.b * 257));
    }
    return out.data;
}

// An ascii PLY file of coloured vertices.
std::string plyFile(const std::vector<Point>& points) {
    std::ostringstream text;
    text.precision(9);
    text << "ply\nformat ascii 1.0\nelement vertex " << points.size()
         << "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
            "property uchar green\nproperty uchar blue\nend_header\n";
    for (const Point& p : points)
        text << p.x << ' ' << p.y << ' ' << p.z << ' ' << p.r << ' ' << p.g << ' ' << p.b << '\n';
    return text.str();
}

// A survey strip 36 km long and 300 m wide in map coordinates, a point every 10 m, its height
// varying by a few metres; coloured along its length so that its parts look different.
std::vector<Point> stripPoints() {
    std::vector<Point> points;
    for (int i = 0; i <= 3600; ++i)
        for (int j = 0; j <= 30; ++j) {
            const double z = 120 + 3 * std::sin(i * 0.05) * std::cos(j * 0.3);
            points.push_back({500000.0 + 10 * i, 4000000.0 + 10 * j, z, 120 + (i / 40) % 2 * 100,
                              200, 120 + j % 2 * 60});
        }
    return points;
}

// A shell 0.2 m across made of 20,000 points spread evenly over it, coloured by height.
std::vector<Point> objectPoints() {
    std::vector<Point> points;
    const int count = 20000;
    const double golden = M_PI * (3 - std::sqrt(5.0));
    for (int n = 0; n < count; ++n) {
        const double y = 1 - 2 * (n + 0.5) / count, ring = std::sqrt(1 - y * y);
        const double x = ring * std::cos(golden * n), z = ring * std::sin(golden * n);
        const int shade = int(140 + 100 * y);
        points.push_back({0.1 * x, 0.1 * y, 0.1 * z, shade, 240 - shade / 2, 120});
    }
    return points;
}

// A tile of `width` x `depth` metres in map coordinates, a point every `step` metres, its
// height varying by `bump` metres; red grows to the east and green to the north, so that every
// part of it has a colour of its own.
std::vector<Point> tilePoints(double width, double depth, double step, double bump = 0) {
    std::vector<Point> points;
    const int nx = int(std::lround(width / step)), ny = int(std::lround(depth / step));
    for (int i = 0; i <= nx; ++i)
        for (int j = 0; j <= ny; ++j) {
            const double x = i * step, y = j * step;
            const double z = 40 + bump * std::sin(x / 15) * std::cos(y / 12);
            points.push_back({612000.0 + x, 4105000.0 + y, z, int(40 + 200 * x / width),
                              int(40 + 200 * y / depth), 120});
        }
    return points;
}

// Small clusters of nine points in a 6 x 4 x 3 lattice about 8 m apart, each moved a little
// so that no two sides look alike, grey but for one red cluster off the lattice's centre: the
// sprites of each cluster make one small blob.
double clusterShift(int i, int j, int k, int axis) {
    return 1.5 * ((i * 7 + j * 3 + k * 5 + axis * 2) % 4);
}
const int kRed[3] = {4, 1, 2};
// The red cluster's first point, along one axis of the file.
double redCluster(int axis) {
    const double base[3] = {540000, 4180000, 200};
    return base[axis] + 8 * kRed[axis] + clusterShift(kRed[0], kRed[1], kRed[2], axis);
}
std::vector<Point> clusterPoints() {
    std::vector<Point> points;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 3; ++k) {
                const bool bRed = i == kRed[0] && j == kRed[1] && k == kRed[2];
                const double x = 540000 + 8 * i + clusterShift(i, j, k, 0),
                             y = 4180000 + 8 * j + clusterShift(i, j, k, 1),
                             z = 200 + 8 * k + clusterShift(i, j, k, 2);
                for (double dx : {0.0, 0.1, 0.2})
                    for (double dy : {0.0, 0.1, 0.2})
                        points.push_back(
                            {x + dx, y + dy, z, bRed ? 255 : 200, bRed ? 0 : 200, bRed ? 0 : 200});
            }
    return points;
}

// ---- Pictures

// Not the black background.
bool isLit(const unsigned char* rgb) { return rgb[0] > 24 || rgb[1] > 24 || rgb[2] > 24; }

// The text overlay's places: the lines at the top and the legend and measurement at the bottom
// left.
const int kTopText = 100;
xshot::Rect sceneBand(const xshot::Image& image) {
    return {0, kTopText, image.width, image.height - kTopText};
}
xshot::Rect bottomLeft(const xshot::Image& image) { return {0, image.height - 80, 260, 80}; }

// The share of the picture's pixels outside the overlay's places that show points.
double litShare(const xshot::Image& image) {
    const xshot::Rect band = sceneBand(image), corner = bottomLeft(image);
    const int lit = e2e::countPixels(image, band, isLit) - e2e::countPixels(image, corner, isLit);
    const double area = double(band.width) * band.height - double(corner.width) * corner.height;
    return area > 0 ? lit / area : 0;
}

// The share of the picture's pixels that differ between the two, outside the rate text.
double changedShare(const xshot::Image& a, const xshot::Image& b) {
    if (a.width != b.width || a.height != b.height || a.empty()) return 1;
    return double(e2e::changedPixels(a, b)) / (double(a.width) * a.height);
}

// The share of the picture's pixels, outside the rate text, where the two pictures differ by more
// than `tolerance` in a colour: the eye-dome lighting's shading follows depths so closely that a
// camera given back to a millimetre changes many pixels by a few levels, which is the same
// picture to the eye.
double differingShare(const xshot::Image& a, const xshot::Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height || a.empty()) return 1;
    return double(e2e::pixelsDifferingBy(a, b, tolerance)) / (double(a.width) * a.height);
}

// The lit pixel outside the overlay's places nearest (x, y); (-1, -1) when none is.
std::pair<int, int> nearestLit(const xshot::Image& image, int x, int y) {
    std::pair<int, int> best = {-1, -1};
    long bestDistance = -1;
    const xshot::Rect band = sceneBand(image), corner = bottomLeft(image);
    for (int py = band.y; py < band.y + band.height; ++py)
        for (int px = 0; px < image.width; ++px) {
            if (!isLit(image.pixel(px, py))) continue;
            if (px < corner.width && py >= corner.y) continue;
            const long d = long(px - x) * (px - x) + long(py - y) * (py - y);
            if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = {px, py};
        }
    return best;
}

// The mean colour of the 5 x 5 pixels about (x, y).
std::array<double, 3> colourAbout(const xshot::Image& image, int x, int y) {
    std::array<double, 3> sum = {0, 0, 0};
    int count = 0;
    for (int py = std::max(y - 2, 0); py <= std::min(y + 2, image.height - 1); ++py)
        for (int px = std::max(x - 2, 0); px <= std::min(x + 2, image.width - 1); ++px, ++count)
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += image.pixel(px, py)[c];
    for (double& v : sum) v /= std::max(count, 1);
    return sum;
}

// The six numbers of a "--camera EX,EY,EZ,TX,TY,TZ" line; empty when it is not one.
std::vector<double> cameraNumbers(const std::string& line) {
    std::vector<double> numbers;
    if (line.rfind("--camera ", 0) != 0) return numbers;
    std::istringstream in(line.substr(9));
    for (std::string number; std::getline(in, number, ',');) numbers.push_back(std::stod(number));
    return numbers.size() == 6 ? numbers : std::vector<double>();
}

// The words of a line, split at spaces.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

// The files of a folder whose names start with `prefix` and end with `suffix`.
std::vector<std::string> filesLike(const std::string& folder, const std::string& prefix,
                                   const std::string& suffix) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    if (dir) closedir(dir);
    return names;
}

class ExamineTest : public e2e::ViewerFixture {
protected:
    // Starts the viewer on the arguments in a small window, waits for its first frames and
    // gives it the keyboard.
    bool open(const std::vector<std::string>& args) {
        std::vector<std::string> all = kSize;
        all.insert(all.end(), args.begin(), args.end());
        if (!startViewer(all) || !waitForFrames(2)) return false;
        display_.focus(window_);
        return still();
    }

    // Waits until frames drawn from now on show everything sent before, with the camera
    // standing still long enough for whole clouds.
    bool still() {
        std::this_thread::sleep_for(std::chrono::duration<double>(kStillSeconds));
        return settle();
    }

    // A picture drawn after everything sent so far, the clouds whole.
    xshot::Image stillPicture() {
        EXPECT_TRUE(still());
        return capture();
    }

    // Taps the key and waits for the line that starts with `prefix`; that line, or "".
    std::string tapForLine(const std::string& key, const std::string& prefix) {
        skipOutput();
        EXPECT_TRUE(display_.tapKey(key)) << key;
        std::string line;
        const bool bPrinted =
            out_->waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; },
                          e2e::kOutputSeconds, &line);
        EXPECT_TRUE(bPrinted) << "no line starting \"" << prefix << "\" after " << key;
        return line;
    }

    // A picture drawn after everything sent so far.
    xshot::Image settled() {
        EXPECT_TRUE(settle());
        return capture();
    }

    // Runs the viewer for a snapshot in the working folder; its exit status.
    std::optional<int> snapshot(const std::vector<std::string>& args) {
        e2e::Process viewer(VELLUMIN_BIN, args, work_.path(), display_.name(), logs_ / "snap.txt",
                            logs_ / "snap-err.txt");
        return viewer.waitExit(e2e::kWindowSeconds);
    }
};

// ---- The wheel on a large and a small scan

struct ZoomCase {
    const char* name;
    const char* file;
    std::string (*content)();
};

void PrintTo(const ZoomCase& c, std::ostream* out) { *out << c.name; }

class ExamineZoomTest : public ExamineTest, public ::testing::WithParamInterface<ZoomCase> {};

// Untouched, the view stands still. Thirty notches of the wheel in toward the point under the
// pointer and thirty out never lose the scan: after each notch at least half the starting
// view's share of the picture shows points, and at the end about as much as at the start.
TEST_P(ExamineZoomTest, TheWheelZoomsInAndOutWithoutLosingTheScan) {
    const ZoomCase& c = GetParam();
    work_.write(c.file, c.content());
    ASSERT_TRUE(open({c.file}));
    const xshot::Image start = capture();
    saveScreenshot("start");
    ASSERT_EQ(start.width, kWidth);
    ASSERT_EQ(start.height, kHeight);
    const double startLit = litShare(start);
    ASSERT_GT(startLit, 0.005) << "the scan is in view";

    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    EXPECT_LT(changedShare(start, settled()), 0.01) << "the view stands still";

    // The pointer on the scan, as near the window's centre as it is drawn.
    const std::pair<int, int> on = nearestLit(start, kWidth / 2, kHeight / 2);
    ASSERT_GE(on.first, 0);
    display_.movePointer(window_, on.first, on.second);

    struct Worst {
        double lit = 1e9;
        int notch = -1;
    } worst;
    double lit = startLit;
    for (int notch = 1; notch <= 60; ++notch) {
        display_.clickButton(notch <= 30 ? 4 : 5);
        ASSERT_TRUE(settle()) << "notch " << notch;
        lit = litShare(capture());
        if (lit < worst.lit) worst = {lit, notch};
        if (notch == 30) saveScreenshot("in");
        if (lit < 0.5 * startLit) {
            saveScreenshot("lost");
            break;
        }
    }
    // Whole again once the camera stands still.
    lit = litShare(stillPicture());
    saveScreenshot("out");
    EXPECT_GE(worst.lit, 0.5 * startLit)
        << "at notch " << worst.notch << " (1 to 30 in, 31 to 60 out) only " << worst.lit
        << " of the picture shows points, against " << startLit << " at the start";
    EXPECT_NEAR(lit / startLit, 1, 0.15)
        << lit << " of the picture lit at the end, " << startLit << " at the start";
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ExamineZoomTest,
    ::testing::Values(ZoomCase{"Strip36km", "strip.las", [] { return lasFile(stripPoints()); }},
                      ZoomCase{"Object20cm", "object.ply", [] { return plyFile(objectPoints()); }}),
    [](const ::testing::TestParamInfo<ZoomCase>& test) { return test.param.name; });

// ---- Turning and framing

// A few notches in change the picture and Home gives the starting one back; a left-drag of 300
// pixels turns the view about the point under the pointer, which stays where it was drawn,
// while the scan stays in view.
TEST_F(ExamineTest, HomeFramesEverythingAndALeftDragTurnsAboutThePointUnderThePointer) {
    work_.write("tile.las", lasFile(tilePoints(100, 100, 0.5, 3)));
    ASSERT_TRUE(open({"--view", "iso", "tile.las"}));
    const xshot::Image start = capture();
    saveScreenshot("start");
    const double startLit = litShare(start);
    ASSERT_GT(startLit, 0.1);

    display_.movePointer(window_, kWidth / 2, kHeight / 2);
    for (int notch = 0; notch < 4; ++notch) display_.clickButton(4);
    const xshot::Image closer = settled();
    saveScreenshot("closer");
    EXPECT_GT(changedShare(start, closer), 0.2) << "four notches in";
    skipOutput();
    ASSERT_TRUE(display_.tapKey("Home"));
    const xshot::Image home = stillPicture();
    saveScreenshot("home");
    EXPECT_LT(changedShare(start, home), 0.05) << "Home gives the starting view back";
    // Framed, the view looks at the middle of the tile, in the file's coordinates.
    const std::vector<double> camera = cameraNumbers(tapForLine("v", "--camera "));
    ASSERT_EQ(camera.size(), 6u);
    EXPECT_NEAR(camera[3], 612050, 1);
    EXPECT_NEAR(camera[4], 4105050, 1);
    EXPECT_NEAR(camera[5], 40, 1);

    // Pressed on the scan left of the centre and dragged 300 pixels to the right (past the
    // window's edge, the button held).
    const std::pair<int, int> pivot = nearestLit(home, 130, kHeight / 2 + 20);
    ASSERT_GE(pivot.first, 0);
    ASSERT_LT(pivot.first, 150) << "the tile reaches the window's left part";
    const std::array<double, 3> pressed = colourAbout(home, pivot.first, pivot.second);
    display_.drag(window_, 1, pivot.first, pivot.second, pivot.first + 300, pivot.second, 15);
    const xshot::Image turned = stillPicture();
    saveScreenshot("turned");
    EXPECT_GT(changedShare(home, turned), 0.2) << "the drag turns the view";
    EXPECT_GE(litShare(turned), 0.5 * startLit) << "the scan stays in view";
    // The place pressed on (its colour tells it: red grows 2 levels a metre to the east, green
    // to the north) is still drawn where the drag began.
    const std::array<double, 3> after = colourAbout(turned, pivot.first, pivot.second);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(after[size_t(c)], pressed[size_t(c)], 16)
            << "colour " << c << " at (" << pivot.first << ", " << pivot.second << ")";
}

// Right-drag, middle-drag and Shift+left-drag pan: the point pressed on follows the pointer.
TEST_F(ExamineTest, PanningDragsKeepThePointUnderThePointer) {
    work_.write("clusters.las", lasFile(clusterPoints()));
    ASSERT_TRUE(open({"clusters.las"}));
    const struct {
        const char* name;
        unsigned button;
        bool bShift;
        int dx, dy;
    } drags[] = {{"right", 3, false, 60, -30},
                 {"middle", 2, false, -40, 40},
                 {"Shift+left", 1, true, -30, -25}};
    Blob red = findBlob(capture(), scenes::isRed);
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.name);
        ASSERT_GT(red.pixels, 3) << red;
        const int x = int(std::lround(red.x)), y = int(std::lround(red.y));
        if (drag.bShift) {
            ASSERT_TRUE(display_.pressKey("Shift_L"));
        }
        display_.drag(window_, drag.button, x, y, x + drag.dx, y + drag.dy, 8);
        if (drag.bShift) {
            ASSERT_TRUE(display_.releaseKey("Shift_L"));
        }
        ASSERT_TRUE(settle());
        const Blob moved = findBlob(capture(), scenes::isRed);
        saveScreenshot(std::string("panned-") + drag.name);
        EXPECT_NEAR(moved.x, red.x + drag.dx, 2) << "from " << red << " to " << moved;
        EXPECT_NEAR(moved.y, red.y + drag.dy, 2) << "from " << red << " to " << moved;
        EXPECT_NEAR(moved.pixels, red.pixels, red.pixels * 0.2 + 2) << "not nearer nor farther";
        red = moved;
    }
}

// ---- A top view without perspective

struct TileCase {
    const char* name;
    double width, depth; // metres east and north
};

void PrintTo(const TileCase& c, std::ostream* out) { *out << c.name; }

class ExamineTopSnapshotTest : public ExamineTest,
                               public ::testing::WithParamInterface<TileCase> {};

// Seen from the top without perspective, an evenly filled rectangular tile is drawn with its
// own proportions, north up, at the picture's centre.
TEST_P(ExamineTopSnapshotTest, KeepsTheTilesProportions) {
    const TileCase& c = GetParam();
    work_.write("tile.las", lasFile(tilePoints(c.width, c.depth, 1)));
    ASSERT_EQ(snapshot({"--view", "top", "--ortho", "--size", "800x600", "--snapshot", "top.png",
                        "tile.las"}),
              0)
        << e2e::fileTail(logs_ / "snap-err.txt");
    image_ = xshot::loadImage(work_ / "top.png");
    saveScreenshot("top");
    ASSERT_EQ(image_.width, 800);
    ASSERT_EQ(image_.height, 600);
    // The overlay's text is white, the tile's colours are not.
    const xshot::Rect box =
        e2e::boundingBox(image_, {0, 0, image_.width, image_.height},
                         [](const unsigned char* p) { return isLit(p) && !e2e::isWhite(p); });
    ASSERT_GT(box.height, 50) << "the tile is in the picture";
    EXPECT_NEAR(double(box.width) / box.height, c.width / c.depth, 0.03 * c.width / c.depth)
        << box.width << " x " << box.height << " pixels at (" << box.x << ", " << box.y << ")";
    EXPECT_NEAR(box.x + box.width / 2.0, 400, 8);
    EXPECT_NEAR(box.y + box.height / 2.0, 300, 8);
    // North up, east right: each corner has the colour of its place, red to the east, green
    // to the north, blue the same everywhere (the lighting darkens the edges, so the colours
    // are compared with each other).
    const struct {
        const char* name;
        int x, y;
        bool bEast, bNorth;
    } corners[] = {{"south-west", box.x + 8, box.y + box.height - 9, false, false},
                   {"south-east", box.x + box.width - 9, box.y + box.height - 9, true, false},
                   {"north-west", box.x + 8, box.y + 8, false, true},
                   {"north-east", box.x + box.width - 9, box.y + 8, true, true}};
    for (const auto& corner : corners) {
        const unsigned char* p = image_.pixel(corner.x, corner.y);
        EXPECT_EQ(p[0] > p[2], corner.bEast)
            << corner.name << ": (" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]) << ")";
        EXPECT_EQ(p[1] > p[2], corner.bNorth)
            << corner.name << ": (" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]) << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Tiles, ExamineTopSnapshotTest,
                         ::testing::Values(TileCase{"Wide200x100", 200, 100},
                                           TileCase{"Tall100x200", 100, 200}),
                         [](const ::testing::TestParamInfo<TileCase>& test) {
                             return test.param.name;
                         });

// ---- Keys

// v prints the camera as a --camera argument (with --ortho once 9 has made the view
// orthographic); a snapshot given that argument shows the window's picture again, and F12
// writes the same argument beside its picture.
TEST_F(ExamineTest, TheCameraLineGivesTheSamePictureBack) {
    work_.write("tile.las", lasFile(tilePoints(100, 100, 0.5, 3)));
    ASSERT_TRUE(open({"tile.las"}));
    // Away from the start: turned, and zoomed toward a point off the centre.
    display_.drag(window_, 1, 120, 200, 200, 230, 8);
    display_.movePointer(window_, 240, 200);
    for (int notch = 0; notch < 2; ++notch) display_.clickButton(4);
    ASSERT_TRUE(settle());
    const struct {
        const char* name;
        const char* key; // pressed first, with the line it prints
        const char* line;
    } steps[] = {{"perspective", nullptr, nullptr}, {"orthographic", "9", "orthographic view"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.key) {
            EXPECT_EQ(tapForLine(step.key, step.line), step.line);
        }
        const std::string line = tapForLine("v", "--camera ");
        const std::vector<std::string> argument = words(line);
        ASSERT_EQ(argument.size(), step.key ? 3u : 2u) << line;
        EXPECT_EQ(std::count(argument[1].begin(), argument[1].end(), ','), 5) << line;
        if (step.key) {
            EXPECT_EQ(argument[2], "--ortho") << line;
        }
        const xshot::Image window = stillPicture();
        saveScreenshot(std::string("window-") + step.name);

        std::vector<std::string> args = argument;
        args.insert(args.end(), {"--size", "400x300", "--snapshot", "again.png", "tile.las"});
        ASSERT_EQ(snapshot(args), 0) << e2e::fileTail(logs_ / "snap-err.txt");
        image_ = xshot::loadImage(work_ / "again.png");
        saveScreenshot(std::string("again-") + step.name);
        EXPECT_LT(differingShare(window, image_, 32), 0.01) << line;
        work_.remove("again.png");

        for (const std::string& name : filesLike(work_.path(), "vellumin-", "")) work_.remove(name);
        skipOutput();
        ASSERT_TRUE(display_.tapKey("F12"));
        ASSERT_TRUE(
            out_->waitFor([](const std::string& l) { return l.rfind("saved screenshot ", 0) == 0; },
                          e2e::kOutputSeconds));
        // The camera's file follows the picture's.
        std::vector<std::string> cameras;
        e2e::waitUntil(
            [&] {
                cameras = filesLike(work_.path(), "vellumin-", ".camera");
                return !cameras.empty() && !readFile(work_ / cameras[0]).empty();
            },
            e2e::kOutputSeconds);
        ASSERT_EQ(cameras.size(), 1u);
        EXPECT_EQ(
            filesLike(work_.path(), cameras[0].substr(0, cameras[0].size() - 7), ".png").size(), 1u)
            << cameras[0] << " has its picture beside it";
        std::string saved = readFile(work_ / cameras[0]);
        while (!saved.empty() && (saved.back() == '\n' || saved.back() == '\r')) saved.pop_back();
        EXPECT_EQ(saved, line);
    }
}

// h shows the help over the picture from 110 pixels down, and h again takes it away; + makes
// the sprites larger, so that more of the picture shows points, and - brings them back.
TEST_F(ExamineTest, HelpAndPointSizeKeys) {
    work_.write("clusters.las", lasFile(clusterPoints()));
    ASSERT_TRUE(open({"clusters.las"}));
    const xshot::Image start = capture();
    const xshot::Rect help = {0, 96, kWidth, kHeight - 96};

    skipOutput();
    ASSERT_TRUE(display_.tapKey("h"));
    const xshot::Image shown = settled();
    saveScreenshot("help");
    EXPECT_GT(e2e::changedPixelsIn(start, shown, help), 500) << "the help is drawn";
    const xshot::Rect text = e2e::boundingBox(shown, help, e2e::isWhite);
    EXPECT_NEAR(text.x, 10, 3) << "the help's lines start at x = 10";
    EXPECT_NEAR(text.y, 110 - 8, 4) << "its first line stands on y = 110";
    ASSERT_TRUE(display_.tapKey("h"));
    EXPECT_EQ(e2e::changedPixelsIn(start, settled(), help), 0) << "the help is gone";

    const double before = litShare(start);
    ASSERT_GT(before, 0.002);
    // + is Shift and the key of =.
    ASSERT_TRUE(display_.pressKey("Shift_L"));
    EXPECT_EQ(tapForLine("plus", "point size "), "point size 1.25");
    ASSERT_TRUE(display_.releaseKey("Shift_L"));
    const xshot::Image larger = settled();
    saveScreenshot("larger");
    EXPECT_GT(litShare(larger), 1.2 * before) << "from " << before;
    EXPECT_EQ(tapForLine("minus", "point size "), "point size 1");
    const xshot::Image back = settled();
    EXPECT_LT(changedShare(start, back), 0.005) << "the sprites are as large as at the start";
    EXPECT_NEAR(litShare(back), before, 0.02 * before);
}

// The view keys print their names and frame everything: each shows the scan, in a picture of
// its own; 9 switches between orthographic and perspective.
TEST_F(ExamineTest, ViewKeysPrintTheirNamesAndFrameEverything) {
    work_.write("clusters.las", lasFile(clusterPoints()));
    ASSERT_TRUE(open({"clusters.las"}));
    const struct {
        const char* key;
        const char* line;
    } views[] = {{"1", "view top"},  {"2", "view front"},  {"3", "view right"}, {"4", "view back"},
                 {"5", "view left"}, {"6", "view bottom"}, {"7", "view iso"}};
    xshot::Image previous = capture();
    for (const auto& view : views) {
        SCOPED_TRACE(view.line);
        EXPECT_EQ(tapForLine(view.key, "view "), view.line);
        const xshot::Image picture = settled();
        saveScreenshot(std::string("view-") + view.key);
        EXPECT_GT(litShare(picture), 0.002) << "the scan is in view";
        EXPECT_GT(changedShare(previous, picture), 0.001) << "a picture of its own";
        // Framed: nothing of it touches the window's sides.
        const xshot::Rect box = e2e::boundingBox(picture, sceneBand(picture), isLit);
        EXPECT_GT(box.x, 0);
        EXPECT_LT(box.x + box.width, kWidth);
        previous = picture;
    }
    EXPECT_EQ(tapForLine("9", "orthographic view"), "orthographic view");
    const xshot::Image flat = settled();
    EXPECT_GT(changedShare(previous, flat), 0.001) << "without perspective the picture changes";
    EXPECT_EQ(tapForLine("9", "perspective view"), "perspective view");
    EXPECT_LT(changedShare(previous, settled()), 0.005) << "and with it comes back";
}

// A double-click on a cluster off the centre brings it to the window's centre without
// measuring; a single click measures the point under it, in the file's coordinates.
TEST_F(ExamineTest, DoubleClickCentresAndAClickMeasures) {
    work_.write("clusters.las", lasFile(clusterPoints()));
    ASSERT_TRUE(open({"clusters.las"}));
    const Blob red = findBlob(capture(), scenes::isRed);
    saveScreenshot("before");
    ASSERT_GT(red.pixels, 3) << red;
    ASSERT_GT(std::hypot(red.x - kWidth / 2.0, red.y - kHeight / 2.0), 20) << red;

    skipOutput();
    display_.doubleClick(window_, int(std::lround(red.x)), int(std::lround(red.y)));
    Blob centred;
    const bool bCentred = e2e::waitUntil(
        [&] {
            centred = findBlob(capture(), scenes::isRed);
            return centred.pixels > 0 &&
                   std::hypot(centred.x - kWidth / 2.0, centred.y - kHeight / 2.0) < 6;
        },
        e2e::kOutputSeconds, 0.1);
    saveScreenshot("centred");
    EXPECT_TRUE(bCentred) << "from " << red << " to " << centred;
    std::string line;
    EXPECT_FALSE(
        out_->waitFor([](const std::string& l) { return l.rfind("point ", 0) == 0; }, 1, &line))
        << "a double-click does not measure: " << line;

    display_.movePointer(window_, int(std::lround(centred.x)), int(std::lround(centred.y)));
    display_.clickButton(1);
    ASSERT_TRUE(out_->waitFor([](const std::string& l) { return l.rfind("point ", 0) == 0; },
                              e2e::kOutputSeconds, &line));
    const std::vector<std::string> point = words(line);
    ASSERT_EQ(point.size(), 4u) << line;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(std::stod(point[size_t(i) + 1]), redCluster(i) + (i < 2 ? 0.1 : 0), 0.15)
            << line;
}

// Tab goes from the examine mode to the navigation mode, the mouse mode and back, each with its
// line; o goes to the orbit, where the picture moves by itself, as it does from the start with
// --orbit.
TEST_F(ExamineTest, TabCyclesTheModesAndTheOrbitMoves) {
    work_.write("clusters.las", lasFile(clusterPoints()));
    ASSERT_TRUE(open({"clusters.las"}));
    for (const char* line : {kNavigationLine, kMouseLine, kExamineLine})
        ASSERT_TRUE(switchMode("Tab", line));
    ASSERT_TRUE(switchMode("o", kOrbitLine));
    const xshot::Image first = settled();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_GT(changedShare(first, settled()), 0.002) << "the orbit turns by itself";
}

TEST_F(ExamineTest, OrbitOptionStartsInTheOrbit) {
    work_.write("clusters.las", lasFile(clusterPoints()));
    ASSERT_TRUE(open({"--orbit", "clusters.las"}));
    const xshot::Image first = capture();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const xshot::Image later = settled();
    saveScreenshot("orbit");
    EXPECT_GT(litShare(later), 0.002) << "the scan is in view";
    EXPECT_GT(changedShare(first, later), 0.002) << "the orbit turns by itself";
    // Tab from the orbit goes to the navigation mode.
    ASSERT_TRUE(switchMode("Tab", kNavigationLine));
}

} // namespace
