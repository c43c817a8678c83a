// The LAZ and COPC writers on made-up scans: point records packed and unpacked, LAZ files that
// our decoder reads back record for record, COPC files that keep every rule of the checker and
// hold the points given, with even samples in the nodes that have children, the first levels
// first, hierarchy pages split when asked; the checker naming each rule broken in damaged
// copies; the order of a node's points; and what cannot be written refused with a reason.
#include "lasContent.h"
#include "madeUpScan.h"
#include "pointcloud/copc/copcChecker.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/copc/nodeOrder.h"
#include "pointcloud/lazWriter.h"
#include "pointcloud/readers.h"
#include "pointcloud/writeError.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h> // Required for: opendir(), readdir()
#include <functional>
#include <map>
#include <set>

namespace {

using namespace pointcloud;
using namespace madeup;
using pointcloud::laz::load16;
using pointcloud::laz::load32;
using pointcloud::laz::load64;
using pointcloud::laz::loadDouble;

// A file that cannot be opened fails the test with the reason that openFileSource put in `error`.
// Callers dereference the result inside the call to checkCopc, so the source is destroyed when
// that statement ends and a CopcCheck must hold nothing that points into it.
std::unique_ptr<base::ByteSource> openSource(const std::string& path) {
    std::string error;
    std::unique_ptr<base::ByteSource> source = base::openFileSource(path, error);
    EXPECT_TRUE(source) << error;
    return source;
}

// The files in a folder, to see that no temporary file is left.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    // A folder that cannot be opened gives an empty set. The tests compare with sets of at least
    // one name, so that shows as a failure and does not pass for a tidy folder.
    if (DIR* dir = opendir(folder.c_str())) {
        // Skipping names that begin with a dot takes out the entries "." and "..", which readdir
        // lists too.
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Packs one set of attributes with the defaults and one with the fields near or at their largest,
// in each format, and compares what comes back. The full set matters for fields that share a byte:
// return number and count take 4 bits each, and 15 class flags, channel 3 and both booleans fill
// one byte (15 + 48 + 64 + 128 = 255), so a wrong shift or mask spills into a neighbour.
TEST(PointRecords, PackAndUnpackEveryFieldOfFormats6To8) {
    PointAttributes plain, full;
    full.gpsTime = -123456.789;
    full.intensity = 65535;
    full.red = 1, full.green = 2, full.blue = 65535, full.nir = 4321;
    full.pointSourceId = 65535;
    full.scanAngle = -30000;
    full.returnNumber = 15, full.returnCount = 15;
    full.classification = 255;
    full.classFlags = 15;
    full.scannerChannel = 3;
    full.userData = 200;
    full.bScanDirection = full.bEdgeOfFlightLine = true;
    // The extremes and -1 show a coordinate that loses its sign or its top bit on the way through
    // the four bytes.
    const int32_t xyz[3] = {INT32_MIN, -1, INT32_MAX};
    for (unsigned format : {6u, 7u, 8u})
        for (const PointAttributes& a : {plain, full}) {
            SCOPED_TRACE("format " + std::to_string(format));
            std::vector<uint8_t> record(record14Length(format));
            packRecord14(format, xyz, a, record.data());
            int32_t back[3];
            PointAttributes b;
            unpackRecord14(format, record.data(), back, b);
            // Wrapped in vectors because comparing the arrays themselves would compare their
            // addresses.
            EXPECT_EQ(std::vector<int32_t>(back, back + 3), std::vector<int32_t>(xyz, xyz + 3));
            EXPECT_EQ(b.gpsTime, a.gpsTime);
            EXPECT_EQ(b.intensity, a.intensity);
            EXPECT_EQ(b.returnNumber, a.returnNumber);
            EXPECT_EQ(b.returnCount, a.returnCount);
            EXPECT_EQ(b.classification, a.classification);
            EXPECT_EQ(b.classFlags, a.classFlags);
            EXPECT_EQ(b.scannerChannel, a.scannerChannel);
            EXPECT_EQ(b.bScanDirection, a.bScanDirection);
            EXPECT_EQ(b.bEdgeOfFlightLine, a.bEdgeOfFlightLine);
            EXPECT_EQ(b.userData, a.userData);
            EXPECT_EQ(b.scanAngle, a.scanAngle);
            EXPECT_EQ(b.pointSourceId, a.pointSourceId);
            // A field the format has no room for must come back as 0 although the full set gave it
            // a value: format 6 has no colour, and only format 8 of these three has near infrared.
            EXPECT_EQ(b.red, format >= 7 ? a.red : 0);
            EXPECT_EQ(b.blue, format >= 7 ? a.blue : 0);
            EXPECT_EQ(b.nir, format == 8 ? a.nir : 0);
        }
}

// One file to write: its point format, how many points it gets, how many points go in each full
// LAZ chunk, and the text of its coordinate system, if it has one.
struct LazCase {
    unsigned format;
    size_t count;
    uint32_t chunkPoints;
    const char* wkt;
};

TEST(LazWriter, WritesRecordsThatOurDecoderGivesBackInOrder) {
    // The counts are picked around the chunk size: no points at all, 2500 in chunks of 1000 (two
    // full and one of 500), 3000 that fill three chunks exactly, 999 that stay one short of a
    // chunk, and 7001 in chunks of 2000, which leave 1001 for the last.
    const LazCase cases[] = {{6, 0, 1000, ""},
                             {6, 2500, 1000, ""},
                             {7, 3000, 1000, "PROJCS[\"made up\"]"},
                             {8, 999, 1000, ""},
                             {7, 7001, 2000, ""}};
    ScratchFolder scratch;
    for (const LazCase& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + ", " + std::to_string(c.count) +
                     " points");
        const LasWriteOptions options = optionsFor(c.format, c.wkt);
        const std::vector<uint8_t> records = scanRecords(options, c.count, c.count);
        LazWriter writer("scan.laz", options, c.chunkPoints);
        // The records go in by two calls that do not end on a chunk's end: 2500 become 1250 and
        // 1250, so the second chunk of 1000 is filled from both calls. An odd count gives its
        // extra record to the second call, and a count of 0 makes both calls empty.
        writer.add(records.data(), c.count / 2);
        writer.add(records.data() + c.count / 2 * record14Length(c.format), c.count - c.count / 2);
        writer.finish();
        const std::string file = readFile("scan.laz");
        // Points into `file`, so the string must stay alive and unchanged while the header is read
        // through `h`. The offsets below are those of the LAS 1.4 header.
        const uint8_t* h = lasBytes(file);
        EXPECT_EQ(std::string(file, 0, 4), "LASF");
        EXPECT_EQ(h[24] * 10 + h[25], 14);
        // The 32-bit count is for the older point formats; with formats 6 and up it has to be 0,
        // and the real count stands in the 64-bit field.
        EXPECT_EQ(load32(h + 107), 0u) << "legacy count";
        EXPECT_EQ(load16(h + 6) & 16, 16) << "WKT bit";
        const LasContent content = readLasContent(file);
        EXPECT_EQ(content.format, c.format);
        EXPECT_EQ(content.count, c.count);
        // One record more when the case has a coordinate system; the one that is there in both
        // cases describes the compression.
        EXPECT_EQ(content.vlrCount, *c.wkt ? 2u : 1u);
        // Compares in order, byte for byte. EXPECT_TRUE on the comparison keeps a failure from
        // printing both arrays.
        EXPECT_TRUE(content.records == records) << "records differ";
        PointSummary summary;
        summary.add(records.data(), c.count, record14Length(c.format));
        // Fifteen 64-bit counts, one for each return number from 1, so `r` = 0 stands for the
        // first return.
        for (int r = 0; r < 15; ++r) EXPECT_EQ(load64(h + 255 + 8 * r), summary.byReturn[r]);
        // Without points there is no lowest or highest coordinate to compare. The header gives max
        // before min for each axis, so the highest x is at 179 and the lowest z at 179 + 5 * 8 =
        // 219.
        if (c.count > 0) {
            EXPECT_DOUBLE_EQ(loadDouble(h + 179), options.quantizer.value(summary.max[0], 0));
            EXPECT_DOUBLE_EQ(loadDouble(h + 219), options.quantizer.value(summary.min[2], 2));
        }
        // A second way in, by the reader for point cloud files: it must accept the file too, and
        // for the case of 0 points succeed with an empty cloud.
        PointCloud cloud;
        std::string error;
        ASSERT_TRUE(readPointCloudFile("scan.laz", cloud, error)) << error;
        EXPECT_EQ(cloud.points.size(), c.count);
        // Each case writes over the file of the one before, so one name is expected however many
        // cases have run.
        EXPECT_EQ(filesIn("."), std::set<std::string>{"scan.laz"});
    }
}

// One COPC file to write. `bSamePoint` makes all its points equal, `maxLeafPoints` bounds a node
// without children, and `pageLevels` and `onePage` set how the hierarchy is split into pages.
struct CopcCase {
    const char* name;
    unsigned format;
    size_t count;
    bool bSamePoint;
    uint32_t maxLeafPoints;
    int pageLevels;
    size_t onePage;
    const char* wkt;
};

// The points of each node of a written file, in file order as the checker lists the nodes.
std::vector<std::vector<uint8_t>> nodeRecords(const LasContent& content,
                                              const copc::CopcCheck& check) {
    std::vector<std::vector<uint8_t>> nodes;
    // A running byte offset suffices because the decoded records follow the order of the nodes
    // without gaps. With records of 36 bytes, nodes of 3 and 2 points take bytes 0 to 107 and 108
    // to 179. A node of no points would still get its empty vector, so that the indices match
    // those of check.nodes.
    size_t at = 0;
    for (const copc::VoxelEntry& node : check.nodes) {
        const size_t bytes = size_t(node.pointCount) * content.recordLength;
        nodes.emplace_back(content.records.begin() + long(at),
                           content.records.begin() + long(at + bytes));
        at += bytes;
    }
    return nodes;
}

// A node with children keeps at most one point in each cell of its grid: the cells worked out
// here from the node's cube, apart from the writer's own fixed-point places.
bool samplesEvenly(const std::vector<uint8_t>& records, size_t length, const copc::Cube& cube,
                   const Quantizer& quantizer) {
    std::set<std::tuple<int, int, int>> cells;
    // Each record starts with x, y and z as 32-bit integers, which the quantizer turns into
    // coordinates. A point a quarter of the edge above the cube's low side lands in cell gridCells
    // / 4 of that axis. The first cell met twice ends the walk with false; a node without records
    // passes.
    for (size_t at = 0; at < records.size(); at += length) {
        int cell[3];
        for (int c = 0; c < 3; ++c) {
            const double v = quantizer.value(int32_t(load32(records.data() + at + 4 * c)), c);
            cell[c] = int(std::floor((v - cube.min[c]) / cube.edge * copc::gridCells));
        }
        if (!cells.insert({cell[0], cell[1], cell[2]}).second) return false;
    }
    return true;
}

TEST(CopcWriter, KeepsEveryRuleAndHoldsThePointsGivenInEvenlySampledNodes) {
    // The first case has far more points than a leaf may hold and a low limit for one page, so it
    // gets many levels and several pages. The second stays within one leaf. In the last, 3000
    // equal points share a cell in every grid, so a node with children can keep one of them and
    // dividing never spreads the others.
    const CopcCase cases[] = {
        {"deep, pages split", 7, 20000, false, 1000, 2, 4, "PROJCS[\"made up\"]"},
        {"one node", 6, 5000, false, 200000, 4, 1024, ""},
        {"one page", 8, 20000, false, 2500, 4, 1024, ""},
        {"one point many times", 6, 3000, true, 100, 4, 1024, ""},
    };
    ScratchFolder scratch;
    for (const CopcCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LasWriteOptions options = optionsFor(c.format, c.wkt);
        const std::vector<uint8_t> records =
            c.bSamePoint ? samePoint(options, c.count) : scanRecords(options, c.count, 3);
        copc::CopcOptions copcOptions;
        copcOptions.maxLeafPoints = c.maxLeafPoints;
        copcOptions.pages.levels = c.pageLevels;
        copcOptions.pages.onePage = c.onePage;
        // A low threshold, so that small subtrees get a page of their own too once the hierarchy
        // is split.
        copcOptions.pages.pageNodes = 1;
        copcOptions.firstLevels = 2;
        copc::CopcWriter writer("scan.copc.laz", options, copcOptions);
        writer.add(records.data(), c.count);
        const copc::CopcSummary summary = writer.finish();
        EXPECT_EQ(filesIn("."), std::set<std::string>{"scan.copc.laz"});

        // The checker reads the file anew, so its counts of nodes, depth and pages are compared
        // with what the writer says it wrote.
        const copc::CopcCheck check = copc::checkCopc(*openSource("scan.copc.laz"));
        EXPECT_EQ(check.problems, std::vector<std::string>());
        EXPECT_EQ(check.points, c.count);
        EXPECT_EQ(check.nodes.size(), summary.nodes);
        EXPECT_EQ(check.depth, summary.depth);
        EXPECT_EQ(check.pages, summary.pages);
        // The hierarchy is split exactly when it has more nodes than `onePage`; a number of nodes
        // equal to the limit still goes in one page.
        EXPECT_EQ(check.pages > 1, c.onePage < summary.nodes);
        EXPECT_EQ(check.wktRecords, *c.wkt ? 1u : 0u);
        EXPECT_EQ(check.pointFormat, c.format);

        const LasContent content = readLasContent(readFile("scan.copc.laz"));
        const size_t length = content.recordLength;
        // The writer moves records between nodes and sorts them within each, so both sides are
        // sorted before comparing. A record lost, doubled or changed still shows.
        EXPECT_TRUE(sortedRecords(content.records, length) == sortedRecords(records, length));

        // The info record gives the centre and half the edge: a centre of 500 with a half size of
        // 8 makes a cube from 492 with edge 16.
        copc::Cube root;
        root.edge = 2 * check.info.halfSize;
        for (int axis = 0; axis < 3; ++axis)
            root.min[axis] = check.info.center[axis] - check.info.halfSize;
        // Holds each key that some node has as its parent, which tells the nodes with children
        // from the leaves in the loop below.
        std::set<std::tuple<int, int, int, int>> parents;
        for (const copc::VoxelEntry& node : check.nodes) {
            const copc::VoxelKey parent = node.key.parent();
            parents.insert({parent.level, parent.x, parent.y, parent.z});
        }
        const std::vector<std::vector<uint8_t>> nodes = nodeRecords(content, check);
        int firstLevel = 0; // the first levels come level by level, then the others
        for (size_t i = 0; i < nodes.size(); ++i) {
            const copc::VoxelKey& key = check.nodes[i].key;
            SCOPED_TRACE("node " + key.text());
            // Levels from firstLevels on count as one, so with 2 the levels 0, 1, 1, 2, 4, 3 are
            // taken as 0, 1, 1, 2, 2, 2 and pass. A node of level 1 after one of level 2 falls
            // back and fails.
            EXPECT_GE(std::min(key.level, copcOptions.firstLevels), firstLevel) << "file order";
            firstLevel = std::min(key.level, copcOptions.firstLevels);
            // The two kinds of node keep different rules: one with children is held to the grid, a
            // leaf to the limit of points. A leaf on the deepest level is exempt, since it cannot
            // be divided further; the case of equal points needs this.
            if (parents.count({key.level, key.x, key.y, key.z})) {
                EXPECT_TRUE(samplesEvenly(nodes[i], length, root.node(key), options.quantizer));
            } else if (key.level < copc::deepestLevel) {
                EXPECT_LE(nodes[i].size() / length, c.maxLeafPoints);
            }
        }
    }
}

// An aerial scan is thin: its heights span a fraction of the root cube. The cube starts at the
// points' low corner, so the scan lies in the bottom layer of nodes down to the level whose
// cubes are no taller than it, instead of being cut in two at every level by faces through
// its middle.
TEST(CopcWriter, StartsTheRootCubeAtThePointsLowCornerSoThatAThinScanIsNotCut) {
    ScratchFolder scratch;
    const LasWriteOptions options = optionsFor(7, "");
    const size_t count = 30000;
    const std::vector<uint8_t> records = scanRecords(options, count, 3);
    PointSummary points;
    // Collects the lowest and highest quantized coordinates of the records given, independently of
    // the writer; 36 is the length of a record of format 7.
    points.add(records.data(), count, 36);
    copc::CopcOptions copcOptions;
    copcOptions.maxLeafPoints = 1000;
    copc::CopcWriter writer("scan.copc.laz", options, copcOptions);
    writer.add(records.data(), count);
    writer.finish();

    const copc::CopcCheck check = copc::checkCopc(*openSource("scan.copc.laz"));
    ASSERT_EQ(check.problems, std::vector<std::string>());
    double low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = options.quantizer.value(points.min[axis], axis);
        high[axis] = options.quantizer.value(points.max[axis], axis);
        // The corner of the cube may differ from the lowest point by rounding, so one step of the
        // coordinates is allowed.
        EXPECT_NEAR(check.info.center[axis] - check.info.halfSize, low[axis],
                    options.quantizer.scale[axis]);
    }
    const double height = high[2] - low[2];
    // Without this the test would prove little: nodes of level 1 have an edge of one half size,
    // and a scan as tall as that would leave just the root to look at below.
    ASSERT_LT(height, check.info.halfSize) << "the scan is not thin";
    int bottomOnly = 0;
    for (const copc::VoxelEntry& node : check.nodes) {
        // The edge halves with each level: for a half size of 512, level 3 has 1024 / 8 = 128. A
        // scan 100 high fits in the bottom layer there, so z must be 0, while level 4 with its 64
        // is too small and is skipped.
        const double edge = 2 * check.info.halfSize / double(1 << node.key.level);
        if (edge <= height) continue;
        EXPECT_EQ(node.key.z, 0) << node.key.text();
        ++bottomOnly;
    }
    // Makes sure that the loop looked at levels below the root, which by itself counts as one.
    EXPECT_GT(bottomOnly, 4);
}

