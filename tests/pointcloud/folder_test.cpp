// Tests of the importer's folder side: which outputs name folders, the points' spacing, the
// up axis, framing each cloud on its own, colouring by a field.
#include "pointcloud/packedAttributes.h"
#include "pointcloud/processing.h"
#include "pointcloud/sceneFolder.h"
#include "pointcloud/spacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using pointcloud::Point;

Point at(double x, double y, double z) {
    Point p;
    p.x = x, p.y = y, p.z = z;
    return p;
}

TEST(ImportFolder, OutputNamesAFolderUnlessItEndsInXml) {
    const struct {
        const char* output;
        bool bFolder;
    } cases[] = {{"scan/", true},
                 {"scan", true},
                 {"a/b/scan.d", true},
                 {"/tmp", true},
                 {"scene.xml", false},
                 {"SCENE.XML", false},
                 {"out/velluminData.xml", false},
                 {"x.xml/", true}};
    for (const auto& c : cases) EXPECT_EQ(pointcloud::namesFolder(c.output), c.bFolder) << c.output;
    EXPECT_EQ(pointcloud::sceneFileIn("scan/"), "scan/velluminData.xml");
    EXPECT_EQ(pointcloud::sceneFileIn("scan"), "scan/velluminData.xml");
}

// A square grid of n x n points `step` apart, tilted out of every axis plane, with a few
// points given twice: the spacing is the step whatever the tilt, and twins do not count.
TEST(ImportSpacing, AGridsSpacingIsItsStep) {
    for (double step : {0.001, 0.25, 40.0}) {
        SCOPED_TRACE(step);
        std::vector<Point> points;
        const int n = 200;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double u = i * step, v = j * step; // in the plane, then turned
                points.push_back(at(0.6 * u, 0.8 * u * 0.6 + v * 0.8, -0.8 * u * 0.8 + v * 0.6));
                if ((i * n + j) % 97 == 0) points.push_back(points.back());
            }
        EXPECT_NEAR(pointcloud::typicalSpacing(points), step, step * 1e-6);
    }
}

// Points spread at random with density rho on a plane: the median distance to the nearest
// neighbour of a Poisson process is sqrt(ln 2 / (pi rho)).
TEST(ImportSpacing, RandomPointsOnAPlaneFollowThePoissonMedian) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<Point> points;
    const int count = 200000;
    for (int i = 0; i < count; ++i) points.push_back(at(uniform(random), 0.5, uniform(random)));
    const double expected = std::sqrt(std::log(2.0) / (M_PI * count));
    EXPECT_NEAR(pointcloud::typicalSpacing(points), expected, expected * 0.05);
}

// A point's share of the surface, which sizes sprites: on a grid a square a little smaller than
// the step (its eight neighbours fill a disc of radius step * sqrt(2)), and for points spread
// at random 1 / sqrt(density), twice their distance to the nearest neighbour.
TEST(ImportSpacing, TheSurfaceSpacingIsEachPointsShareOfTheSurface) {
    std::vector<Point> grid;
    for (int i = 0; i < 300; ++i)
        for (int j = 0; j < 300; ++j) grid.push_back(at(i * 0.5, 2, j * 0.5));
    const pointcloud::Spacing onGrid = pointcloud::measureSpacing(grid);
    EXPECT_NEAR(onGrid.nearest, 0.5, 1e-9);
    EXPECT_NEAR(onGrid.surface, 0.5 * std::sqrt(M_PI / 4), 1e-9);

    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<Point> scattered;
    const int count = 200000;
    for (int i = 0; i < count; ++i) scattered.push_back(at(uniform(random), uniform(random), 0.5));
    const pointcloud::Spacing atRandom = pointcloud::measureSpacing(scattered);
    EXPECT_NEAR(atRandom.surface, 1 / std::sqrt(count), 0.05 / std::sqrt(count));
    EXPECT_NEAR(atRandom.surface / atRandom.nearest, 2.1, 0.15);
}

TEST(ImportSpacing, FewerThanTwoDistinctPointsHaveNone) {
    EXPECT_EQ(pointcloud::typicalSpacing({}), 0);
    EXPECT_EQ(pointcloud::typicalSpacing({at(1, 2, 3)}), 0);
    EXPECT_EQ(pointcloud::typicalSpacing({at(1, 2, 3), at(1, 2, 3), at(1, 2, 3)}), 0);
    EXPECT_EQ(pointcloud::typicalSpacing({at(1, 2, 3), at(1, 2, 5)}), 2);
}

