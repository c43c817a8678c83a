// The COPC writer beyond its memory: with a limit small enough to spill the points to
// temporary files and split the octree over several passes, it writes the very file it writes
// in memory, holds no more memory than the limit allows, and leaves no temporary file; a disk
// that takes no more (a file-size limit) and an interruption each end the work with a reason,
// the old output as it was and no temporary file left. The importer's LAS and LAZ inputs bound
// for a file of points are read as they are written, so that its memory does not grow with
// them either.
#include "allocationWatch.h"
#include "lasContent.h"
#include "madeUpScan.h"
#include "pointcloud/cloudPipeline.h"
#include "pointcloud/copc/copcChecker.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/copc/pointSpill.h"
#include "pointcloud/lazWriter.h"
#include "pointcloud/pointFileOutput.h"
#include "pointcloud/pointRecord14.h"
#include "pointcloud/readers.h"
#include "pointcloud/writeError.h"
#include "testutil.h"

#include "base/interruption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <dirent.h> // Required for: opendir(), readdir()
#include <fcntl.h>  // Required for: open(), fallocate()
#include <fstream>
#include <functional>
#include <sched.h>
#include <set>
#include <sys/resource.h> // Required for: setrlimit()
#include <sys/stat.h>     // Required for: mkdir()

namespace {

using namespace pointcloud;
using namespace madeup;

constexpr size_t scanPoints = 60000;
constexpr size_t batch = 1000; // records given to the writer at a time

// Every file and folder below `folder`, hidden ones too, as paths relative to it.
std::set<std::string> everythingIn(const std::string& folder, const std::string& prefix = "") {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            names.insert(prefix + name);
            if (entry->d_type == DT_DIR)
                for (const std::string& inner :
                     everythingIn(folder + "/" + name, prefix + name + "/"))
                    names.insert(inner);
        }
        closedir(dir);
    }
    return names;
}

copc::CopcOptions smallTree(size_t memoryLimit) {
    copc::CopcOptions options;
    options.maxLeafPoints = 2000;
    options.memoryLimit = memoryLimit;
    return options;
}

copc::CopcSummary writeCopc(const std::string& path, const std::vector<uint8_t>& records,
                            const LasWriteOptions& options, const copc::CopcOptions& copcOptions) {
    const size_t length = record14Length(options.pointFormat);
    copc::CopcWriter writer(path, options, copcOptions);
    for (size_t at = 0; at < records.size(); at += batch * length)
        writer.add(records.data() + at, std::min(batch, (records.size() - at) / length));
    return writer.finish();
}

// The file without the day it was written, which the header holds.
std::string withoutDate(std::string file) {
    file.replace(90, 4, 4, '\0');
    return file;
}

struct BoundsCase {
    const char* name;
    bool bGiven;
    double low[3], high[3]; // how far the bounds given reach beyond the points' on each side
    bool bSameFile;         // the file of the build in memory (the case without bounds first)
    bool bSplitAsTheyCome;  // the points kept within the bounds and those gave the root's cube
};