// Records the fuzzer found hard: times that are not numbers and times whose bits lie further
// apart than a 64-bit step reaches, written in memory and through temporary files with a memory
// limit below one batch of records.
TEST(CopcWriter, KeepsEveryRuleWithTimesThatAreNotNumbersAndTinyMemory) {
    struct Case {
        const char* name;
        double everyFifth; // the time of every fifth record
        size_t memoryLimit;
    };
    // 256 bytes hold seven records of 36 bytes, so the two spilled cases cannot keep their 6000
    // records in memory.
    const Case cases[] = {
        {"times that are not numbers", std::nan(""), size_t(64) << 20},
        {"times far apart", -1e300, size_t(64) << 20},
        {"times that are not numbers, spilled", std::nan(""), 256},
        {"times far apart, spilled", 1e300, 256},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LasWriteOptions options = optionsFor(7, "");
        std::vector<uint8_t> records = scanRecords(options, 6000, 3);
        const size_t length = record14Length(7);
        // Starts beyond all times used here, even 1e300, so the first finite time replaces both.
        double finiteMin = 1e308, finiteMax = -1e308;
        for (size_t i = 0; i < 6000; ++i) {
            uint8_t* time = records.data() + i * length + record14GpsTimeAt;
            // The sign changes from one replaced record to the next, because 0, 5, 10, 15 are even
            // and odd in turn. A case of 1e300 so has both -1e300 and 1e300 among its times,
            // whichever sign it is given with.
            if (i % 5 == 0) pointcloud::laz::storeDouble(time, c.everyFifth * (i % 2 ? 1 : -1));
            const double t = loadDouble(time);
            if (std::isfinite(t))
                finiteMin = std::min(finiteMin, t), finiteMax = std::max(finiteMax, t);
        }
        copc::CopcOptions copcOptions;
        copcOptions.maxLeafPoints = 500;
        copcOptions.memoryLimit = c.memoryLimit;
        copc::CopcWriter writer("scan.copc.laz", options, copcOptions);
        writer.add(records.data(), 6000);
        writer.finish();
        EXPECT_EQ(filesIn("."), std::set<std::string>{"scan.copc.laz"});
        const copc::CopcCheck check = copc::checkCopc(*openSource("scan.copc.laz"));
        EXPECT_EQ(check.problems, std::vector<std::string>());
        // Exact equality holds because the range is made of times taken from records, with no
        // arithmetic on them.
        EXPECT_EQ(check.info.gpsMin, finiteMin) << "the range of the times that are numbers";
        EXPECT_EQ(check.info.gpsMax, finiteMax);
        const LasContent content = readLasContent(readFile("scan.copc.laz"));
        // The records are handed over as bytes, so a time that is not a number can be matched; as
        // a double it would not even equal itself.
        EXPECT_TRUE(sortedRecords(content.records, length) == sortedRecords(records, length));
    }
}

