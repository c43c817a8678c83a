// --max-points on LAS and LAZ files read a batch at a time: the points kept are those that
// reading the whole file and subsampling it keeps, framed and coloured alike.
#include "madeUpScan.h"
#include "pointcloud/lasWriting.h"
#include "pointcloud/lazWriter.h"
#include "pointcloud/loadedCloud.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h> // Required for: truncate()
#include <vector>

using namespace pointcloud;
using namespace madeup;

namespace {

// Three full LAZ chunks of 1000 and a last chunk of a single point, so the readings also cross
// chunk borders and meet a short chunk.
constexpr size_t kPoints = 3001;

// Writes the records as an uncompressed LAS 1.4 file, or as LAZ in chunks of 1000 points.
void writeScan(const std::string& path, bool bCompressed, const LasWriteOptions& options,
               const std::vector<uint8_t>& records) {
    if (bCompressed) {
        LazWriter writer(path, options, 1000);
        writer.add(records.data(), kPoints);
        writer.finish();
        return;
    }
    PointSummary summary;
    // The records are summed up first because the header, which goes out ahead of them, is built
    // from this summary.
    summary.add(records.data(), kPoints, record14Length(options.pointFormat));
    Las14Layout layout;
    // No variable length records are written, so the points start right behind the header; the
    // insert below relies on the header filling exactly this many bytes.
    layout.pointOffset = uint32_t(las14HeaderSize);
    std::vector<uint8_t> bytes;
    appendLas14Header(options, summary, layout, bytes);
    bytes[104] &= 0x3f; // the point records are not compressed
    bytes.insert(bytes.end(), records.begin(), records.end());
    FILE* out = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this helper only, which is why it returns void; the calling
    // test runs on.
    ASSERT_TRUE(out);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
}

// The file read and prepared as the viewer does; `bAttributes` unset reads it whole and then
// subsamples it.
LoadedCloud prepared(const std::string& path, uint64_t maxPoints, bool bAttributes) {
    ReadingOptions options;
    options.maxPoints = maxPoints;
    std::vector<LoadedCloud> clouds;
    std::string error, note;
    EXPECT_TRUE(readClouds({path}, options, false, bAttributes, clouds, error)) << error;
    // An empty cloud stands for a failed reading, so the size checks of the callers fail instead
    // of an index running past the end.
    if (clouds.size() != 1) return LoadedCloud();
    prepareClouds(clouds, options, note);
    return clouds[0];
}

// One file and one limit. The test expects exactly maxPoints points and a reading that was not
// whole, so maxPoints must lie from 1 to kPoints - 1.
struct SpreadCase {
    bool bCompressed;
    unsigned format;
    uint64_t maxPoints;
};

TEST(MaxPointsReading, KeepsThePointsThatSubsamplingTheWholeReadingKeeps) {
    const SpreadCase cases[] = {{false, 7, 1},         {false, 6, 7},  {false, 7, 1000},
                                {true, 7, 1},          {true, 8, 999}, {true, 6, 2048},
                                {true, 7, kPoints - 1}};
    ScratchFolder scratch;
    for (const SpreadCase& c : cases) {
        SCOPED_TRACE(std::string(c.bCompressed ? "LAZ" : "LAS") + " format " +
                     std::to_string(c.format) + ", at most " + std::to_string(c.maxPoints));
        const LasWriteOptions options = optionsFor(c.format);
        // Each case writes over this one file, and the LAZ cases use the .las name too.
        const std::string path = scratch.path() + "/scan.las";
        writeScan(path, c.bCompressed, options, scanRecords(options, kPoints, c.format));
        const LoadedCloud whole = prepared(path, c.maxPoints, false);
        const LoadedCloud spread = prepared(path, c.maxPoints, true);
        // A limit of 0 keeps every point. This third reading supplies the attributes to compare
        // with, since the one called whole was made without them.
        const LoadedCloud all = prepared(path, 0, true);
        ASSERT_EQ(whole.cloud.points.size(), c.maxPoints);
        ASSERT_EQ(spread.cloud.points.size(), c.maxPoints);
        ASSERT_EQ(spread.cloud.attributes.size(), c.maxPoints);
        // Bounds that are not empty mark a reading that picked its points batch by batch; a file
        // read whole leaves them empty.
        EXPECT_FALSE(spread.readBounds.bEmpty);
        // The count is of the points in the file, not of those kept.
        EXPECT_EQ(spread.cloud.pointsRead, uint64_t(kPoints));
        EXPECT_EQ(spread.colors, whole.colors);
        EXPECT_EQ(spread.bHeaderFramed, whole.bHeaderFramed);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(spread.fileBounds.min[axis], whole.fileBounds.min[axis]);
            EXPECT_EQ(spread.fileBounds.max[axis], whole.fileBounds.max[axis]);
            EXPECT_EQ(spread.framing.center[axis], whole.framing.center[axis]);
        }
        for (size_t k = 0; k < c.maxPoints; ++k) {
            const Point &a = spread.cloud.points[k], &b = whole.cloud.points[k];
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.r == b.r && a.g == b.g &&
                        a.b == b.b && a.a == b.a)
                << "point " << k;
            // The attributes of the k-th of maxPoints spread evenly over the whole reading.
            const size_t index = size_t(k * kPoints / c.maxPoints);
            const PointAttributes &x = spread.cloud.attributes[k], &y = all.cloud.attributes[index];
            ASSERT_TRUE(x.gpsTime == y.gpsTime && x.intensity == y.intensity &&
                        x.returnNumber == y.returnNumber && x.red == y.red)
                << "attributes of point " << k;
        }
    }
}

// Takes the limit at the point count and one above it; the cases of the test before end one below,
// at the largest limit that still leaves a point out.
TEST(MaxPointsReading, AFileOfNoMorePointsIsReadWhole) {
    ScratchFolder scratch;
    const LasWriteOptions options = optionsFor(7);
    const std::string path = scratch.path() + "/scan.laz";
    writeScan(path, true, options, scanRecords(options, kPoints, 1));
    for (uint64_t maxPoints : {uint64_t(kPoints), uint64_t(kPoints + 1)}) {
        const LoadedCloud cloud = prepared(path, maxPoints, true);
        EXPECT_EQ(cloud.cloud.points.size(), kPoints);
        EXPECT_TRUE(cloud.readBounds.bEmpty) << "read whole";
    }
}

TEST(MaxPointsReading, ADamagedFileSaysWhatIsWrongAndKeepsNothing) {
    ScratchFolder scratch;
    const LasWriteOptions options = optionsFor(7);
    const std::string path = scratch.path() + "/cut.las";
    writeScan(path, false, options, scanRecords(options, kPoints, 1));
    // The header stays whole and still announces 3001 points, but only 100 bytes of records follow
    // it.
    ASSERT_EQ(truncate(path.c_str(), off_t(las14HeaderSize + 100)), 0);
    ReadingOptions reading;
    // A limit below the announced count, so that the reading has points to leave out.
    reading.maxPoints = 10;
    std::vector<LoadedCloud> clouds;
    std::string error;
    EXPECT_FALSE(readClouds({path}, reading, false, true, clouds, error));
    EXPECT_NE(error.find(path + ": "), std::string::npos) << error;
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
}

} // namespace
