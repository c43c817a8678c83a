// The overview of a large LAS or LAZ file: a few of its points spread evenly over the whole
// file, every so many records of LAS and whole chunks of LAZ, read as the whole file is read
// (the same coordinates, the header's bounds).
#include "base/mappedFile.h"
#include "madeUpScan.h"
#include "pointcloud/lasOverview.h"
#include "pointcloud/lazWriter.h"
#include "pointcloud/readers.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace pointcloud;

TEST(LasOverview, ChunksAreSpreadEvenlyOverTheFile) {
    struct Case {
        size_t chunks;
        uint64_t perChunk, wanted;
        size_t picked; // chunks that hold the points wanted, rounded up
    };
    const Case cases[] = {
        {100, 1000, 10000, 10}, {100, 1000, 10500, 11}, {7, 50000, 1, 1},
        {3, 1000, 1000000, 3},  {1, 10, 5, 1},          {1000, 50000, 1000000, 20},
    };
    for (const Case& c : cases) {
        const std::vector<size_t> picks =
            overviewChunks(std::vector<uint64_t>(c.chunks, c.perChunk), c.wanted);
        ASSERT_EQ(picks.size(), c.picked) << c.chunks << " chunks, " << c.wanted << " wanted";
        // One chunk in each of `picked` equal runs of chunks.
        for (size_t k = 0; k < picks.size(); ++k) {
            EXPECT_GE(picks[k] * c.picked, k * c.chunks) << k;
            EXPECT_LT(picks[k] * c.picked, (k + 1) * c.chunks) << k;
        }
    }
    EXPECT_TRUE(overviewChunks({}, 10).empty());
}

const size_t kPoints = 20000;

// Records whose x is their place in the file: an overview's points say where they came from.
std::vector<uint8_t> numberedRecords(const LasWriteOptions& options) {
    std::vector<uint8_t> records(kPoints * record14Length(options.pointFormat));
    for (size_t i = 0; i < kPoints; ++i) {
        const int32_t xyz[3] = {int32_t(i) * 100, int32_t(i % 50) * 100, int32_t(i % 7) * 100};
        PointAttributes a;
        a.intensity = uint16_t(i);
        packRecord14(options.pointFormat, xyz, a, records.data() + i * (records.size() / kPoints));
    }
    return records;
}

// The places in the file of the overview's points.
std::vector<size_t> overviewPlaces(const std::string& file, uint64_t wanted, PointCloud& cloud) {
    readLasOverview(file.data(), file.size(), cloud, wanted);
    std::vector<size_t> places;
    for (const Point& p : cloud.points) places.push_back(size_t(std::lround(p.x - 500000)));
    return places;
}

TEST(LasOverview, ALasFileGivesEverySoManyRecords) {
    const LasWriteOptions options = madeup::optionsFor(6);
    const std::string file = madeup::plainLas(options, numberedRecords(options));
    for (uint64_t wanted : {uint64_t(1000), uint64_t(1234), uint64_t(1), uint64_t(30000)}) {
        PointCloud cloud;
        const std::vector<size_t> places = overviewPlaces(file, wanted, cloud);
        const uint64_t expected = std::min<uint64_t>(wanted, kPoints);
        ASSERT_EQ(places.size(), expected) << wanted;
        EXPECT_EQ(places.front(), 0u);
        // Gaps of the same size, to a record, over the whole file.
        const size_t gap = kPoints / expected;
        for (size_t k = 1; k < places.size(); ++k) {
            EXPECT_GE(places[k] - places[k - 1], gap) << k;
            EXPECT_LE(places[k] - places[k - 1], gap + 1) << k;
        }
        EXPECT_GE(places.back() + gap + 1, kPoints);
        EXPECT_FALSE(cloud.headerBounds.bEmpty);
        EXPECT_EQ(cloud.headerBounds.max[0] - 500000, double(kPoints - 1)) << "the header's";
    }
}

// The pages read past are given back as the reading goes, and the points are those read without.
TEST(LasOverview, TheFilesPagesAreGivenBackBehindTheReading) {
    const ScratchFolder folder;
    const LasWriteOptions options = madeup::optionsFor(6);
    folder.write("numbered.las", madeup::plainLas(options, numberedRecords(options)));
    base::MappedFile file;
    std::string error;
    ASSERT_TRUE(file.open("numbered.las", error)) << error;
    const char* points = file.data() + las14HeaderSize;
    size_t told = 0;
    PointCloud given, kept;
    readLasOverview(file.data(), file.size(), given, 10000, [&](const char* from, const char* to) {
        EXPECT_LE(points, from);
        EXPECT_LT(from, to);
        EXPECT_LE(to, file.data() + file.size());
        file.release(from, to);
        ++told;
    });
    EXPECT_GE(told, 2u);
    const std::string copy = readFile("numbered.las");
    readLasOverview(copy.data(), copy.size(), kept, 10000);
    ASSERT_EQ(given.points.size(), kept.points.size());
    for (size_t i = 0; i < kept.points.size(); ++i) ASSERT_EQ(given.points[i].x, kept.points[i].x);
}

TEST(LasOverview, ALazFileGivesWholeChunksSpreadOverIt) {
    const ScratchFolder folder;
    const LasWriteOptions options = madeup::optionsFor(6);
    const std::vector<uint8_t> records = numberedRecords(options);
    LazWriter writer("numbered.laz", options, 1000); // 20 chunks
    writer.add(records.data(), kPoints);
    writer.finish();
    const std::string file = readFile("numbered.laz");
    PointCloud cloud;
    const std::vector<size_t> places = overviewPlaces(file, 4000, cloud);
    ASSERT_EQ(places.size(), 4000u);
    // Four runs of a whole chunk each, one in each quarter of the file.
    for (size_t run = 0; run < 4; ++run) {
        const size_t first = places[run * 1000];
        EXPECT_EQ(first % 1000, 0u) << "a chunk's first point";
        EXPECT_GE(first, run * kPoints / 4) << run;
        EXPECT_LT(first, (run + 1) * kPoints / 4) << run;
        for (size_t i = 1; i < 1000; ++i) ASSERT_EQ(places[run * 1000 + i], first + i) << run;
    }
    // The same points as a whole reading gives.
    PointCloud whole;
    readLas(file.data(), file.size(), whole, Progress());
    for (size_t i = 0; i < places.size(); i += 97) {
        EXPECT_EQ(cloud.points[i].y, whole.points[places[i]].y) << i;
        EXPECT_EQ(cloud.points[i].z, whole.points[places[i]].z) << i;
    }
}

} // namespace
