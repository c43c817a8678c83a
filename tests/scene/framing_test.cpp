// Cloud framings: between scene and file coordinates for every up axis, against the forward
// turn and framing worked out by hand, and the framing file's text.
#include "scene/framing.h"

#include <gtest/gtest.h>

namespace {

// Each row of the table is a pure rotation of (1, 2, 3), so no axis choice mirrors a cloud. Both
// directions are compared with values worked out here rather than with each other, so matching
// mistakes in toFile and toScene cannot cancel out.
TEST(CloudFraming, SceneCoordinatesGoToTheFilesAndBackForEveryUpAxis) {
    // The file point (1, 2, 3) turned so that each axis is up (as the importer turns it), then
    // framed with centre (10, 20, 30), scale 0.5 and target (6.4, 4.8, 0).
    const struct {
        const char* up;
        double turned[3];
    } cases[] = {
        {"y", {1, 2, 3}},   {"-y", {1, -2, -3}}, {"z", {1, 3, -2}},
        {"-z", {1, -3, 2}}, {"x", {-2, 1, 3}},   {"-x", {2, -1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.up);
        scene::CloudFraming framing;
        framing.up = c.up;
        framing.scale = 0.5;
        const double centre[3] = {10, 20, 30}, target[3] = {6.4, 4.8, 0};
        double scenePoint[3];
        for (int i = 0; i < 3; ++i) {
            framing.centre[i] = centre[i];
            framing.target[i] = target[i];
            // Turn first, then scale about the centre, then move to the target. For "z" the turned
            // point (1, 3, -2) becomes (1.9, -3.7, -16): x is (1 - 10) * 0.5 + 6.4.
            scenePoint[i] = (c.turned[i] - centre[i]) * 0.5 + target[i];
        }
        double file[3];
        // The inverse has to undo the steps in reverse order: target, scale, centre, and the turn
        // last.
        framing.toFile(scenePoint, file);
        EXPECT_NEAR(file[0], 1, 1e-12);
        EXPECT_NEAR(file[1], 2, 1e-12);
        EXPECT_NEAR(file[2], 3, 1e-12);
        const double filePoint[3] = {1, 2, 3};
        double back[3];
        framing.toScene(filePoint, back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], scenePoint[i], 1e-12);
    }
}

TEST(CloudFraming, TheFileTextReadsBackAndBadLinesAreNamed) {
    scene::CloudFraming a;
    a.name = "tile_1";
    a.up = "z";
    a.centre[0] = 636590.49000000004;
    a.scale = 0.0038167978900000001;
    a.target[1] = 4.8;
    scene::CloudFraming b;
    b.name = "#2"; // from "#2.ply": a name, not a comment
    std::vector<scene::CloudFraming> read;
    std::string error;
    // The blank lines added at the end must be skipped, not reported or read as framings. The
    // second framing keeps its default axis, centre and scale, so the defaults must be accepted
    // too.
    ASSERT_TRUE(scene::parseFramings(scene::framingText({a, b}) + "\n  \n", read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "tile_1");
    EXPECT_EQ(read[0].up, "z");
    // Compared exactly, because the text must carry enough digits to restore the same double.
    EXPECT_EQ(read[0].centre[0], a.centre[0]) << "every bit of the number";
    EXPECT_EQ(read[0].scale, a.scale);
    EXPECT_EQ(read[0].target[1], 4.8);
    EXPECT_EQ(read[1].name, "#2");
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"a y 1 2 3 1 0 0\n", "line 1: expected NAME UP CENTRE_X CENTRE_Y CENTRE_Z SCALE "
                              "TARGET_X TARGET_Y TARGET_Z"},
        {"# c\na w 1 2 3 1 0 0 0\n", "line 2: expected NAME UP CENTRE_X CENTRE_Y CENTRE_Z "
                                     "SCALE TARGET_X TARGET_Y TARGET_Z"},
        {"a y 1 2 3 0 0 0 0\n", "line 1: expected NAME UP CENTRE_X CENTRE_Y CENTRE_Z SCALE "
                                "TARGET_X TARGET_Y TARGET_Z"},
        {"a y 1 2 3 1 0 0 0 extra\n", "line 1: expected NAME UP CENTRE_X CENTRE_Y CENTRE_Z "
                                      "SCALE TARGET_X TARGET_Y TARGET_Z"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        std::vector<scene::CloudFraming> framings;
        EXPECT_FALSE(scene::parseFramings(c.text, framings, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
