// The E57 reader on files written here: poses against hand-worked values, spherical
// coordinates, every kind of field, invalid states, colours and intensity by their limits,
// rows and columns, many packets on several threads, and damaged files refused with messages
// that name the byte and what is wrong.
#include "base/memorySource.h"
#include "e57Writer.h"
#include "near.h"
#include "pointcloud/e57/e57Reader.h"
#include "pointcloud/readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace e57test;
using pointcloud::Point;
using pointcloud::e57::Contents;
using pointcloud::e57::Options;

struct Xyz {
    double x, y, z;
};

Xyz xyzOf(const Point& p) { return {p.x, p.y, p.z}; }

Contents readBytes(const std::string& bytes, const Options& options = Options()) {
    auto source = base::openMemorySource("f.e57", bytes.data(), bytes.size());
    return pointcloud::e57::readScans(*source, options);
}

// The error reading `bytes` gives, "" when it reads.
std::string errorOf(const std::string& bytes) {
    pointcloud::PointCloud cloud;
    std::string error;
    pointcloud::readPointCloud("f.e57", bytes.data(), bytes.size(), cloud, error);
    return error;
}

std::vector<FieldValues> cartesian(const std::vector<Xyz>& points, bool bSingle = false) {
    std::vector<FieldValues> fields = {{floatField("cartesianX", bSingle), {}},
                                       {floatField("cartesianY", bSingle), {}},
                                       {floatField("cartesianZ", bSingle), {}}};
    for (const Xyz& p : points) {
        fields[0].values.push_back(p.x);
        fields[1].values.push_back(p.y);
        fields[2].values.push_back(p.z);
    }
    return fields;
}

ScanSpec posedScan(const double rotation[4], const double translation[3],
                   const std::vector<Xyz>& points) {
    ScanSpec scan;
    scan.bPose = true;
    std::copy(rotation, rotation + 4, scan.rotation);
    std::copy(translation, translation + 3, scan.translation);
    scan.fields = cartesian(points);
    return scan;
}

// Rotations worked out by hand: a quarter turn about z, a half turn about x, a third of a turn
// about (1, 1, 1) (which takes x to y, y to z and z to x), and a quaternion of length 2.
TEST(E57Reader, PosesMoveThePointsAsWorkedOutByHand) {
    const double h = std::sqrt(0.5);
    const struct {
        const char* label;
        double rotation[4];
        double translation[3];
        Xyz in, out;
    } cases[] = {
        {"quarter turn about z", {h, 0, 0, h}, {10, 20, 30}, {1, 0, 0}, {10, 21, 30}},
        {"quarter turn about z, second point", {h, 0, 0, h}, {10, 20, 30}, {0, 2, 3}, {8, 20, 33}},
        {"half turn about x", {0, 1, 0, 0}, {0, 0, 0}, {1, 2, 3}, {1, -2, -3}},
        {"third of a turn about (1, 1, 1)", {0.5, 0.5, 0.5, 0.5}, {-1, 0, 1}, {1, 2, 3}, {2, 1, 3}},
        {"length 2: no turn", {2, 0, 0, 0}, {0.5, 0, 0}, {1, 2, 3}, {1.5, 2, 3}},
    };
    FileSpec spec;
    for (const auto& c : cases) spec.scans.push_back(posedScan(c.rotation, c.translation, {c.in}));
    const Contents contents = readBytes(writeE57(spec).bytes);
    ASSERT_EQ(contents.scans.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        ASSERT_EQ(contents.scans[i].cloud.points.size(), 1u);
        EXPECT_VALUES_NEAR(xyzOf(contents.scans[i].cloud.points[0]), cases[i].out, 1e-12);
    }
}

// Spherical coordinates (range, azimuth from x towards y, elevation from the x-y plane) turned
// cartesian, then posed.
TEST(E57Reader, SphericalCoordinatesBecomeCartesian) {
    const double pi = std::acos(-1.0), h = std::sqrt(0.5);
    const struct {
        double range, azimuth, elevation;
        Xyz out;
    } cases[] = {{2, pi / 2, 0, {0, 2, 0}},
                 {2, 0, pi / 2, {0, 0, 2}},
                 {1, pi, pi / 4, {-h, 0, h}},
                 {3, -pi / 2, -pi / 2, {0, 0, -3}}};
    ScanSpec scan;
    scan.bPose = true;
    scan.translation[2] = 100;
    scan.fields = {{floatField("sphericalRange"), {}},
                   {floatField("sphericalAzimuth", true), {}},
                   {scaledField("sphericalElevation", -2000000, 2000000, 1e-6), {}}};
    for (const auto& c : cases) {
        scan.fields[0].values.push_back(c.range);
        scan.fields[1].values.push_back(c.azimuth);
        scan.fields[2].values.push_back(c.elevation);
    }
    const Contents contents = readBytes(writeScans({scan}).bytes);
    const auto& points = contents.scans.at(0).cloud.points;
    ASSERT_EQ(points.size(), std::size(cases));
    for (size_t i = 0; i < points.size(); ++i) {
        Xyz expected = cases[i].out;
        expected.z += 100;
        // The azimuth is single precision, the elevation a micro-radian.
        EXPECT_VALUES_NEAR(xyzOf(points[i]), expected, 1e-5) << i;
    }
}

