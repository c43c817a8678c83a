// Reads the real scans of the shared point-cloud folder in place and checks point counts,
// valid-point counts and bounding boxes against figures worked out here independently: from
// the headers, from the counts the folder documents, and from plain re-readings of the data.
#include "pointcloud/readers.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <lzf.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

namespace {

const std::string folder = VELLUMIN_TEST_DATA_DIR;

struct Box {
    double min[3], max[3];
    uint64_t finite = 0;
    Box() {
        for (int i = 0; i < 3; ++i) {
            min[i] = std::numeric_limits<double>::infinity();
            max[i] = -min[i];
        }
    }
    void add(double x, double y, double z) {
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
        const double v[3] = {x, y, z};
        for (int i = 0; i < 3; ++i)
            min[i] = std::min(min[i], v[i]), max[i] = std::max(max[i], v[i]);
        ++finite;
    }
};

float floatAt(const std::string& data, size_t offset) {
    float value;
    std::memcpy(&value, data.data() + offset, 4);
    return value;
}

// Ascii files: skip `headerLines`, then take the first three numbers of `rows` lines.
Box asciiBox(const std::string& path, int headerLines, size_t rows) {
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < headerLines; ++i) std::getline(in, line);
    Box box;
    for (size_t r = 0; r < rows && std::getline(in, line); ++r) {
        std::istringstream fields(line);
        double x, y, z;
        fields >> x >> y >> z;
        box.add(x, y, z);
    }
    return box;
}

// Binary records of float x, y, z at the start of each fixed-size record.
Box recordBox(const std::string& path, size_t start, size_t stride, size_t count) {
    std::string data = readFile(path);
    Box box;
    for (size_t i = 0; i < count; ++i) {
        size_t at = start + i * stride;
        box.add(floatAt(data, at), floatAt(data, at + 4), floatAt(data, at + 8));
    }
    return box;
}

// The organized compressed PCD: LZF block after the 195-byte header, x block then y then z.
Box compressedPcdBox(const std::string& path, size_t header, size_t count, size_t recordSize) {
    std::string data = readFile(path);
    uint32_t compressed, raw;
    std::memcpy(&compressed, data.data() + header, 4);
    std::memcpy(&raw, data.data() + header + 4, 4);
    std::string out(raw, '\0');
    EXPECT_EQ(lzf_decompress(data.data() + header + 8, compressed, &out[0], raw), raw);
    EXPECT_EQ(raw, count * recordSize);
    Box box;
    for (size_t i = 0; i < count; ++i)
        box.add(floatAt(out, i * 4), floatAt(out, count * 4 + i * 4),
                floatAt(out, count * 8 + i * 4));
    return box;
}

// LAS: the header's own bounding box (max x, min x, max y, ... from byte 179).
Box lasHeaderBox(const std::string& path) {
    std::string data = readFile(path);
    Box box;
    for (int i = 0; i < 3; ++i) {
        double high, low;
        std::memcpy(&high, data.data() + 179 + 16 * i, 8);
        std::memcpy(&low, data.data() + 187 + 16 * i, 8);
        box.max[i] = high;
        box.min[i] = low;
    }
    return box;
}

struct RealFile {
    const char* name;
    const char* format;
    uint64_t points; // as the folder's SOURCES.md documents them
    uint64_t finite;
    std::function<Box(const std::string&)> expectedBox;
    double tolerance; // LAS boxes are rounded by the coordinate scale
    int maxColor[3];  // the largest 0-255 value of each channel; -1 where not checked
};

