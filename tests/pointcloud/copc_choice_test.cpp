// The choice of nodes against hand-worked cases: a cube of half size 8 at the origin, its root's
// points 1 apart, seen by a camera with a 90-degree field of view in a window 768 pixels high
// (one unit at a distance of one unit spans 384 pixels).
#include "pointcloud/copc/nodeChoice.h"

#include "bytes.h"
#include "cameraView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace pointcloud::copc;

Octree cube() {
    Octree octree;
    octree.halfSize = 8;
    octree.spacing = 1;
    return octree;
}

NodeView lookingAtOrigin(double distance) {
    const double eye[3] = {0, 0, distance}, target[3] = {0, 0, 0};
    return viewFrom(eye, target);
}

// Every node down to `depth`, each with `count` points, in one root page.
Hierarchy fullOctree(int depth, int32_t count = 10) {
    Bytes out;
    for (int level = 0; level <= depth; ++level)
        for (int x = 0; x < (1 << level); ++x)
            for (int y = 0; y < (1 << level); ++y)
                for (int z = 0; z < (1 << level); ++z)
                    out.put<int32_t>(level)
                        .put<int32_t>(x)
                        .put<int32_t>(y)
                        .put<int32_t>(z)
                        .put<uint64_t>(2000)
                        .put<int32_t>(100)
                        .put<int32_t>(count);
    Hierarchy hierarchy({1 << 20, 1000, 1 << 30});
    std::vector<std::string> problems;
    hierarchy.addRootPage(1 << 19, std::vector<uint8_t>(out.data.begin(), out.data.end()),
                          problems);
    EXPECT_TRUE(problems.empty());
    return hierarchy;
}

size_t countAt(const Choice& choice, int level) {
    return size_t(std::count_if(choice.nodes.begin(), choice.nodes.end(),
                                [&](const NodeKey& k) { return k.level == level; }));
}

} // namespace

