// The LAZ decoder against the real files of the shared LAZ folder: every LAZ file's records
// equal its LAS twin's byte for byte, COPC holds the same points as its twin, the damaged files
// and hand-made damage are refused with messages naming the fault.
#include "allocationWatch.h"
#include "pointcloud/laz/chunkDecoder.h"
#include "pointcloud/laz/chunkEncoder.h"
#include "pointcloud/laz/chunkTable.h"
#include "pointcloud/laz/lazDecoder.h"
#include "pointcloud/readers.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/wait.h> // Required for: WEXITSTATUS()
#include <tuple>

namespace {

using pointcloud::PointCloud;

const std::string folder = VELLUMIN_LAZ_DATA_DIR;

std::string readFile(const std::string& name) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

template <class T>
T at(const std::string& data, size_t offset) {
    T value;
    std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

template <class T>
void put(std::string& data, size_t offset, T value) {
    std::memcpy(&data[offset], &value, sizeof value);
}

uint32_t pointOffset(const std::string& file) { return at<uint32_t>(file, 96); }
uint16_t recordLength(const std::string& file) { return at<uint16_t>(file, 105); }

// The point count: the 64-bit one of LAS 1.4 headers when set, else the legacy one.
uint64_t pointCount(const std::string& file) {
    const uint64_t legacy = at<uint32_t>(file, 107);
    return file[25] == 4 && at<uint64_t>(file, 247) ? at<uint64_t>(file, 247) : legacy;
}

// The uncompressed records of a LAS file, as stored.
std::string lasRecords(const std::string& las) {
    return las.substr(pointOffset(las), pointCount(las) * recordLength(las));
}

// The LASzip record of a LAZ file, found through the header's own fields.
pointcloud::laz::LaszipRecord laszipRecordOf(const std::string& laz) {
    const pointcloud::laz::RecordArea area{at<uint16_t>(laz, 94), pointOffset(laz),
                                           at<uint32_t>(laz, 100)};
    return pointcloud::laz::readLaszipRecord(laz.data(), laz.size(), area, uint8_t(laz[104]) & 0x3f,
                                             recordLength(laz));
}

// The records the decoder makes of a LAZ file, read through the header's own fields.
std::string decodedRecords(const std::string& laz, unsigned threads) {
    std::string records;
    const auto record = laszipRecordOf(laz);
    pointcloud::laz::decodeLaz(
        laz.data(), laz.size(), record, pointOffset(laz), pointCount(laz),
        [&](const uint8_t* data, size_t count) {
            records.append(reinterpret_cast<const char*>(data), count * recordLength(laz));
        },
        threads);
    return records;
}

// Reads an in-memory file as the importer does; returns the error, empty on success.
std::string readCloud(const std::string& data, PointCloud& cloud) {
    std::string error;
    pointcloud::readPointCloud("f", data.data(), data.size(), cloud, error);
    return error;
}

// The index of the first record where two runs of records differ, or -1.
long firstDifference(const std::string& a, const std::string& b, size_t length) {
    for (size_t i = 0; i * length < std::min(a.size(), b.size()); ++i)
        if (a.compare(i * length, length, b, i * length, length) != 0) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()) / length);
}

// The same-order pairs: point formats 0 to 3, extra bytes, point-wise version 1 items, and the
// layered compressor.
const char* const pairs[] = {"point10",          "point-time",  "point-color",
                             "point-time-color", "extra-bytes", "point-version-1-point-wise",
                             "1_4_w_evlr"};

TEST(LazFiles, RecordsEqualTheLasTwinsByteForByte) {
    for (const char* name : pairs)
        for (unsigned threads : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(threads) + " threads");
            const std::string las = readFile(std::string(name) + ".las");
            const std::string laz = readFile(std::string(name) + ".laz");
            ASSERT_FALSE(las.empty());
            ASSERT_EQ(recordLength(las), recordLength(laz));
            ASSERT_EQ(pointCount(las), pointCount(laz));
            const std::string decoded = decodedRecords(laz, threads);
            EXPECT_EQ(decoded.size(), lasRecords(las).size());
            EXPECT_EQ(firstDifference(decoded, lasRecords(las), recordLength(las)), -1);
        }
}

