// Tests of the import tool's scene side: subsampling, framing, colour ramp, names, writing
// new scenes, appending to existing ones, and safe replacement of the file.
#include "pointcloud/processing.h"
#include "pointcloud/sceneWriter.h"
#include "testutil.h"

#include "scene/valueText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {

using pointcloud::Point;

std::vector<Point> pointsAt(const std::vector<std::array<double, 3>>& coordinates) {
    std::vector<Point> points;
    for (const auto& c : coordinates) {
        Point p;
        p.x = c[0];
        p.y = c[1];
        p.z = c[2];
        points.push_back(p);
    }
    return points;
}

TEST(ImportSubsample, KeepsEvenlySpreadPointsInFileOrder) {
    const struct {
        size_t count;
        uint64_t maxPoints;
        std::vector<size_t> kept;
    } cases[] = {
        {10, 4, {0, 2, 5, 7}},   // 10/4 = 2.5 points per kept point
        {7, 3, {0, 2, 4}},       // 2.33...
        {5, 5, {0, 1, 2, 3, 4}}, // nothing to drop
        {3, 10, {0, 1, 2}},      // fewer than the limit
        {9, 1, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " points, at most " + std::to_string(c.maxPoints));
        std::vector<Point> points(c.count);
        for (size_t i = 0; i < c.count; ++i) points[i].x = double(i);
        pointcloud::subsample(points, c.maxPoints);
        ASSERT_EQ(points.size(), c.kept.size());
        for (size_t k = 0; k < c.kept.size(); ++k) EXPECT_EQ(points[k].x, double(c.kept[k]));
    }
}

TEST(ImportSubsample, IsDeterministicAndUniformOnLargeClouds) {
    std::vector<Point> first(100003), second;
    for (size_t i = 0; i < first.size(); ++i) first[i].x = double(i);
    second = first;
    pointcloud::subsample(first, 1000);
    pointcloud::subsample(second, 1000);
    ASSERT_EQ(first.size(), 1000u);
    for (size_t k = 1; k < first.size(); ++k) {
        EXPECT_EQ(first[k].x, second[k].x);
        const double step = first[k].x - first[k - 1].x; // 100.003 points per kept point
        EXPECT_TRUE(step == 100 || step == 101) << step;
    }
}

// The distance from the camera's path (x = 5 cos(phi) + 6.4, z = 7 sin(phi) + 4.8, heights
// from -3 to 3) to a box, by brute force.
double pathDistance(const pointcloud::Bounds& box) {
    double nearest = 1e9;
    for (int i = 0; i < 1440; ++i) {
        const double phi = i * 2 * M_PI / 1440;
        for (double height = -3; height <= 3; height += 0.05) {
            const double eye[3] = {5 * std::cos(phi) + 6.4, height, 7 * std::sin(phi) + 4.8};
            double squared = 0;
            for (int k = 0; k < 3; ++k) {
                const double d = std::max({0.0, box.min[k] - eye[k], eye[k] - box.max[k]});
                squared += d * d;
            }
            nearest = std::min(nearest, std::sqrt(squared));
        }
    }
    return nearest;
}

// A box is centred on the camera's target and scaled uniformly: at least to half its diagonal
// at the frame radius, and beyond that until it fills the window from where the camera starts
// or comes near the camera's path. A flat terrain, which the camera never comes near, grows
// far beyond the sphere; a round object hardly.
TEST(ImportFraming, CentresTheJointBoxAndGrowsItUntilItFillsTheViewOrNearsTheCamera) {
    const struct {
        const char* label;
        std::vector<std::array<double, 3>> coordinates;
        double lowest, highest; // the half diagonal it may get
    } cases[] = {
        {"box", {{0, 0, -1}, {2, 4, 1}, {1, 1, 0}}, 2.5, 2.9},
        {"far away survey",
         {{636001.76, 848935.2, 406.26}, {637179.22, 849497.9, 520.51}},
         2.5,
         1e9},
        {"tiny", {{-0.001, 0.002, 0}, {0.001, 0.003, 0.0005}}, 2.5, 3.5},
        {"flat terrain", {{-5, 1, -5}, {5, 1.2, 5}}, 3.5, 1e9},
        {"a line", {{-5, 1, 3}, {5, 1, 3}}, 2.5, 1e9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Point> points = pointsAt(c.coordinates);
        pointcloud::Bounds before = pointcloud::boundsOf(points);
        pointcloud::frameFor(before).apply(points);
        pointcloud::Bounds after = pointcloud::boundsOf(points);
        double squared = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((after.min[i] + after.max[i]) / 2, scene::frameCenter[i], 1e-9);
            squared += std::pow(after.max[i] - after.min[i], 2);
            // Uniform scale: every extent shrinks or grows by the same factor.
            double ratio = (after.max[i] - after.min[i]) / (before.max[i] - before.min[i]);
            double ratioX = (after.max[0] - after.min[0]) / (before.max[0] - before.min[0]);
            if (before.max[i] > before.min[i]) {
                EXPECT_NEAR(ratio, ratioX, 1e-9 * ratioX);
            }
        }
        const double halfDiagonal = std::sqrt(squared) / 2;
        EXPECT_GE(halfDiagonal, pointcloud::frameRadius - 1e-9);
        EXPECT_GE(halfDiagonal, c.lowest);
        EXPECT_LE(halfDiagonal, c.highest);
        // Grown beyond the sphere only as far as the camera's path stays clear.
        if (halfDiagonal > pointcloud::frameRadius + 1e-6) {
            EXPECT_GE(pathDistance(after), pointcloud::frameClearance - 0.01);
        }
    }
}

