// The framing of a COPC file and of a LAZ file of the same points, both written by the
// project's writers: the one streamed, framed by its header's bounds before any node is read,
// the other read whole, framed by its header's bounds too when they agree with its points, so
// that the two are framed alike whatever the up axis and whatever is subsampled. A file whose
// header's bounds are not its points' is framed by its points, with a note saying so.
#include "madeUpScan.h"
#include "pointcloud/cloudPipeline.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/lazWriter.h"
#include "pointcloud/readers.h"
#include "sameFraming.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

using namespace pointcloud;

const size_t kPoints = 12000;

// The same made-up scan as a COPC file of several nodes and as a LAZ file.
void writeTwins() {
    const LasWriteOptions options = madeup::optionsFor(7);
    const std::vector<uint8_t> records = madeup::scanRecords(options, kPoints, 3);
    copc::CopcOptions copcOptions;
    copcOptions.maxLeafPoints = 2000;
    copc::CopcWriter copc("scan.copc.laz", options, copcOptions);
    copc.add(records.data(), kPoints);
    ASSERT_GE(copc.finish().depth, 1) << "an octree of several nodes";
    LazWriter laz("scan.laz", options);
    laz.add(records.data(), kPoints);
    laz.finish();
}

// The files prepared as the viewer prepares them: COPC files streamed, others read whole.
PreparedClouds prepared(const std::string& path, const ReadingOptions& reading) {
    PipelineOptions pipeline;
    pipeline.bProgress = pipeline.bForDrawing = false;
    pipeline.bStreamCopc = pipeline.bAttributes = true;
    PreparedClouds clouds;
    std::string error;
    EXPECT_TRUE(prepareFiles({path}, reading, pipeline, clouds, error)) << error;
    return clouds;
}

TEST(CopcFraming, ACopcFileAndItsLazTwinAreFramedAlike) {
    ScratchFolder scratch;
    writeTwins();
    const struct {
        const char* name;
        bool bUpGiven;
        Axis up;
        uint64_t maxPoints;
    } cases[] = {
        {"z up, as LAS files are", false, Axis::Z, 0},
        {"y up given", true, Axis::Y, 0},
        {"-x up given", true, Axis::NegX, 0},
        // The points kept lie within the file's, which the stream frames.
        {"one point in ten kept", false, Axis::Z, kPoints / 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingOptions reading;
        reading.bUpGiven = c.bUpGiven;
        reading.up = c.up;
        reading.maxPoints = c.maxPoints;
        const PreparedClouds streamed = prepared("scan.copc.laz", reading);
        const PreparedClouds whole = prepared("scan.laz", reading);
        ASSERT_EQ(streamed.streams.size(), 1u);
        ASSERT_TRUE(streamed.items.empty()) << "the COPC file is streamed";
        ASSERT_EQ(whole.items.size(), 1u);
        ASSERT_TRUE(whole.streams.empty()) << "the LAZ file is read whole";
        EXPECT_TRUE(whole.items[0].bHeaderFramed);
        EXPECT_EQ(whole.items[0].cloud.points.size(), c.maxPoints ? c.maxPoints : kPoints);
        expectSameFraming(streamed.streams[0].framing, whole.items[0].framing);
        EXPECT_EQ(streamed.framingReport, whole.framingReport);
    }
}

// Sets the header's bounds of a LAS or LAZ file on disk (x, y, z minima, then maxima).
void setHeaderBounds(const std::string& path, const double min[3], const double max[3]) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (int c = 0; c < 3; ++c) {
        uint8_t bytes[16];
        std::memcpy(bytes, &max[c], 8);
        std::memcpy(bytes + 8, &min[c], 8);
        file.seekp(179 + 16 * c);
        file.write(reinterpret_cast<const char*>(bytes), 16);
    }
}

TEST(CopcFraming, AFileWhoseHeaderIsNotItsPointsIsFramedByThePoints) {
    ScratchFolder scratch;
    writeTwins();
    PointCloud cloud;
    std::string error;
    ASSERT_TRUE(readPointCloudFile("scan.laz", cloud, error)) << error;
    ASSERT_FALSE(cloud.headerBounds.bEmpty);
    const Bounds header = cloud.headerBounds;
    turnUp(cloud.points, Axis::Z);
    const Framing byPoints = frameFor(boundsOf(cloud.points));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        double min[3], max[3];
        bool bHeaderFramed, bNote;
    } cases[] = {
        {"the header's own",
         {header.min[0], header.min[1], header.min[2]},
         {header.max[0], header.max[1], header.max[2]},
         true,
         false},
        {"rounded within half a step",
         {header.min[0] - 0.004, header.min[1], header.min[2]},
         {header.max[0], header.max[1], header.max[2] + 0.004},
         true,
         false},
        {"a box larger than the points",
         {header.min[0], header.min[1], header.min[2]},
         {header.max[0] + 50, header.max[1], header.max[2]},
         false,
         true},
        {"a box that misses the points", {0, 0, 0}, {1, 1, 1}, false, true},
        {"not numbers", {nan, nan, nan}, {nan, nan, nan}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setHeaderBounds("scan.laz", c.min, c.max);
        const PreparedClouds whole = prepared("scan.laz", ReadingOptions());
        ASSERT_EQ(whole.items.size(), 1u);
        const LoadedCloud& item = whole.items[0];
        EXPECT_EQ(item.bHeaderFramed, c.bHeaderFramed);
        Bounds given;
        given.add(c.min[0], c.min[1], c.min[2]);
        given.add(c.max[0], c.max[1], c.max[2]);
        expectSameFraming(item.framing,
                          c.bHeaderFramed ? frameFor(turnedBounds(given, Axis::Z)) : byPoints);
        bool bNote = false;
        for (const std::string& note : item.cloud.notes)
            bNote = bNote || note == "the header's bounds are not those of the points; framed by "
                                     "the points' own";
        EXPECT_EQ(bNote, c.bNote);
    }
}

} // namespace