TEST(CopcOutOfCore, WritesTheFileOfTheBuildInMemoryWithinItsMemoryLimit) {
    ScratchFolder scratch;
    ASSERT_EQ(mkdir("spills", 0700), 0);
    const LasWriteOptions options = optionsFor(7, "PROJCS[\"made up\"]");
    const std::vector<uint8_t> records = scanRecords(options, scanPoints, 11);
    const size_t recordBytes = records.size();
    PointSummary points;
    points.add(records.data(), scanPoints, 36);

    resetPeakHeldBytes();
    const size_t before = peakHeldBytes();
    const copc::CopcSummary inMemory =
        writeCopc("memory.copc.laz", records, options, smallTree(size_t(64) << 20));
    const size_t heldInMemory = peakHeldBytes() - before;
    EXPECT_EQ(inMemory.temporaryBytes, 0u);
    const std::string memoryFile = withoutDate(readFile("memory.copc.laz"));

    // The bounds the points have, looser ones, and ones the last points leave (the scan goes
    // row by row along y): short of y, which is not the scan's longest side, they give the
    // root its cube all the same, so the points are split again from the start into the same
    // file; beyond x as well, they give a larger cube, and another file.
    const BoundsCase cases[] = {
        {"no bounds given", false, {0, 0, 0}, {0, 0, 0}, true, false},
        {"the points' own bounds", true, {0, 0, 0}, {0, 0, 0}, true, true},
        {"looser bounds", true, {-5, -5, -5}, {5, 5, 5}, false, false},
        {"bounds the last points leave", true, {0, 0, 0}, {0, -20, 0}, true, false},
        {"bounds the last points leave, of a larger cube",
         true,
         {0, 0, 0},
         {10, -20, 0},
         false,
         false},
    };
    const size_t limit = size_t(1) << 20;
    uint64_t writtenUnsplit = 0; // to temporary files, without bounds
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        copc::CopcOptions spilling = smallTree(limit);
        spilling.temporaryFolder = "spills";
        spilling.bExpectedBounds = c.bGiven;
        for (int axis = 0; axis < 3; ++axis) {
            spilling.expectedMin[axis] =
                options.quantizer.value(points.min[axis], axis) + c.low[axis];
            spilling.expectedMax[axis] =
                options.quantizer.value(points.max[axis], axis) + c.high[axis];
        }
        resetPeakHeldBytes();
        const size_t beforeSpilling = peakHeldBytes();
        const copc::CopcSummary spilled = writeCopc("disk.copc.laz", records, options, spilling);
        const size_t heldSpilling = peakHeldBytes() - beforeSpilling;

        EXPECT_GT(spilled.temporaryBytes, recordBytes / 2);
        EXPECT_LE(spilled.temporaryBytes, recordBytes);
        // Points split as they come are written to disk once less.
        if (!c.bGiven) writtenUnsplit = spilled.temporaryWritten;
        if (c.bSplitAsTheyCome) {
            EXPECT_LT(spilled.temporaryWritten, writtenUnsplit - recordBytes / 2);
        }
        const std::string diskFile = readFile("disk.copc.laz");
        EXPECT_EQ(withoutDate(diskFile) == memoryFile, c.bSameFile);
        std::string error;
        const std::unique_ptr<base::ByteSource> source =
            base::openFileSource("disk.copc.laz", error);
        ASSERT_TRUE(source) << error;
        const copc::CopcCheck check = copc::checkCopc(*source);
        EXPECT_EQ(check.problems, std::vector<std::string>());
        EXPECT_TRUE(sortedRecords(readLasContent(diskFile).records, 36) ==
                    sortedRecords(records, 36));
        EXPECT_EQ(everythingIn("."),
                  (std::set<std::string>{"disk.copc.laz", "memory.copc.laz", "spills"}));

        // Beyond the limit: buffers, the encoders' models, and on each of the two threads the
        // node being encoded: its records twice and the times and indices that order them.
        int32_t largestNode = 0;
        for (const copc::VoxelEntry& node : check.nodes)
            largestNode = std::max(largestNode, node.pointCount);
        const size_t bound = limit + (size_t(2) << 20) + 2 * size_t(largestNode) * (2 * 36 + 32);
        EXPECT_LT(heldSpilling, bound);
        EXPECT_GT(heldInMemory, bound) << "the bound tells nothing";
    }
}

// Each thread holds the node it encodes: on many cores the writer starts no more threads than
// three quarters of its memory limit holds leaves for, and writes the same file.
TEST(CopcOutOfCore, ManyCoresKeepTheMemoryLimit) {
    ScratchFolder scratch;
    ASSERT_EQ(mkdir("spills", 0700), 0);
    LasWriteOptions options = optionsFor(7);
    const std::vector<uint8_t> records = scanRecords(options, scanPoints, 11);
    copc::CopcOptions spilling = smallTree(size_t(1) << 20);
    spilling.temporaryFolder = "spills";
    const size_t leafBytes = size_t(spilling.maxLeafPoints) * (2 * 36 + 32);
    const unsigned fit = unsigned(spilling.memoryLimit / 4 * 3 / leafBytes);
    ASSERT_GT(fit, 2u);
    EXPECT_EQ(writeCopc("two.copc.laz", records, options, spilling).threads, 2u);
    options.threads = 16;
    EXPECT_EQ(writeCopc("many.copc.laz", records, options, spilling).threads, fit);
    EXPECT_TRUE(readFile("many.copc.laz") == readFile("two.copc.laz"));
    spilling.maxLeafPoints = 100000; // more than the limit holds for one
    EXPECT_EQ(writeCopc("one.copc.laz", records, options, spilling).threads, 1u);
}

