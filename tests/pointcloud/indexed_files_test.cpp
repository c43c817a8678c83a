// Large plain files as the viewer's pipeline prepares them: below the threshold read whole; above
// it (or with --index) an overview framed as the whole file is, and an index to build, which the
// indexer writes; then the file streamed from that index, framed alike again, so the picture does
// not move from one to the other.
#include "madeUpScan.h"
#include "pointcloud/cloudPipeline.h"
#include "pointcloud/indexCache.h"
#include "pointcloud/indexer.h"
#include "sameFraming.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace pointcloud;

const size_t kPoints = 12000;

PreparedClouds prepared(const IndexingOptions& indexing, const ReadingOptions& reading = {}) {
    PipelineOptions pipeline;
    pipeline.bProgress = pipeline.bForDrawing = false;
    pipeline.bStreamCopc = pipeline.bAttributes = true;
    pipeline.indexing = indexing;
    PreparedClouds clouds;
    std::string error;
    EXPECT_TRUE(prepareFiles({"scan.las"}, reading, pipeline, clouds, error)) << error;
    return clouds;
}

// Builds the indexes of the jobs; false when one fails or the time-out passes.
bool buildIndexes(std::vector<IndexJob> jobs) {
    OutputCapture progress;
    Indexer indexer(std::move(jobs));
    std::vector<Indexer::Done> done;
    for (int i = 0; i < 6000 && indexer.pending(); ++i) {
        for (const Indexer::Done& d : indexer.takeDone()) done.push_back(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const Indexer::Done& d : indexer.takeDone()) done.push_back(d);
    const std::string text = progress.text();
    EXPECT_NE(text.find("indexing scan.las: 0 %\n"), std::string::npos) << text;
    EXPECT_NE(text.find("indexing scan.las: 100 %\n"), std::string::npos) << text;
    for (const Indexer::Done& d : done) EXPECT_TRUE(d.bBuilt) << d.problem;
    return !done.empty() && !indexer.pending();
}

TEST(IndexedFiles, TheOverviewAndTheIndexAreFramedAsTheWholeFile) {
    const ScratchFolder scratch;
    const LasWriteOptions options = madeup::optionsFor(7);
    scratch.write("scan.las", madeup::plainLas(options, madeup::scanRecords(options, kPoints, 3)));
    IndexingOptions indexing;
    indexing.bEnabled = true;
    indexing.folder = scratch.path() + "/indexes";
    indexing.overviewPoints = 1000;
    std::vector<IndexJob> jobs;
    std::vector<Framing> wholeFramings;
    for (bool bUpGiven : {false, true}) {
        SCOPED_TRACE(bUpGiven ? "y up given" : "z up, as LAS files are");
        ReadingOptions reading;
        reading.bUpGiven = bUpGiven;
        reading.up = Axis::Y;
        indexing.bAlways = false;
        indexing.threshold = kPoints; // not more than it: read whole
        const PreparedClouds whole = prepared(indexing, reading);
        ASSERT_EQ(whole.items.size(), 1u);
        EXPECT_FALSE(whole.items[0].bOverview);
        EXPECT_EQ(whole.items[0].cloud.points.size(), kPoints);
        EXPECT_TRUE(whole.items[0].bHeaderFramed);
        EXPECT_TRUE(whole.indexJobs.empty());
        wholeFramings.push_back(whole.items[0].framing);

        for (const uint64_t threshold : {kPoints - 1, uint64_t(100) * kPoints}) {
            indexing.threshold = threshold;
            indexing.bAlways = threshold > kPoints; // --index: any size
            const PreparedClouds overview = prepared(indexing, reading);
            ASSERT_EQ(overview.items.size(), 1u);
            EXPECT_TRUE(overview.items[0].bOverview);
            EXPECT_EQ(overview.items[0].cloud.points.size(), 1000u);
            expectSameFraming(overview.items[0].framing, whole.items[0].framing);
            ASSERT_EQ(overview.indexJobs.size(), 1u);
            EXPECT_EQ(overview.indexJobs[0].item, 0u);
            ASSERT_EQ(overview.indexNotes.size(), 1u);
            EXPECT_NE(overview.indexNotes[0].find("showing 1,000 of its 12,000 points"),
                      std::string::npos)
                << overview.indexNotes[0];
            jobs = overview.indexJobs;
        }
    }
    ASSERT_TRUE(buildIndexes(jobs));
    EXPECT_EQ(IndexCache(indexing.folder, indexing.limitBytes).indexes().size(), 1u);
    for (bool bUpGiven : {false, true}) {
        SCOPED_TRACE(bUpGiven ? "streamed, y up given" : "streamed, z up");
        ReadingOptions reading;
        reading.bUpGiven = bUpGiven;
        reading.up = Axis::Y;
        const PreparedClouds streamed = prepared(indexing, reading);
        ASSERT_TRUE(streamed.items.empty()) << "streamed from its index";
        ASSERT_EQ(streamed.streams.size(), 1u);
        EXPECT_EQ(streamed.streams[0].path, "scan.las");
        expectSameFraming(streamed.streams[0].framing, wholeFramings[bUpGiven]);
        EXPECT_TRUE(streamed.indexJobs.empty());
        ASSERT_EQ(streamed.indexNotes.size(), 1u);
        EXPECT_NE(streamed.indexNotes[0].find("streamed from its index"), std::string::npos);
    }
}

// A header whose bounds are wider than the points: the whole file is framed by its points, but
// the overview, which cannot know them, by the header, and so is the stream of its index, which
// takes its place: the picture does not move between the two.
TEST(IndexedFiles, AnIndexIsFramedAsItsOverviewWhenTheHeaderIsWider) {
    const ScratchFolder scratch;
    const LasWriteOptions options = madeup::optionsFor(7);
    std::string file = madeup::plainLas(options, madeup::scanRecords(options, kPoints, 3));
    double maxX = 0;
    std::memcpy(&maxX, &file[179], 8); // the header's largest x
    maxX += 50;
    std::memcpy(&file[179], &maxX, 8);
    scratch.write("scan.las", file);
    IndexingOptions indexing;
    indexing.bEnabled = true;
    indexing.folder = scratch.path() + "/indexes";
    indexing.overviewPoints = 1000;
    const PreparedClouds whole = prepared(indexing);
    ASSERT_EQ(whole.items.size(), 1u);
    EXPECT_FALSE(whole.items[0].bHeaderFramed);
    indexing.bAlways = true;
    const PreparedClouds overview = prepared(indexing);
    ASSERT_EQ(overview.items.size(), 1u);
    EXPECT_TRUE(overview.items[0].bHeaderFramed);
    EXPECT_NE(overview.items[0].framing.center[0], whole.items[0].framing.center[0]);
    ASSERT_TRUE(buildIndexes(overview.indexJobs));
    const PreparedClouds streamed = prepared(indexing);
    ASSERT_EQ(streamed.streams.size(), 1u);
    expectSameFraming(streamed.streams[0].framing, overview.items[0].framing);
}

} // namespace