// Everything the importer keeps of a point.
using PointKey = std::tuple<double, double, double, float, float, float>;

std::vector<PointKey> keysOf(const PointCloud& cloud) {
    std::vector<PointKey> keys;
    for (const pointcloud::Point& p : cloud.points) keys.emplace_back(p.x, p.y, p.z, p.r, p.g, p.b);
    return keys;
}

TEST(LazFiles, ReadLikeTheirLasTwinsWithTheCompressorNamed) {
    const std::pair<const char*, const char*> formats[] = {
        {"point10", "LAS 1.2 point format 0 (LAZ, chunked compressor)"},
        {"point-version-1-point-wise", "LAS 1.0 point format 0 (LAZ, point-wise compressor)"},
        {"extra-bytes", "LAS 1.2 point format 3 (LAZ, chunked compressor)"},
        {"1_4_w_evlr", "LAS 1.4 point format 6 (LAZ, layered chunked compressor)"}};
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        PointCloud fromLas, fromLaz;
        fromLas.fieldWanted = fromLaz.fieldWanted = "intensity";
        ASSERT_EQ(readCloud(readFile(std::string(name) + ".las"), fromLas), "");
        ASSERT_EQ(readCloud(readFile(std::string(name) + ".laz"), fromLaz), "");
        EXPECT_EQ(fromLaz.format, format);
        EXPECT_EQ(fromLaz.pointsRead, fromLas.pointsRead);
        EXPECT_EQ(fromLaz.colorSource, fromLas.colorSource);
        EXPECT_EQ(fromLaz.bHasColor, fromLas.bHasColor);
        EXPECT_TRUE(keysOf(fromLaz) == keysOf(fromLas));
        EXPECT_EQ(fromLaz.fieldValues, fromLas.fieldValues);
    }
}

// COPC reorders the points into the nodes of an octree, and stores them with another offset:
// compared as sets of coordinates (in hundredths, the files' scale), intensity and colour.
std::multiset<std::vector<int64_t>> pointSet(const std::string& file, const std::string& records,
                                             size_t rgbAt) {
    std::multiset<std::vector<int64_t>> set;
    const size_t length = recordLength(file);
    for (size_t i = 0; i + length <= records.size(); i += length) {
        std::vector<int64_t> key;
        for (int c = 0; c < 3; ++c) {
            const double v = at<int32_t>(records, i + 4 * c) * at<double>(file, 131 + 8 * c) +
                             at<double>(file, 155 + 8 * c);
            key.push_back(std::llround(v * 100));
        }
        for (size_t field : {size_t(12), rgbAt, rgbAt + 2, rgbAt + 4})
            key.push_back(at<uint16_t>(records, i + field));
        set.insert(key);
    }
    return set;
}

TEST(LazFiles, CopcHoldsThePointsOfItsTwinInAnotherOrder) {
    const std::string las = readFile("simple.las"), copc = readFile("simple.copc.laz");
    const std::string decoded = decodedRecords(copc, 2);
    const auto expected = pointSet(las, lasRecords(las), 28);
    EXPECT_EQ(expected.size(), 1065u);
    EXPECT_TRUE(pointSet(copc, decoded, 30) == expected);
    PointCloud cloud;
    ASSERT_EQ(readCloud(copc, cloud), "");
    EXPECT_EQ(cloud.format, "LAS 1.4 point format 7 (COPC: LAZ, layered chunked compressor)");
    EXPECT_EQ(cloud.points.size(), 1065u);
}

