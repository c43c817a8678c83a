// End to end: --snapshot pictures of a streamed COPC file are the same on every run (taken from
// where the orbit starts, whenever their frame comes, the nodes drawn in a fixed order whatever
// order they arrived in), and the same points read whole from a LAZ file are framed and
// coloured alike. The importer makes both files from a generated terrain: the LAZ file first,
// then the COPC file from it, an octree of several nodes.
#include "e2e.h"

#include <cmath>
#include <sstream>

namespace {

// The picture's size: small enough for quick snapshots, large enough for the outline to tell.
const char* const kSize = "400x300";

bool isLit(const unsigned char* rgb) { return rgb[0] > 40 || rgb[1] > 40 || rgb[2] > 40; }

// 600,625 points of a rolling terrain with a colour ramp, as "x y z r g b" lines.
std::string terrainText() {
    std::ostringstream text;
    const int side = 775;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            text << i * 0.5 << ' ' << j * 0.5 << ' '
                 << 8 * std::sin(i * 0.02) * std::cos(j * 0.015) + 3 * std::sin(j * 0.05) << ' '
                 << 60 + i / 4 << ' ' << 120 + j / 8 << ' ' << 80 + (i + j) % 64 << '\n';
    return text.str();
}

// Pixels outside the frame-rate text lit in one picture and not in the other: where the
// outlines differ.
int litDifferently(const xshot::Image& a, const xshot::Image& b) {
    const xshot::Rect skip = e2e::rateText(a.width);
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(x >= skip.x && y < skip.y + skip.height) &&
                isLit(a.pixel(x, y)) != isLit(b.pixel(x, y)))
                ++count;
    return count;
}

class SnapshotReproTest : public e2e::ViewerFixture {
protected:
    void SetUp() override {
        work_.write("terrain.xyz", terrainText());
        const e2e::ToolRun las = e2e::runImporter(work_, "--up z terrain.xyz -o terrain.laz");
        ASSERT_EQ(las.status, 0) << las.err;
        const e2e::ToolRun copc = e2e::runImporter(work_, "terrain.laz -o terrain.copc.laz");
        ASSERT_EQ(copc.status, 0) << copc.err;
        ASSERT_NE(copc.out.find("levels 0 to "), std::string::npos) << copc.out;
        ASSERT_EQ(copc.out.find("1 node "), std::string::npos) << "an octree of several nodes";
    }

    // The picture `--snapshot` writes of the file; empty (with a failure) when the viewer fails.
    xshot::Image snapshot(const std::string& file, const std::string& picture) {
        e2e::Process viewer(VELLUMIN_BIN, {"--snapshot", picture, "--size", kSize, file},
                            work_.path(), display_.name(), logs_ / (picture + ".out"),
                            logs_ / (picture + ".err"));
        const std::optional<int> status = viewer.waitExit(e2e::kWindowSeconds);
        EXPECT_EQ(status, 0) << e2e::fileTail(logs_ / (picture + ".err"));
        if (status != 0) return {};
        xshot::Image image = xshot::loadImage(work_ / picture);
        EXPECT_EQ(image.width, 400);
        EXPECT_EQ(image.height, 300);
        EXPECT_GT(e2e::countPixels(image, {0, 0, image.width, image.height}, isLit), 15000)
            << "the terrain covers much of " << picture;
        return image;
    }
};

TEST_F(SnapshotReproTest, TwoSnapshotsOfAStreamedFileAreAlike) {
    const xshot::Image first = snapshot("terrain.copc.laz", "first.png");
    const xshot::Image second = snapshot("terrain.copc.laz", "second.png");
    ASSERT_FALSE(first.empty() || second.empty());
    const int all = first.width * first.height;
    const int changed = e2e::changedPixels(first, second);
    std::printf("two snapshots of the COPC file: %d of %d pixels differ (%.3f %%)\n", changed, all,
                100.0 * changed / all);
    EXPECT_LE(changed, all * 3 / 1000);
}

TEST_F(SnapshotReproTest, AStreamedFileAndItsLazTwinAreFramedAlike) {
    const xshot::Image streamed = snapshot("terrain.copc.laz", "streamed.png");
    const xshot::Image whole = snapshot("terrain.laz", "whole.png");
    ASSERT_FALSE(streamed.empty() || whole.empty());
    const int all = streamed.width * streamed.height;
    const int outline = litDifferently(streamed, whole);
    // The streamed sprites are sized by their nodes' densities, those read whole by the points'
    // measured spacing: where they overlap, their blended rims may differ by a level or two.
    const int colours = e2e::pixelsDifferingBy(streamed, whole, 2);
    std::printf("the COPC file against its LAZ twin: outline %d (%.3f %%), colours %d (%.3f %%) "
                "of %d pixels\n",
                outline, 100.0 * outline / all, colours, 100.0 * colours / all, all);
    EXPECT_LE(outline, all / 100);
    EXPECT_LE(colours, all * 8 / 100);
}

} // namespace
