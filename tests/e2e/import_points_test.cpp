// End-to-end tests of vellumin-import writing files of points: real LAS and LAZ scans made into
// one COPC or LAZ file, checked against the COPC rules, read back point by point with every
// attribute, refused where they would replace what is not a LAS or LAZ file or mix coordinate
// systems, and the COPC file streamed by the viewer.
#include "e2e.h"
#include "testutil.h"

#include "pointcloud/copc/copcChecker.h"
#include "pointcloud/readers.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h> // Required for: symlink(), link()

namespace {

// Only the interruption test starts the tool by this path, since it needs the process id while the
// tool runs; the other tests go through runTool and wait for the end.
const std::string tool = std::string(VELLUMIN_TOOLS_DIR) + "/vellumin-import";
const std::string lazData = VELLUMIN_LAZ_DATA_DIR;

using e2e::ToolRun;

// The arguments are one string with blanks between them, and relative names in it are looked up in
// `dir`, which is where the tests find the output afterwards.
ToolRun runTool(const e2e::TempDir& dir, const std::string& args) {
    return e2e::runImporter(dir, args);
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    // When opendir fails the condition is null at once, so readdir is never called on a null
    // folder and the result is an empty list.
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name); // hidden ones too: the writer's spills are
    if (dir) closedir(dir);
    // readdir promises no order, and the tests compare the result with literal lists, which must
    // therefore be written in sorted order.
    std::sort(names.begin(), names.end());
    return names;
}

// A failed read is recorded as a test failure but does not stop the caller, which gets whatever
// the cloud holds by then. The wish for attributes has to be set before the read.
pointcloud::PointCloud readWithAttributes(const std::string& path) {
    pointcloud::PointCloud cloud;
    cloud.bWantAttributes = true;
    std::string error;
    EXPECT_TRUE(pointcloud::readPointCloudFile(path, cloud, error)) << error;
    return cloud;
}

