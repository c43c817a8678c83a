// The E57 reader on files written here: poses against hand-worked values, spherical
// coordinates, every kind of field, invalid states, colours and intensity by their limits,
// rows and columns, many packets on several threads, and damaged files refused with messages
// that name the byte and what is wrong.
#include "base/memorySource.h"
#include "e57Writer.h"
#include "near.h"
#include "pointcloud/e57/crc32c.h"
#include "pointcloud/e57/e57Reader.h"
#include "pointcloud/processing.h"
#include "pointcloud/readError.h"
#include "pointcloud/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace e57test;
using pointcloud::Point;
using pointcloud::e57::Contents;
using pointcloud::e57::Options;

// Positions in double precision and nothing else, so that expected values can be written as brace
// lists and compared without the colour a Point carries.
struct Xyz {
    double x, y, z;
};

Xyz xyzOf(const Point& p) { return {p.x, p.y, p.z}; }

// Calls readScans directly, so a test sees the scans separately and a ReadError reaches it as an
// exception. errorOf goes through readPointCloud instead, where the scans are merged and a failure
// comes back as text.
Contents readBytes(const std::string& bytes, const Options& options = Options(),
                   const pointcloud::Progress& progress = pointcloud::Progress()) {
    auto source = base::openMemorySource("f.e57", bytes.data(), bytes.size());
    return pointcloud::e57::readScans(*source, options, progress);
}

// The fractions a reading reports, and whether each came on the thread that asked.
struct ProgressLog {
    // Taken when the log is constructed, so the log has to be made on the same thread that then
    // calls readBytes; otherwise correct calls would be counted as foreign.
    std::thread::id reader = std::this_thread::get_id();
    std::vector<double> fractions;
    bool bOtherThread = false;

    // Static because the progress callback is a plain function with a context pointer. The test
    // passes the log's own address as the context, and the cast here has to match that type.
    static void note(double fraction, void* context) {
        auto* log = static_cast<ProgressLog*>(context);
        log->fractions.push_back(fraction);
        // Once set the flag stays set, so a single call from another thread is still seen after
        // later calls from the right one.
        log->bOtherThread = log->bOtherThread || std::this_thread::get_id() != log->reader;
    }
};

// The error reading `bytes` gives, "" when it reads.
std::string errorOf(const std::string& bytes) {
    pointcloud::PointCloud cloud;
    std::string error;
    // This entry point puts the file name in front of the message, which is why the expected texts
    // of the damaged files begin with "f.e57: " while those caught from readBytes do not.
    pointcloud::readPointCloud("f.e57", bytes.data(), bytes.size(), cloud, error);
    return error;
}

// The fields come in the order X, Y, Z at indices 0 to 2. Callers rely on that when they append
// further fields behind them or fill the values in by index. With no points the three fields are
// still there, just empty.
std::vector<FieldValues> cartesian(const std::vector<Xyz>& points, bool bSingle = false) {
    std::vector<FieldValues> fields = {{floatField("cartesianX", bSingle), {}},
                                       {floatField("cartesianY", bSingle), {}},
                                       {floatField("cartesianZ", bSingle), {}}};
    // Turns a list of points into one column per coordinate, since the file stores the values of a
    // field together in a bytestream of its own. Columns added by a caller need as many values as
    // there are points here.
    for (const Xyz& p : points) {
        fields[0].values.push_back(p.x);
        fields[1].values.push_back(p.y);
        fields[2].values.push_back(p.z);
    }
    return fields;
}

// The quaternion is given as w, x, y, z: {0, 1, 0, 0} is the half turn about x. The array sizes in
// the parameters are not checked by the compiler, so callers must pass four and three numbers.
ScanLayout posedScan(const double rotation[4], const double translation[3],
                     const std::vector<Xyz>& points) {
    ScanLayout scan;
    scan.bPose = true;
    std::copy(rotation, rotation + 4, scan.rotation);
    std::copy(translation, translation + 3, scan.translation);
    scan.fields = cartesian(points);
    return scan;
}