// The entries of the page at `offset` of a laid out hierarchy that starts at `at`.
std::vector<copc::VoxelEntry> pageEntries(const copc::HierarchyLayout& hierarchy, uint64_t at,
                                          uint64_t offset, uint64_t size) {
    std::vector<copc::VoxelEntry> entries;
    // The bytes of the layout begin at file offset `at`, so subtracting it turns a file offset
    // into an index: with `at` 1000, a page at 1160 starts at byte 160. The size has to be a whole
    // number of entries, or the last step would read past the page.
    for (uint64_t e = offset - at; e < offset - at + size; e += copc::voxelEntrySize)
        entries.push_back(copc::parseEntry(hierarchy.bytes.data() + e));
    return entries;
}

TEST(HierarchyPages, GiveLargeSubtreesAPageOfTheirOwnAndKeepSmallOnesAbove) {
    // The root; under child 0 a chain of four nodes, under child 1 one node.
    std::vector<copc::VoxelEntry> nodes = {{{0, 0, 0, 0}, 0, 0, 1}};
    // Only the keys matter here. Offsets and sizes are 0, and each node has one point, since a
    // count of -1 would mark a pointer to a page.
    for (int octant : {0, 1}) nodes.push_back({copc::VoxelKey().child(octant), 0, 0, 1});
    copc::VoxelKey deep = copc::VoxelKey().child(0);
    for (int level = 2; level <= 5; ++level) {
        deep = deep.child(7);
        nodes.push_back({deep, 0, 0, 1});
    }
    nodes.push_back({copc::VoxelKey().child(1).child(0), 0, 0, 1});
    const uint64_t at = 1000;
    // Asks for pages every 2 levels, even for a hierarchy this small, and for subtrees below the
    // size of 3 to stay in the page above. The chain from level 4 has 2 nodes and so does not get
    // a third page.
    const copc::HierarchyLayout hierarchy = copc::layOutHierarchy(nodes, at, {2, 0, 3});
    // Pages at levels 2 and 4: the chain's level-2 node holds 4 nodes, its level-4 node 2;
    // the single node under child 1 stays in the root page.
    EXPECT_EQ(hierarchy.pages, 2u);
    const std::vector<copc::VoxelEntry> root = pageEntries(hierarchy, at, at, hierarchy.rootSize);
    // The 8 nodes make 9 entries in all, as the pointer comes on top: 5 here and 4 in the page
    // below.
    ASSERT_EQ(root.size(), 5u); // the root, two children, the single node, the pointer
    EXPECT_EQ(root[3].key, copc::VoxelKey().child(1).child(0));
    const copc::VoxelEntry& pointer = root[4];
    EXPECT_EQ(pointer.pointCount, -1);
    // The pointer carries the key of the subtree's top node, whose own entry is the first of the
    // page it leads to.
    EXPECT_EQ(pointer.key, copc::VoxelKey().child(0).child(7));
    const std::vector<copc::VoxelEntry> below =
        pageEntries(hierarchy, at, pointer.offset, uint64_t(pointer.byteSize));
    ASSERT_EQ(below.size(), 4u);
    EXPECT_EQ(below[3].key, deep);
}