// Every point with every attribute as a line, sorted: the points as a multiset.
std::vector<std::string> pointLines(const pointcloud::PointCloud& cloud) {
    std::vector<std::string> lines;
    // Differing sizes fail the test here, while the loop below stops at the shorter of the two, so
    // neither array is read past its end.
    EXPECT_EQ(cloud.attributes.size(), cloud.points.size());
    for (size_t i = 0; i < cloud.points.size() && i < cloud.attributes.size(); ++i) {
        const pointcloud::Point& p = cloud.points[i];
        const pointcloud::PointAttributes& a = cloud.attributes[i];
        char line[400];
        // 17 significant digits tell any two different doubles apart, so equal lines mean equal
        // coordinates and times, not merely close ones. Even with every number at its longest the
        // line stays below 400 characters. The " t" after z is also where another test cuts the
        // coordinates off.
        std::snprintf(line, sizeof line,
                      "%.17g %.17g %.17g t%.17g i%u rgb%u,%u,%u nir%u src%u ang%d ret%u/%u c%u "
                      "f%u ch%u u%u d%d e%d",
                      p.x, p.y, p.z, a.gpsTime, a.intensity, a.red, a.green, a.blue, a.nir,
                      a.pointSourceId, a.scanAngle, a.returnNumber, a.returnCount, a.classification,
                      a.classFlags, a.scannerChannel, a.userData, a.bScanDirection,
                      a.bEdgeOfFlightLine);
        lines.push_back(line);
    }
    // A COPC file groups its points by octree node, so they come back in another order than the
    // input's. Sorting removes that difference but keeps duplicates, so a point lost or written
    // twice still shows.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A file that cannot be opened fails the test and yields an empty check, so callers can go on
// comparing fields without a null test.
pointcloud::copc::CopcCheck checkFile(const std::string& path) {
    std::string error;
    std::unique_ptr<base::ByteSource> source = base::openFileSource(path, error);
    EXPECT_TRUE(source) << error;
    return source ? pointcloud::copc::checkCopc(*source) : pointcloud::copc::CopcCheck();
}

// Comparing this text with "" makes a failing test print the problems themselves instead of only
// their number.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// One row is one test. The output's name also becomes the test's name, so two rows must not have
// outputs that differ only in punctuation.
struct RoundTrip {
    const char* input;  // in the shared LAZ folder
    const char* output; // .copc.laz: COPC, else plain LAZ
    unsigned format;    // the point format written
};

// LAS 1.4 with its WKT in an extended record, LAS 1.2 colours and times (format 3 becomes 7),
// a file whose system is given by GeoTIFF keys (format 1 becomes 6), an uncompressed LAS file to
// plain LAZ.
const RoundTrip roundTrips[] = {
    {"1_4_w_evlr.laz", "evlr.copc.laz", 6},
    {"point-time-color.laz", "time-color.copc.laz", 7},
    {"point-version-1-point-wise.laz", "geokeys.copc.laz", 6},
    {"point-color.las", "color.laz", 7},
};

class ImportPoints : public ::testing::TestWithParam<RoundTrip> {};

// Imports one scan, then reads input and output with the same reader and compares them as sorted
// lines. Only a COPC output goes on to the structural check at the end.
TEST_P(ImportPoints, KeepEveryPointWithItsAttributesAndCoordinates) {
    const RoundTrip& c = GetParam();
    e2e::TempDir dir;
    const std::string input = lazData + "/" + c.input;
    const ToolRun run = runTool(dir, input + " -o " + c.output);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("wrote ")), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("view it with: vellumin " + std::string(c.output) + "\n"),
              std::string::npos)
        << run.out;
    // The list is compared in sorted order, so it relies on each output name sorting before
    // "tool.err"; "time-color.copc.laz" does, as 'i' comes before 'o'. The two tool files hold the
    // run's own output.
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{c.output, "tool.err", "tool.out"}))
        << "no temporary file is left";
    const pointcloud::PointCloud was = readWithAttributes(input);
    const pointcloud::PointCloud now = readWithAttributes(dir / c.output);
    // Two empty clouds would compare equal below and prove nothing.
    ASSERT_GT(was.points.size(), 0u);
    EXPECT_EQ(now.points.size(), was.points.size());
    EXPECT_EQ(pointLines(now), pointLines(was));
    // Exact equality is meant: with the same scale and offset the stored integers can be carried
    // over unchanged, without rounding the coordinates again.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(now.storedScale[axis], was.storedScale[axis]);
        EXPECT_EQ(now.storedOffset[axis], was.storedOffset[axis]);
    }
    EXPECT_EQ(now.wkt, was.wkt);
    EXPECT_EQ(now.bAdjustedGpsTime, was.bAdjustedGpsTime);
    // A plain LAZ output has no octree to check, so its point format is looked up in the reader's
    // description and the test ends here.
    if (std::string(c.output).find(".copc.laz") == std::string::npos) {
        EXPECT_NE(now.format.find("LAS 1.4 point format " + std::to_string(c.format) + " (LAZ"),
                  std::string::npos)
            << now.format;
        return;
    }
    const pointcloud::copc::CopcCheck check = checkFile(dir / c.output);
    EXPECT_EQ(joined(check.problems), "");
    EXPECT_EQ(check.pointFormat, c.format);
    EXPECT_EQ(check.points, was.points.size());
    // The system must be written exactly once when the input has one, and no empty record may
    // appear when it has none.
    EXPECT_EQ(check.wktRecords, was.wkt.empty() ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, ImportPoints, ::testing::ValuesIn(roundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& param) {
                             std::string name = param.param.output;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "evlr.copc.laz" becomes "evlr_copc_laz". The cast is needed
                             // because isalnum is undefined for negative char values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The shared scans that give a coordinate system.
TEST(ImportPointsFiles, TheSharedScansWithCoordinateSystemsHaveThem) {
    // The round trips compare the systems of input and output, which would also pass if the reader
    // found none in either; this pins down which scans really have one.
    EXPECT_NE(readWithAttributes(lazData + "/1_4_w_evlr.laz").wkt, "");
    EXPECT_NE(readWithAttributes(lazData + "/point-version-1-point-wise.laz").wkt, "");
    EXPECT_EQ(readWithAttributes(lazData + "/point-time-color.laz").wkt, "");
}

TEST(ImportPointsFiles, SeveralInputsGoIntoOneFile) {
    e2e::TempDir dir;
    // A scan with a coordinate system and one without, then a text file of three points.
    dir.write("three.xyz", "1 2 3\n4 5 6\n7 8 9.5\n");
    const ToolRun run = runTool(dir, lazData + "/1_4_w_evlr.laz " + lazData +
                                         "/point-time-color.laz three.xyz -o all.copc.laz");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("point-time-color.laz gives no coordinate system: its points are "
                           "taken to be in that of " +
                           lazData + "/1_4_w_evlr.laz"),
              std::string::npos)
        << run.out;
    const pointcloud::PointCloud first = readWithAttributes(lazData + "/1_4_w_evlr.laz");
    const pointcloud::PointCloud second = readWithAttributes(lazData + "/point-time-color.laz");
    const pointcloud::copc::CopcCheck check = checkFile(dir / "all.copc.laz");
    EXPECT_EQ(joined(check.problems), "");
    // The 3 are the points of the text file.
    EXPECT_EQ(check.points, first.points.size() + second.points.size() + 3);
    EXPECT_EQ(check.pointFormat, 7u) << "colour, since one input has it";
    const pointcloud::PointCloud all = readWithAttributes(dir / "all.copc.laz");
    EXPECT_EQ(all.wkt, first.wkt);
    // The text file's points, at the finest of the scans' scales.
    int found = 0;
    // Each comparison adds 0 or 1. Only the 9.5 gets a tolerance, because a stored coordinate is a
    // whole number of steps times the scale and may miss the decimal value by a rounding error.
    for (const pointcloud::Point& p : all.points)
        found += (p.x == 1 && p.y == 2 && p.z == 3) || (p.x == 4 && p.y == 5 && p.z == 6) ||
                 (p.x == 7 && p.y == 8 && std::abs(p.z - 9.5) < 1e-9);
    EXPECT_EQ(found, 3);
}

TEST(ImportPointsFiles, OtherFormatsGetAFittedScaleAndTheirColours) {
    e2e::TempDir dir;
    dir.write("scan.xyz", "0.5 0.25 0.125 255 0 128\n100.5 -3 7 0 255 64\n");
    const ToolRun run = runTool(dir, "scan.xyz -o scan.laz");
    ASSERT_EQ(run.status, 0) << run.err;
    const pointcloud::PointCloud cloud = readWithAttributes(dir / "scan.laz");
    ASSERT_EQ(cloud.points.size(), 2u);
    EXPECT_EQ(cloud.wkt, "");
    // LAS stores coordinates as signed 32-bit integers: 100 / 1e-6 gives 100,000,000 steps, well
    // below the limit of 2,147,483,647.
    EXPECT_EQ(cloud.storedScale[0], 1e-6) << "a hundred million steps over the extent of 100";
    const std::vector<std::string> lines = pointLines(cloud);
    // The lines are sorted as text, and "0.5" comes before "100.5", so the first point of the file
    // is also the first line here.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(" t")), "0.5 0.25 0.125");
    // Colours of 8 bits are widened to 16 by multiplying by 257, so that full stays full: 255
    // becomes 65535 and 128 becomes 32896.
    EXPECT_NE(lines[0].find("rgb65535,0,32896"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].substr(0, lines[1].find(" t")), "100.5 -3 7");
}

// --up turns a cloud read whole so that its up axis becomes the file's z: a y-up scan stands
// upright in the LAS file, and the summary says so.
TEST(ImportPointsFiles, UpTurnsACloudSoThatItStandsInTheFile) {
    e2e::TempDir dir;
    dir.write("scan.xyz", "0.5 0.25 0.125\n100.5 -3 7\n");
    const struct {
        const char* args;
        const char* first; // the points' lines, in their sorted order
        const char* second;
    } cases[] = {
        {"", "0.5 0.25 0.125", "100.5 -3 7"},
        {" --up y", "0.5 -0.125 0.25", "100.5 -7 -3"},
        {" --up -x", "-3 -7 -100.5", "0.25 -0.125 -0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = runTool(dir, std::string("scan.xyz -o scan.laz") + c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = pointLines(readWithAttributes(dir / "scan.laz"));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, lines[0].find(" t")), c.first);
        EXPECT_EQ(lines[1].substr(0, lines[1].find(" t")), c.second);
        EXPECT_EQ(run.out.find("turned so that") != std::string::npos, *c.args != '\0') << run.out;
    }
}

struct Refusal {
    const char* name;
    const char* before;   // what is at the output beforehand: "" nothing, "/" a folder
    const char* args;     // after the output's name
    const char* inputs;   // in the shared folder, separated by blanks
    const char* output;   // the name written
    const char* expected; // the message, after "vellumin-import: "
};

// "LAZ/" in an expected message stands for the shared folder, whose path is known only to the
// build; the test puts it in before comparing.
const Refusal refusals[] = {
    {"NotOverAText", "my notes\n", "", "simple.las", "notes.copc.laz",
     "will not write a COPC file over notes.copc.laz: it is not a LAS or LAZ file"},
    {"NotOverAFolder", "/", "", "simple.las", "cloud.laz",
     "will not write a LAZ file over cloud.laz: it is a folder"},
    {"NotAppended", "", " --append", "simple.las", "cloud.copc.laz",
     "will not write a COPC file over cloud.copc.laz: --append adds clouds to a scene, and this "
     "is a file of points"},
    {"NotTwoSystems", "", "", "1_4_w_evlr.laz simple.copc.laz", "two.copc.laz",
     "will not write LAZ/1_4_w_evlr.laz and LAZ/simple.copc.laz into one file: their coordinate "
     "systems differ"},
};

class ImportPointsRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ImportPointsRefusal, SaysWhyAndLeavesWhatWasThere) {
    const Refusal& c = GetParam();
    e2e::TempDir dir;
    const std::string before = c.before;
    // "/" can be no file content here, since it marks a folder; an empty text leaves the output's
    // name unused.
    if (before == "/")
        dir.makeDir(c.output);
    else if (!before.empty())
        dir.write(c.output, before);
    std::string inputs, shown;
    for (std::string rest = c.inputs; !rest.empty();) {
        // Without a blank, find gives npos and min turns it into the rest's length, so the last
        // name is taken whole. For "1_4_w_evlr.laz simple.copc.laz" the first pass takes 14
        // characters and erases 15, and the second takes and erases the remaining 15.
        const size_t blank = std::min(rest.find(' '), rest.size());
        inputs += lazData + "/" + rest.substr(0, blank) + " ";
        rest.erase(0, std::min(blank + 1, rest.size()));
    }
    const ToolRun run = runTool(dir, inputs + "-o " + c.output + c.args);
    EXPECT_EQ(run.status, 1);
    std::string expected = std::string("vellumin-import: ") + c.expected + "\n";
    // Each pass replaces one occurrence, so a message naming two scans takes two passes.
    for (size_t at; (at = expected.find("LAZ/")) != std::string::npos;)
        expected.replace(at, 4, lazData + "/");
    EXPECT_EQ(run.err, expected);
    // With nothing there before, a refusal must not create the output or leave a temporary file;
    // an earlier file must keep its content to the byte. For a folder only the status and message
    // are checked.
    if (before.empty()) {
        EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"tool.err", "tool.out"}));
    } else if (before != "/") {
        EXPECT_EQ(readFile(dir / c.output), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportPointsRefusal, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& param) {
                             return std::string(param.param.name);
                         });

