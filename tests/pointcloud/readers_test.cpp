// Tests of the import tool's readers: fixtures in every encoding, written here, read, written
// as a scene, read back through the scene reader and compared; and the bad-input table.
#include "base/mappedFile.h"
#include "bytes.h"
#include "pointcloud/readers.h"
#include "pointcloud/sceneWriter.h"
#include "scene/valueText.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <lzf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <unistd.h> // Required for: truncate(), sysconf()

namespace {

// A test point: coordinates with at most six decimals, colour as 0-255 bytes.
struct TestPoint {
    double x, y, z;
    int r, g, b, a;
};

// Fractional coordinates, negative ones included, within +-4 so that float keeps six decimals.
const std::vector<TestPoint> realPoints = {{0.5, -1.25, 2.0, 255, 128, 0, 255},
                                           {-3.5, 0.125, 1.75, 10, 20, 30, 200},
                                           {1.000001, 2.333333, -0.5, 0, 0, 255, 0},
                                           {3.999999, -3.999999, 0.0, 7, 77, 177, 128}};
// Whole, non-negative coordinates for the integer coordinate types.
const std::vector<TestPoint> wholePoints = {
    {0, 1, 2, 255, 128, 0, 255}, {100, 50, 25, 10, 20, 30, 200}, {127, 0, 3, 0, 0, 255, 0}};

// Writes the value in a PLY scalar type; colours given as 0-255 bytes are scaled to the type.
void putPlyScalar(Bytes& out, const std::string& type, double value) {
    if (type == "char")
        out.put<int8_t>(int8_t(value));
    else if (type == "uchar")
        out.put<uint8_t>(uint8_t(value));
    else if (type == "short")
        out.put<int16_t>(int16_t(value));
    else if (type == "ushort")
        out.put<uint16_t>(uint16_t(value));
    else if (type == "int")
        out.put<int32_t>(int32_t(value));
    else if (type == "uint")
        out.put<uint32_t>(uint32_t(value));
    else if (type == "float")
        out.put<float>(float(value));
    else
        out.put<double>(value);
}

double plyColorValue(const std::string& type, int byte) {
    if (type == "float" || type == "double") return byte / 255.0;
    if (type == "ushort") return byte * 257.0;
    return byte;
}

std::string numberText(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

struct PlyCase {
    const char* label;
    const char* encoding;
    const char* coordType;
    const char* colorType; // empty: no colour
    bool bAlpha;
    bool bElementBefore; // an element with list rows stands before the vertex element
    bool bListInVertex;  // the vertex element itself has a list property
    const std::vector<TestPoint>* points;
};

// Builds a PLY file with comments, obj_info, an extra normal, optional list properties and a
// face element after the vertices.
std::string makePly(const PlyCase& c) {
    const std::string encoding = c.encoding;
    const bool bAscii = encoding == "ascii";
    const bool bColor = c.colorType[0] != '\0';
    std::ostringstream header;
    header << "ply\nformat " << encoding << " 1.0\ncomment written by a test\n"
           << "obj_info scanner none\n";
    if (c.bElementBefore)
        header << "element material 2\nproperty list uchar ushort ids\nproperty float shine\n";
    header << "element vertex " << c.points->size() << "\nproperty " << c.coordType << " x\n"
           << "property float nx\nproperty " << c.coordType << " y\nproperty " << c.coordType
           << " z\n";
    if (c.bListInVertex) header << "property list uchar int neighbours\n";
    if (bColor)
        header << "property " << c.colorType << " diffuse_red\nproperty " << c.colorType
               << " green\nproperty " << c.colorType << " blue\n";
    if (bColor && c.bAlpha) header << "property " << c.colorType << " alpha\n";
    header << "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    Bytes out(encoding == "binary_big_endian");
    out.text(header.str());
    if (c.bElementBefore) {
        if (bAscii)
            out.text("3 1 2 3 0.5\n0 0.25\n");
        else
            out.put<uint8_t>(3)
                .put<uint16_t>(1)
                .put<uint16_t>(2)
                .put<uint16_t>(3)
                .put<float>(0.5f)
                .put<uint8_t>(0)
                .put<float>(0.25f);
    }
    for (const TestPoint& p : *c.points) {
        std::vector<std::pair<std::string, double>> values = {
            {c.coordType, p.x}, {"float", 0.5}, {c.coordType, p.y}, {c.coordType, p.z}};
        if (c.bListInVertex) values.push_back({"list", 0});
        if (bColor)
            for (int channel : {p.r, p.g, p.b})
                values.push_back({c.colorType, plyColorValue(c.colorType, channel)});
        if (bColor && c.bAlpha) values.push_back({c.colorType, plyColorValue(c.colorType, p.a)});
        std::string line;
        for (auto& [type, value] : values) {
            if (type == "list") {
                if (bAscii)
                    line += "2 7 8 ";
                else
                    out.put<uint8_t>(2).put<int32_t>(7).put<int32_t>(8);
            } else if (bAscii)
                line += numberText(value) + " ";
            else
                putPlyScalar(out, type, value);
        }
        if (bAscii) out.text(line + "\n");
    }
    if (bAscii)
        out.text("3 0 1 2\n");
    else
        out.put<uint8_t>(3).put<int32_t>(0).put<int32_t>(1).put<int32_t>(2);
    return out.data;
}

// Reads the fixture, writes it as a scene with its own coordinates, and reads the scene back.
std::vector<scene::Particle> importAndLoadBack(const std::string& bytes, bool* bColor) {
    pointcloud::PointCloud cloud;
    std::string error;
    EXPECT_TRUE(pointcloud::readPointCloud("fixture", bytes.data(), bytes.size(), cloud, error))
        << error;
    *bColor = cloud.bHasColor;
    ScratchFolder folder;
    pointcloud::TargetScene target;
    EXPECT_TRUE(pointcloud::prepareScene("scene.xml", false, target, error));
    EXPECT_TRUE(pointcloud::writeSceneAtomically(
        "scene.xml", target, {pointcloud::makeSceneCloud("fixture", cloud.points)}, error))
        << error;
    scene::SceneOutline outline;
    scene::ParseError parseError;
    EXPECT_TRUE(scene::readScene("scene.xml", outline, parseError)) << parseError.description;
    if (outline.actors.size() != 1) return {};
    EXPECT_STREQ(outline.actors[0].childText("NAME"), "string fixture");
    std::vector<scene::Particle> particles;
    outline.actors[0].particles.moveInto(particles);
    // Where the viewer draws them: moved by the cloud's location.
    const Vector3<float> at = valueText::readVector3f(outline.actors[0].childText("LOCATION"));
    for (scene::Particle& p : particles)
        p.location = Vector4<float>(p.location.x + at.x, p.location.y + at.y, p.location.z + at.z,
                                    p.location.w);
    return particles;
}

void expectPoints(const std::vector<scene::Particle>& particles,
                  const std::vector<TestPoint>& points, bool bColor, bool bAlpha) {
    ASSERT_EQ(particles.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const scene::Particle& p = particles[i];
        EXPECT_NEAR(p.location.x, points[i].x, 1e-6);
        EXPECT_NEAR(p.location.y, points[i].y, 1e-6);
        EXPECT_NEAR(p.location.z, points[i].z, 1e-6);
        EXPECT_EQ(p.location.w, 1.0f);
        if (!bColor) continue;
        EXPECT_NEAR(p.color.x, points[i].r / 255.0, 1e-6);
        EXPECT_NEAR(p.color.y, points[i].g / 255.0, 1e-6);
        EXPECT_NEAR(p.color.z, points[i].b / 255.0, 1e-6);
        EXPECT_NEAR(p.color.w, bAlpha ? points[i].a / 255.0 : 1.0, 1e-6);
    }
}

TEST(ImportPly, EveryEncodingAndScalarTypeRoundTrips) {
    const PlyCase cases[] = {
        {"ascii float uchar", "ascii", "float", "uchar", false, true, false, &realPoints},
        {"ascii double float+alpha", "ascii", "double", "float", true, false, true, &realPoints},
        {"ascii int no colour", "ascii", "int", "", false, false, false, &wholePoints},
        {"little float uchar", "binary_little_endian", "float", "uchar", false, false, false,
         &realPoints},
        {"little double ushort+alpha", "binary_little_endian", "double", "ushort", true, true,
         false, &realPoints},
        {"little char float", "binary_little_endian", "char", "float", false, false, true,
         &wholePoints},
        {"little uchar double", "binary_little_endian", "uchar", "double", true, false, false,
         &wholePoints},
        {"big float uchar", "binary_big_endian", "float", "uchar", true, true, false, &realPoints},
        {"big double ushort", "binary_big_endian", "double", "ushort", false, false, true,
         &realPoints},
        {"big short uchar", "binary_big_endian", "short", "uchar", false, true, true, &wholePoints},
        {"big ushort float", "binary_big_endian", "ushort", "float", true, false, false,
         &wholePoints},
        {"big uint no colour", "binary_big_endian", "uint", "", false, true, false, &wholePoints},
        {"little int no colour", "binary_little_endian", "int", "", false, false, false,
         &wholePoints},
    };
    for (const PlyCase& c : cases) {
        SCOPED_TRACE(c.label);
        bool bColor = false;
        auto particles = importAndLoadBack(makePly(c), &bColor);
        EXPECT_EQ(bColor, c.colorType[0] != '\0');
        expectPoints(particles, *c.points, bColor, c.bAlpha);
    }
}

// ---- PCD ----

struct PcdField {
    std::string name, type;
    int size, count;
};

// Encodes one value of a PCD field; packed colours go in as 0xAARRGGBB bits.
void putPcdValue(Bytes& out, const PcdField& f, double value, uint32_t packed) {
    if (f.name == "rgb" || f.name == "rgba") {
        if (f.type == "F") {
            float bits;
            std::memcpy(&bits, &packed, 4);
            out.put<float>(bits);
        } else
            out.put<uint32_t>(packed);
        return;
    }
    if (f.type == "F")
        f.size == 4 ? (void)out.put<float>(float(value)) : (void)out.put<double>(value);
    else if (f.type == "I") {
        if (f.size == 1)
            out.put<int8_t>(int8_t(value));
        else if (f.size == 2)
            out.put<int16_t>(int16_t(value));
        else if (f.size == 4)
            out.put<int32_t>(int32_t(value));
        else
            out.put<int64_t>(int64_t(value));
    } else {
        if (f.size == 1)
            out.put<uint8_t>(uint8_t(value));
        else if (f.size == 2)
            out.put<uint16_t>(uint16_t(value));
        else if (f.size == 4)
            out.put<uint32_t>(uint32_t(value));
        else
            out.put<uint64_t>(uint64_t(value));
    }
}

std::string pcdValueText(const PcdField& f, double value, uint32_t packed) {
    if (f.name == "rgb" && f.type == "F") {
        float bits;
        std::memcpy(&bits, &packed, 4);
        return numberText(bits);
    }
    if (f.name == "rgb" || f.name == "rgba") return std::to_string(packed);
    return numberText(value);
}

struct PcdCase {
    const char* label;
    const char* data; // ascii, binary, binary_compressed
    std::vector<PcdField> fields;
    const std::vector<TestPoint>* points;
    bool bOldHeader; // VERSION .5 without VIEWPOINT
};

double fieldValue(const PcdField& f, const TestPoint& p, int element) {
    if (f.name == "x") return p.x;
    if (f.name == "y") return p.y;
    if (f.name == "z") return p.z;
    return 1 + element; // padding fields: any value
}

std::string makePcd(const PcdCase& c) {
    const std::vector<TestPoint>& points = *c.points;
    std::ostringstream header;
    header << "# .PCD - written by a test\n" << (c.bOldHeader ? "VERSION .5\n" : "VERSION 0.7\n");
    std::string names, sizes, types, counts;
    for (const PcdField& f : c.fields) {
        names += " " + f.name;
        sizes += " " + std::to_string(f.size);
        types += " " + f.type;
        counts += " " + std::to_string(f.count);
    }
    header << "FIELDS" << names << "\nSIZE" << sizes << "\nTYPE" << types << "\nCOUNT" << counts
           << "\nWIDTH " << points.size() << "\nHEIGHT 1\n";
    if (!c.bOldHeader) header << "VIEWPOINT 0 0 0 1 0 0 0\n";
    header << "POINTS " << points.size() << "\nDATA " << c.data << "\n";
    auto packedOf = [](const TestPoint& p, const PcdField& f) {
        uint32_t alpha = f.name == "rgba" ? uint32_t(p.a) : 0;
        return alpha << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | uint32_t(p.b);
    };
    Bytes out;
    out.text(header.str());
    if (std::string(c.data) == "ascii") {
        for (const TestPoint& p : points) {
            std::string line;
            for (const PcdField& f : c.fields)
                for (int e = 0; e < f.count; ++e)
                    line += pcdValueText(f, fieldValue(f, p, e), packedOf(p, f)) + " ";
            out.text(line + "\n");
        }
    } else if (std::string(c.data) == "binary") {
        for (const TestPoint& p : points)
            for (const PcdField& f : c.fields)
                for (int e = 0; e < f.count; ++e)
                    putPcdValue(out, f, fieldValue(f, p, e), packedOf(p, f));
    } else {
        Bytes raw; // field-major: all values of one field, then the next field
        for (const PcdField& f : c.fields)
            for (const TestPoint& p : points)
                for (int e = 0; e < f.count; ++e)
                    putPcdValue(raw, f, fieldValue(f, p, e), packedOf(p, f));
        std::vector<char> packed(raw.data.size() * 2 + 64);
        unsigned size = lzf_compress(raw.data.data(), unsigned(raw.data.size()), packed.data(),
                                     unsigned(packed.size()));
        out.put<uint32_t>(size).put<uint32_t>(uint32_t(raw.data.size()));
        out.text(std::string(packed.data(), size)).zeros(37); // writers pad after the data
    }
    return out.data;
}

TEST(ImportPcd, EveryEncodingAndLayoutRoundTrips) {
    const std::vector<PcdField> plain = {
        {"x", "F", 4, 1}, {"y", "F", 4, 1}, {"z", "F", 4, 1}, {"rgb", "F", 4, 1}};
    const std::vector<PcdField> mixed = {{"normal", "F", 4, 3}, {"z", "F", 8, 1},
                                         {"rgba", "U", 4, 1},   {"x", "F", 8, 1},
                                         {"tag", "U", 1, 5},    {"y", "F", 4, 1}};
    const std::vector<PcdField> integers = {
        {"x", "I", 2, 1}, {"y", "U", 8, 1}, {"z", "I", 4, 1}, {"pad", "I", 1, 2}};
    const PcdCase cases[] = {
        {"ascii rgb", "ascii", plain, &realPoints, false},
        {"ascii v0.5 mixed", "ascii", mixed, &realPoints, true},
        {"binary rgb", "binary", plain, &realPoints, false},
        {"binary mixed", "binary", mixed, &realPoints, false},
        {"binary integers", "binary", integers, &wholePoints, true},
        {"compressed rgb", "binary_compressed", plain, &realPoints, false},
        {"compressed mixed", "binary_compressed", mixed, &realPoints, false},
        {"compressed integers", "binary_compressed", integers, &wholePoints, false},
    };
    for (const PcdCase& c : cases) {
        SCOPED_TRACE(c.label);
        bool bColor = false;
        auto particles = importAndLoadBack(makePcd(c), &bColor);
        auto named = [&](const char* name) {
            return std::any_of(c.fields.begin(), c.fields.end(),
                               [&](const PcdField& f) { return f.name == name; });
        };
        bool bAlpha = named("rgba");
        EXPECT_EQ(bColor, bAlpha || named("rgb"));
        expectPoints(particles, *c.points, bColor, bAlpha);
    }
}

TEST(ImportPcd, NonFinitePointsAreSkippedAndCounted) {
    std::string text = "VERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\n"
                       "WIDTH 2\nHEIGHT 2\nPOINTS 4\nDATA ascii\n"
                       "1 2 3 16711680\nnan nan nan 65280\n0.5 inf 1 255\n-1 -2 -3 0\n";
    pointcloud::PointCloud cloud;
    std::string error;
    ASSERT_TRUE(pointcloud::readPointCloud("f.pcd", text.data(), text.size(), cloud, error))
        << error;
    EXPECT_EQ(cloud.pointsRead, 4u);
    EXPECT_EQ(cloud.pointsSkipped, 2u);
    ASSERT_EQ(cloud.points.size(), 2u);
    EXPECT_EQ(cloud.points[0].r, 1.0f);
    EXPECT_EQ(cloud.points[1].x, -1.0);
}

// ---- LAS ----

struct LasCase {
    const char* label;
    int minor;
    int format;
    int extraBytes; // bytes after the standard record
    int gap;        // bytes between the header (and VLR) and the points
    bool bVlr;
    bool bLegacyZero; // 1.4: legacy count 0, 64-bit count set
    int colorBits;    // 0: format without colour; 8 or 16: how the RGB values are stored
};

const int lasRecordLength[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
const int lasRgbOffset[11] = {0, 0, 20, 28, 0, 28, 0, 30, 30, 0, 30};

// Builds a LAS file of the given points with scale 0.000001 and offset (-10, 20, 0.5).
std::string makeLas(const LasCase& c, const std::vector<TestPoint>& points) {
    const int headerSize = c.minor >= 4 ? 375 : c.minor == 3 ? 235 : 227;
    const int vlrSize = c.bVlr ? 54 + 10 : 0;
    const int recordLength = lasRecordLength[c.format] + c.extraBytes;
    const uint32_t offset = uint32_t(headerSize + vlrSize + c.gap);
    const double scale[3] = {1e-6, 1e-6, 1e-6}, shift[3] = {-10, 20, 0.5};
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (const TestPoint& p : points) {
        const double v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i)
            low[i] = std::min(low[i], v[i]), high[i] = std::max(high[i], v[i]);
    }
    Bytes out;
    out.text("LASF").put<uint16_t>(0).put<uint16_t>(0).zeros(16).put<uint8_t>(1).put<uint8_t>(
        uint8_t(c.minor));
    out.text(std::string(32, ' ')).text(std::string(32, '\0')).put<uint16_t>(1).put<uint16_t>(2020);
    out.put<uint16_t>(uint16_t(headerSize)).put<uint32_t>(offset).put<uint32_t>(c.bVlr ? 1 : 0);
    out.put<uint8_t>(uint8_t(c.format)).put<uint16_t>(uint16_t(recordLength));
    out.put<uint32_t>(c.bLegacyZero ? 0 : uint32_t(points.size())).zeros(20);
    for (double s : scale) out.put<double>(s);
    for (double s : shift) out.put<double>(s);
    for (int i = 0; i < 3; ++i) out.put<double>(high[i]).put<double>(low[i]);
    if (c.minor >= 3) out.put<uint64_t>(0);
    if (c.minor >= 4) out.put<uint64_t>(0).put<uint32_t>(0).put<uint64_t>(points.size()).zeros(120);
    if (c.bVlr)
        out.put<uint16_t>(0)
            .text("test" + std::string(12, '\0'))
            .put<uint16_t>(1)
            .put<uint16_t>(10)
            .text(std::string(32, '\0'))
            .text("0123456789");
    out.zeros(size_t(c.gap));
    for (size_t n = 0; n < points.size(); ++n) {
        const TestPoint& p = points[n];
        Bytes record;
        const double v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i)
            record.put<int32_t>(int32_t(std::lround((v[i] - shift[i]) / scale[i])));
        record.put<uint16_t>(uint16_t(100 * (n + 1)));
        record.zeros(size_t(lasRecordLength[c.format] - 14));
        if (c.colorBits) {
            const int factor = c.colorBits == 16 ? 257 : 1;
            Bytes rgb;
            rgb.put<uint16_t>(uint16_t(p.r * factor))
                .put<uint16_t>(uint16_t(p.g * factor))
                .put<uint16_t>(uint16_t(p.b * factor));
            record.data.replace(size_t(lasRgbOffset[c.format]), 6, rgb.data);
        }
        out.text(record.data).zeros(size_t(c.extraBytes));
    }
    if (c.minor >= 4) out.text(std::string(76, 'E')); // an extended VLR after the points
    return out.data;
}

TEST(ImportLas, VersionsAndPointFormatsRoundTrip) {
    const LasCase cases[] = {
        {"1.0 format 0", 0, 0, 0, 0, false, false, 0},
        {"1.1 format 1 with VLR and gap", 1, 1, 0, 2, true, false, 0},
        {"1.2 format 2 16-bit colour", 2, 2, 0, 0, false, false, 16},
        {"1.2 format 3 8-bit colour, gap", 2, 3, 0, 2, false, false, 8},
        {"1.3 format 4 extra bytes", 3, 4, 3, 0, true, false, 0},
        {"1.3 format 5", 3, 5, 0, 0, false, false, 16},
        {"1.4 format 6 legacy count 0", 4, 6, 0, 0, true, true, 0},
        {"1.4 format 7 8-bit colour", 4, 7, 0, 0, false, false, 8},
        {"1.4 format 8 extra bytes", 4, 8, 5, 4, false, true, 16},
        {"1.4 format 9", 4, 9, 0, 0, false, true, 0},
        {"1.4 format 10", 4, 10, 0, 0, true, true, 8},
    };
    for (const LasCase& c : cases) {
        SCOPED_TRACE(c.label);
        bool bColor = false;
        auto particles = importAndLoadBack(makeLas(c, realPoints), &bColor);
        EXPECT_TRUE(bColor);
        expectPoints(particles, realPoints, c.colorBits != 0, false);
        if (c.colorBits || particles.size() != realPoints.size()) continue;
        // Without RGB, intensity (100, 200, ...) becomes grey relative to the largest one.
        for (size_t i = 0; i < particles.size(); ++i) {
            const double grey = double(i + 1) / double(realPoints.size());
            EXPECT_NEAR(particles[i].color.x, grey, 1e-6);
            EXPECT_NEAR(particles[i].color.z, grey, 1e-6);
        }
    }
}

// A format with RGB whose colours are all black: the intensity is there, and is used as grey,
// with a note; one coloured point is enough for the colours to count.
TEST(ImportLas, AllBlackColoursGiveWayToIntensity) {
    std::vector<TestPoint> black = realPoints;
    for (TestPoint& p : black) p.r = p.g = p.b = 0;
    for (bool bOneColoured : {false, true}) {
        SCOPED_TRACE(bOneColoured ? "one point coloured" : "all black");
        std::vector<TestPoint> points = black;
        if (bOneColoured) points[0].g = 1;
        const std::string las = makeLas({"", 2, 2, 0, 0, false, false, 8}, points);
        pointcloud::PointCloud cloud;
        std::string error;
        ASSERT_TRUE(pointcloud::readPointCloud("f", las.data(), las.size(), cloud, error)) << error;
        ASSERT_EQ(cloud.points.size(), points.size());
        EXPECT_EQ(cloud.colorSource,
                  bOneColoured ? "file colours (8-bit values)" : "intensity as grey");
        EXPECT_EQ(cloud.notes.size(), bOneColoured ? 0u : 1u);
        const double grey = 1.0 / double(points.size()); // intensity 100 of at most 100 * n
        EXPECT_NEAR(cloud.points[0].r, bOneColoured ? 0.0 : grey, 1e-6);
    }
}

// ---- text ----

struct TextCase {
    const char* label;
    std::string text;
    const std::vector<TestPoint>* points;
    int colorChannels; // 0, 3 or 4
};

std::string textRows(const std::vector<TestPoint>& points, const std::string& sep, int channels,
                     bool bUnitColors, bool bIntensity = false) {
    std::string out;
    for (const TestPoint& p : points) {
        out += numberText(p.x) + sep + numberText(p.y) + sep + numberText(p.z);
        if (bIntensity) out += sep + "42";
        const int values[4] = {p.r, p.g, p.b, p.a};
        for (int i = 0; i < channels; ++i)
            out += sep + (bUnitColors ? numberText(values[i] / 255.0) : std::to_string(values[i]));
        out += "\n";
    }
    return out;
}

TEST(ImportText, SeparatorsHeadersAndColourScalesRoundTrip) {
    std::string semicolon = textRows(realPoints, ";", 3, false);
    for (char& ch : semicolon)
        if (ch == '.') ch = ','; // a decimal comma, as semicolon files often have
    const TextCase cases[] = {
        {"blank xyz", textRows(realPoints, " ", 0, false), &realPoints, 0},
        {"tab xyz rgb 0-255", textRows(realPoints, "\t", 3, false), &realPoints, 3},
        {"comma header rgba 0-1", "x,y,z,r,g,b,a\r\n" + textRows(realPoints, ",", 4, true),
         &realPoints, 4},
        {"semicolon decimal comma", "# a comment\n// another\n" + semicolon, &realPoints, 3},
        {"comments and blank lines",
         "# scan\n\n" + textRows(realPoints, "  ", 3, true) + "\n# end\n", &realPoints, 3},
        {"PTS count and intensity",
         std::to_string(realPoints.size()) + "\n" + textRows(realPoints, " ", 3, false, true),
         &realPoints, 3},
        {"xyz intensity", textRows(realPoints, ", ", 0, false, true), &realPoints, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.label);
        bool bColor = false;
        auto particles = importAndLoadBack(c.text, &bColor);
        EXPECT_EQ(bColor, c.colorChannels > 0);
        expectPoints(particles, *c.points, bColor, c.colorChannels == 4);
    }
}

// ---- bad input ----

std::string lasWith(size_t at, const std::string& bytes) {
    std::string file = makeLas({"", 2, 3, 0, 0, false, false, 8}, realPoints);
    file.replace(at, bytes.size(), bytes);
    return file;
}

TEST(ImportErrors, BadInputIsRefusedWithItsMessage) {
    const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n"
                                "property float y\nproperty float z\nend_header\n";
    const std::string binaryPly =
        "ply\nformat binary_little_endian 1.0\nelement vertex 1000000000000\n"
        "property float x\nproperty float y\nproperty float z\nend_header\n";
    // The list's length byte (3) is there, its three ints are not.
    const std::string listHead = "ply\nformat binary_little_endian 1.0\nelement face 1\n"
                                 "property list uchar int v\nelement vertex 0\nproperty float x\n"
                                 "property float y\nproperty float z\nend_header\n";
    const std::string pcdHead = "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\n"
                                "WIDTH 3\nHEIGHT 1\nPOINTS 3\n";
    std::string compressed = pcdHead + "DATA binary_compressed\n";
    Bytes sizes;
    sizes.put<uint32_t>(4).put<uint32_t>(36).text("\x01\x02\x03\x04");
    std::string las = makeLas({"", 2, 3, 0, 0, false, false, 8}, realPoints);
    const struct {
        const char* label;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"empty file", "", "f: empty file"},
        {"unknown format", std::string("\x89PNG\r\n\x1a\n\0\0", 10),
         "f: unknown format (not PLY, PCD, LAS, E57 or XYZ/CSV text)"},
        {"prose", "hello there\nthis is not a cloud\n",
         "f: unknown format (not PLY, PCD, LAS, E57 or XYZ/CSV text)"},
        {"ply without end_header", "ply\nformat ascii 1.0\nelement vertex 1\n",
         "f: header has no end_header line"},
        {"ply unknown type",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n",
         "f: line 4: unknown property type 'float128'"},
        {"ply unknown format", "ply\nformat binary_middle_endian 1.0\nend_header\n",
         "f: line 2: unknown PLY format 'binary_middle_endian'"},
        {"ply bad count", "ply\nformat ascii 1.0\nelement vertex many\nend_header\n",
         "f: line 3: malformed element line"},
        {"ply no vertex", "ply\nformat ascii 1.0\nelement face 0\nend_header\n",
         "f: header has no vertex element"},
        {"ply no z",
         "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float "
         "y\nend_header\n",
         "f: vertex element has no 'z' property"},
        {"ply ascii too few rows", plyHead + "1 2 3\n",
         "f: line 9: unexpected end of file: the header declares 2 'vertex' rows, the file holds "
         "1"},
        {"ply ascii not a number", plyHead + "1 2 3\n4 five 6\n",
         "f: line 9: 'five' is not a number"},
        {"ply ascii short row", plyHead + "1 2\n4 5 6\n",
         "f: line 8: too few values for a 'vertex' row"},
        {"ply ascii long row", plyHead + "1 2 3 4\n4 5 6\n",
         "f: line 8: too many values for a 'vertex' row"},
        {"ply huge vertex count", binaryPly + std::string(24, '\0'),
         "f: byte " + std::to_string(binaryPly.size()) +
             ": truncated data: the header declares 1000000000000 vertices of 12 bytes, but only "
             "24 bytes follow"},
        {"ply truncated list", listHead + "\x03\x01\x00\x00\x00",
         "f: byte " + std::to_string(listHead.size() + 1) +
             ": truncated data: a list of element 'face' ends past the end of the file"},
        {"pcd no DATA", pcdHead, "f: header has no DATA line"},
        {"pcd SIZE mismatch", "VERSION 0.7\nFIELDS x y z\nSIZE 4 4\n",
         "f: line 3: SIZE has 2 entries but FIELDS has 3"},
        {"pcd bad TYPE", "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F Q F\nDATA ascii\n",
         "f: line 4: unknown TYPE 'Q'"},
        {"pcd no y", "VERSION 0.7\nFIELDS x z\nSIZE 4 4\nTYPE F F\nPOINTS 0\nDATA ascii\n",
         "f: header has no field 'y'"},
        {"pcd unknown DATA", pcdHead + "DATA zipped\n", "f: line 9: unknown DATA kind 'zipped'"},
        {"pcd ascii wrong width", pcdHead + "DATA ascii\n1 2 3\n1 2\n",
         "f: line 11: expected 3 values, found 2"},
        {"pcd ascii text", pcdHead + "DATA ascii\n1 2 3\n1 2 x\n",
         "f: line 11: 'x' is not a number"},
        {"pcd ascii short", pcdHead + "DATA ascii\n1 2 3\n",
         "f: line 11: unexpected end of file: the header declares 3 points, the file holds 1"},
        {"pcd binary truncated", pcdHead + "DATA binary\n" + std::string(30, '\0'),
         "f: byte 97: truncated data: the header declares 3 points of 12 bytes, but only 30 bytes "
         "follow"},
        {"pcd compressed sizes missing", compressed + "\x04",
         "f: byte 108: truncated data: the compressed block sizes are missing"},
        {"pcd compressed corrupt", compressed + sizes.data,
         "f: byte 116: the compressed data is corrupt"},
        {"las short header", "LASF" + std::string(100, '\0'),
         "f: byte 104: truncated header: a LAS header needs at least 227 bytes"},
        {"las version 2.2", lasWith(24, "\x02"), "f: byte 24: unsupported LAS version 2.2"},
        {"laz without its LASzip record", lasWith(104, "\x83"),
         "f: byte 227: compressed (LAZ) point data, but the header has no LASzip record "
         "describing how it was packed"},
        {"las format 11", lasWith(104, "\x0b"), "f: byte 104: unknown point data format 11"},
        {"las short record", lasWith(105, std::string("\x14\x00", 2)),
         "f: byte 105: point record length 20 is shorter than format 3 needs (34)"},
        {"las truncated points", las.substr(0, las.size() - 1),
         "f: byte 227: truncated data: the header declares 4 points of 34 bytes from this offset, "
         "more than the file holds"},
        {"las huge count", lasWith(107, "\xff\xff\xff\xff"),
         "f: byte 227: truncated data: the header declares 4294967295 points of 34 bytes from this "
         "offset, more than the file holds"},
        {"text not a number", "1 2 3\n4 5 six\n", "f: line 2: 'six' is not a number"},
        {"text ragged", "1,2,3\n4,5\n", "f: line 2: expected 3 values, found 2"},
        // Found by fuzzing: two values a line were read as x y z, the third past the row.
        {"text two values", "# c\n8;0\n-3,5;1,2;1\n",
         "f: line 2: expected at least 3 values a line (x y z), found 2"},
        {"text two values first", "1 2\n3 4 5\n",
         "f: line 1: expected at least 3 values a line (x y z), found 2"},
        // Found by fuzzing: a list length stored as a float (a cast of 7e22 to an integer).
        {"ply float list length",
         "ply\nformat binary_little_endian 1.0\nelement face 1\n"
         "property list float int v\nend_header\n",
         "f: line 4: list length type 'float' is not an integer type"},
        // Found by fuzzing: an integer packed colour beyond 32 bits (a cast of 4e71).
        {"pcd ascii colour too large",
         "VERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\n"
         "COUNT 1 1 1 1\nPOINTS 1\nDATA ascii\n1 2 3 4.29492e+71\n",
         "f: line 8: '4.29492e+71' is not a packed colour"},
        {"pcd ascii negative colour",
         "VERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F I\n"
         "COUNT 1 1 1 1\nPOINTS 1\nDATA ascii\n1 2 3 -2147483649\n",
         "f: line 8: '-2147483649' is not a packed colour"},
        {"ply ascii list past the row",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty list uchar int n\n"
         "property float x\nproperty float y\nproperty float z\nend_header\n"
         "18446744073709551615 1 2 3\n",
         "f: line 9: too few values for a 'vertex' row"},
        // Numbers beyond a double, long lines and binary bytes in the text formats.
        {"text huge number", "1 2 3\n4 1e999 6\n", "f: line 2: '1e999' is too large for a number"},
        {"ply huge number", plyHead + "1 2 3\n-1e400 0 0\n",
         "f: line 9: '-1e400' is too large for a number"},
        {"pcd huge number",
         pcdHead + "DATA ascii\n1 2 3\n1 2 3\n" + std::string(400, '9') + " 1 2\n",
         "f: line 12: '" + std::string(40, '9') + "...' is too large for a number"},
        {"text long line", "1 2 3\n" + std::string(3 << 20, '1') + "\n4 5 6\n",
         "f: line 2: line is longer than 1048576 bytes (binary data in a text format?)"},
        {"ply long header line", "ply\ncomment " + std::string(2 << 20, 'x') + "\n",
         "f: line 2: line is longer than 1048576 bytes (binary data in a text format?)"},
        {"pcd long data line", pcdHead + "DATA ascii\n" + std::string(2 << 20, ' ') + "\n",
         "f: line 10: line is longer than 1048576 bytes (binary data in a text format?)"},
        // The three bytes are shown as '?' each (spelled apart: "??'" would be a trigraph).
        {"text binary junk", std::string("1 2 3\n\x01\xfe\x7f 5 6\n", 13),
         "f: line 2: '" + std::string(3, '?') + "' is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pointcloud::PointCloud cloud;
        std::string error;
        EXPECT_FALSE(pointcloud::readPointCloud("f", c.bytes.data(), c.bytes.size(), cloud, error));
        EXPECT_EQ(error, c.message);
    }
}

// Values that read but make no sense as they stand: a NaN colour channel (found by fuzzing:
// it passed the clamping and reached the scene) becomes 0, channels beyond 0-1 are clamped,
// and a number too small for a double becomes 0 as strtod gives it.
TEST(ImportValues, NanColoursAndTinyNumbersBecomeSafeValues) {
    const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
                                "property float y\nproperty float z\nproperty float red\n"
                                "property float green\nproperty float blue\nend_header\n";
    Bytes binary;
    binary
        .text("ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty double x\n"
              "property double y\nproperty double z\nproperty double red\n"
              "property double green\nproperty double blue\nend_header\n")
        .put<double>(1)
        .put<double>(2)
        .put<double>(3)
        .put<double>(NAN)
        .put<double>(-INFINITY)
        .put<double>(INFINITY);
    const struct {
        const char* label;
        std::string bytes;
        double x;
        float r, g, b;
    } cases[] = {
        {"ply ascii nan colour", plyHead + "1 2 3 nan 0.5 7\n", 1, 0, 0.5f, 1},
        {"ply binary nan and infinite colours", binary.data, 1, 0, 0, 1},
        // A header names the colour columns: without one, such rows do not look like colours.
        {"text nan colour", "x y z red green blue\n1 2 3 nan 0.5 0.25\n", 1, 0, 0.5f, 0.25f},
        {"text -nan and huge colour", "x y z red green blue\n1 2 3 -nan 1e300 -1e300\n", 1, 0, 1,
         0},
        {"text tiny coordinate", "1e-400 2 3\n", 0, 1, 1, 1},
        {"ply tiny coordinate", plyHead + "-4.9e-330 2 3 1 1 1\n", -0.0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pointcloud::PointCloud cloud;
        std::string error;
        ASSERT_TRUE(pointcloud::readPointCloud("f", c.bytes.data(), c.bytes.size(), cloud, error))
            << error;
        ASSERT_EQ(cloud.points.size(), 1u);
        const pointcloud::Point& p = cloud.points[0];
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.r, c.r);
        EXPECT_EQ(p.g, c.g);
        EXPECT_EQ(p.b, c.b);
    }
}

// Another program cutting an input short while it is mapped: the lost pages read as zero
// bytes, and the import is refused, instead of ending with SIGBUS.
TEST(ImportErrors, AnInputCutShortWhileMappedIsRefused) {
    ScratchFolder folder;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    folder.write("scan.xyz", std::string(3 * page, '1'));
    base::MappedFile file;
    std::string error;
    ASSERT_TRUE(file.open("scan.xyz", error)) << error;
    EXPECT_FALSE(file.shrank());
    ASSERT_EQ(truncate("scan.xyz", 10), 0);
    EXPECT_EQ(file.data()[5], '1');
    EXPECT_EQ(file.data()[2 * page + 5], '\0');
    EXPECT_TRUE(file.shrank());
}

TEST(ImportErrors, MissingFileNamesTheFile) {
    pointcloud::PointCloud cloud;
    std::string error;
    EXPECT_FALSE(pointcloud::readPointCloudFile("/nonexistent/cloud.ply", cloud, error));
    EXPECT_EQ(error, "/nonexistent/cloud.ply: cannot open: No such file or directory");
}

} // namespace
