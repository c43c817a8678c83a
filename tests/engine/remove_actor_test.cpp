// Removing an actor from the scene: the list loses it, index references of every actor are
// repaired, and the actor object itself lives on.
#include "engine/actor.h"
#include "engine/input.h"
#include "engine/renderer.h"
#include "sceneState.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class RemoveActorTest : public ::testing::Test {
protected:
    void SetUp() override { resetSceneState(); }
    void TearDown() override { Renderer::actorList.clear(); }

    // Appends n actors named "a0", "a1", ... to the list.
    void makeActors(int n) {
        for (int i = 0; i < n; ++i) {
            owned_.push_back(std::make_unique<Actor>());
            owned_.back()->name = "a" + std::to_string(i);
            Renderer::actorList.push_back(owned_.back().get());
        }
    }
    Actor* actor(int i) { return owned_[size_t(i)].get(); }

    std::vector<std::unique_ptr<Actor>> owned_;
};

// Five actors, the one at index 2 removed: each actor's reference moves as the table says,
// whatever actor holds it (the removed one included).
struct ReferenceCase {
    int holder;   // index of the actor holding the reference
    int before;   // the reference it holds
    int expected; // the reference after the removal
};

class ReferenceRepairTest : public RemoveActorTest,
                            public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferenceRepairTest, RemovingIndexTwoOfFive) {
    const ReferenceCase& c = GetParam();
    makeActors(5);
    for (int i = 0; i < 5; ++i) actor(i)->nextKeyFrame = 1; // untouched by removing index 2
    actor(c.holder)->nextKeyFrame = c.before;
    Renderer::removeActor(actor(2));
    EXPECT_EQ(actor(c.holder)->nextKeyFrame, c.expected);
    EXPECT_EQ(Renderer::actorList, (std::vector<Actor*>{actor(0), actor(1), actor(3), actor(4)}));
    for (int i = 0; i < 5; ++i) {
        if (i != c.holder) {
            EXPECT_EQ(actor(i)->nextKeyFrame, 1) << "actor " << i;
        }
    }
}

std::vector<ReferenceCase> referenceCases() {
    // Later actors move down by one, a reference to the removed actor is cleared to 0, and
    // earlier ones stay.
    const int expectedFor[5] = {0, 1, 0, 2, 3};
    std::vector<ReferenceCase> cases;
    for (int holder = 0; holder < 5; ++holder)
        for (int before = 0; before < 5; ++before)
            cases.push_back({holder, before, expectedFor[before]});
    cases.push_back({0, 7, 6}); // a reference past the end of the list moves down as well
    cases.push_back({4, -1, -1});
    return cases;
}

// Names each case by the holder's index and its reference before and after: "Holder0Refers3Then2".
std::string referenceCaseName(const ::testing::TestParamInfo<ReferenceCase>& test) {
    const ReferenceCase& c = test.param;
    auto number = [](int n) { return n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n); };
    return "Holder" + number(c.holder) + "Refers" + number(c.before) + "Then" + number(c.expected);
}

INSTANTIATE_TEST_SUITE_P(Holders, ReferenceRepairTest, ::testing::ValuesIn(referenceCases()),
                         referenceCaseName);

// Which list entries a removal erases: every occurrence met while walking the list, where an
// entry that moves into the place of an erased one is not looked at in that pass.
struct ListCase {
    const char* name;
    std::vector<int> list;     // indices into the owned actors
    int removed;               // owned actor to remove
    std::vector<int> expected; // the list afterwards
};

class RemoveListTest : public RemoveActorTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(RemoveListTest, ErasesOccurrencesMetInOnePass) {
    const ListCase& c = GetParam();
    makeActors(4);
    Renderer::actorList.clear();
    for (int i : c.list) Renderer::actorList.push_back(actor(i));
    Renderer::removeActor(actor(c.removed));
    std::vector<Actor*> expected;
    for (int i : c.expected) expected.push_back(actor(i));
    EXPECT_EQ(Renderer::actorList, expected);
}

const ListCase kListCases[] = {
    {"First", {0, 1, 2}, 0, {1, 2}},
    {"Middle", {0, 1, 2}, 1, {0, 2}},
    {"Last", {0, 1, 2}, 2, {0, 1}},
    {"Only", {3}, 3, {}},
    {"NotInList", {0, 1, 2}, 3, {0, 1, 2}},
    {"EmptyList", {}, 0, {}},
    {"AdjacentTwiceKeepsSecond", {0, 1, 1, 2}, 1, {0, 1, 2}},
    {"ApartTwiceRemovesBoth", {1, 0, 1, 2}, 1, {0, 2}},
    {"ThreeInARowKeepsMiddle", {2, 2, 2}, 2, {2}},
};

INSTANTIATE_TEST_SUITE_P(Lists, RemoveListTest, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& test) {
                             return test.param.name;
                         });

// The removed actor is not destroyed: nothing says "destroying...", and a pointer to it still
// reaches an intact actor. The pick result that named it is cleared, so that it cannot
// dangle should actors ever be destroyed; a pick result naming another actor stays.
TEST_F(RemoveActorTest, RemovedActorStaysAliveAndStopsBeingTheTarget) {
    makeActors(3);
    actor(1)->location = Vector3<float>(1, 2, 3);
    Input::worldTarget = actor(1);
    OutputCapture out;
    Renderer::removeActor(actor(1));
    std::string printed = out.text();
    EXPECT_EQ(printed.find("destroying"), std::string::npos) << printed;
    EXPECT_EQ(Input::worldTarget, nullptr);
    EXPECT_EQ(actor(1)->name, "a1");
    EXPECT_EQ(actor(1)->location.y, 2);
    EXPECT_EQ(Renderer::actorList, (std::vector<Actor*>{actor(0), actor(2)}));

    Input::worldTarget = actor(2);
    Renderer::removeActor(actor(0));
    EXPECT_EQ(Input::worldTarget, actor(2)) << "another actor's removal keeps the target";
    Renderer::removeActor(actor(1));
    EXPECT_EQ(Input::worldTarget, actor(2)) << "a pointer not in the list changes nothing";
}

// A pointer that is not in the list changes neither the list nor any reference; removing the
// same actor twice is the second case.
TEST_F(RemoveActorTest, AbsentActorChangesNothing) {
    makeActors(4);
    for (int i = 0; i < 4; ++i) actor(i)->nextKeyFrame = 3 - i;
    Renderer::removeActor(actor(1));
    const std::vector<Actor*> list = Renderer::actorList;
    std::vector<int> references;
    for (int i = 0; i < 4; ++i) references.push_back(actor(i)->nextKeyFrame);
    Actor stranger;
    const Actor* absent[] = {actor(1), &stranger, nullptr};
    for (const Actor* gone : absent) {
        Renderer::removeActor(const_cast<Actor*>(gone));
        EXPECT_EQ(Renderer::actorList, list);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(actor(i)->nextKeyFrame, references[size_t(i)]);
    }
}

} // namespace