TEST(ImportFraming, SinglePointMovesToTheCameraTarget) {
    std::vector<Point> points = pointsAt({{100, -20, 3}});
    pointcloud::Framing framing = pointcloud::frameFor(pointcloud::boundsOf(points));
    framing.apply(points);
    EXPECT_EQ(framing.scale, 1);
    EXPECT_NEAR(points[0].x, 6.4, 1e-12);
    EXPECT_NEAR(points[0].y, 4.8, 1e-12);
    EXPECT_NEAR(points[0].z, 0, 1e-12);
}

// The framed sphere must stay in front of the automatic camera along its whole path: the eye
// runs x = 5 cos(phi) + 6.4, z = 7 sin(phi) + 4.8 at heights from -3 to 3.
TEST(ImportFraming, CameraPathStaysOutsideTheFramedSphere) {
    double nearest = 1e9;
    for (int i = 0; i < 3600; ++i) {
        const double phi = i * 2 * M_PI / 3600;
        for (double height = -3; height <= 3; height += 0.05) {
            const double dx = 5 * std::cos(phi), dy = height - 4.8, dz = 7 * std::sin(phi) + 4.8;
            nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
    EXPECT_GT(nearest, pointcloud::frameRadius);
}

TEST(ImportAxes, ZUpBecomesYUp) {
    std::vector<Point> points = pointsAt({{1, 2, 3}});
    pointcloud::turnUp(points, pointcloud::Axis::Z);
    EXPECT_EQ(points[0].x, 1);
    EXPECT_EQ(points[0].y, 3);
    EXPECT_EQ(points[0].z, -2);
}

TEST(ImportColor, HeightRampRunsFromBlueThroughGreenToRed) {
    const struct {
        double t;
        float r, g, b;
    } stops[] = {{0, 0, 0, 1}, {0.25, 0, 1, 1},     {0.5, 0, 1, 0}, {0.75, 1, 1, 0},
                 {1, 1, 0, 0}, {0.125, 0, 0.5f, 1}, {-1, 0, 0, 1},  {2, 1, 0, 0}};
    for (const auto& s : stops) {
        SCOPED_TRACE(s.t);
        float r, g, b;
        pointcloud::rampColor(s.t, r, g, b);
        EXPECT_FLOAT_EQ(r, s.r);
        EXPECT_FLOAT_EQ(g, s.g);
        EXPECT_FLOAT_EQ(b, s.b);
    }
    std::vector<Point> points = pointsAt({{0, 10, 0}, {0, -10, 0}, {0, 0, 0}});
    pointcloud::colorByHeight(points);
    EXPECT_EQ(points[0].r, 1); // highest: red
    EXPECT_EQ(points[1].b, 1); // lowest: blue
    EXPECT_EQ(points[2].g, 1); // middle: green
    EXPECT_EQ(points[2].r + points[2].b, 0);
}

TEST(ImportNames, StemOfThePathWithBlanksReplaced) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/data/frag_115.ply", "frag_115"},
                 {"1.2-with-color.las", "1.2-with-color"},
                 {"dir.v2/scan", "scan"},
                 {"my scan.xyz", "my_scan"},
                 {".hidden", ".hidden"},
                 {"a/b/c.tar.pcd", "c.tar"}};
    for (const auto& c : cases) EXPECT_EQ(pointcloud::nameFromPath(c.path), c.name) << c.path;
}

