// The actor type registry without GL: type keys, registration lines, keys that create nothing,
// and the case-insensitive class test.
#include "engine/actor.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"

#include "sceneState.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

// Namespace-scope classes, so that their keys are the plain Itanium names.
class Lamp : public Actor {};
// Never registered by a test. Its key, 8Control0, is in the list of keys that create nothing, so a
// class that exists in the program still cannot be created by key until a prototype is filed for
// it.
class Control0 : public Actor {};

namespace {

class ActorFactoryTest : public ::testing::Test {
protected:
    // The registry and the actor list are static members of Renderer and outlive a test, so each
    // test starts from a reset state whatever ran before it.
    void SetUp() override { resetSceneState(); }
    // The prototypes a test registered die with it: the registry is emptied for the next one.
    void TearDown() override {
        {
            // Actor destructors print a line, so the capture has to be in place before the deletes
            // and last until the loop is done.
            OutputCapture quiet;
            // An entry may hold a null prototype, as one test stores on purpose; delete accepts
            // that. The records keep their stale pointers until the reset below, so nothing may
            // look up a prototype in between.
            for (auto& entry : Renderer::actorInfo) delete entry.second.prototype;
        }
        resetSceneState();
    }
};

} // namespace

TEST_F(ActorFactoryTest, TypeKeysAreItaniumNames) {
    Actor actor;
    ParticleSystem particles;
    Lamp lamp;
    // An Itanium name for such a class is the decimal length of the name followed by the name:
    // Actor has 5 letters, hence 5Actor, and ParticleSystem has 14.
    EXPECT_EQ(actor.typeKey(), "5Actor");
    EXPECT_EQ(particles.typeKey(), "14ParticleSystem");
    EXPECT_EQ(lamp.typeKey(), "4Lamp");
    Actor* base = &particles;
    EXPECT_EQ(base->typeKey(), "14ParticleSystem") << "the key comes from the dynamic type";
}

TEST_F(ActorFactoryTest, FillGlobalListsRegistersActorThenParticleSystem) {
    Renderer renderer;
    OutputCapture out;
    renderer.fillGlobalLists();
    // Every registration prints its line twice, so two classes give four lines. The order of the
    // lines is the order of registration, Actor first.
    EXPECT_EQ(out.text(), "created a reference for 5Actor\n"
                          "created a reference for 5Actor\n"
                          "created a reference for 14ParticleSystem\n"
                          "created a reference for 14ParticleSystem\n");
    ASSERT_EQ(Renderer::actorInfo.size(), 2u);
    // The first entry is the class registered last: keys are ordered as text, and '1' sorts before
    // '5'.
    EXPECT_EQ(Renderer::actorInfo.begin()->first, "14ParticleSystem");
    const actorID& actor = Renderer::actorInfo.at("5Actor");
    const actorID& particles = Renderer::actorInfo.at("14ParticleSystem");
    // These two checks must stop the test on failure, because typeid of a dereferenced null
    // pointer to a polymorphic class throws std::bad_typeid further down.
    ASSERT_NE(actor.prototype, nullptr);
    ASSERT_NE(particles.prototype, nullptr);
    EXPECT_TRUE(typeid(*actor.prototype) == typeid(Actor));
    EXPECT_TRUE(typeid(*particles.prototype) == typeid(ParticleSystem));
    EXPECT_TRUE(*actor.actorType == typeid(Actor));
    EXPECT_TRUE(*particles.actorType == typeid(ParticleSystem));
    EXPECT_TRUE(Renderer::actorList.empty()) << "prototypes are not in the actor list";
    EXPECT_EQ(actor.prototype->shaderProgram, 0u) << "prototypes are not set up";
}

// Three prototypes of one class are filed under one key. The record ends up with the last pointer,
// and the earlier two objects stay alive, so the test has to free them itself.
TEST_F(ActorFactoryTest, CreateActorIdReplacesARecord) {
    Lamp* first = new Lamp;
    Lamp* second = new Lamp;
    OutputCapture out;
    createActorID(first);
    createActorID(second);
    Actor* asBase = new Lamp;
    createActorID(asBase); // filed under the dynamic class, not Actor
    EXPECT_EQ(out.text(), "created a reference for 4Lamp\ncreated a reference for 4Lamp\n"
                          "created a reference for 4Lamp\ncreated a reference for 4Lamp\n"
                          "created a reference for 4Lamp\ncreated a reference for 4Lamp\n");
    ASSERT_EQ(Renderer::actorInfo.size(), 1u);
    EXPECT_EQ(Renderer::actorInfo.at("4Lamp").prototype, asBase);
    EXPECT_TRUE(*Renderer::actorInfo.at("4Lamp").actorType == typeid(Lamp));
    // Silences the destructor lines of the two replaced prototypes; the text of the first capture
    // has been compared by now.
    OutputCapture quiet;
    // Deleting asBase here as well would free it twice, since TearDown deletes whatever the
    // registry still holds.
    for (Lamp* replaced : {first, second}) delete replaced; // asBase is still registered
}