TEST(LazFiles, FullWaveformPointsLieInsideTheHeaderBounds) {
    const std::string laz = readFile("fullwave.laz");
    PointCloud cloud;
    ASSERT_EQ(readCloud(laz, cloud), "");
    EXPECT_EQ(cloud.format, "LAS 1.4 point format 10 (LAZ, layered chunked compressor)");
    ASSERT_EQ(cloud.points.size(), 10750u);
    // Header bounds: max x, min x, max y, min y, max z, min z from byte 179.
    for (const pointcloud::Point& p : cloud.points) {
        const double v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            ASSERT_LE(v[i], at<double>(laz, 179 + 16 * i) + 1e-6);
            ASSERT_GE(v[i], at<double>(laz, 187 + 16 * i) - 1e-6);
        }
    }
}

TEST(LazFiles, DamagedLaszipRecordsAreRefusedByName) {
    const std::pair<const char*, const char*> cases[] = {
        {"broken_coder.laz", "f: byte 283: the LASzip record names coder 15, which is unknown "
                             "(known: 0 arithmetic)"},
        {"broken_compressor.laz", "f: byte 281: the LASzip record names compressor 16, which is "
                                  "unknown (known: 1 point-wise, 2 chunked, 3 layered chunked)"},
        {"broken_type.laz", "f: byte 321: LASzip item 2 has type 22, which is unknown"},
        {"broken_version.laz", "f: byte 319: LASzip item 1 (POINT10) has version 6, which is "
                               "unknown"},
        {"broken_size.laz", "f: byte 319: LASzip item 1 (POINT10) has version 6, which is "
                            "unknown"}};
    for (const auto& [name, message] : cases) {
        PointCloud cloud;
        EXPECT_EQ(readCloud(readFile(name), cloud), message) << name;
        EXPECT_TRUE(cloud.points.empty());
    }
}

// Hand-made damage (and repair: a chunk table left out), each applied to a real file.
struct Damage {
    const char* name;
    const char* file;
    std::function<void(std::string&)> apply;
    std::string message; // empty: the file still reads, equal to its twin
};

// The byte where the chunk table's offset is stored, and where the chunks begin.
size_t tableOffsetAt(const std::string& laz) { return pointOffset(laz); }

// The offset of a layered file's first layer size: after the first record and the count.
size_t firstLayerSizeAt(const std::string& laz) {
    return pointOffset(laz) + 8 + recordLength(laz) + 4;
}

const Damage damages[] = {
    {"truncated in the chunks", "point-time-color.laz",
     [](std::string& f) { f.resize(f.size() / 2); },
     "f: byte 333: the chunk table offset 17532 lies outside the file's point data (the file "
     "has 8773 bytes)"},
    {"chunk table offset past the end", "point10.laz",
     [](std::string& f) { put<int64_t>(f, tableOffsetAt(f), 1 << 30); },
     "f: byte 321: the chunk table offset 1073741824 lies outside the file's point data (the "
     "file has 9976 bytes)"},
    {"chunk table offset before the chunks", "point10.laz",
     [](std::string& f) { put<int64_t>(f, tableOffsetAt(f), 12); },
     "f: byte 321: the chunk table offset 12 lies outside the file's point data (the file has "
     "9976 bytes)"},
    {"chunk table left out", "point-time-color.laz",
     [](std::string& f) { put<int64_t>(f, tableOffsetAt(f), int64_t(tableOffsetAt(f))); }, ""},
    {"chunk table at the end", "extra-bytes.laz",
     [](std::string& f) {
         const int64_t table = at<int64_t>(f, tableOffsetAt(f));
         put<int64_t>(f, tableOffsetAt(f), -1);
         f.append(reinterpret_cast<const char*>(&table), 8);
     },
     ""},
    {"layered chunk table left out", "1_4_w_evlr.laz",
     [](std::string& f) { put<int64_t>(f, tableOffsetAt(f), int64_t(tableOffsetAt(f))); }, ""},
    {"chunk table left out and truncated", "point-time-color.laz",
     [](std::string& f) {
         put<int64_t>(f, tableOffsetAt(f), int64_t(tableOffsetAt(f)));
         f.resize(f.size() - 2000);
     },
     "f: byte 341: chunk 0 decodes past its 15205 bytes: the compressed data is damaged"},
    {"layer shorter than its points", "1_4_w_evlr.laz",
     [](std::string& f) { put<uint32_t>(f, firstLayerSizeAt(f), 100); },
     "f: byte 2407: chunk 0 decodes past its 6451 bytes: the compressed data is damaged"},
    {"more points than the chunk holds", "point10.laz",
     [](std::string& f) { put<uint32_t>(f, 107, 2000); },
     "f: byte 329: chunk 0 decodes past its 9633 bytes: the compressed data is damaged"},
    {"more points than the chunks hold", "point10.laz",
     [](std::string& f) { put<uint32_t>(f, 107, 4000000000u); },
     "f: byte 9962: the header's 4000000000 points do not fill the 1 chunks of 50000 points "
     "that the chunk table lists"},
    {"variable chunks and another count", "simple.copc.laz",
     [](std::string& f) { put<uint64_t>(f, 247, 1066); },
     "f: byte 31408: the chunk table's chunks hold 1065 points, but the header declares 1066"},
    {"records shorter than the items", "point-time.laz",
     [](std::string& f) { put<uint16_t>(f, 105, 29); },
     "f: byte 313: the LASzip items add up to 28 bytes, but the header's point records have 29"},
};