TEST(ImportPointsFiles, ALasFileAtTheOutputIsReplaced) {
    e2e::TempDir dir;
    ASSERT_EQ(runTool(dir, lazData + "/point-color.las -o out.copc.laz").status, 0);
    const ToolRun again = runTool(dir, lazData + "/point10.laz -o out.copc.laz");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("replaced out.copc.laz\n"), std::string::npos) << again.out;
    EXPECT_EQ(checkFile(dir / "out.copc.laz").points,
              readWithAttributes(lazData + "/point10.laz").points.size());
}

// An output that is one of the inputs, by its own name, through a symbolic link or a hard link,
// is refused before anything is read: the input stays as it was, and nothing else is written.
TEST(ImportPointsFiles, NeverWritesOverOneOfItsInputs) {
    const struct {
        const char* name;
        const char* source;
        const char* args; // the input, the options and the output
        const char* over; // the output's name in the message
    } cases[] = {
        {"itself", "point10.laz", "p.laz --max-points 10 -o p.laz", "p.laz"},
        {"a COPC file itself", "simple.copc.laz", "p.copc.laz -o p.copc.laz", "p.copc.laz"},
        {"a symbolic link", "simple.copc.laz", "p.copc.laz -o link.copc.laz", "link.copc.laz"},
        {"a hard link", "point10.laz", "other.las p.laz -o hard.laz", "hard.laz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        const bool bCopc = std::string(c.source).find(".copc.") != std::string::npos;
        const std::string input = bCopc ? "p.copc.laz" : "p.laz";
        dir.copy(lazData + "/" + c.source, input);
        dir.copy(lazData + "/point-color.las", "other.las");
        ASSERT_EQ(symlink(input.c_str(), (dir / "link.copc.laz").c_str()), 0);
        ASSERT_EQ(link((dir / input).c_str(), (dir / "hard.laz").c_str()), 0);
        const std::string before = readFile(dir / input);
        const ToolRun run = runTool(dir, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("vellumin-import: will not write over ") + c.over +
                               ": it is one of the inputs\n");
        EXPECT_EQ(readFile(dir / input), before);
        EXPECT_EQ(folderEntries(dir.path()),
                  (std::vector<std::string>{"hard.laz", "link.copc.laz", "other.las", input,
                                            "tool.err", "tool.out"}));
    }
}

// A binary PLY of `count` points on a wavy sheet, 12 bytes each.
void writePly(const std::string& path, int count) {
    std::ofstream out(path, std::ios::binary);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << count
        << "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    for (int i = 0; i < count; ++i) {
        // Integer division makes rows of 1500 points, 0.01 apart: point 1501 is column 1 of row 1,
        // at x = y = 0.01.
        const float xyz[3] = {float(i % 1500) * 0.01f, float(i / 1500) * 0.01f,
                              float(std::sin(i % 1500 * 0.01) + std::cos(i / 1500 * 0.02))};
        // The floats go out as they lie in memory, which matches the header's declared byte order
        // on a little-endian machine.
        out.write(reinterpret_cast<const char*>(xyz), sizeof xyz);
    }
}