TEST(CopcChoice, ProjectsTheSpacingWhereTheNodeIsNearest) {
    const Octree octree = cube();
    struct Case {
        NodeKey key;
        double eyeZ;
        double pixels;
    } cases[] = {
        {{0, 0, 0, 0}, 30, 384.0 / 22},                    // the root's face at z 8
        {{3, 4, 4, 7}, 30, 384.0 / 8 / 22},                // x, y 0..2, z 6..8: straight ahead
        {{3, 0, 0, 0}, 30, 384.0 / 8 / std::sqrt(1368.0)}, // corner (-6, -6, -6)
        {{1, 1, 1, 1}, 60, 384.0 / 2 / 52},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(projectedSpacing(octree, c.key, lookingAtOrigin(c.eyeZ)), c.pixels, 1e-9)
            << c.key.text();
    EXPECT_TRUE(std::isinf(projectedSpacing(octree, NodeKey::root(), lookingAtOrigin(5))))
        << "the eye inside the node";
}

TEST(CopcChoice, RefinesWhileThePointsAreFurtherApartThanTheTarget) {
    const Hierarchy hierarchy = fullOctree(2);
    struct Case {
        double eyeZ, target;
        size_t level1, level2;
    } cases[] = {
        // Root 384/52 = 7.4 px: refined; level 1 192/52 and 192/60 <= 5: not.
        {60, 5, 8, 0},
        // Root 12 px; level 1 in front (z 0..8) 192/32 = 6 px: refined; behind 192/40: not.
        {40, 5, 8, 32},
        // Everything refined down to the deepest nodes there are.
        {30, 1, 8, 64},
        // Root 384/52 = 7.4 px: within the target, so the root alone.
        {60, 8, 0, 0},
    };
    for (const Case& c : cases) {
        const Choice choice = chooseNodes(hierarchy, cube(), lookingAtOrigin(c.eyeZ), {c.target});
        EXPECT_EQ(countAt(choice, 0), 1u);
        EXPECT_EQ(countAt(choice, 1), c.level1) << c.eyeZ << " " << c.target;
        EXPECT_EQ(countAt(choice, 2), c.level2) << c.eyeZ << " " << c.target;
        EXPECT_FALSE(choice.bBudgetReached);
        EXPECT_EQ(choice.points, 10 * choice.nodes.size());
    }
    // At 40, the level-2 nodes chosen are those in front of the centre.
    const Choice choice = chooseNodes(hierarchy, cube(), lookingAtOrigin(40), {5});
    for (const NodeKey& key : choice.nodes)
        if (key.level == 2) {
            EXPECT_GE(key.z, 2) << key.text();
        }
}

TEST(CopcChoice, LeavesOutNodesOutsideTheView) {
    const Hierarchy hierarchy = fullOctree(1);
    struct Case {
        const char* name;
        double eye[3], target[3];
        size_t nodes;
        bool bAheadOnly; // only the children on the +x side
    } cases[] = {
        {"looking away", {0, 0, 30}, {0, 0, 60}, 0, false},
        {"looking past it", {0, 0, 30}, {1000, 0, 30}, 0, false},
        {"looking at it", {0, 0, 30}, {0, 0, 0}, 9, false},
        // From the centre along +x: the root, and the four children ahead; those behind lie
        // behind the near plane.
        {"from inside", {0, 0, 0}, {10, 0, 0}, 5, true},
    };
    for (const Case& c : cases) {
        const Choice choice = chooseNodes(hierarchy, cube(), viewFrom(c.eye, c.target), {1});
        EXPECT_EQ(choice.nodes.size(), c.nodes) << c.name;
        for (const NodeKey& key : choice.nodes)
            if (c.bAheadOnly && key.level == 1) {
                EXPECT_EQ(key.x, 1) << c.name;
            }
    }
}

TEST(CopcChoice, TakesTheNearestFirstAndStopsAtTheBudget) {
    const Hierarchy hierarchy = fullOctree(1, 100);
    const Choice choice = chooseNodes(hierarchy, cube(), lookingAtOrigin(30), {1, 450});
    ASSERT_EQ(choice.nodes.size(), 4u);
    EXPECT_TRUE(choice.bBudgetReached);
    EXPECT_EQ(choice.points, 400u);
    EXPECT_EQ(choice.nodes[0], NodeKey::root());
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(choice.nodes[i].z, 1) << "the near half first";
}

TEST(CopcChoice, TakesTheRootWhenTheBudgetIsSmallerThanIt) {
    const Hierarchy hierarchy = fullOctree(1, 100);
    for (uint64_t budget : {0, 1, 99}) {
        const Choice choice = chooseNodes(hierarchy, cube(), lookingAtOrigin(30), {1, budget});
        EXPECT_EQ(choice.nodes, std::vector<NodeKey>{NodeKey::root()}) << budget;
        EXPECT_TRUE(choice.bBudgetReached) << budget;
    }
}

TEST(CopcChoice, WalksThroughEmptyNodesAndListsPagesNotRead) {
    Bytes out;
    auto entry = [&](NodeKey k, uint64_t offset, int32_t size, int32_t count) {
        out.put<int32_t>(k.level).put<int32_t>(k.x).put<int32_t>(k.y).put<int32_t>(k.z);
        out.put<uint64_t>(offset).put<int32_t>(size).put<int32_t>(count);
    };
    entry({0, 0, 0, 0}, 0, 0, 0);       // no points of its own
    entry({1, 0, 0, 1}, 2000, 100, 5);  // points
    entry({1, 1, 1, 1}, 50000, 64, -1); // a page of its own
    entry({2, 0, 0, 2}, 2000, 100, 5);  // below the first
    Hierarchy hierarchy({1 << 20, 1000, 1 << 30});
    std::vector<std::string> problems;
    hierarchy.addRootPage(1 << 19, std::vector<uint8_t>(out.data.begin(), out.data.end()),
                          problems);
    ASSERT_TRUE(problems.empty());
    const Choice choice = chooseNodes(hierarchy, cube(), lookingAtOrigin(30), {1});
    EXPECT_EQ(choice.nodes, (std::vector<NodeKey>{{1, 0, 0, 1}, {2, 0, 0, 2}}));
    EXPECT_EQ(choice.pages, (std::vector<NodeKey>{{1, 1, 1, 1}}));
}

TEST(CopcChoice, TellsBoxesInViewFromThoseOutside) {
    const NodeView view = lookingAtOrigin(10);
    struct Case {
        Box box;
        bool bIn;
    } cases[] = {
        {{{-1, -1, -1}, {1, 1, 1}}, true},
        {{{-1, -1, 20}, {1, 1, 30}}, false},       // behind the eye
        {{{-100, -1, -1}, {-50, 1, 1}}, false},    // far to the left
        {{{-1, 30, -1}, {1, 40, 1}}, false},       // above the view
        {{{-1, -1, 5}, {1, 1, 15}}, true},         // through the eye's plane
        {{{-1, -1, -2000}, {1, 1, -1500}}, false}, // beyond the far plane
    };
    for (const Case& c : cases) EXPECT_EQ(inView(c.box, view.toClip), c.bIn) << c.box.min[2];
}

// An orthographic view has no perspective: a node's points lie as far apart on the screen
// wherever the eye is, so every node of a level in view is refined alike.
TEST(CopcChoice, AnOrthographicViewRefinesByLevelWhateverTheDistance) {
    const Hierarchy hierarchy = fullOctree(3);
    for (const double eyeZ : {40.0, 4000.0}) {
        SCOPED_TRACE(eyeZ);
        // Looking down -z, 64 units high and wide: 12 pixels a unit in a window 768 high.
        NodeView view;
        // The clipping planes lie 100 units either side of the cube's centre.
        const double half = 32, near = eyeZ - 100, far = eyeZ + 100;
        const double rows[4][4] = {
            {1 / half, 0, 0, 0},
            {0, 1 / half, 0, 0},
            {0, 0, -2 / (far - near), (2 * eyeZ - far - near) / (far - near)},
            {0, 0, 0, 1}};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) view.toClip[4 * c + r] = rows[r][c];
        view.eye[2] = eyeZ;
        view.focal = 768 / (2 * half);
        view.bOrthographic = true;
        EXPECT_NEAR(projectedSpacing(cube(), NodeKey::root(), view), 12, 1e-12);
        EXPECT_NEAR(projectedSpacing(cube(), {2, 0, 0, 3}, view), 3, 1e-12);
        // Root 12 px and level 1 6 px are refined toward 5 px; level 2, 3 px, is not.
        const Choice choice = chooseNodes(hierarchy, cube(), view, {5});
        EXPECT_EQ(countAt(choice, 1), 8u);
        EXPECT_EQ(countAt(choice, 2), 64u);
        EXPECT_EQ(countAt(choice, 3), 0u);
    }
}