TEST(LazFiles, HandMadeDamageIsRefusedAndAMissingTableIsWalked) {
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string laz = readFile(damage.file);
        ASSERT_FALSE(laz.empty());
        damage.apply(laz);
        PointCloud cloud;
        const std::string error = readCloud(laz, cloud);
        EXPECT_EQ(error, damage.message);
        if (!damage.message.empty()) continue;
        const std::string twin = std::string(damage.file).substr(0, std::strlen(damage.file) - 4);
        EXPECT_EQ(firstDifference(decodedRecords(laz, 2), lasRecords(readFile(twin + ".las")),
                                  recordLength(laz)),
                  -1);
    }
}

// Small files that claim billions of points are refused before anything is allocated for
// them: the decoder's largest request stays far below what the claims would need.
TEST(LazLimits, HugeClaimsInSmallFilesAllocateLittle) {
    const Damage claims[] = {
        {"4 billion points in fixed chunks", "point10.laz",
         [](std::string& f) { put<uint32_t>(f, 107, 4000000000u); }, "do not fill"},
        {"2^40 points in a layered file", "1_4_w_evlr.laz",
         [](std::string& f) { put<uint64_t>(f, 247, uint64_t(1) << 40); }, "do not fill"},
        {"4 billion points and no chunk table", "point-time-color.laz",
         [](std::string& f) {
             put<int64_t>(f, tableOffsetAt(f), int64_t(tableOffsetAt(f)));
             put<uint32_t>(f, 107, 4000000000u);
         },
         "need more chunks than the file holds"},
        {"2^40 points and no layered chunk table", "1_4_w_evlr.laz",
         [](std::string& f) {
             put<int64_t>(f, tableOffsetAt(f), int64_t(tableOffsetAt(f)));
             put<uint64_t>(f, 247, uint64_t(1) << 40);
         },
         "byte 8858: a chunk runs past the end of the file"},
    };
    for (const Damage& claim : claims) {
        SCOPED_TRACE(claim.name);
        std::string laz = readFile(claim.file);
        claim.apply(laz);
        PointCloud cloud;
        resetLargestAllocation();
        const std::string error = readCloud(laz, cloud);
        EXPECT_NE(error.find(claim.message), std::string::npos) << error;
        EXPECT_LT(largestAllocation(), size_t(64) << 10);
    }
}

