// End to end: a plain LAS file opened with --index shows an overview while its COPC index is
// built (a progress line on standard output), then streams from the index; the next opening
// streams the index at once, without indexing. A folder that cannot hold indexes, and a damaged
// index, are said in a line and the file still shows.
#include "e2e.h"
#include "madeUpScan.h"
#include "testutil.h"

#include "base/dirList.h"

#include <regex>
#include <sstream>

namespace {

const size_t kPoints = 200000;

// What a run of the viewer that writes a snapshot gave.
struct ViewerRun {
    int status = -1;
    std::vector<std::string> out, err; // the lines of standard output and error
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first line that matches, or -1.
int find(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex re(pattern);
    for (size_t i = 0; i < lines.size(); ++i)
        if (std::regex_search(lines[i], re)) return int(i);
    return -1;
}

// The nodes drawn by the last --stats line, or -1 without one.
int lastNodesDrawn(const std::vector<std::string>& err) {
    static const std::regex pattern("^stats: (\\d+) points drawn, nodes (\\d+) drawn");
    int nodes = -1;
    std::smatch match;
    for (const std::string& line : err)
        if (std::regex_search(line, match, pattern)) nodes = std::stoi(match[2]);
    return nodes;
}

class IndexingTest : public e2e::ViewerFixture {
protected:
    void SetUp() override {
        const pointcloud::LasWriteOptions options = madeup::optionsFor(7);
        work_.write("scan.las",
                    madeup::plainLas(options, madeup::scanRecords(options, kPoints, 5)));
    }

    ViewerRun snapshot(const std::string& indexDir, const std::string& picture) {
        const std::string out = logs_ / (picture + ".out"), err = logs_ / (picture + ".err");
        e2e::Process viewer(VELLUMIN_BIN,
                            {"--index", "--index-dir", indexDir, "--stats", "--snapshot",
                             picture + ".png", "scan.las"},
                            work_.path(), display_.name(), out, err);
        ViewerRun run;
        run.status = viewer.waitExit(240).value_or(-1);
        run.out = linesOf(readFile(out));
        run.err = linesOf(readFile(err));
        return run;
    }

    std::vector<std::string> folderFiles(const std::string& folder) const {
        std::vector<std::string> names;
        listFiles(work_ / folder, names);
        return names;
    }
};

TEST_F(IndexingTest, AnOverviewThenTheIndexStreamedThenTheIndexAtOnce) {
    const ViewerRun first = snapshot("indexes", "first");
    ASSERT_EQ(first.status, 0) << e2e::fileTail(logs_ / "first.err");
    const int overview = find(first.out, "^scan.las: showing 200,000 of its 200,000 points, evenly "
                                         "spread, while its index is built in indexes$");
    const int started = find(first.out, "^indexing scan.las: 0 %$");
    const int finished = find(first.out, "^indexing scan.las: 100 %$");
    const int streaming = find(first.out, "^streaming scan from its index$");
    EXPECT_GE(overview, 0) << e2e::fileTail(logs_ / "first.out");
    EXPECT_LT(overview, started);
    EXPECT_LT(started, finished);
    EXPECT_LT(finished, streaming);
    EXPECT_GE(lastNodesDrawn(first.err), 1) << "the picture is of the stream";
    const std::vector<std::string> files = folderFiles("indexes");
    ASSERT_EQ(files.size(), 1u) << "the index alone, no temporary file";
    EXPECT_NE(files[0].find("scan.las-"), std::string::npos) << files[0];

    const ViewerRun second = snapshot("indexes", "second");
    ASSERT_EQ(second.status, 0) << e2e::fileTail(logs_ / "second.err");
    EXPECT_EQ(find(second.out, "^indexing"), -1) << "no indexing the second time";
    EXPECT_GE(find(second.out, "^scan.las: streamed from its index in indexes$"), 0)
        << e2e::fileTail(logs_ / "second.out");
    EXPECT_GE(lastNodesDrawn(second.err), 1);
    EXPECT_EQ(folderFiles("indexes"), files);
}

TEST_F(IndexingTest, AFolderThatCannotHoldIndexesOrADamagedIndexIsSaid) {
    work_.write("notafolder", "a file");
    const ViewerRun run = snapshot("notafolder", "unindexed");
    EXPECT_EQ(run.status, 0) << e2e::fileTail(logs_ / "unindexed.err");
    EXPECT_GE(find(run.out, "^scan.las: cannot index it \\(notafolder is not a folder\\): showing "
                            "200,000 of its 200,000 points, evenly spread$"),
              0)
        << e2e::fileTail(logs_ / "unindexed.out");
    EXPECT_EQ(find(run.out, "^indexing"), -1);
    EXPECT_EQ(lastNodesDrawn(run.err), 0) << "the overview alone";
    EXPECT_FALSE(readFile(work_ / "unindexed.png").empty());

    ASSERT_EQ(snapshot("indexes", "built").status, 0);
    const std::vector<std::string> files = folderFiles("indexes");
    ASSERT_EQ(files.size(), 1u);
    work_.write("indexes/" + files[0], "LASF, but not an index");
    const ViewerRun again = snapshot("indexes", "again");
    EXPECT_EQ(again.status, 0) << e2e::fileTail(logs_ / "again.err");
    EXPECT_GE(find(again.err, "^vellumin: scan.las: its index is damaged \\(.*\\); indexing it "
                              "again$"),
              0)
        << e2e::fileTail(logs_ / "again.err");
    EXPECT_GE(find(again.out, "^streaming scan from its index$"), 0);
    EXPECT_GE(lastNodesDrawn(again.err), 1);
}

} // namespace