// Rotations worked out by hand: a quarter turn about z, a half turn about x, a third of a turn
// about (1, 1, 1) (which takes x to y, y to z and z to x), and a quaternion of length 2.
TEST(E57Reader, PosesMoveThePointsAsWorkedOutByHand) {
    // A quaternion holds the cosine and sine of half the angle. For a quarter turn that is 45
    // degrees, where both are sqrt(0.5). Such a turn takes (x, y, z) to (-y, x, z), so (0, 2, 3)
    // becomes (-2, 0, 3) and, moved by (10, 20, 30), ends at (8, 20, 33).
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
    // One file holds a scan for each case, in the order of the table, so scan i is checked against
    // case i. This also shows that a pose belongs to its own scan and does not leak into the next.
    E57Layout layout;
    for (const auto& c : cases)
        layout.scans.push_back(posedScan(c.rotation, c.translation, {c.in}));
    const Contents contents = readBytes(writeE57(layout).bytes);
    // An assertion rather than an expectation, because the loop below indexes the scans by the
    // table's length.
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
    // The conversion is x = r cos(e) cos(a), y = r cos(e) sin(a), z = r sin(e). For range 1,
    // azimuth pi and elevation pi/4 that gives x = -h, y = 0 and z = h.
    const double pi = std::acos(-1.0), h = std::sqrt(0.5);
    const struct {
        double range, azimuth, elevation;
        Xyz out;
    } cases[] = {{2, pi / 2, 0, {0, 2, 0}},
                 {2, 0, pi / 2, {0, 0, 2}},
                 {1, pi, pi / 4, {-h, 0, h}},
                 {3, -pi / 2, -pi / 2, {0, 0, -3}}};
    ScanLayout scan;
    scan.bPose = true;
    // A shift along z alone, with no turn set, so the loop below can add 100 to z and leave x and
    // y as the table has them. It has to be applied after the conversion: moving the range or the
    // angles would give something else.
    scan.translation[2] = 100;
    // The three coordinates use three encodings: double, single and scaled integer. The
    // elevation's limits of 2000000 steps of 1e-6 reach from -2 to 2 radians, enough for pi/2,
    // which is stored as 1570796 and comes back as 1.570796.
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
    // Points 1 and 4 go by their state and point 3 by its NaN, leaving those with x = 0 and x = 2.
    // The skipped count is therefore 3, but the invalid count is 2: it covers the marked points
    // and not the one with a coordinate that is not finite.
    ScanLayout cartesianScan;
    cartesianScan.fields = cartesian({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {NAN, 3, 3}, {4, 4, 4}});
    cartesianScan.fields.push_back({integerField("cartesianInvalidState", 0, 2), {0, 1, 0, 0, 2}});
    ScanLayout sphericalScan;
    // The two state columns disagree on purpose. The spherical one leaves the middle point, at
    // range 2 along x; the cartesian one marks all three invalid and would leave nothing if it
    // were consulted.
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
    EXPECT_EQ(first.pointsInvalid, 2u);
    // Spherical coordinates go by the spherical state.
    const pointcloud::PointCloud& second = contents.scans.at(1).cloud;
    ASSERT_EQ(second.points.size(), 1u);
    EXPECT_EQ(second.points[0].x, 2);
    EXPECT_EQ(second.pointsSkipped, 2u);
    EXPECT_EQ(second.pointsInvalid, 2u);
}