// The importer, as a person runs it: a LAZ file gives the scene its LAS twin gives, and a
// damaged one fails with the file's name and the fault, writing nothing.
int runImporter(const std::string& args, std::string& err) {
    const int raw = std::system(
        (std::string(VELLUMIN_TOOLS_DIR) + "/vellumin-import " + args + " > out.txt 2> err.txt")
            .c_str());
    std::ifstream in("err.txt");
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string sceneText(const std::string& output) {
    std::ifstream in(output + "/velluminData.xml");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LazImport, GivesTheSceneOfTheLasTwinAndRefusesDamage) {
    ScratchFolder scratch;
    for (const char* name : {"point-time-color", "1_4_w_evlr"}) {
        SCOPED_TRACE(name);
        scratch.write(std::string("laz/") + name, readFile(std::string(name) + ".laz"));
        scratch.write(std::string("las/") + name, readFile(std::string(name) + ".las"));
        std::string err;
        ASSERT_EQ(runImporter(std::string("laz/") + name + " -o fromLaz/", err), 0) << err;
        ASSERT_EQ(runImporter(std::string("las/") + name + " -o fromLas/", err), 0) << err;
        EXPECT_FALSE(sceneText("fromLaz").empty());
        EXPECT_TRUE(sceneText("fromLaz") == sceneText("fromLas"));
    }
    // Full waveform points (format 10), which laz-perf cannot read, import too.
    scratch.write("fullwave.laz", readFile("fullwave.laz"));
    std::string err;
    ASSERT_EQ(runImporter("fullwave.laz -o fullwave/", err), 0) << err;
    EXPECT_EQ(countOccurrences(sceneText("fullwave"), "<particle>"), 10750);
    scratch.write("broken.laz", readFile("broken_coder.laz"));
    EXPECT_NE(runImporter("broken.laz -o broken/", err), 0);
    EXPECT_NE(err.find("broken.laz: byte 283: the LASzip record names coder 15"), std::string::npos)
        << err;
    EXPECT_TRUE(sceneText("broken").empty());
}

// The encoder, given the records the decoder made of each chunk of a file, writes that chunk
// again bit for bit, and the chunk table too; what it writes decodes to the same records.
TEST(LazFiles, ChunksAndTablesReencodeBitForBit) {
    const char* const files[] = {"point10",          "point-time",  "point-color",
                                 "point-time-color", "extra-bytes", "point-version-1-point-wise",
                                 "1_4_w_evlr",       "simple.copc", "fullwave"};
    using namespace pointcloud::laz;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::string laz = readFile(std::string(name) + ".laz");
        ASSERT_FALSE(laz.empty());
        const LaszipRecord record = laszipRecordOf(laz);
        const ChunkPlan plan =
            planChunks(laz.data(), laz.size(), record, pointOffset(laz), pointCount(laz));
        ASSERT_FALSE(plan.chunks.empty());
        ChunkDecoder decoder(record);
        ChunkEncoder encoder(record);
        const size_t length = record.recordLength();
        for (size_t i = 0; i < plan.chunks.size(); ++i) {
            const Chunk& chunk = plan.chunks[i];
            const auto* begin = reinterpret_cast<const uint8_t*>(laz.data()) + chunk.offset;
            std::vector<uint8_t> records(chunk.count * length), encoded, again(records.size());
            decoder.start({begin, begin + chunk.size}, chunk.count, chunk.offset);
            decoder.decode(records.data(), chunk.count);
            encoder.encode(records.data(), chunk.count, encoded);
            EXPECT_EQ(std::string(encoded.begin(), encoded.end()),
                      laz.substr(chunk.offset, chunk.size))
                << "chunk " << i;
            decoder.start({encoded.data(), encoded.data() + encoded.size()}, chunk.count, 0);
            decoder.decode(again.data(), chunk.count);
            EXPECT_TRUE(again == records) << "chunk " << i;
        }
        if (record.compressor == LaszipRecord::PointWise) continue;
        std::vector<uint8_t> table;
        appendChunkTable(plan.chunks, record.bVariableChunks(), table);
        EXPECT_EQ(std::string(table.begin(), table.end()), laz.substr(plan.dataEnd, table.size()));
    }
}

} // namespace