// The disk the files in `folder` take, in bytes of the blocks given to them.
uint64_t allocatedBytes(const std::string& folder) {
    uint64_t bytes = 0;
    for (const std::string& name : everythingIn(folder)) {
        struct stat info {};
        if (stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            bytes += uint64_t(info.st_blocks) * 512;
    }
    return bytes;
}

// Whether the file system here gives back the blocks of a hole punched into a file.
bool punchesHoles() {
    const int fd = open("probe", O_RDWR | O_CREAT | O_TRUNC, 0600);
    const std::vector<char> data(size_t(64) << 10, 'x');
    bool bGiven = false;
    if (fd >= 0 && write(fd, data.data(), data.size()) == ssize_t(data.size()) && fsync(fd) == 0) {
        struct stat before {
        }, after{};
        fstat(fd, &before);
        bGiven = fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 32 << 10) == 0 &&
                 fstat(fd, &after) == 0 && after.st_blocks < before.st_blocks;
    }
    if (fd >= 0) close(fd);
    unlink("probe");
    return bGiven;
}

// Segments hold whole disk blocks but for a spill's end, and each piece read back gives back
// every block it took, whatever the batches appended (a hole through part of a block frees
// nothing): the disk taken never exceeds the records still to be read by more than a block.
TEST(PointSpill, WritesAndGivesBackWholeBlocks) {
    ScratchFolder scratch;
    if (!punchesHoles()) GTEST_SKIP() << "the file system here keeps punched blocks";
    const size_t length = 36, count = 40000;
    std::vector<uint8_t> records(count * length);
    for (size_t i = 0; i < records.size(); ++i) records[i] = uint8_t(i * 7 + i / 251);
    copc::SpillSpace space(".", "spill", size_t(1) << 20, size_t(64) << 10);
    copc::Spill spill(space, length);
    const size_t batches[] = {1, 1000, 5000, 7, 1, 20000, 333};
    size_t given = 0;
    for (size_t next = 0; given < count; next = (next + 1) % std::size(batches)) {
        const size_t n = std::min(batches[next], count - given);
        spill.append(records.data() + given * length, n);
        given += n;
    }
    spill.close();
    const std::string folder = space.folder();
    const std::set<std::string> segments = everythingIn(folder);
    ASSERT_GT(segments.size(), 1u);
    size_t partial = 0;
    for (const std::string& name : segments) {
        struct stat info {};
        ASSERT_EQ(stat((folder + "/" + name).c_str(), &info), 0);
        partial += info.st_size % 4096 != 0;
    }
    EXPECT_LE(partial, 1u) << "segments that end inside a block";

    std::vector<uint8_t> back;
    uint64_t most = 0;
    spill.consume(3000, [&](const uint8_t* piece, size_t n) {
        const uint64_t unread = records.size() - back.size();
        most = std::max<uint64_t>(most, allocatedBytes(folder) -
                                            std::min(unread, allocatedBytes(folder)));
        back.insert(back.end(), piece, piece + n * length);
    });
    EXPECT_TRUE(back == records);
    EXPECT_LE(most, 4096u) << "bytes taken beyond the records still to be read";
}

// Writes limited to files of `fileSize` bytes while the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t fileSize) {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old_), 0);
        rlimit limited = old_;
        limited.rlim_cur = fileSize;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    base::InterruptionGuard guard_; // a write past the limit fails instead of ending the test
    rlimit old_;
};

struct FailureCase {
    const char* name;
    std::function<void(const std::vector<uint8_t>& records)> write;
    const char* message;
};