// A written file with a damage, and the checker's word for it.
struct Damage {
    const char* what;
    // Changes a fresh copy of the good file. The check is that of the good file, and gives the
    // nodes and offsets to aim at.
    std::function<void(std::string& file, const copc::CopcCheck& check)> apply;
    const char* problem; // a part of one of the problems named
};

// Callers name T, because it sets how many bytes are overwritten: a plain 6001 is an int and would
// fill only half of a 64-bit count. The bytes written must lie within the file.
template <class T>
void put(std::string& file, size_t at, T value) {
    std::memcpy(&file[at], &value, sizeof value);
}

// Where a node's entry is in the hierarchy.
size_t entryAt(const std::string& file, const copc::VoxelEntry& node) {
    // Finds the entry by its own bytes: key, offset, size and count together tell it from others.
    // It has to be looked up before it is damaged, since the search is for what the checker read.
    std::vector<uint8_t> entry;
    copc::appendEntry(node, entry);
    const size_t at = file.find(std::string(entry.begin(), entry.end()));
    EXPECT_NE(at, std::string::npos);
    return at;
}

TEST(CopcChecker, NamesEachBrokenRule) {
    ScratchFolder scratch;
    const LasWriteOptions options = optionsFor(7);
    const std::vector<uint8_t> records = scanRecords(options, 6000, 5);
    copc::CopcOptions copcOptions;
    copcOptions.maxLeafPoints = 500;
    // Gives nearly every subtree its own page, which the damage of a pointer in the root page
    // below depends on.
    copcOptions.pages = {1, 2, 1};
    copc::CopcWriter writer("good.copc.laz", options, copcOptions);
    writer.add(records.data(), 6000);
    writer.finish();
    const std::string good = readFile("good.copc.laz");
    const copc::CopcCheck goodCheck = copc::checkCopc(*openSource("good.copc.laz"));
    // The good file must pass first, so that each problem found later comes from the damage.
    ASSERT_EQ(goodCheck.problems, std::vector<std::string>());
    ASSERT_GT(goodCheck.pages, 2u);
    // The info record comes first after the header, at 375 + 54 = 429, and the compression
    // record's data after the info's 160 bytes and one more record header, at 643.
    const size_t info = las14HeaderSize + vlrHeaderSize;
    const size_t laszipAt = info + copc::infoSize + vlrHeaderSize;
    const uint64_t rootPage = goodCheck.info.rootPageOffset;

    // Each entry breaks one field, at its place in the format. The legacy counts by return start
    // at 111 with 4 bytes each, so 115 is that of return 2; 187 is the lowest x; in the info
    // record 24 is the half size and 64 the latest time. Within a hierarchy entry the key takes 16
    // bytes, then come the offset at 16, the size at 24 and the count at 28.
    const Damage damages[] = {
        {"legacy count", [](std::string& f, auto&) { put<uint32_t>(f, 107, 6000); },
         "legacy point count is 6000"},
        {"legacy return count", [](std::string& f, auto&) { put<uint32_t>(f, 115, 1); },
         "legacy count of return 2"},
        {"WKT bit", [](std::string& f, auto&) { f[6] = 0; }, "WKT bit"},
        {"version", [](std::string& f, auto&) { f[25] = 3; }, "version is 1.3"},
        {"format", [](std::string& f, auto&) { f[104] = char(0x80 | 3); }, "point format 3"},
        {"info not first", [](std::string& f, auto&) { f[las14HeaderSize + 2] = 'x'; },
         "no COPC info record"},
        {"fixed chunks", [&](std::string& f, auto&) { put<uint32_t>(f, laszipAt + 12, 5000); },
         "chunk size is 5000"},
        {"count", [](std::string& f, auto&) { put<uint64_t>(f, 247, 6001); },
         "declares 6001 points"},
        {"returns", [](std::string& f, auto&) { put<uint64_t>(f, 255, 1); }, "by return"},
        {"bounds", [](std::string& f, auto&) { put<double>(f, 187, 499000.0); },
         "bounds are not those"},
        {"GPS range", [&](std::string& f, auto&) { put<double>(f, info + 64, 1e9); },
         "GPS time range"},
        {"small cube",
         [&](std::string& f, auto& c) { put<double>(f, info + 24, c.info.halfSize / 3); },
         "outside its cube"},
        {"gap",
         [](std::string& f, auto& c) {
             // One byte further on, the node no longer starts where the node before it ended.
             put<uint64_t>(f, entryAt(f, c.nodes[1]) + 16, c.nodes[1].offset + 1);
         },
         "not where the one before ends"},
        {"counts",
         [](std::string& f, auto& c) {
             put<int32_t>(f, entryAt(f, c.nodes[0]) + 28, c.nodes[0].pointCount - 1);
         },
         "chunk table does not list"},
        {"orphan",
         [](std::string& f, auto& c) {
             const copc::VoxelEntry& leaf = c.nodes.back();
             // The leaf's entry is renamed to its own first child. A leaf 3-1-2-0 becomes 4-2-4-0,
             // whose parent is 3-1-2-0, a key that no entry has any more.
             const copc::VoxelKey below = leaf.key.child(0);
             std::memcpy(&f[entryAt(f, leaf)], &below, sizeof below);
         },
         "no parent node"},
        {"cycle",
         [&](std::string& f, auto&) {
             // Four bytes of 0xff are a count of -1, which marks a pointer to a page. The count is
             // at byte 28 of the entry, so going back 28 gives the entry's start; its offset is
             // then set to the root page, so that following it leads back to where the walk began.
             const size_t pointer = f.find(std::string("\xff\xff\xff\xff", 4), rootPage) - 28;
             put<uint64_t>(f, pointer + 16, rootPage);
         },
         "reached twice"},
        {"cut short", [](std::string& f, auto&) { f.resize(f.size() - 40); },
         "runs past the file's end"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string file = good;
        damage.apply(file, goodCheck);
        scratch.write("bad.copc.laz", file);
        const copc::CopcCheck check = copc::checkCopc(*openSource("bad.copc.laz"));
        // One damage can break several rules, so the problems are joined and the one expected may
        // be among others; a failure prints them all.
        std::string all;
        for (const std::string& problem : check.problems) all += problem + "\n";
        EXPECT_NE(all.find(damage.problem), std::string::npos) << all;
    }
}

// Records whose times are given in steps of 1e-5 s (whole pulses) from 1000 s.
std::vector<uint8_t> timedRecords(const std::vector<int>& pulses) {
    std::vector<uint8_t> records(pulses.size() * 30);
    // All points lie in one place, so the times alone tell the records apart.
    const int32_t xyz[3] = {0, 0, 0};
    for (size_t i = 0; i < pulses.size(); ++i) {
        PointAttributes a;
        a.gpsTime = 1000 + pulses[i] * 1e-5;
        packRecord14(6, xyz, a, records.data() + i * 30);
    }
    return records;
}

std::vector<int> pulsesOf(const std::vector<uint8_t>& records) {
    std::vector<int> pulses;
    // Takes the time at byte 22 of each record of 30 bytes and undoes the scaling. Rounding is
    // needed: 1000.00003 minus 1000 may come out just under 3 steps, and cutting off would give 2.
    for (size_t at = 0; at < records.size(); at += 30)
        pulses.push_back(int(std::lround((loadDouble(records.data() + at + 22) - 1000) * 1e5)));
    return pulses;
}

TEST(NodeOrder, SortsByTimeAndStartsEachSequenceOnTheCommonStep) {
    // Times are sorted first; then a sequence must begin with the step most common in the node,
    // and times before that go to the end. In 0, 2, 3, 4, 5, 6 the common step is 1, so 0 is moved
    // behind 6. After the jump to 900000 a new sequence begins, and as 900002 is two steps on,
    // 900000 goes to the end while 0, 1, 2 stay.
    const std::pair<std::vector<int>, std::vector<int>> cases[] = {
        {{3, 1, 2, 4, 5}, {1, 2, 3, 4, 5}},                 // sorted
        {{0, 2, 3, 4, 5, 6}, {2, 3, 4, 5, 6, 0}},           // a first step of two
        {{0, 228, 229, 230, 231}, {228, 229, 230, 231, 0}}, // a first step far off
        {{0, 0, 2, 3, 4, 5}, {2, 3, 4, 5, 0, 0}},           // a time of two returns moved
        {{5, 5, 5}, {5, 5, 5}},                             // no step at all
        {{0, 1, 2, 900000, 900002, 900003, 900004},         // a jump too far for a step
         {0, 1, 2, 900002, 900003, 900004, 900000}},
    };
    for (const auto& [given, expected] : cases) {
        std::vector<uint8_t> records = timedRecords(given), scratch;
        // Orders the records in place; `scratch` comes in empty and is working room for the call.
        copc::orderNodeRecords(records.data(), given.size(), 30, scratch);
        EXPECT_EQ(pulsesOf(records), expected);
    }
}

TEST(Writers, RefuseWhatTheyCannotWriteAndLeaveNothingBehind) {
    ScratchFolder scratch;
    // Stands in the way of the last case, to show that a refused write does not touch the file
    // already under that name.
    scratch.write("old.copc.laz", "old");
    LasWriteOptions badFormat = optionsFor(7), badScale = optionsFor(7);
    badFormat.pointFormat = 5;
    badScale.quantizer.scale[1] = 0;
    // Kept as functions so that they run inside the try below. The first three are refused on
    // construction, the last in finish(), as no point was added; a LAZ file of 0 points, in
    // contrast, is written.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { copc::CopcWriter("a.copc.laz", badFormat); }, "point format 5 cannot be written"},
        {[&] { LazWriter("a.laz", badScale); }, "scale must be positive"},
        {[&] { LazWriter("missing/a.laz", optionsFor(6)); }, "cannot create a temporary file"},
        {[&] { copc::CopcWriter("old.copc.laz", optionsFor(7)).finish(); }, "no points"},
    };
    for (const auto& [write, message] : cases) {
        SCOPED_TRACE(message);
        try {
            write();
            // Reached when nothing was thrown. An exception of another type than WriteError is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "written";
        } catch (const WriteError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
        // Checked after each case, when the writer is gone: neither a temporary file nor a partly
        // written one may remain beside the old file.
        EXPECT_EQ(filesIn("."), std::set<std::string>{"old.copc.laz"});
        EXPECT_EQ(readFile("old.copc.laz"), "old");
    }
}

} // namespace