// Colours by the colour limits when the scan gives them, by the field's bounds otherwise, by
// the values found when neither says; without colours intensity as grey by its limits; a point
// whose colour is invalid takes its intensity's grey.
TEST(E57Reader, ColoursAndIntensityAreScaledByTheirLimits) {
    const std::vector<Xyz> xyz = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    // The limits are far narrower than the field's bounds for red and green, which tells the two
    // apart: red 1000 is 0.5 by the limit of 2000 but about 0.015 by the bound of 65535. Green 500
    // of 4000 is 0.125. The third point's colour is marked invalid, so it takes its intensity,
    // (0.5 - 0.25) / (0.75 - 0.25) = 0.5, in all three channels.
    ScanLayout limited;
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
    // No limits are given here, so the bounds of the fields decide: red 51 of 255 is 0.2. Blue is
    // a scaled integer whose bounds 0 to 100 are stored units; they must be scaled by 0.01 as
    // well, giving 0 to 1, for the value 0.5 to come out as 0.5.
    ScanLayout bounded;
    bounded.fields = cartesian(xyz);
    bounded.fields.push_back({integerField("colorRed", 0, 255), {0, 51, 255}});
    bounded.fields.push_back({integerField("colorGreen", 0, 255), {255, 0, 0}});
    bounded.fields.push_back({scaledField("colorBlue", 0, 100, 0.01), {0.5, 1, 0}});
    // The lower bound is negative, so it has to be subtracted and not taken as zero: intensity 0
    // becomes (0 + 100) / 200 = 0.5.
    ScanLayout greyByBounds;
    greyByBounds.fields = cartesian(xyz);
    greyByBounds.fields.push_back({integerField("intensity", -100, 100), {-100, 0, 100}});
    // A floating-point field without bounds or limits leaves the values themselves: they run from
    // 3 to 5, so 4 becomes 0.5. The largest value stands in the middle of the list, so taking the
    // first and last as the range would fail.
    ScanLayout greyByValues;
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
        // The first scan still counts as having file colours although one of its points fell back
        // to grey; the source describes the scan and not the single point.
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
    ScanLayout scan;
    scan.fields = cartesian({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    // The bounds give fields of 12, 1, 10 and 17 bits, and the values include the largest the
    // 12-bit and 17-bit fields allow, so a cut or shifted read would show.
    scan.fields.push_back({integerField("intensity", 0, 4095), {7, 4095, 0}});
    scan.fields.push_back({integerField("isIntensityInvalid", 0, 1), {0, 0, 1}});
    scan.fields.push_back({integerField("rowIndex", 0, 1023), {5, 6, 7}});
    scan.fields.push_back({integerField("columnIndex", 0, 99999), {99999, 0, 12}});
    scan.fields.push_back({floatField("timeStamp"), {0.5, 1.5, 2.5}});
    // A scan after it without those fields has none of them.
    ScanLayout plain;
    plain.fields = cartesian({{3, 3, 3}});
    Options options;
    // Written with a capital although the field is called "intensity": the name asked for is
    // matched without regard to case.
    options.fieldWanted = "Intensity";
    // With one thread decoding both scans, buffers left over from the first would show up in the
    // second.
    options.threads = 1;
    const Contents contents = readBytes(writeScans({scan, plain}).bytes, options);
    const pointcloud::e57::Scan& read = contents.scans.at(0);
    const pointcloud::e57::Scan& after = contents.scans.at(1);
    EXPECT_FALSE(after.cloud.bFieldFound);
    EXPECT_TRUE(after.cloud.fieldValues.empty());
    EXPECT_TRUE(after.rows.empty());
    EXPECT_TRUE(after.columns.empty());
    EXPECT_EQ(after.cloud.points.size(), 1u);
    EXPECT_TRUE(read.cloud.bFieldFound);
    // The values run parallel to the points. The third point stays although its intensity is
    // marked invalid, and NaN holds its place so that later indices would still match.
    ASSERT_EQ(read.cloud.fieldValues.size(), 3u);
    EXPECT_EQ(read.cloud.fieldValues[0], 7);
    EXPECT_EQ(read.cloud.fieldValues[1], 4095);
    EXPECT_TRUE(std::isnan(read.cloud.fieldValues[2])); // its intensity is marked invalid
    EXPECT_EQ(read.rows, (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_EQ(read.columns, (std::vector<uint32_t>{99999, 0, 12}));
    // The coordinates are left out of the offered names. The field that was asked for is still
    // among them, and the order is that of the file.
    EXPECT_EQ(read.cloud.fieldNames,
              (std::vector<std::string>{"intensity", "isIntensityInvalid", "rowIndex",
                                        "columnIndex", "timeStamp"}));
    // The times are written as doubles and kept as floats. 0.5, 1.5 and 2.5 are exact in both, so
    // they can be compared for equality.
    options.fieldWanted = "timeStamp";
    const Contents byTime = readBytes(writeScans({scan}).bytes, options);
    EXPECT_EQ(byTime.scans.at(0).cloud.fieldValues, (std::vector<float>{0.5f, 1.5f, 2.5f}));
}

// A long scan with fields of many widths in small packets (with an empty and an index packet),
// some points invalid: every thread count gives the same points, in file order, and reports
// its progress rising to 1 on the thread that reads.
TEST(E57Reader, ManyPacketsOnAnyNumberOfThreadsGiveTheSamePoints) {
    const size_t count = 140000; // more than a thread takes at a time
    ScanLayout scan;
    scan.name = "long";
    // The widths are 22, 32, 4, 2, 40 and 0 bits, 100 bits a record, so most values start in the
    // middle of a byte. The first field spans 2097152 steps, one more than 21 bits can count. The
    // last has a single possible value and takes up no bits at all.
    scan.fields = {{scaledField("cartesianX", -(1 << 20), 1 << 20, 0.001), {}},
                   {floatField("cartesianY", true), {}},
                   {scaledField("cartesianZ", -5, 5, 1.0), {}},
                   {integerField("cartesianInvalidState", 0, 2), {}},
                   {integerField("intensity", 0, (1ll << 40) - 1), {}},
                   {integerField("rowIndex", 0, 0), {}}};
    for (size_t i = 0; i < count; ++i) {
        // For this count the stored integers run from -1000000 to -860001, well inside the field's
        // bounds of 1048576 either way.
        scan.fields[0].values.push_back(double(int64_t(i % 2000000) - 1000000) * 0.001);
        // Half of an index below 2^24 is exact in single precision, which lets the check further
        // down ask for equality instead of nearness.
        scan.fields[1].values.push_back(double(i) * 0.5);
        scan.fields[2].values.push_back(double(int(i % 11) - 5));
        scan.fields[3].values.push_back(i % 7 == 3 ? 2 : 0);
        // The largest product, 139999 * 5477, is about 767 million: it fits the 40-bit field and
        // is exact in a double.
        scan.fields[4].values.push_back(double(i * 5477));
        scan.fields[5].values.push_back(0);
    }
    E57Layout layout;
    layout.scans = {scan};
    // The records take 1750000 bytes, so packets of about this size number more than a thousand,
    // and a packet longer than a page's 1020 data bytes has checksums in its middle that the
    // reader must step over.
    layout.packetBytes = 1500;
    layout.bEmptyPacket = layout.bIndexPacket = true;
    const std::string bytes = writeE57(layout).bytes;
    std::vector<Point> reference;
    // One thread comes first because its result becomes the reference that the other thread counts
    // are held against.
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        Options options;
        options.threads = threads;
        ProgressLog log;
        const Contents contents = readBytes(bytes, options, {&ProgressLog::note, &log});
        EXPECT_FALSE(log.bOtherThread);
        ASSERT_GE(log.fractions.size(), 2u); // a bar that moves
        EXPECT_TRUE(std::is_sorted(log.fractions.begin(), log.fractions.end()));
        EXPECT_GT(log.fractions.front(), 0);
        EXPECT_EQ(log.fractions.back(), 1);
        const pointcloud::PointCloud& cloud = contents.scans.at(0).cloud;
        ASSERT_EQ(cloud.pointsRead, count);
        // Records 3, 10, 17 and so on are invalid, which makes (count + 3) / 7 of them: 140003 / 7
        // is 20000 in whole numbers, leaving 120000 points.
        ASSERT_EQ(cloud.points.size(), count - (count + 3) / 7);
        if (reference.empty()) {
            reference = cloud.points;
            // Here i runs over the records written and k over the points kept, so k falls one
            // further behind at each invalid record. This ties the reference to the values
            // written, so that the later comparisons prove more than mere agreement between runs.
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
            // Red carries the intensity's grey, so this also compares a field other than the
            // coordinates.
            ASSERT_EQ(cloud.points[i].r, reference[i].r) << i;
        }
    }
}

// Every page of the packets is checked, those of fields nobody reads included; without the
// check the same file reads.
TEST(E57Reader, EveryPageOfThePacketsIsChecked) {
    ScanLayout scan;
    // Three single-precision coordinates of 3000 points take 36000 bytes and the unused doubles
    // 24000 more. Going back 12000 bytes from the XML therefore lands about midway in the unused
    // ones.
    scan.fields = cartesian(std::vector<Xyz>(3000, {1, 2, 3}), true);
    scan.fields.push_back({floatField("unused"), std::vector<double>(3000, 0)});
    const Written written = writeScans({scan});
    std::string bytes = written.bytes;
    // The unused field's bytes lie at the end of the packet; damage one that no other part
    // shares a page with.
    const size_t at = size_t(written.xmlOffset) - 12000;
    // One flipped bit, and the pages are not sealed again, so the stored checksum no longer fits
    // the data.
    bytes[at] = char(bytes[at] ^ 0x10);
    // The members are given by position: whether to check the pages, the number of threads, the
    // field wanted. A new member put before these in Options would shift their meaning here.
    const Contents unchecked = readBytes(bytes, Options{false, 0, ""});
    EXPECT_EQ(unchecked.scans.at(0).cloud.points.size(), 3000u);
    EXPECT_EQ(unchecked.pagesChecked, 0u);
    const uint64_t page = at / 1024;
    EXPECT_NE(errorOf(bytes).find("page " + std::to_string(page) + " is damaged"),
              std::string::npos)
        << errorOf(bytes);
    const Contents checked = readBytes(written.bytes);
    // The count equals the file's pages, so those of the header and the XML are included and a
    // page used by two parts is counted once.
    EXPECT_EQ(checked.pagesChecked, written.bytes.size() / 1024);
}

// A damaged page in the middle of a long scan stops the reading on any number of threads with
// its message, whichever thread met it.
TEST(E57Reader, ADamagedPageStopsEveryThread) {
    ScanLayout scan;
    scan.fields = cartesian(std::vector<Xyz>(200000, {1, 2, 3}), true);
    std::string bytes = writeScans({scan}).bytes;
    // The points take 2400000 bytes, over 2300 pages, so the middle page lies well inside the
    // packets, away from the header and the XML.
    const size_t page = bytes.size() / 1024 / 2;
    // Byte 100 is among the page's first 1020, so the data changes and the stored checksum stays
    // as it was.
    bytes[page * 1024 + 100] ^= 0x08;
    for (unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        try {
            readBytes(bytes, {true, threads, ""});
            ADD_FAILURE() << "read a damaged page";
        } catch (const pointcloud::ReadError& error) {
            const std::string message = error.what();
            // The text after " is damaged" holds checksum values and is left out. The byte named
            // is where the page's stored checksum begins, 1020 bytes into the page, and not the
            // byte that was changed. If the phrase is missing, the whole message is compared and
            // the failure shows it.
            EXPECT_EQ(message.substr(0, message.find(" is damaged")),
                      "byte " + std::to_string(page * 1024 + 1020) + ": page " +
                          std::to_string(page));
        }
    }
}

// Several scans read as one cloud: all points, names for the notes, images noted.
TEST(E57Reader, ScansMergeIntoOneCloudWithNotes) {
    ScanLayout a, b;
    a.name = "north";
    a.fields = cartesian({{1, 0, 0}, {2, 0, 0}});
    a.fields.push_back({integerField("cartesianInvalidState", 0, 2), {0, 2}});
    b.fields = cartesian({{3, 0, 0}});
    E57Layout layout;
    layout.scans = {a, b};
    layout.images = 2;
    const std::string bytes = writeE57(layout).bytes;
    const Contents contents = readBytes(bytes);
    ASSERT_EQ(contents.scans.size(), 2u);
    EXPECT_EQ(contents.scans[0].name, "north");
    // The second scan was given no name and gets its index in the file, counted from 0.
    EXPECT_EQ(contents.scans[1].name, "1");
    EXPECT_EQ(contents.imageCount, 2u);
    pointcloud::PointCloud cloud;
    std::string error;
    ASSERT_TRUE(pointcloud::readPointCloud("f.e57", bytes.data(), bytes.size(), cloud, error))
        << error;
    EXPECT_EQ(cloud.format, "E57");
    // Of the first scan's two points one is invalid, so the merged cloud holds x = 1 and then x =
    // 3. The counts are sums over the scans: 2 + 1 read, 1 skipped.
    ASSERT_EQ(cloud.points.size(), 2u);
    EXPECT_EQ(cloud.points[1].x, 3);
    EXPECT_EQ(cloud.pointsRead, 3u);
    EXPECT_EQ(cloud.pointsSkipped, 1u);
    EXPECT_EQ(cloud.pointsInvalid, 1u);
    EXPECT_FALSE(cloud.bHasColor);
    EXPECT_EQ(cloud.notes,
              std::vector<std::string>{"2 images (images2D) skipped: only points are shown"});
}

} // namespace

namespace {

// A file of one scan of ten coloured points, and where its parts are.
struct Damageable {
    Written written;
    std::string xml; // the XML text as written

    // The edit runs inside the writer, before the pages are sealed. A changed XML text thus still
    // comes with matching checksums, and the reader gets as far as the change instead of stopping
    // at a damaged page.
    explicit Damageable(const std::function<void(std::string&)>& editXml = nullptr) {
        ScanLayout scan;
        scan.bPose = true;
        for (int i = 0; i < 10; ++i) {
            const double v = i;
            // Done in the first round to set up the three empty coordinate columns, which the
            // lines below then fill by index.
            if (scan.fields.empty()) scan.fields = cartesian({});
            scan.fields[0].values.push_back(v);
            scan.fields[1].values.push_back(-v);
            scan.fields[2].values.push_back(v * v);
        }
        // Bounds of 0 to 255 make this one byte a point, so its bytestream is 10 bytes long beside
        // the coordinates' 80. Those bounds are also the text that the test of a too wide field
        // replaces.
        scan.fields.push_back({integerField("colorRed", 0, 255), std::vector<double>(10, 9)});
        E57Layout layout;
        layout.scans = {scan};
        // Captures by reference, which holds because writeE57 runs within this constructor. The
        // text is copied after the edit, so that xmlByte searches what the file really contains.
        layout.editXml = [&](std::string& text) {
            if (editXml) editXml(text);
            xml = text;
        };
        written = writeE57(layout);
    }

    // The byte of the file where `needle` is found in the XML, plus `past` bytes.
    uint64_t xmlByte(const std::string& needle, size_t past = 0) const {
        const size_t found = xml.find(needle);
        EXPECT_NE(found, std::string::npos) << needle;
        // A position in the XML text cannot be added to a file offset directly, since each
        // 1024-byte page gives its last 4 bytes to a checksum. The start is turned into a count of
        // data bytes first: 2100 is byte 52 of page 2, so 2092. Adding 1000 gives 3092, which is
        // byte 32 of page 3, or 3104 in the file and not 3100.
        const uint64_t logical = written.xmlOffset / 1024 * 1020 + written.xmlOffset % 1024;
        return physicalOf(logical + found + past);
    }
    uint64_t packet() const { return written.firstPackets.at(0); }
    std::string bytes() const { return written.bytes; }
};

// Overwrites without changing the length, so the offsets elsewhere in the file still hold. Sealing
// recomputes the checksums; without it the reader would report a damaged page and not the fault
// under test. A patch given as a plain literal ends at its first zero byte, so a zero has to be
// passed as a string of explicit length.
std::string with(std::string bytes, uint64_t at, const std::string& patch, bool bSeal = true) {
    bytes.replace(size_t(at), patch.size(), patch);
    if (bSeal) sealPages(bytes);
    return bytes;
}

// Replaces the first occurrence and leaves later ones alone. Text that is not found fails the test
// but is returned unchanged, because replacing at npos would throw.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::function<void(std::string&)> edit(const std::string& from, const std::string& to) {
    // The strings are captured by copy, since the function is called after the temporaries passed
    // to edit may be gone.
    return [=](std::string& xml) { xml = replaced(xml, from, to); };
}

// Lowest byte first, as the header stores its numbers. The result has eight bytes even for small
// values: 1000000 is 0xf4240 and becomes 40 42 0f followed by five zero bytes.
std::string le64(uint64_t value) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += char(value >> (8 * i));
    return text;
}

// Padded to eight digits, as the message writes it: 0x1234 becomes 0x00001234. That is ten
// characters and the terminator, so the buffer has room.
std::string crcText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Each damaged or unreadable file is refused with a message naming the file, the byte and
// what is wrong; none reads past its buffer (the sanitizers watch) or crashes.
TEST(E57Reader, DamagedFilesAreRefusedWithTheirMessages) {
    const Damageable good;
    // The packets lie before the XML, so this offset also holds for the files whose XML is edited
    // below. The places inside the XML do not carry over, and each edited file is asked for its
    // own.
    const uint64_t packet = good.packet();
    // A byte of the first packet changed: its page's stored checksum no longer matches.
    std::string flipped = good.bytes();
    // The packet's header and four lengths take 14 bytes, so byte 20 falls within the first x
    // value. The file is left unsealed here.
    flipped[size_t(packet + 20)] ^= 0x40;
    const size_t page = size_t(packet + 20) / 1024;
    // The tables are used so that the expected value does not depend on the processor's
    // instruction, which the reader may be using.
    const uint32_t computed = pointcloud::e57::crc32cTables(
        reinterpret_cast<const uint8_t*>(flipped.data()) + page * 1024, 1020);
    // The checksum is stored highest byte first, unlike the header's numbers. The bytes go through
    // uint8_t because a signed char from 0x80 up would fill the higher bits with ones.
    const uint32_t stored = uint32_t(uint8_t(flipped[page * 1024 + 1020])) << 24 |
                            uint32_t(uint8_t(flipped[page * 1024 + 1021])) << 16 |
                            uint32_t(uint8_t(flipped[page * 1024 + 1022])) << 8 |
                            uint8_t(flipped[page * 1024 + 1023]);
    // The new maximum is 2^64, a value that no 64-bit integer can hold, so it must be refused
    // while the text is parsed and not wrapped round to 0.
    const Damageable wide(edit("maximum=\"255\"", "maximum=\"18446744073709551616\""));
    const Damageable counted(edit("recordCount=\"10\"", "recordCount=\"11\""));
    const Damageable huge(edit("recordCount=\"10\"", "recordCount=\"99999999999\""));
    const Damageable malformed(edit("</data3D>", "</data4D>"));
    const Damageable text(edit("<colorRed ", "<label type=\"String\"/><colorRed "));
    const Damageable checksumOffset(edit("fileOffset=\"48\"", "fileOffset=\"1020\""));
    // The other three parts of the rotation are zero already, so clearing w leaves a quaternion of
    // length 0, which cannot be scaled to length 1.
    const Damageable still(edit("<w type=\"Float\">1</w>", "<w type=\"Float\">0</w>"));
    const Damageable noCoordinates(edit("cartesianY", "cartesianQ"));
    const uint64_t section = good.written.sections.at(0);
    // The packet's header, the lengths of its 4 bytestreams, 10 doubles of each coordinate and
    // 10 bytes of red.
    const uint64_t packetLength = 6 + 2 * 4 + 3 * 80 + 10;
    // Patches go in at fixed places: the version at byte 8, the file's length at 16, the XML's
    // offset at 24 and its length at 32; in a packet the type at 0, the length less one at 2, the
    // number of bytestreams at 4 and their lengths from 6. So 0xffff reads as 65536. With 11
    // records the x stream needs 88 bytes, and the packet brings 80.
    const struct {
        const char* label;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"a bad CRC", flipped,
         "byte " + std::to_string(page * 1024 + 1020) + ": page " + std::to_string(page) +
             " is damaged: its CRC-32C is " + crcText(stored) + ", its data's is " +
             crcText(computed)},
        {"not whole pages", good.bytes() + "x",
         "the file is " + std::to_string(good.bytes().size() + 1) +
             " bytes long, not a whole number of 1024-byte pages"},
        {"a page more than the header says", good.bytes() + std::string(1024, '\0'),
         "byte 16: the header gives the file's length as " + std::to_string(good.bytes().size()) +
             " bytes, but it has " + std::to_string(good.bytes().size() + 1024)},
        {"the XML section past the end", with(good.bytes(), 32, le64(1000000)),
         "byte 32: the XML section (1000000 bytes) runs past the end of the file"},
        {"the XML section in a checksum", with(good.bytes(), 24, le64(1021)),
         "byte 1021: the XML section points into a page's checksum"},
        {"malformed XML", malformed.bytes(),
         "byte " + std::to_string(malformed.xmlByte("</data4D>", 2)) +
             ": the XML section is malformed: Start-end tags mismatch"},
        {"a packet that lies about its length", with(good.bytes(), packet + 2, "\xff\xff"),
         "byte " + std::to_string(packet) +
             ": scan 0: a packet's length (65536 bytes) runs past the end of its section or its "
             "own header"},
        {"a bytestream longer than its packet", with(good.bytes(), packet + 6, "\xf0\x00"),
         "byte " + std::to_string(packet) +
             ": scan 0: a data packet's bytestreams run past its "
             "length (" +
             std::to_string(packetLength) + " bytes)"},
        {"an unknown packet", with(good.bytes(), packet, "\x07"),
         "byte " + std::to_string(packet) + ": scan 0: unknown packet type 7"},
        {"a packet of other bytestreams", with(good.bytes(), packet + 4, "\x02"),
         "byte " + std::to_string(packet) +
             ": scan 0: a data packet has 2 bytestreams, the points have 4 fields"},
        {"no compressed vector", with(good.bytes(), section, std::string(1, '\0')),
         "byte " + std::to_string(section) +
             ": scan 0: its points section is not a compressed vector section (section id 0)"},
        {"points in a checksum", checksumOffset.bytes(),
         "byte 1020: scan 0's points section points into a page's checksum"},
        {"a field wider than 64 bits", wide.bytes(),
         "byte " + std::to_string(wide.xmlByte("<colorRed", 1)) +
             ": scan 0 field 'colorRed' maximum is wider than 64 bits: '18446744073709551616' "
             "lies outside the 64-bit integers"},
        {"a record count larger than the bytes", counted.bytes(),
         "byte " + std::to_string(packet + packetLength) +
             ": scan 0: its record count is larger than its bytes can hold: bytestream 0 needs "
             "88 bytes, its section holds 80"},
        {"a record count larger than the file", huge.bytes(),
         "byte " + std::to_string(huge.xmlByte("<vectorChild", 1)) +
             ": scan 0: its record count 99999999999 is larger than the file's bytes can hold"},
        {"a text field", text.bytes(),
         "byte " + std::to_string(text.xmlByte("<label", 1)) +
             ": scan 0 field 'label' holds text, which point records here cannot"},
        {"a zero rotation", still.bytes(),
         "byte " + std::to_string(still.xmlByte("<rotation", 1)) +
             ": scan 0: its pose's rotation is not a rotation (a quaternion of length 0)"},
        {"no coordinates", noCoordinates.bytes(),
         "byte " + std::to_string(noCoordinates.xmlByte("<vectorChild", 1)) +
             ": scan 0 has neither cartesianX, cartesianY and cartesianZ nor sphericalRange, "
             "sphericalAzimuth and sphericalElevation"},
        {"version 2", with(good.bytes(), 8, "\x02"), "byte 8: unsupported E57 version 2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The whole message is compared, so a file refused for another reason than the intended
        // one fails here too.
        EXPECT_EQ(errorOf(c.bytes), "f.e57: " + c.message);
    }
    // The same file without damage must read, or the refusals above would prove nothing.
    EXPECT_EQ(errorOf(good.bytes()), "");
}

// --max-points keeps only the points it wants as the scans are decoded, on one thread or many:
// those that reading everything and subsampling keeps, each scan on its own, with the bounds of
// every point decoded.
TEST(E57Reader, MaxPointsKeepsTheSubsamplesPointsAsItDecodes) {
    std::vector<Xyz> first, second;
    // x grows with i, so no two points are alike and keeping a neighbour of the right point would
    // be noticed.
    for (int i = 0; i < 3001; ++i) first.push_back({i * 0.5, std::sin(i * 0.01), i % 7 * 0.25});
    for (int i = 0; i < 500; ++i) second.push_back({-i * 1.0, 2.0 * i, -3.0});
    ScanLayout a, b;
    a.fields = cartesian(first);
    b.fields = cartesian(second);
    Options options;
    options.threads = 1;
    E57Layout layout;
    layout.scans = {a, b};
    // At 24 bytes a point the first scan has 72024 bytes, some 18 packets of this size, and the
    // second 12000 bytes, about 3.
    layout.packetBytes = 4096; // many packets, decoded in ranges of their own
    const std::string bytes = writeE57(layout).bytes;
    // Read before a maximum is set in the options, as the full result from which the expected
    // points and bounds are taken.
    const Contents whole = readBytes(bytes, options);
    ASSERT_EQ(whole.scans.size(), 2u);
    // The numbers fall on both sides of the scans' sizes of 3001 and 500: 499 is one short of the
    // second, 1000 thins the first alone, 3001 is exactly the first, and 5000 is more than either
    // holds.
    for (const uint64_t wanted :
         {uint64_t(1), uint64_t(7), uint64_t(499), uint64_t(1000), uint64_t(3001), uint64_t(5000)})
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(wanted) + " points, " + std::to_string(threads) +
                         " threads");
            options.maxPoints = wanted;
            options.threads = threads;
            const Contents kept = readBytes(bytes, options);
            ASSERT_EQ(kept.scans.size(), 2u);
            for (size_t s = 0; s < 2; ++s) {
                // A copy, because subsample changes the vector it is given and the full result is
                // needed again for the next number.
                std::vector<Point> expected = whole.scans[s].cloud.points;
                pointcloud::subsample(expected, wanted);
                const std::vector<Point>& got = kept.scans[s].cloud.points;
                ASSERT_EQ(got.size(), expected.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i].x, expected[i].x) << i;
                    ASSERT_EQ(got[i].y, expected[i].y) << i;
                    ASSERT_EQ(got[i].z, expected[i].z) << i;
                }
                // Taken over the full reading, so bounds computed from just the kept points would
                // fail: with one point wanted, they would shrink to that point.
                const pointcloud::Bounds all = pointcloud::boundsOf(whole.scans[s].cloud.points);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(kept.scans[s].readBounds.min[k], all.min[k]);
                    EXPECT_EQ(kept.scans[s].readBounds.max[k], all.max[k]);
                }
                // The count stays that of the records decoded, however few of them were kept.
                EXPECT_EQ(kept.scans[s].cloud.pointsRead, whole.scans[s].cloud.pointsRead);
            }
        }
}

} // namespace