TEST_F(ActorFactoryTest, UnregisteredKeysCreateNothing) {
    Renderer renderer;
    {
        OutputCapture quiet;
        renderer.fillGlobalLists();
    }
    Renderer::actorInfo["4Lamp"] = actorID{nullptr, &typeid(Lamp)}; // a null prototype is absent
    // Near misses of registered keys: no length prefix, another letter case, a wrong length, and a
    // blank or line end too many. Unlike isA, creation by key needs the exact text, case included.
    const char* keys[] = {"ParticleSystem",
                          "14particlesystem",
                          "14PARTICLESYSTEM",
                          "5actor",
                          "Actor",
                          "7Control",
                          "8Control0",
                          "4Lamp",
                          "",
                          "5Actor ",
                          " 5Actor",
                          "6Actor",
                          "14ParticleSystem\n"};
    // Creation is a member function, so some actor is needed to call it on. It lives outside the
    // loop, which keeps its own destructor line out of the captures.
    Actor any;
    for (const char* key : keys) {
        SCOPED_TRACE(std::string("\"") + key + "\"");
        OutputCapture out;
        EXPECT_FALSE(any.createNewActor(key));
        EXPECT_EQ(out.text(), "");
        EXPECT_TRUE(Renderer::actorList.empty());
    }
    // Two entries from fillGlobalLists plus the 4Lamp record. A failed lookup must not insert an
    // entry, as operator[] on a map would.
    EXPECT_EQ(Renderer::actorInfo.size(), 3u);
}

// The printed lines show the steps of isA: the length of the given name is put in front of it,
// both keys are upper-cased, and the two are compared whole. "14ParticleSystem" has 16 characters
// and so becomes 1614PARTICLESYSTEM, which does not match. Base classes do not count either: a
// ParticleSystem is not an "Actor" here.
TEST_F(ActorFactoryTest, IsAComparesExactKeysWithoutCase) {
    ParticleSystem particles;
    Actor actor;
    Lamp lamp;
    struct Case {
        Actor* actor;
        const char* className;
        bool expected;
        // The comparison line is printed for a mismatch as well as for a match, so every row has
        // one. The empty name has length 0 and shows as a bare 0.
        const char* line;
    } cases[] = {
        {&particles, "ParticleSystem", true, "14PARTICLESYSTEM vs 14PARTICLESYSTEM\n"},
        {&particles, "PARTICLESYSTEM", true, "14PARTICLESYSTEM vs 14PARTICLESYSTEM\n"},
        {&particles, "particlesystem", true, "14PARTICLESYSTEM vs 14PARTICLESYSTEM\n"},
        {&particles, "Actor", false, "14PARTICLESYSTEM vs 5ACTOR\n"},
        {&particles, "14ParticleSystem", false, "14PARTICLESYSTEM vs 1614PARTICLESYSTEM\n"},
        {&particles, "Particle", false, "14PARTICLESYSTEM vs 8PARTICLE\n"},
        {&actor, "Actor", true, "5ACTOR vs 5ACTOR\n"},
        {&actor, "aCtOr", true, "5ACTOR vs 5ACTOR\n"},
        {&actor, "ParticleSystem", false, "5ACTOR vs 14PARTICLESYSTEM\n"},
        {&actor, "", false, "5ACTOR vs 0\n"},
        {&actor, "Actor ", false, "5ACTOR vs 6ACTOR \n"},
        {&actor, "Actors", false, "5ACTOR vs 6ACTORS\n"},
        {&lamp, "Lamp", true, "4LAMP vs 4LAMP\n"},
        {&lamp, "Actor", false, "4LAMP vs 5ACTOR\n"},
        {&lamp, "NightLampLongName", false, "4LAMP vs 17NIGHTLAMPLONGNAME\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.className + "\"");
        // A new capture for each row, so that the text holds the line of this one call.
        OutputCapture out;
        EXPECT_EQ(c.actor->isA(c.className), c.expected);
        EXPECT_EQ(out.text(), c.line);
    }
}