// Clouds of varied content, including values that need many digits.
std::vector<pointcloud::SceneCloud> sampleClouds() {
    std::vector<Point> points =
        pointsAt({{0.5, 2, -1}, {123456.5, -0.000001, 1e-9}, {-7.25, 3.333333, 1e20}});
    points[1].r = 0.25f;
    points[1].a = 0.5f;
    return {pointcloud::makeSceneCloud("first", points),
            pointcloud::makeSceneCloud("R&D<scan>", {}),
            pointcloud::makeSceneCloud("third", pointsAt({{1, 1, 1}}))};
}

// Writes the sample clouds to scene.xml, after `existing` when it is given; returns the file.
std::string writeWith(const std::string& existing) {
    ScratchFolder folder;
    if (!existing.empty()) folder.write("scene.xml", existing);
    pointcloud::TargetScene target;
    std::string error;
    EXPECT_TRUE(pointcloud::prepareScene("scene.xml", !existing.empty(), target, error)) << error;
    EXPECT_TRUE(pointcloud::writeSceneAtomically("scene.xml", target, sampleClouds(), error))
        << error;
    return readFile("scene.xml");
}

scene::SceneOutline readBack(const std::string& document) {
    scene::SceneOutline outline;
    scene::ParseError error;
    EXPECT_TRUE(scene::readSceneText(document, outline, error)) << error.description;
    return outline;
}

std::vector<std::string> actorNames(const scene::SceneOutline& outline) {
    std::vector<std::string> names;
    for (const scene::ActorElement& actor : outline.actors)
        names.push_back(actor.childText("NAME") ? actor.childText("NAME") : "(none)");
    return names;
}

// A cloud stands at the centre of its bounding box, as its value text gives it back, and its
// particles are relative to it; together they give the points back. The scene holds that
// location, so the marker cube and pick proxy stand in the middle of the cloud.
TEST(ImportWriter, CloudsStandAtTheCentreOfTheirPoints) {
    const std::vector<Point> points = pointsAt(
        {{636001.76, 400.5, -848935.2}, {637179.22, 520.51, -849497.9}, {636500, 410, -849000}});
    const pointcloud::SceneCloud cloud = pointcloud::makeSceneCloud("tile", points);
    const double centre[3] = {(636001.76 + 637179.22) / 2, (400.5 + 520.51) / 2,
                              (-848935.2 - 849497.9) / 2};
    const float* at = &cloud.location.x;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(at[k], centre[k], 0.07) << k; // a float of that size is 1/16 apart
        std::string text;
        valueText::appendFloats(text, "float", &at[k], 1);
        EXPECT_EQ(valueText::readFloat(text.c_str()), at[k]) << "the text gives it back";
    }
    ASSERT_EQ(cloud.particles.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const double world[3] = {double(at[0]) + cloud.particles[i].location.x,
                                 double(at[1]) + cloud.particles[i].location.y,
                                 double(at[2]) + cloud.particles[i].location.z};
        EXPECT_NEAR(world[0], points[i].x, 1e-4);
        EXPECT_NEAR(world[1], points[i].y, 1e-4);
        EXPECT_NEAR(world[2], points[i].z, 1e-4);
    }
    ScratchFolder folder;
    pointcloud::TargetScene target;
    std::string error;
    ASSERT_TRUE(pointcloud::writeSceneAtomically("scene.xml", target, {cloud}, error)) << error;
    std::string expected;
    valueText::appendFloats(expected, "vec3f", at, 3);
    const scene::SceneOutline outline = readBack(readFile("scene.xml"));
    ASSERT_EQ(outline.actors.size(), 1u);
    EXPECT_STREQ(outline.actors[0].childText("LOCATION"), expected.c_str());
}

TEST(ImportWriter, WrittenSceneReadsBackToSixDecimals) {
    scene::SceneOutline outline = readBack(writeWith(""));
    std::vector<pointcloud::SceneCloud> expected = sampleClouds();
    ASSERT_EQ(outline.actors.size(), expected.size());
    // "R&D<scan>" is one token: a name is read back up to its first blank.
    EXPECT_EQ(actorNames(outline),
              (std::vector<std::string>{"string first", "string R&D<scan>", "string third"}));
    for (size_t a = 0; a < expected.size(); ++a) {
        EXPECT_STREQ(outline.actors[a].childText("DRAWTYPE"), "int 4");
        EXPECT_STREQ(outline.actors[a].childText("TEXTURE"), "string base");
        std::vector<scene::Particle> particles;
        outline.actors[a].particles.moveInto(particles);
        ASSERT_EQ(particles.size(), expected[a].particles.size());
        for (size_t i = 0; i < particles.size(); ++i) {
            const float* got = &particles[i].location.x;
            const float* want = &expected[a].particles[i].location.x;
            for (int k = 0; k < 9; ++k)
                EXPECT_NEAR(got[k], want[k], 1e-6 * std::max(1.0f, std::fabs(want[k])));
        }
    }
}

