// The LAZ and COPC writers on the real files of the shared LAZ folder: the points of point
// formats 6 and 7 written as LAZ come back record for record, written as COPC they keep every
// rule and their coordinate system; and the checker on another writer's COPC file finds only
// what that writer left out.
#include "lasContent.h"
#include "pointcloud/copc/copcChecker.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/lasWriting.h"
#include "pointcloud/lazWriter.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

using namespace pointcloud;
using pointcloud::laz::load16;
using pointcloud::laz::load32;
using pointcloud::laz::loadDouble;

const std::string folder = VELLUMIN_LAZ_DATA_DIR;

std::unique_ptr<base::ByteSource> openSource(const std::string& path) {
    std::string error;
    std::unique_ptr<base::ByteSource> source = base::openFileSource(path, error);
    EXPECT_TRUE(source) << error;
    return source;
}

// The options that keep a file's point format, scale, offset and coordinate system.
LasWriteOptions optionsOf(const std::string& file) {
    const uint8_t* h = lasBytes(file);
    LasWriteOptions options;
    options.pointFormat = h[104] & 0x3f;
    for (int c = 0; c < 3; ++c) {
        options.quantizer.scale[c] = loadDouble(h + 131 + 8 * c);
        options.quantizer.offset[c] = loadDouble(h + 155 + 8 * c);
    }
    size_t at = load16(h + 94);
    for (uint32_t i = 0; i < load32(h + 100); ++i) {
        const size_t length = load16(h + at + 20);
        if (file.compare(at + 2, 15, "LASF_Projection") == 0 && load16(h + at + 18) == 2112)
            options.wkt = file.substr(at + vlrHeaderSize, length).c_str();
        at += vlrHeaderSize + length;
    }
    return options;
}

TEST(LazWriting, RealFilesOfFormats6And7ComeBackFromBothWriters) {
    ScratchFolder scratch;
    for (const char* name : {"1_4_w_evlr.laz", "simple.copc.laz"}) {
        SCOPED_TRACE(name);
        const std::string original = readFile(folder + "/" + name);
        const LasContent input = readLasContent(original);
        const LasWriteOptions options = optionsOf(original);
        ASSERT_FALSE(options.wkt.empty());

        LazWriter laz("copy.laz", options, 300);
        laz.add(input.records.data(), input.count);
        laz.finish();
        EXPECT_TRUE(readLasContent(readFile("copy.laz")).records == input.records);

        copc::CopcOptions copcOptions;
        copcOptions.maxLeafPoints = 200;
        copc::CopcWriter copc("copy.copc.laz", options, copcOptions);
        copc.add(input.records.data(), input.count);
        copc.finish();
        const copc::CopcCheck check = copc::checkCopc(*openSource("copy.copc.laz"));
        EXPECT_EQ(check.problems, std::vector<std::string>());
        EXPECT_EQ(check.points, input.count);
        EXPECT_GT(check.depth, 0);
        EXPECT_EQ(check.wktRecords, 1u);
        const LasContent output = readLasContent(readFile("copy.copc.laz"));
        EXPECT_TRUE(sortedRecords(output.records, output.recordLength) ==
                    sortedRecords(input.records, input.recordLength));
        EXPECT_EQ(optionsOf(readFile("copy.copc.laz")).wkt, options.wkt);
    }
}

TEST(LazWriting, TheCheckerFindsOnlyTheLegacyCountsOfAnotherWritersCopcFile) {
    // Its writer kept the legacy counts that point formats 6 to 8 leave at 0; every other
    // rule holds.
    const copc::CopcCheck check = copc::checkCopc(*openSource(folder + "/simple.copc.laz"));
    EXPECT_EQ(check.points, 1065u);
    EXPECT_EQ(check.nodes.size(), 65u);
    EXPECT_EQ(check.wktRecords, 1u);
    ASSERT_EQ(check.problems.size(), 5u);
    for (const std::string& problem : check.problems)
        EXPECT_NE(problem.find("legacy"), std::string::npos) << problem;
}

} // namespace