// An interruption while the file is written: the tool ends with a message, the old file stays
// and no temporary file is left.
TEST(ImportPointsFiles, AnInterruptedWritingLeavesTheOldFileAndNoTemporaryFiles) {
    e2e::TempDir dir;
    // 3,000,000 points of 12 bytes are 36 MB, enough work for the signal to arrive before the file
    // is finished.
    writePly(dir / "big.ply", 3000000);
    // The text starts with the LAS signature because the tool refuses to write over a file that is
    // not LAS or LAZ, and would then never reach the writing.
    const std::string old = "LASF, an old file that must stay as it is";
    dir.write("big.copc.laz", old);
    e2e::Process importer(tool, {"big.ply", "-o", "big.copc.laz"}, dir.path(), ":0",
                          dir / "out.txt", dir / "err.txt");
    ASSERT_TRUE(importer.started());
    // The writing has begun when its temporary file is there.
    const bool bWriting = e2e::waitUntil(
        [&] {
            // rfind from position 0 matches only at the start, so this accepts any ending after
            // "tmp" and does not mistake the old "big.copc.laz" for the temporary file.
            for (const std::string& name : folderEntries(dir.path()))
                if (name.rfind("big.copc.laz.tmp", 0) == 0) return true;
            return false;
        },
        120, 0.001);
    ASSERT_TRUE(bWriting) << readFile(dir / "err.txt");
    ::kill(importer.pid(), SIGINT);
    // An exit status of 1, rather than an end by the signal, shows that the tool caught SIGINT and
    // had the chance to clean up.
    EXPECT_EQ(importer.waitExit(60), std::optional<int>(1));
    EXPECT_EQ(readFile(dir / "err.txt"), "vellumin-import: big.copc.laz: interrupted\n");
    EXPECT_EQ(readFile(dir / "big.copc.laz"), old);
    // folderEntries lists hidden names as well, so a spill file left behind would break this
    // comparison.
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"big.copc.laz", "big.ply", "err.txt", "out.txt"}));
}