// Appending keeps every byte of the old file and adds the clouds at the end of its root, in
// every shape a root can have; the reader then finds the old actors followed by the new ones.
TEST(ImportWriter, AppendKeepsTheOldFileAndAddsTheCloudsToItsRoot) {
    const std::vector<std::string> added = {"string first", "string R&D<scan>", "string third"};
    struct Case {
        const char* name;
        std::string existing;
        size_t keptPrefix; // bytes of the old file that stay in front unchanged
        std::vector<std::string> names;
    };
    const std::string written = writeWith("");
    const std::string crlf =
        "\xEF\xBB\xBF<?xml version=\"1.0\" ?>\r\n<!-- kept -->\r\n<world unit=\"m\">\r\n"
        "  <Actor name=\"g\">14ParticleSystem<NAME>string ground</NAME><particle><location>"
        "vec4f 1 2 3 1</location></particle></Actor>\r\n  <note>text</note> tail \r\n</world>\r\n";
    const Case cases[] = {
        {"a written scene", written, written.rfind("\n</scene>"), {}},
        {"CR LF, a BOM, comments, other elements and text",
         crlf,
         crlf.rfind(" tail \r\n</world>"),
         {"string ground", "(none)"}},
        {"an empty root", "<?xml version=\"1.0\" ?>\n<scene />\n", 15, {}},
        {"no root", "<?xml version=\"1.0\" ?>\n<!-- nothing yet -->\n", 41, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string scene = writeWith(c.existing);
        EXPECT_EQ(scene.substr(0, c.keptPrefix), c.existing.substr(0, c.keptPrefix));
        std::vector<std::string> names = c.names;
        if (std::string(c.name) == "a written scene") names = added;
        names.insert(names.end(), added.begin(), added.end());
        EXPECT_EQ(actorNames(readBack(scene)), names) << scene;
    }
}

TEST(ImportWriter, AppendToAWrittenSceneGivesWhatOneWriteOfAllCloudsGives) {
    std::vector<pointcloud::SceneCloud> clouds = sampleClouds();
    const std::vector<pointcloud::SceneCloud> again = sampleClouds();
    clouds.insert(clouds.end(), again.begin(), again.end());
    ScratchFolder folder;
    pointcloud::TargetScene target;
    std::string error;
    ASSERT_TRUE(pointcloud::writeSceneAtomically("once.xml", target, clouds, error)) << error;
    EXPECT_EQ(writeWith(writeWith("")), readFile("once.xml"));
}

TEST(ImportWriter, AppendToABrokenSceneFailsAndLeavesItAlone) {
    ScratchFolder folder;
    struct Case {
        std::string scene;
        std::string message;
    };
    const Case cases[] = {
        {"<scene><Actor>14ParticleSystem</scene>",
         "scene.xml: cannot append: not a readable scene file (Error reading end tag. at line 1, "
         "column 31)"},
        {"<?xml version='1.0'?><!-- no end",
         "scene.xml: cannot append: the file has no root element and ends inside a comment, "
         "CDATA section or declaration"},
    };
    for (const Case& c : cases) {
        folder.write("scene.xml", c.scene);
        pointcloud::TargetScene target;
        std::string error;
        EXPECT_FALSE(pointcloud::prepareScene("scene.xml", true, target, error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(readFile("scene.xml"), c.scene);
    }
}

TEST(ImportWriter, FailedWriteLeavesNoTemporaryFile) {
    ScratchFolder folder;
    mkdir("sub", 0755);
    mkdir("sub/scene.xml", 0755); // a folder where the file should go: rename must fail
    pointcloud::TargetScene target;
    std::string error;
    ASSERT_TRUE(pointcloud::prepareScene("sub/scene.xml", false, target, error));
    EXPECT_FALSE(pointcloud::writeSceneAtomically(
        "sub/scene.xml", target, {pointcloud::makeSceneCloud("a", pointsAt({{1, 2, 3}}))}, error));
    EXPECT_EQ(error.rfind("sub/scene.xml: cannot write the scene: ", 0), 0u) << error;
    int entries = 0;
    DIR* dir = opendir("sub");
    while (dirent* entry = readdir(dir)) entries += entry->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(entries, 1); // only the folder itself
}

} // namespace
