// Reads the public E57 test files of the shared folder in place: point counts, first and last
// points, bounds and colour ranges against the reference library's reading of the same files
// (worked out once outside this project: its points, poses applied and invalid ones skipped),
// and the damaged files refused with their messages.
#include "pointcloud/e57/e57Reader.h"
#include "pointcloud/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Two tests drive the E57 reader over the files in this folder. The first walks a table of
// expected values and reads each file twice: readScans on an open source gives the scan, image and
// page counts, then readPointCloudFile on the path gives the cloud whose points and colours are
// compared. The second expects readPointCloudFile to fail with an exact message, then opens one of
// the refused files again through readScans with other options.
const std::string folder = VELLUMIN_E57_DATA_DIR;

struct Xyz {
    double x, y, z;
};

struct Rgb {
    float r, g, b;
};

// The scan and image counts are compared with readScans's contents, the rest with the cloud. With
// zero points the coordinates are not compared, and with bColor false the colours are not, so
// those entries are fillers.
struct RealE57 {
    const char* name;
    size_t scans, images;
    uint64_t points;
    Xyz first, last, low, high;
    bool bColor;
    Rgb firstColor, lastColor, highColor;
};

// The tolerance is tight enough to notice coordinates passing through float: near 0.04 that
// rounding can reach about 2e-9, far above 1e-12.
void expectNear(const Xyz& a, const Xyz& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-12) << what;
    EXPECT_NEAR(a.y, b.y, 1e-12) << what;
    EXPECT_NEAR(a.z, b.z, 1e-12) << what;
}

// Looser than for positions because channels are floats, yet one 16-bit step, 1/65535 or about
// 1.5e-5, still fails.
void expectNear(const Rgb& a, const Rgb& b, const char* what) {
    EXPECT_NEAR(a.r, b.r, 1e-6) << what;
    EXPECT_NEAR(a.g, b.g, 1e-6) << what;
    EXPECT_NEAR(a.b, b.b, 1e-6) << what;
}