// A writer killed outright leaves its temporary files; the next writing of the same output
// removes them, as their process is gone.
TEST(ImportPointsFiles, TheNextWritingRemovesWhatAKilledOneLeft) {
    e2e::TempDir dir;
    writePly(dir / "big.ply", 3000000);
    e2e::Process importer(tool, {"big.ply", "-o", "big.copc.laz", "--tmp", "."}, dir.path(), ":0",
                          dir / "out.txt", dir / "err.txt");
    ASSERT_TRUE(importer.started());
    const auto leftovers = [&] {
        std::vector<std::string> names;
        for (const std::string& name : folderEntries(dir.path()))
            if (name.find(".tmp-") != std::string::npos ||
                name.find(".parts-") != std::string::npos)
                names.push_back(name);
        return names;
    };
    ASSERT_TRUE(e2e::waitUntil([&] { return !leftovers().empty(); }, 120, 0.001))
        << readFile(dir / "err.txt");
    ::kill(importer.pid(), SIGKILL);
    EXPECT_EQ(importer.waitExit(60), std::optional<int>(128 + SIGKILL));
    EXPECT_FALSE(leftovers().empty()) << "a killed writer cannot tidy up";
    const ToolRun again = runTool(dir, lazData + "/point10.laz -o big.copc.laz --tmp .");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// One channel above 40 is enough, so points of a pure colour count as well as grey ones.
bool isLit(const unsigned char* rgb) { return rgb[0] > 40 || rgb[1] > 40 || rgb[2] > 40; }

class ImportPointsViewer : public e2e::ViewerFixture {};

// The path a user takes: a scan made COPC, then opened in the viewer, which streams it.
TEST_F(ImportPointsViewer, TheCopcFileStreamsInTheViewer) {
    // The importer writes into the fixture's folder, where the viewer then finds the file by its
    // relative name.
    const ToolRun run = runTool(work_, lazData + "/simple.las -o simple.copc.laz");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(startViewer({"--stats", "simple.copc.laz"}));
    e2e::LineReader err(viewer_->stderrPath());
    EXPECT_TRUE(err.waitFor([](const std::string& line) { return line.rfind("stats: ", 0) == 0; },
                            e2e::kOutputSeconds))
        << "a streamed cloud reports its nodes: " << e2e::fileTail(viewer_->stderrPath());
    const bool bShown = e2e::waitUntil(
        [&] {
            // Nodes arrive over several frames, so a new picture is taken on each try until enough
            // of the cloud shows.
            capture();
            // The top 90 rows are left out, so that lit pixels there cannot pass for points of the
            // cloud.
            return e2e::countPixels(image_, {0, 90, image_.width, image_.height - 90}, isLit) >
                   2000;
        },
        60);
    EXPECT_TRUE(bShown) << "the streamed cloud does not cover 2000 pixels";
    saveScreenshot("streamed");
}

} // namespace