TEST(CopcOutOfCore, AFullDiskOrAnInterruptionLeavesTheOldFileAndNoTemporaryFile) {
    ScratchFolder scratch;
    const LasWriteOptions options = optionsFor(6);
    const std::vector<uint8_t> records = scanRecords(options, scanPoints, 12);
    const size_t length = record14Length(options.pointFormat);
    auto interruptOnce = [](double, void* context) {
        bool& bRaised = *static_cast<bool*>(context);
        if (!bRaised) std::raise(SIGINT);
        bRaised = true;
    };
    const FailureCase cases[] = {
        {"temporary points past the file-size limit",
         [&](const std::vector<uint8_t>& r) {
             FileSizeLimit limit(256 << 10);
             writeCopc("old.copc.laz", r, options, smallTree(size_t(1) << 20));
         },
         "cannot write temporary points: File too large"},
        {"the COPC file past the file-size limit",
         [&](const std::vector<uint8_t>& r) {
             FileSizeLimit limit(64 << 10);
             writeCopc("old.copc.laz", r, options, smallTree(size_t(64) << 20));
         },
         "cannot write the COPC file: File too large"},
        {"the LAZ file past the file-size limit",
         [&](const std::vector<uint8_t>& r) {
             FileSizeLimit limit(64 << 10);
             LazWriter writer("old.copc.laz", options);
             writer.add(r.data(), r.size() / length);
             writer.finish();
         },
         "cannot write the LAZ file: File too large"},
        {"interrupted while points are given",
         [&](const std::vector<uint8_t>& r) {
             base::InterruptionGuard guard;
             copc::CopcWriter writer("old.copc.laz", options, smallTree(size_t(1) << 20));
             writer.add(r.data(), r.size() / length / 2);
             std::raise(SIGINT);
             writer.add(r.data(), r.size() / length / 2);
         },
         "interrupted"},
        {"interrupted while LAZ points are given",
         [&](const std::vector<uint8_t>& r) {
             base::InterruptionGuard guard;
             LazWriter writer("old.copc.laz", options);
             writer.add(r.data(), r.size() / length / 2);
             std::raise(SIGINT);
             writer.add(r.data(), r.size() / length / 2);
         },
         "interrupted"},
        {"interrupted while the nodes are built from temporary files",
         [&](const std::vector<uint8_t>& r) {
             base::InterruptionGuard guard;
             bool bRaised = false;
             copc::CopcOptions interrupting = smallTree(size_t(1) << 20);
             interrupting.progress = {interruptOnce, &bRaised};
             writeCopc("old.copc.laz", r, options, interrupting);
         },
         "interrupted"},
        {"interrupted while the nodes are built in memory",
         [&](const std::vector<uint8_t>& r) {
             base::InterruptionGuard guard;
             bool bRaised = false;
             copc::CopcOptions interrupting = smallTree(size_t(64) << 20);
             interrupting.progress = {interruptOnce, &bRaised};
             writeCopc("old.copc.laz", r, options, interrupting);
         },
         "interrupted"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        scratch.write("old.copc.laz", "the old file");
        try {
            c.write(records);
            ADD_FAILURE() << "written";
        } catch (const WriteError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_FALSE(base::interrupted()) << "the flag outlived its guard";
        EXPECT_EQ(everythingIn("."), std::set<std::string>{"old.copc.laz"});
        EXPECT_EQ(readFile("old.copc.laz"), "the old file");
    }
}

} // namespace

namespace {

// A made-up scan of `points` points written as a LAZ file.
void writeLazScan(const std::string& path, size_t points) {
    const LasWriteOptions options = optionsFor(7);
    const std::vector<uint8_t> records = scanRecords(options, points, 11);
    LazWriter writer(path, options);
    writer.add(records.data(), points);
    writer.finish();
}

// The importer's way from input files to a file of points.
bool importToPointFile(const std::vector<std::string>& inputs, const std::string& output,
                       PointFileKind kind, const ReadingOptions& reading, std::string& error,
                       bool* bStreamed = nullptr, const PointFileSpace& space = {}) {
    PipelineOptions pipeline;
    pipeline.bProgress = pipeline.bForDrawing = false;
    pipeline.bAttributes = pipeline.bFileCoordinates = true;
    PreparedClouds clouds;
    if (!prepareFiles(inputs, reading, pipeline, clouds, error)) return false;
    if (bStreamed) {
        *bStreamed = true;
        for (const LoadedCloud& item : clouds.items) *bStreamed = *bStreamed && item.pointStream;
    }
    WrittenPoints written;
    return writePointFile(output, kind, space, clouds.items, false, written, error);
}

// The coordinates of a LAS or LAZ file's records, as stored.
std::vector<std::array<int32_t, 3>> storedCoordinates(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const LasContent content = readLasContent(file);
    std::vector<std::array<int32_t, 3>> xyz(content.count);
    for (size_t i = 0; i < content.count; ++i)
        for (int c = 0; c < 3; ++c)
            xyz[i][size_t(c)] =
                int32_t(laz::load32(content.records.data() + i * content.recordLength + 4 * c));
    return xyz;
}

} // namespace

TEST(ImportOutOfCore, LasInputsAreReadAsTheyAreWrittenHoldingLessThanTheirPoints) {
    ScratchFolder scratch;
    const size_t points = 1200000;
    writeLazScan("scan.laz", points);
    // Two cores, as on a small machine: the decoder and the writer hold a few chunks a core.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    std::string error;
    bool bStreamed = false;
    resetPeakHeldBytes();
    const bool bWritten = importToPointFile({"scan.laz"}, "out.laz", PointFileKind::Laz,
                                            ReadingOptions(), error, &bStreamed);
    const size_t held = peakHeldBytes();
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_TRUE(bWritten) << error;
    EXPECT_TRUE(bStreamed) << "a LAZ input is read as it is written";
    // Read whole, the points alone would take 48 MB, their attributes 38 MB more; streamed, the
    // decoder's and the writer's chunks take 38 MB, whatever the input's size (the points
    // written are those read: the next test, and the importer's end-to-end tests).
    EXPECT_LT(held, points * sizeof(Point)) << held << " bytes held at most";
}

TEST(ImportOutOfCore, AStreamedInputKeepsTheSamePointsAsOneReadWhole) {
    ScratchFolder scratch;
    writeLazScan("scan.laz", 50000);
    // --max-points: the same evenly spread points as a cloud read whole and subsampled.
    ReadingOptions reading;
    reading.maxPoints = 777;
    std::string error;
    ASSERT_TRUE(
        importToPointFile({"scan.laz"}, "out.copc.laz", PointFileKind::Copc, reading, error))
        << error;
    PointCloud whole;
    whole.bWantAttributes = true;
    ASSERT_TRUE(readPointCloudFile("scan.laz", whole, error)) << error;
    subsample(whole.points, whole.attributes, reading.maxPoints);
    std::vector<std::array<int32_t, 3>> expected;
    for (const Point& p : whole.points) {
        const double at[3] = {p.x, p.y, p.z};
        std::array<int32_t, 3> xyz{};
        ASSERT_TRUE(optionsFor(7).quantizer.quantize(at, xyz.data()));
        expected.push_back(xyz);
    }
    std::vector<std::array<int32_t, 3>> written = storedCoordinates("out.copc.laz");
    std::sort(expected.begin(), expected.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);

    // A damaged input, found only as it is read: the message names it, nothing is written.
    std::ifstream in("scan.laz", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first chunk's layer of positions said to run far past the chunk.
    const size_t chunk = laz::load32(reinterpret_cast<const uint8_t*>(bytes.data()) + 96) + 8;
    for (int i = 0; i < 4; ++i) bytes[chunk + 36 + 4 + size_t(i)] = char(0x7f);
    std::ofstream("damaged.laz", std::ios::binary) << bytes;
    EXPECT_FALSE(importToPointFile({"damaged.laz"}, "damaged.copc.laz", PointFileKind::Copc,
                                   ReadingOptions(), error));
    EXPECT_EQ(error.rfind("damaged.laz: byte ", 0), 0u) << error;
    EXPECT_EQ(everythingIn("."),
              (std::set<std::string>{"damaged.laz", "out.copc.laz", "scan.laz"}));
}

// The points beyond memory wait in the folder given (`--tmp`), which is left as it was.
TEST(ImportOutOfCore, ThePointsBeyondMemoryWaitInTheFolderGiven) {
    ScratchFolder scratch;
    writeLazScan("scan.laz", 60000);
    ASSERT_EQ(mkdir("elsewhere", 0700), 0);
    std::ofstream("a file") << "not a folder";
    PointFileSpace space;
    space.memoryLimit = size_t(1) << 20;
    space.temporaryFolder = "a file";
    std::string error;
    EXPECT_FALSE(importToPointFile({"scan.laz"}, "out.copc.laz", PointFileKind::Copc,
                                   ReadingOptions(), error, nullptr, space));
    EXPECT_EQ(error, "out.copc.laz: a file: cannot make a folder for temporary files: Not a "
                     "directory");
    EXPECT_EQ(everythingIn("."), (std::set<std::string>{"a file", "elsewhere", "scan.laz"}));

    space.temporaryFolder = "elsewhere";
    ASSERT_TRUE(importToPointFile({"scan.laz"}, "out.copc.laz", PointFileKind::Copc,
                                  ReadingOptions(), error, nullptr, space))
        << error;
    EXPECT_EQ(storedCoordinates("out.copc.laz").size(), 60000u);
    EXPECT_EQ(everythingIn("."),
              (std::set<std::string>{"a file", "elsewhere", "out.copc.laz", "scan.laz"}));
}