TEST(E57RealFiles, PointsMatchTheReferenceReading) {
    const Xyz cubeLow = {-0.5, -0.5, -0.5}, cubeHigh = {0.5, 0.5, 0.5}, none = {0, 0, 0};
    // 65280 is 255 * 256, so full 8-bit brightness comes to about 0.9961 here, and an expected 1
    // would fail.
    const float full = 65280.0f / 65535.0f; // 16-bit colours of 8-bit values
    // clang-format off
    const RealE57 files[] = {
        {"bunnyDouble.e57", 1, 0, 30571, {-0.07063, 0.04015, 0.001226},
         {-0.037829, 0.12794, 0.004474}, {-0.094689, 0.040011, -0.061873},
         {0.061009, 0.187321, 0.058799}, false, {}, {}, {}},
        {"bunnyInt32.e57", 1, 0, 30571, {-0.07063, 0.04015, 0.001226},
         {-0.037829, 0.12794, 0.004474}, {-0.094689, 0.040011, -0.061873},
         {0.061009, 0.187321, 0.058799}, false, {}, {}, {}},
        {"ColouredCubeFloat.e57", 1, 0, 7680, {-0.5, -0.49905592203140259, 0.071362912654876709},
         {0.16827905178070068, -0.00394439697265625, 0.5}, cubeLow, cubeHigh, true,
         {0, 0, 1}, {1, 0, 0}, {1, 1, 1}},
        {"ColouredCubeDouble.e57", 1, 0, 7680, {-0.5, -0.49905592203140259, 0.071362912654876709},
         {0.16827905178070068, -0.00394439697265625, 0.5}, cubeLow, cubeHigh, true,
         {0, 0, 1}, {1, 0, 0}, {1, 1, 1}},
        {"ColourRepresentation.e57", 1, 0, 153, {-0.5, -0.015, -0.432}, {0.386, 0.303, 0.5},
         cubeLow, cubeHigh, true, {0, 0, full}, {full, 0, 0}, {full, full, full}},
        {"ZeroPoints.e57", 1, 0, 0, none, none, none, none, false, {}, {}, {}},
        {"empty.e57", 0, 0, 0, none, none, none, none, false, {}, {}, {}},
        {"PinholeImageWithDistortionParameters.e57", 0, 3, 0, none, none, none, none, false,
         {}, {}, {}},
    };
    // clang-format on
    for (const RealE57& file : files) {
        SCOPED_TRACE(file.name);
        std::string error;
        auto source = base::openFileSource(folder + "/" + file.name, error);
        // A failed ASSERT leaves the whole test, so later files go unread; it is needed because
        // source is dereferenced next.
        ASSERT_TRUE(source) << error;
        const pointcloud::e57::Contents contents =
            pointcloud::e57::readScans(*source, pointcloud::e57::Options());
        EXPECT_EQ(contents.scans.size(), file.scans);
        EXPECT_EQ(contents.imageCount, file.images);
        // Pages are 1024 bytes, so a file of 3072 bytes must report 3: the default options check
        // every page.
        EXPECT_EQ(contents.pagesChecked, source->size() / 1024);
        pointcloud::PointCloud cloud;
        ASSERT_TRUE(pointcloud::readPointCloudFile(folder + "/" + file.name, cloud, error))
            << error;
        EXPECT_EQ(cloud.format, "E57");
        EXPECT_EQ(cloud.pointsRead, file.points);
        // Stops here on a mismatch, since front() and back() below need a cloud that is not empty.
        ASSERT_EQ(cloud.points.size(), file.points);
        EXPECT_EQ(cloud.bHasColor, file.bColor);
        if (file.points == 0) continue;
        const pointcloud::Point &first = cloud.points.front(), &last = cloud.points.back();
        expectNear({first.x, first.y, first.z}, file.first, "first point");
        expectNear({last.x, last.y, last.z}, file.last, "last point");
        const pointcloud::Bounds bounds = pointcloud::boundsOf(cloud.points);
        expectNear({bounds.min[0], bounds.min[1], bounds.min[2]}, file.low, "low corner");
        expectNear({bounds.max[0], bounds.max[1], bounds.max[2]}, file.high, "high corner");
        if (!file.bColor) continue;
        // Each channel takes its own maximum, so the result need not be any point's colour: (1, 0,
        // 0) and (0, 0, 1) give (1, 0, 1).
        Rgb high = {0, 0, 0};
        for (const pointcloud::Point& p : cloud.points)
            high = {std::max(high.r, p.r), std::max(high.g, p.g), std::max(high.b, p.b)};
        expectNear({first.r, first.g, first.b}, file.firstColor, "first colour");
        expectNear({last.r, last.g, last.b}, file.lastColor, "last colour");
        expectNear(high, file.highColor, "brightest channels");
    }
}

TEST(E57RealFiles, DamagedFilesAreRefused) {
    const struct {
        const char* name;
        // Holds the text after the path and colon, which the loop puts in front.
        std::string message;
    } files[] = {
        {"bad-crc.e57", "byte 1020: page 0 is damaged: its CRC-32C is 0x1392e413, its data's is "
                        "0x360e223d"},
        {"InvalidCVHeader.e57", "byte 48: scan 0: its points section is not a compressed vector "
                                "section (section id 182)"},
        {"ZeroPointsInvalid.e57", "byte 0: scan 0: its points section is not a compressed vector "
                                  "section (section id 65)"},
    };
    for (const auto& file : files) {
        const std::string path = folder + "/" + file.name;
        pointcloud::PointCloud cloud;
        // Declared afresh for each file, so an earlier message cannot satisfy the comparison.
        std::string error;
        EXPECT_FALSE(pointcloud::readPointCloudFile(path, cloud, error));
        EXPECT_EQ(error, path + ": " + file.message);
    }
    // Without the checksum, the damaged page reads: it holds a file without scans.
    std::string error;
    auto source = base::openFileSource(folder + "/bad-crc.e57", error);
    ASSERT_TRUE(source) << error;
    // The braces fill the options by position, so reordering those members would change what false
    // turns off.
    EXPECT_TRUE(pointcloud::e57::readScans(*source, {false, 0, ""}).scans.empty());
}

} // namespace
