// Selection picking on real GL: planes placed at known window positions under a known camera,
// picked through Renderer::pick, and the nearest-hit rule of connectHits on hand-made buffers.
#include "gltest.h"
#include "testutil.h"

#include "engine/actor.h"
#include "engine/input.h"
#include "engine/renderer.h"

#include <memory>
#include <vector>

namespace {

// A window-space rectangle relative to the pick centre, in pixels (y up).
struct Span {
    double x0, y0, x1, y1;
};

// One plane of a case: where it covers the window, at which world depth, and its flags.
struct PlaneLayout {
    Span span;
    double z; // world z of the plane; the eye looks down -z from z = 10
    bool bPickable;
    bool bHidden;
};

const PlaneLayout kCentre = {{-5, -5, 5, 5}, 0, true, false};

// The camera and window of a picking scene.
struct View {
    int viewportWidth, viewportHeight;
    int screenX, screenY; // the window's size now (Input): the aspect ratio of the projection
    int mouseX, mouseY;   // the pointer, origin top-left
};

const View kSquare = {GlTest::size, GlTest::size, GlTest::size, GlTest::size, 64, 40};

class PickingTest : public GlTest {
protected:
    void TearDown() override {
        clearActors();
        GlTest::TearDown();
    }

    // Deletes the actors the test made that the program has not (Delete deletes what it
    // removes): they are the ones still in the list.
    void clearActors() {
        {
            OutputCapture quiet;
            for (Actor* actor : Renderer::actorList) delete actor;
        }
        Renderer::actorList.clear();
        Input::worldTarget = nullptr;
        made_.clear();
    }

    void useView(const View& view) {
        view_ = view;
        glViewport(0, 0, view.viewportWidth, view.viewportHeight);
        Input::screenX = view.screenX;
        Input::screenY = view.screenY;
        // The size at start-up stays what it was after a resize; picking does not use it.
        Renderer::screenX = 1024;
        Renderer::screenY = 768;
        Renderer::camLoc = &eye_;
        Renderer::camLook = &look_;
    }

    // The world point on the plane z that the camera shows at window position (wx, wy).
    Vector3<float> windowToWorld(double wx, double wy, double z) const {
        double aspect = view_.screenY == 0 ? 1.0 : double(view_.screenX) / view_.screenY;
        GLdouble projection[16], modelview[16];
        GLint viewport[4] = {0, 0, view_.viewportWidth, view_.viewportHeight};
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluPerspective(45, aspect, 1, 1000);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        gluLookAt(eye_.x, eye_.y, eye_.z, look_.x, look_.y, look_.z, 0, 1, 0);
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        glPopMatrix();
        // The eye looks straight down -z, so a plane of constant z has one window depth.
        GLdouble sx, sy, winZ, x, y, unusedZ;
        gluProject(0, 0, z, modelview, projection, viewport, &sx, &sy, &winZ);
        gluUnProject(wx, wy, winZ, modelview, projection, viewport, &x, &y, &unusedZ);
        return Vector3<float>(float(x), float(y), float(z));
    }

    // The pick centre in GL window coordinates: y counts up from the viewport's bottom.
    double centreX() const { return view_.mouseX; }
    double centreY() const { return view_.viewportHeight - view_.mouseY; }

    Actor* addPlane(const PlaneLayout& layout) {
        Vector3<float> low =
            windowToWorld(centreX() + layout.span.x0, centreY() + layout.span.y0, layout.z);
        Vector3<float> high =
            windowToWorld(centreX() + layout.span.x1, centreY() + layout.span.y1, layout.z);
        Actor* actor = newActor();
        actor->drawType = DRAW_PLANE;
        actor->location = low;
        actor->scale = Vector3<float>(high.x - low.x, high.y - low.y, 1);
        actor->bPickable = layout.bPickable;
        actor->bHidden = layout.bHidden;
        return actor;
    }

    Actor* newActor() {
        made_.push_back(new Actor);
        Renderer::actorList.push_back(made_.back());
        return made_.back();
    }

    void pick() { Renderer::pick(view_.mouseX, view_.mouseY); }