TEST(ImportRealFiles, CountsAndBoundingBoxesMatch) {
    // A table, one file a line.
    // clang-format off
    const RealFile files[] = {
        {"frag_115.ply", "PLY binary_little_endian", 64365, 64365,
         [](const std::string& p) { return recordBox(p, 292, 27, 64365); }, 0, {-1, -1, -1}},
        {"bun_zipper.ply", "PLY ascii", 35947, 35947,
         [](const std::string& p) { return asciiBox(p, 12, 35947); }, 0, {-1, -1, -1}},
        {"bun000.ply", "PLY ascii", 40256, 40256,
         [](const std::string& p) { return asciiBox(p, 24, 40256); }, 0, {-1, -1, -1}},
        {"bunny.pcd", "PCD ascii", 397, 397,
         [](const std::string& p) { return asciiBox(p, 10, 397); }, 0, {-1, -1, -1}},
        {"fragment.pcd", "PCD binary", 113662, 113662,
         [](const std::string& p) { return recordBox(p, 245, 32, 113662); }, 0, {-1, -1, -1}},
        {"milk_cartoon_all_small_clorox.pcd", "PCD binary_compressed", 307200, 241407,
         [](const std::string& p) { return compressedPcdBox(p, 195, 307200, 16); }, 0, {-1, -1, -1}},
        {"1.2-with-color.las", "LAS 1.2 point format 3", 1065, 1065, lasHeaderBox, 0.005, {249, 239, 249}},
        {"vegetation_1_3.las", "LAS 1.3 point format 1", 10683, 10683, lasHeaderBox, 0.0005, {-1, -1, -1}},
        {"autzen_trim_7.las", "LAS 1.4 point format 7", 110000, 110000, lasHeaderBox, 0.005, {236, 228, 219}},
        {"1_4_w_evlr.las", "LAS 1.4 point format 6", 1000, 1000, lasHeaderBox, 1e-6, {-1, -1, -1}},
    };
    // clang-format on
    for (const RealFile& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = folder + "/" + file.name;
        pointcloud::PointCloud cloud;
        std::string error;
        ASSERT_TRUE(pointcloud::readPointCloudFile(path, cloud, error)) << error;
        EXPECT_EQ(cloud.format, file.format);
        EXPECT_EQ(cloud.pointsRead, file.points);
        EXPECT_EQ(cloud.points.size(), file.finite);
        EXPECT_EQ(cloud.pointsSkipped, file.points - file.finite);
        Box expected = file.expectedBox(path);
        if (expected.finite) {
            EXPECT_EQ(expected.finite, file.finite);
        }
        pointcloud::Bounds bounds = pointcloud::boundsOf(cloud.points);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(bounds.min[i], expected.min[i], file.tolerance) << "axis " << i;
            EXPECT_NEAR(bounds.max[i], expected.max[i], file.tolerance) << "axis " << i;
        }
        if (file.maxColor[0] < 0) continue;
        float high[3] = {0, 0, 0};
        for (const pointcloud::Point& p : cloud.points)
            high[0] = std::max(high[0], p.r), high[1] = std::max(high[1], p.g),
            high[2] = std::max(high[2], p.b);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(high[c] * 255, file.maxColor[c], 1e-3) << "channel " << c;
    }
}

// The coloured scans carry colour; the Stanford scans do not; milk's NaN points are dropped.
TEST(ImportRealFiles, ColouredScansKeepTheirColours) {
    const struct {
        const char* name;
        bool bColor;
    } files[] = {{"frag_115.ply", true},
                 {"fragment.pcd", true},
                 {"bun000.ply", false},
                 {"bunny.pcd", false},
                 {"milk_cartoon_all_small_clorox.pcd", true}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        pointcloud::PointCloud cloud;
        std::string error;
        ASSERT_TRUE(pointcloud::readPointCloudFile(folder + "/" + file.name, cloud, error))
            << error;
        EXPECT_EQ(cloud.bHasColor, file.bColor);
        if (!file.bColor) continue;
        // Colours misread (wrong byte, 16-bit scaling) give an almost black cloud.
        double brightness = 0;
        for (const pointcloud::Point& p : cloud.points) brightness += (p.r + p.g + p.b) / 3.0;
        EXPECT_GT(brightness / double(cloud.points.size()), 0.25);
        EXPECT_EQ(cloud.points.front().a, 1.0f);
    }
}

} // namespace