// Points marked invalid (1: direction only, 2: none) are skipped and counted; so are points
// whose coordinates are not finite.
TEST(E57Reader, InvalidPointsAreSkippedAndCounted) {
    ScanSpec cartesianScan;
    cartesianScan.fields = cartesian({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {NAN, 3, 3}, {4, 4, 4}});
    cartesianScan.fields.push_back({integerField("cartesianInvalidState", 0, 2), {0, 1, 0, 0, 2}});
    ScanSpec sphericalScan;
    sphericalScan.fields = {{floatField("sphericalRange"), {1, 2, 3}},
                            {floatField("sphericalAzimuth"), {0, 0, 0}},
                            {floatField("sphericalElevation"), {0, 0, 0}},
                            {integerField("sphericalInvalidState", 0, 2), {2, 0, 1}},
                            {integerField("cartesianInvalidState", 0, 2), {2, 2, 2}}};
    const Contents contents = readBytes(writeScans({cartesianScan, sphericalScan}).bytes);
    const pointcloud::PointCloud& first = contents.scans.at(0).cloud;
    ASSERT_EQ(first.points.size(), 2u);
    EXPECT_EQ(first.points[0].x, 0);
    EXPECT_EQ(first.points[1].x, 2);
    EXPECT_EQ(first.pointsRead, 5u);
    EXPECT_EQ(first.pointsSkipped, 3u);
    EXPECT_EQ(first.notes, std::vector<std::string>{"2 points marked invalid were skipped"});
    // Spherical coordinates go by the spherical state.
    const pointcloud::PointCloud& second = contents.scans.at(1).cloud;
    ASSERT_EQ(second.points.size(), 1u);
    EXPECT_EQ(second.points[0].x, 2);
    EXPECT_EQ(second.pointsSkipped, 2u);
}

// Colours by the colour limits when the scan gives them, by the field's bounds otherwise, by
// the values found when neither says; without colours intensity as grey by its limits; a point
// whose colour is invalid takes its intensity's grey.
TEST(E57Reader, ColoursAndIntensityAreScaledByTheirLimits) {
    const std::vector<Xyz> xyz = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    ScanSpec limited;
    limited.fields = cartesian(xyz);
    limited.fields.push_back({integerField("colorRed", 0, 65535), {0, 1000, 2000}});
    limited.fields.push_back({integerField("colorGreen", 0, 65535), {0, 500, 4000}});
    limited.fields.push_back({integerField("colorBlue", 0, 65535), {65535, 0, 1}});
    limited.fields.push_back({integerField("isColorInvalid", 0, 1), {0, 0, 1}});
    limited.fields.push_back({floatField("intensity", true), {0.5, 0.25, 0.5}});
    limited.extraXml =
        "<colorLimits type=\"Structure\"><colorRedMaximum type=\"Integer\">2000"
        "</colorRedMaximum><colorRedMinimum type=\"Integer\"/><colorGreenMaximum "
        "type=\"Integer\">4000</colorGreenMaximum><colorGreenMinimum type=\"Integer\">"
        "0</colorGreenMinimum><colorBlueMaximum type=\"Integer\">65535"
        "</colorBlueMaximum><colorBlueMinimum type=\"Integer\"/></colorLimits>"
        "<intensityLimits type=\"Structure\"><intensityMinimum type=\"Float\">0.25"
        "</intensityMinimum><intensityMaximum type=\"Float\">0.75</intensityMaximum>"
        "</intensityLimits>";
    ScanSpec bounded;
    bounded.fields = cartesian(xyz);
    bounded.fields.push_back({integerField("colorRed", 0, 255), {0, 51, 255}});
    bounded.fields.push_back({integerField("colorGreen", 0, 255), {255, 0, 0}});
    bounded.fields.push_back({scaledField("colorBlue", 0, 100, 0.01), {0.5, 1, 0}});
    ScanSpec greyByBounds;
    greyByBounds.fields = cartesian(xyz);
    greyByBounds.fields.push_back({integerField("intensity", -100, 100), {-100, 0, 100}});
    ScanSpec greyByValues;
    greyByValues.fields = cartesian(xyz);
    greyByValues.fields.push_back({floatField("intensity"), {3, 5, 4}});
    const Contents contents =
        readBytes(writeScans({limited, bounded, greyByBounds, greyByValues}).bytes);
    ASSERT_EQ(contents.scans.size(), 4u);
    const struct {
        size_t scan;
        float rgb[3][3];
        const char* source;
    } cases[] = {
        {0, {{0, 0, 1}, {0.5, 0.125, 0}, {0.5f, 0.5f, 0.5f}}, "file colours"},
        {1, {{0, 1, 0.5}, {0.2f, 0, 1}, {1, 0, 0}}, "file colours"},
        {2, {{0, 0, 0}, {0.5, 0.5, 0.5}, {1, 1, 1}}, "intensity as grey"},
        {3, {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}}, "intensity as grey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scan);
        const pointcloud::PointCloud& cloud = contents.scans[c.scan].cloud;
        EXPECT_TRUE(cloud.bHasColor);
        EXPECT_EQ(cloud.colorSource, c.source);
        ASSERT_EQ(cloud.points.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const Point& p = cloud.points[i];
            EXPECT_NEAR(p.r, c.rgb[i][0], 1e-6) << i;
            EXPECT_NEAR(p.g, c.rgb[i][1], 1e-6) << i;
            EXPECT_NEAR(p.b, c.rgb[i][2], 1e-6) << i;
            EXPECT_EQ(p.a, 1.0f);
        }
    }
}