    Vector3<float> eye_{0, 0, 10};
    Vector3<float> look_{0, 0, 0};
    View view_ = kSquare;
    Actor sentinel_;           // a target left from an earlier pick; not in the list
    std::vector<Actor*> made_; // in the order made; the list owns them
};

struct PickCase {
    const char* name;
    std::vector<PlaneLayout> planes;
    int expected; // index of the picked plane; -1: nothing hit, the earlier target stays
};

class PickTableTest : public PickingTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickTableTest, PicksNearestPickablePlaneUnderPointer) {
    const PickCase& c = GetParam();
    useView(kSquare);
    for (const PlaneLayout& layout : c.planes) addPlane(layout);
    Input::worldTarget = &sentinel_;
    pick();
    EXPECT_NO_GL_ERROR();
    Actor* expected = c.expected < 0 ? &sentinel_ : made_[size_t(c.expected)];
    EXPECT_EQ(Input::worldTarget, expected)
        << "picked " << (Input::worldTarget == &sentinel_ ? "nothing" : Input::worldTarget->name);
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    EXPECT_EQ(mode, GL_RENDER);
    GLint shading = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shading);
    EXPECT_EQ(shading, GL_SMOOTH);
}

const PickCase kPickCases[] = {
    {"CentredPlane", {kCentre}, 0},
    {"NothingUnderPointer", {{{20, 20, 30, 30}, 0, true, false}}, -1},
    {"EmptyScene", {}, -1},
    // The pick region reaches 1.5 pixels to each side of the centre.
    {"SliverOnePixelRight", {{{1.0, -5, 1.2, 5}, 0, true, false}}, 0},
    {"SliverOnePixelLeft", {{{-1.2, -5, -1.0, 5}, 0, true, false}}, 0},
    {"SliverOnePixelAbove", {{{-5, 1.0, 5, 1.2}, 0, true, false}}, 0},
    {"SliverOnePixelBelow", {{{-5, -1.2, 5, -1.0}, 0, true, false}}, 0},
    {"SliverTwoPixelsRight", {{{2.0, -5, 2.2, 5}, 0, true, false}}, -1},
    {"SliverTwoPixelsLeft", {{{-2.2, -5, -2.0, 5}, 0, true, false}}, -1},
    {"SliverTwoPixelsAbove", {{{-5, 2.0, 5, 2.2}, 0, true, false}}, -1},
    {"SliverTwoPixelsBelow", {{{-5, -2.2, 5, -2.0}, 0, true, false}}, -1},
    {"NearerLaterPlaneWins", {{kCentre.span, 0, true, false}, {kCentre.span, 3, true, false}}, 1},
    {"NearerEarlierPlaneWins", {{kCentre.span, 3, true, false}, {kCentre.span, 0, true, false}}, 0},
    {"NearestOfThree",
     {{kCentre.span, -2, true, false},
      {kCentre.span, 4, true, false},
      {kCentre.span, 1, true, false}},
     1},
    {"EqualDepthLowerIndexWins", {kCentre, kCentre}, 0},
    {"EqualDepthLowerIndexWinsBehindMiss",
     {{{20, 20, 30, 30}, 5, true, false}, kCentre, kCentre, kCentre},
     1},
    {"HiddenPickablePlane", {{kCentre.span, 0, true, true}}, 0},
    {"HiddenNearerPlaneWins", {{kCentre.span, 0, true, false}, {kCentre.span, 3, true, true}}, 1},
    {"NonPickablePlaneAlone", {{kCentre.span, 0, false, false}}, -1},
    {"NonPickableDoesNotOcclude",
     {{kCentre.span, 3, false, false}, {kCentre.span, 0, true, false}},
     1},
    {"NonPickableBehindIgnored",
     {{kCentre.span, 3, true, false}, {kCentre.span, 0, false, false}},
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PickTableTest, ::testing::ValuesIn(kPickCases),
                         [](const ::testing::TestParamInfo<PickCase>& test) {
                             return test.param.name;
                         });

// The pointer's y is flipped with the viewport's height, and the projection takes its aspect
// ratio from the window's size now, not from the size at start-up.
struct ViewCase {
    const char* name;
    View view;
};

class PickViewTest : public PickingTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(PickViewTest, SliverBesideCentreIsHitAndFartherIsNot) {
    const ViewCase& c = GetParam();
    const Span spans[] = {{-5, -5, 5, 5},
                          {1.0, -5, 1.2, 5},
                          {-5, -1.2, 5, -1.0},
                          {2.0, -5, 2.2, 5},
                          {-5, -2.2, 5, -2.0}};
    const bool hit[] = {true, true, true, false, false};
    for (size_t i = 0; i < sizeof(hit) / sizeof(hit[0]); ++i) {
        SCOPED_TRACE(i);
        useView(c.view);
        clearActors();
        Actor* plane = addPlane({spans[i], 0, true, false});
        Input::worldTarget = nullptr;
        pick();
        EXPECT_NO_GL_ERROR();
        EXPECT_EQ(Input::worldTarget, hit[i] ? plane : nullptr);
    }
}

const ViewCase kViewCases[] = {
    {"Square", kSquare},
    // A viewport half the window's height: the flip must use the viewport's 64 rows.
    {"ShortViewport", {GlTest::size, GlTest::size / 2, 256, 128, 64, 16}},
    {"ShortViewportLowPointer", {GlTest::size, GlTest::size / 2, 256, 128, 30, 50}},
    // The aspect ratio is the window's (here 4:3), whatever the viewport.
    {"AspectOfTheWindow", {GlTest::size, GlTest::size, 1024, 768, 100, 20}},
    {"WideWindow", {GlTest::size, GlTest::size / 2, 1200, 600, 90, 40}},
    {"ZeroHeightMeansAspectOne", {GlTest::size, GlTest::size, 500, 0, 20, 100}},
    {"TopLeftCorner", {GlTest::size, GlTest::size, GlTest::size, GlTest::size, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Views, PickViewTest, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase>& test) {
                             return test.param.name;
                         });

// More records than the selection buffer holds leave no target at all; exactly as many as it
// holds still pick the nearest.
struct OverflowCase {
    int planes;
    bool bOverflow;
};

class PickOverflowTest : public PickingTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(PickOverflowTest, FullBufferPicksAndOverflowClearsTarget) {
    const OverflowCase& c = GetParam();
    useView(kSquare);
    for (int i = 0; i < c.planes; ++i) addPlane(kCentre);
    Input::worldTarget = &sentinel_;
    pick();
    EXPECT_NO_GL_ERROR();
    EXPECT_EQ(Input::worldTarget, c.bOverflow ? nullptr : made_[0]);
}

INSTANTIATE_TEST_SUITE_P(Counts, PickOverflowTest,
                         ::testing::Values(OverflowCase{127, false}, OverflowCase{128, false},
                                           OverflowCase{129, true}, OverflowCase{200, true}),
                         [](const ::testing::TestParamInfo<OverflowCase>& test) {
                             return std::to_string(test.param.planes) + "Planes";
                         });

// Each pickable actor leaves one record: one name, its index in the list.
TEST_F(PickingTest, RecordsNameActorsByListIndex) {
    useView(kSquare);
    addPlane({kCentre.span, 0, false, false});
    addPlane({kCentre.span, 2, true, false});
    addPlane({{20, 20, 30, 30}, 0, true, false});
    addPlane({kCentre.span, 1, true, true});
    pick();
    const unsigned int expectedNames[] = {1, 3};
    for (int record = 0; record < 2; ++record) {
        EXPECT_EQ(Renderer::selectBuf[record * 4], 1u) << "name count of record " << record;
        EXPECT_EQ(Renderer::selectBuf[record * 4 + 3], expectedNames[record])
            << "record " << record;
    }
    EXPECT_EQ(Input::worldTarget, made_[1]);
}

// An actor cut by the near plane has the minimum depth 0, and it stays the nearest even when
// a farther actor's record follows.
TEST_F(PickingTest, ActorThroughNearPlaneBeatsLaterFartherActor) {
    View centred = kSquare;
    centred.mouseX = GlTest::size / 2;
    centred.mouseY = GlTest::size / 2;
    useView(centred);
    // Tilted 45 degrees about x: its local y runs up and towards the eye, from z = 8 to z = 10,
    // crossing the pointer's line of sight at z = 9, the near plane of an eye at z = 10.
    Actor* tilted = newActor();
    tilted->drawType = DRAW_PLANE;
    tilted->location = Vector3<float>(-1, -1, 8);
    tilted->rotation = Vector3<float>(45, 0, 0);
    tilted->scale = Vector3<float>(2, 2.8284271f, 1);
    Actor* farther = addPlane(kCentre);
    pick();
    EXPECT_NO_GL_ERROR();
    ASSERT_EQ(Renderer::selectBuf[0], 1u);
    ASSERT_EQ(Renderer::selectBuf[3], 0u);
    EXPECT_EQ(Renderer::selectBuf[1], 0u) << "the tilted plane should touch the near plane";
    EXPECT_GT(Renderer::selectBuf[5], 0u) << "the farther plane's minimum depth";
    EXPECT_EQ(Input::worldTarget, tilted);
    EXPECT_NE(Input::worldTarget, farther);
}

// connectHits on buffers written by hand: records of name count, minimum and maximum depth
// and the names.
struct HitsCase {
    const char* name;
    int hits;
    std::vector<unsigned int> buffer;
    int expected;        // index of the actor that becomes the target; -1: none
    double nearestDepth; // what connectHits returns
};

class ConnectHitsTest : public ::testing::TestWithParam<HitsCase> {
protected:
    void SetUp() override {
        for (auto& actor : actors_) Renderer::actorList.push_back(&actor);
    }
    void TearDown() override {
        Renderer::actorList.clear();
        Input::worldTarget = nullptr;
    }
    Actor actors_[4];
    Actor sentinel_;
};

TEST_P(ConnectHitsTest, NearestMinimumDepthWins) {
    const HitsCase& c = GetParam();
    std::vector<unsigned int> buffer = c.buffer;
    buffer.push_back(0); // never read: a record count beyond the data would show as a crash
    Input::worldTarget = &sentinel_;
    double nearest = Renderer::connectHits(c.hits, buffer.data());
    EXPECT_EQ(Input::worldTarget, c.expected < 0 ? nullptr : &actors_[c.expected]);
    EXPECT_EQ(nearest, c.nearestDepth);
}

const unsigned int kFar = 0xFFFFFFFFu;

const HitsCase kHitsCases[] = {
    {"OneRecord", 1, {1, 500, 900, 2}, 2, 500},
    {"NoRecords", 0, {}, -1, 0},
    {"Overflow", -1, {1, 10, 20, 1}, -1, 0},
    {"NearerSecondRecord", 2, {1, 700, 800, 0, 1, 300, 400, 3}, 3, 300},
    {"NearerFirstRecord", 2, {1, 300, 400, 0, 1, 700, 800, 3}, 0, 300},
    {"EqualDepthsKeepFirst", 3, {1, 300, 400, 1, 1, 300, 350, 2, 1, 300, 300, 3}, 1, 300},
    // A record at the near plane has depth 0; a farther record after it must not win.
    {"NearPlaneFirst", 2, {1, 0, 100, 1, 1, 50, 60, 2}, 1, 0},
    {"NearPlaneSecond", 2, {1, 50, 60, 2, 1, 0, 100, 1}, 1, 0},
    {"NearPlaneThenEqual", 3, {1, 0, 5, 3, 1, 0, 9, 0, 1, 7, 9, 1}, 3, 0},
    // Depths near the top of the range: the start margin must not wrap around.
    {"FarPlaneOnly", 1, {1, kFar, kFar, 2}, 2, double(kFar)},
    {"FarThenNearer", 2, {1, kFar, kFar, 2, 1, kFar - 1, kFar, 0}, 0, double(kFar - 1)},
    // Records with several names or none: every name is read, the depth is the record's.
    {"TwoNamesFirstWins", 1, {2, 40, 50, 3, 1}, 3, 40},
    {"NamelessRecordSkipped", 2, {0, 10, 20, 1, 30, 40, 2}, 2, 30},
    {"NamelessRecordSetsStart", 2, {0, 10, 20, 1, 2000, 3000, 2}, -1, 1010},
};

INSTANTIATE_TEST_SUITE_P(Buffers, ConnectHitsTest, ::testing::ValuesIn(kHitsCases),
                         [](const ::testing::TestParamInfo<HitsCase>& test) {
                             return test.param.name;
                         });

// processHits hands its buffer to connectHits unchanged.
TEST(ProcessHitsTest, SetsTargetLikeConnectHits) {
    Actor actors[3];
    for (auto& actor : actors) Renderer::actorList.push_back(&actor);
    unsigned int buffer[] = {1, 900, 950, 0, 1, 100, 150, 2};
    Input::worldTarget = nullptr;
    Renderer::processHits(2, buffer, 5, 7);
    EXPECT_EQ(Input::worldTarget, &actors[2]);
    Renderer::actorList.clear();
    Input::worldTarget = nullptr;
}

// Releasing Delete or Backspace picks at the stored pointer position and removes the actor
// found there, unless it is the ground; other keys and empty space remove nothing.
struct DeleteCase {
    const char* name;
    unsigned char key;
    const char* centreName; // the name of the plane under the pointer; null: empty space
    bool bRemoved;
};

class DeleteKeyTest : public PickingTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteKeyTest, ReleaseRemovesActorUnderPointer) {
    const DeleteCase& c = GetParam();
    useView(kSquare);
    Input::mouseX = view_.mouseX;
    Input::mouseY = view_.mouseY;
    Actor* aside = addPlane({{20, 20, 30, 30}, 0, true, false});
    Actor* centre = nullptr;
    if (c.centreName) {
        centre = addPlane(kCentre);
        centre->name = c.centreName;
    }
    std::vector<Actor*> before = Renderer::actorList;
    Input::keyUp(c.key, 0, 0);
    EXPECT_NO_GL_ERROR();
    std::vector<Actor*> expected = before;
    if (c.bRemoved) expected = {aside};
    EXPECT_EQ(Renderer::actorList, expected);
    if (c.bRemoved) {
        EXPECT_EQ(Input::worldTarget, nullptr) << "the removed actor stops being the target";
    }
}

const DeleteCase kDeleteCases[] = {
    {"DeleteOverActor", 127, "cloud", true},
    {"BackspaceOverActor", 8, "cloud", true},
    {"DeleteOverGround", 127, "ground", false},
    {"BackspaceOverGround", 8, "ground", false},
    {"DeleteOverNameLikeGround", 127, "ground2", true},
    {"DeleteOverEmptySpace", 127, nullptr, false},
    {"BackspaceOverEmptySpace", 8, nullptr, false},
    {"OtherKeyOverActor", 'd', "cloud", false},
};

INSTANTIATE_TEST_SUITE_P(Keys, DeleteKeyTest, ::testing::ValuesIn(kDeleteCases),
                         [](const ::testing::TestParamInfo<DeleteCase>& test) {
                             return test.param.name;
                         });

// A release over empty space after a deletion finds no target (the removal cleared it) and
// removes nothing; the pointer position is read at each release.
TEST_F(PickingTest, SecondDeleteOverEmptySpaceRemovesNothing) {
    useView(kSquare);
    Actor* aside = addPlane({{20, 20, 30, 30}, 0, true, false});
    Actor* centre = addPlane(kCentre);
    Actor* behind = addPlane({kCentre.span, -5, true, false});
    Input::mouseX = view_.mouseX;
    Input::mouseY = view_.mouseY;
    Input::keyUp(127, 0, 0);
    ASSERT_EQ(Renderer::actorList, (std::vector<Actor*>{aside, behind}));
    Input::keyUp(127, 0, 0); // the plane behind is now the nearest under the pointer
    ASSERT_EQ(Renderer::actorList, (std::vector<Actor*>{aside}));
    Input::mouseX = 5; // far from every plane
    Input::mouseY = 120;
    Input::keyUp(127, 0, 0);
    EXPECT_EQ(Input::worldTarget, nullptr);
    EXPECT_EQ(Renderer::actorList, (std::vector<Actor*>{aside}));
    Input::keyUp(8, 0, 0);
    EXPECT_EQ(Renderer::actorList, (std::vector<Actor*>{aside}));
    EXPECT_NE(centre, nullptr);
}

} // namespace