// Each axis named as up ends as +y, by a rotation: the turned axes stay a right-handed frame.
TEST(ImportAxes, TheNamedUpAxisBecomesYByARotation) {
    const struct {
        const char* name;
        double up[3];
    } cases[] = {{"x", {1, 0, 0}},   {"y", {0, 1, 0}},   {"z", {0, 0, 1}},
                 {"-x", {-1, 0, 0}}, {"-y", {0, -1, 0}}, {"-z", {0, 0, -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pointcloud::Axis axis;
        ASSERT_TRUE(pointcloud::parseAxis(c.name, axis));
        std::vector<Point> points = {at(c.up[0], c.up[1], c.up[2]), at(1, 0, 0), at(0, 1, 0),
                                     at(0, 0, 1)};
        pointcloud::turnUp(points, axis);
        EXPECT_EQ(points[0].x, 0);
        EXPECT_EQ(points[0].y, 1);
        EXPECT_EQ(points[0].z, 0);
        const Point &ex = points[1], &ey = points[2], &ez = points[3];
        // ex x ey = ez for a rotation (a mirror would give -ez).
        EXPECT_EQ(ex.y * ey.z - ex.z * ey.y, ez.x);
        EXPECT_EQ(ex.z * ey.x - ex.x * ey.z, ez.y);
        EXPECT_EQ(ex.x * ey.y - ex.y * ey.x, ez.z);
    }
    pointcloud::Axis axis;
    for (const char* bad : {"", "up", "+z", "Z", "xy"})
        EXPECT_FALSE(pointcloud::parseAxis(bad, axis)) << bad;
}

TEST(ImportFraming, EachCloudGetsItsOwnSlotAlongX) {
    // Three clouds of different sizes and places: equal slots side by side along x, the row
    // centred on (6.4, 4.8, 0), each cloud's diagonal nine tenths of its slot (a gap between
    // neighbours), the row at least as wide as the frame's sphere.
    std::vector<std::vector<Point>> clouds = {{at(0, 0, 0), at(2, 2, 2)},
                                              {at(100, 100, 100), at(100, 100, 110)},
                                              {at(-5, 0, 0), at(-5, 0, 0.001)}};
    std::vector<pointcloud::Bounds> bounds;
    for (const auto& cloud : clouds) bounds.push_back(pointcloud::boundsOf(cloud));
    std::vector<pointcloud::Framing> framings = pointcloud::frameEach(bounds);
    ASSERT_EQ(framings.size(), 3u);
    double centres[3];
    for (size_t i = 0; i < 3; ++i) {
        framings[i].apply(clouds[i]);
        const Point &a = clouds[i][0], &b = clouds[i][1];
        centres[i] = (a.x + b.x) / 2;
        EXPECT_NEAR((a.y + b.y) / 2, 4.8, 1e-9);
        EXPECT_NEAR((a.z + b.z) / 2, 0, 1e-9);
    }
    const double slot = centres[1] - centres[0];
    EXPECT_NEAR(centres[2] - centres[1], slot, 1e-9);
    EXPECT_NEAR(centres[1], 6.4, 1e-9);
    EXPECT_GE(slot, 5.0 / 3 - 1e-9);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Point &a = clouds[i][0], &b = clouds[i][1];
        const double diagonal =
            std::sqrt(std::pow(b.x - a.x, 2) + std::pow(b.y - a.y, 2) + std::pow(b.z - a.z, 2));
        EXPECT_NEAR(diagonal, 0.9 * slot, 1e-9) << "the diagonal spans nine tenths of the slot";
    }
}

// The attributes a particle carries for the viewer come back as they went in, at their limits
// too; GPS times as steps of the cloud's span.
TEST(PackedAttributes, RoundTripTheirLimits) {
    pointcloud::GpsSpan span;
    span.low = 1000, span.high = 1000 + 65535;
    const struct {
        uint16_t intensity;
        uint8_t classification, returnNumber, returnCount;
        double gpsTime;
        uint16_t gpsStep;
    } cases[] = {{0, 0, 0, 0, 1000, 0},
                 {65535, 255, 15, 15, 66535, 65535},
                 {12345, 6, 2, 3, 2000.4, 1000},
                 {1, 18, 1, 1, 1e300, 65535},
                 {7, 2, 20, 30, -5, 0}};
    for (const auto& c : cases) {
        pointcloud::PointAttributes a;
        a.intensity = c.intensity, a.classification = c.classification;
        a.returnNumber = c.returnNumber, a.returnCount = c.returnCount, a.gpsTime = c.gpsTime;
        scene::Particle p{Vector4<float>(1, 2, 3, 1), Vector4<float>(1, 1, 1, 1), 0};
        pointcloud::packAttributes(a, span, p);
        const pointcloud::UnpackedAttributes back = pointcloud::unpackAttributes(p);
        EXPECT_EQ(back.intensity, c.intensity);
        EXPECT_EQ(back.classification, c.classification);
        EXPECT_EQ(back.returnNumber, std::min<int>(c.returnNumber, 15));
        EXPECT_EQ(back.returnCount, std::min<int>(c.returnCount, 15));
        EXPECT_EQ(back.gpsStep, c.gpsStep);
        EXPECT_LT(p.location.w, 16777216.0f) << "a whole number a float holds exactly";
        EXPECT_EQ(p.location.x, 1) << "the position stays";
    }
    const std::vector<pointcloud::PointAttributes> none;
    EXPECT_EQ(pointcloud::gpsSpanOf(none).low, 0);
}

// Clouds share a frame unless some lie too far from the others for their size: files in
// unrelated coordinates, such as a scan in metres beside a survey in state-plane feet.
TEST(ImportFraming, CloudsFarApartForTheirSizeDoNotShareAFrame) {
    auto box = [](double x, double y, double z, double size) {
        pointcloud::Bounds b;
        b.add(x, y, z);
        b.add(x + size, y + size, z + size);
        return b;
    };
    const struct {
        const char* name;
        std::vector<pointcloud::Bounds> boxes;
        bool bApart;
    } cases[] = {
        {"one cloud", {box(0, 0, 0, 1)}, false},
        {"overlapping", {box(0, 0, 0, 1), box(0.5, 0.5, 0.5, 1)}, false},
        {"a small object inside a large scan", {box(0, 0, 0, 100), box(50, 50, 50, 0.1)}, false},
        {"neighbouring tiles", {box(0, 0, 0, 10), box(10, 0, 0, 10), box(20, 0, 0, 10)}, false},
        {"a gap as wide as both", {box(0, 0, 0, 1), box(1 + 2 * std::sqrt(3.0), 0, 0, 1)}, false},
        {"a gap wider than both", {box(0, 0, 0, 1), box(1.01 + 2 * std::sqrt(3.0), 0, 0, 1)}, true},
        {"a chain of near clouds", {box(0, 0, 0, 1), box(4, 0, 0, 1), box(8, 0, 0, 1)}, false},
        {"metres and state-plane feet",
         {box(-0.1, 0, -0.1, 0.2), box(637000, 849000, 400, 3000), box(-1, -1, 0, 3)},
         true},
        {"empty clouds do not count", {box(0, 0, 0, 1), pointcloud::Bounds()}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(pointcloud::lieApart(c.boxes), c.bApart) << c.name;
}

TEST(ImportColor, ValuesRampFromBlueAtTheirLowestToRedAtTheirHighest) {
    std::vector<Point> points(5);
    pointcloud::colorByValues(points, {10, 30, 20, NAN, 15});
    const float expected[5][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(points[i].r, expected[i][0]);
        EXPECT_FLOAT_EQ(points[i].g, expected[i][1]);
        EXPECT_FLOAT_EQ(points[i].b, expected[i][2]);
    }
    std::vector<Point> flat(2);
    pointcloud::colorByValues(flat, {7, 7});
    EXPECT_EQ(flat[0].g, 1);
    EXPECT_EQ(flat[0].r, 0);
}

TEST(ImportColor, SubsamplingKeepsTheValuesOfTheKeptPoints) {
    std::vector<Point> points;
    std::vector<float> values;
    for (int i = 0; i < 10; ++i) {
        points.push_back(at(i, 0, 0));
        values.push_back(float(i) * 10);
    }
    pointcloud::subsample(points, values, 4);
    ASSERT_EQ(values.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(values[i], float(points[i].x) * 10);
}

} // namespace