// A field asked for by name keeps its value with each point; rows and columns are kept; fields
// nobody asked for are offered by name.
TEST(E57Reader, FieldAskedForRowsAndColumnsAreKept) {
    ScanSpec scan;
    scan.fields = cartesian({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    scan.fields.push_back({integerField("intensity", 0, 4095), {7, 4095, 0}});
    scan.fields.push_back({integerField("isIntensityInvalid", 0, 1), {0, 0, 1}});
    scan.fields.push_back({integerField("rowIndex", 0, 1023), {5, 6, 7}});
    scan.fields.push_back({integerField("columnIndex", 0, 99999), {99999, 0, 12}});
    scan.fields.push_back({floatField("timeStamp"), {0.5, 1.5, 2.5}});
    Options options;
    options.fieldWanted = "Intensity";
    const Contents contents = readBytes(writeScans({scan}).bytes, options);
    const pointcloud::e57::Scan& read = contents.scans.at(0);
    EXPECT_TRUE(read.cloud.bFieldFound);
    ASSERT_EQ(read.cloud.fieldValues.size(), 3u);
    EXPECT_EQ(read.cloud.fieldValues[0], 7);
    EXPECT_EQ(read.cloud.fieldValues[1], 4095);
    EXPECT_TRUE(std::isnan(read.cloud.fieldValues[2])); // its intensity is marked invalid
    EXPECT_EQ(read.rows, (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_EQ(read.columns, (std::vector<uint32_t>{99999, 0, 12}));
    EXPECT_EQ(read.cloud.fieldNames,
              (std::vector<std::string>{"intensity", "isIntensityInvalid", "rowIndex",
                                        "columnIndex", "timeStamp"}));
    options.fieldWanted = "timeStamp";
    const Contents byTime = readBytes(writeScans({scan}).bytes, options);
    EXPECT_EQ(byTime.scans.at(0).cloud.fieldValues, (std::vector<float>{0.5f, 1.5f, 2.5f}));
}

// A long scan with fields of many widths in small packets (with an empty and an index packet),
// some points invalid: every thread count gives the same points, in file order.
TEST(E57Reader, ManyPacketsOnAnyNumberOfThreadsGiveTheSamePoints) {
    const size_t count = 200000;
    ScanSpec scan;
    scan.name = "long";
    scan.fields = {{scaledField("cartesianX", -(1 << 20), 1 << 20, 0.001), {}},
                   {floatField("cartesianY", true), {}},
                   {scaledField("cartesianZ", -5, 5, 1.0), {}},
                   {integerField("cartesianInvalidState", 0, 2), {}},
                   {integerField("intensity", 0, (1ll << 40) - 1), {}},
                   {integerField("rowIndex", 0, 0), {}}};
    for (size_t i = 0; i < count; ++i) {
        scan.fields[0].values.push_back(double(int64_t(i % 2000000) - 1000000) * 0.001);
        scan.fields[1].values.push_back(double(i) * 0.5);
        scan.fields[2].values.push_back(double(int(i % 11) - 5));
        scan.fields[3].values.push_back(i % 7 == 3 ? 2 : 0);
        scan.fields[4].values.push_back(double(i * 5477));
        scan.fields[5].values.push_back(0);
    }
    FileSpec spec;
    spec.scans = {scan};
    spec.packetBytes = 1500;
    spec.bEmptyPacket = spec.bIndexPacket = true;
    const std::string bytes = writeE57(spec).bytes;
    std::vector<Point> reference;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        Options options;
        options.threads = threads;
        const Contents contents = readBytes(bytes, options);
        const pointcloud::PointCloud& cloud = contents.scans.at(0).cloud;
        ASSERT_EQ(cloud.pointsRead, count);
        ASSERT_EQ(cloud.points.size(), count - (count + 3) / 7);
        if (reference.empty()) {
            reference = cloud.points;
            for (size_t k = 0, i = 0; i < count; ++i) {
                if (i % 7 == 3) continue;
                ASSERT_EQ(reference[k].y, double(i) * 0.5) << i;
                ASSERT_EQ(reference[k].z, double(int(i % 11) - 5)) << i;
                ++k;
            }
        }
        for (size_t i = 0; i < reference.size(); ++i) {
            ASSERT_EQ(cloud.points[i].x, reference[i].x) << i;
            ASSERT_EQ(cloud.points[i].y, reference[i].y) << i;
            ASSERT_EQ(cloud.points[i].r, reference[i].r) << i;
        }
    }
}

// Every page of the packets is checked, those of fields nobody reads included; without the
// check the same file reads.
TEST(E57Reader, EveryPageOfThePacketsIsChecked) {
    ScanSpec scan;
    scan.fields = cartesian(std::vector<Xyz>(3000, {1, 2, 3}), true);
    scan.fields.push_back({floatField("unused"), std::vector<double>(3000, 0)});
    const Written written = writeScans({scan});
    std::string bytes = written.bytes;
    // The unused field's bytes lie at the end of the packet; damage one that no other part
    // shares a page with.
    const size_t at = size_t(written.xmlOffset) - 12000;
    bytes[at] = char(bytes[at] ^ 0x10);
    const Contents unchecked = readBytes(bytes, Options{false, 0, ""});
    EXPECT_EQ(unchecked.scans.at(0).cloud.points.size(), 3000u);
    EXPECT_EQ(unchecked.pagesChecked, 0u);
    const uint64_t page = at / 1024;
    EXPECT_NE(errorOf(bytes).find("page " + std::to_string(page) + " is damaged"),
              std::string::npos)
        << errorOf(bytes);
    const Contents checked = readBytes(written.bytes);
    EXPECT_EQ(checked.pagesChecked, written.bytes.size() / 1024);
}

// Several scans read as one cloud: all points, names for the notes, images noted.
TEST(E57Reader, ScansMergeIntoOneCloudWithNotes) {
    ScanSpec a, b;
    a.name = "north";
    a.fields = cartesian({{1, 0, 0}, {2, 0, 0}});
    a.fields.push_back({integerField("cartesianInvalidState", 0, 2), {0, 2}});
    b.fields = cartesian({{3, 0, 0}});
    FileSpec spec;
    spec.scans = {a, b};
    spec.images = 2;
    const std::string bytes = writeE57(spec).bytes;
    const Contents contents = readBytes(bytes);
    ASSERT_EQ(contents.scans.size(), 2u);
    EXPECT_EQ(contents.scans[0].name, "north");
    EXPECT_EQ(contents.scans[1].name, "1");
    EXPECT_EQ(contents.imageCount, 2u);
    pointcloud::PointCloud cloud;
    std::string error;
    ASSERT_TRUE(pointcloud::readPointCloud("f.e57", bytes.data(), bytes.size(), cloud, error))
        << error;
    EXPECT_EQ(cloud.format, "E57");
    ASSERT_EQ(cloud.points.size(), 2u);
    EXPECT_EQ(cloud.points[1].x, 3);
    EXPECT_EQ(cloud.pointsRead, 3u);
    EXPECT_EQ(cloud.pointsSkipped, 1u);
    EXPECT_FALSE(cloud.bHasColor);
    EXPECT_EQ(cloud.notes,
              (std::vector<std::string>{"scan north: 1 point marked invalid was skipped",
                                        "2 images (images2D) skipped: only points are shown"}));
}

} // namespace
