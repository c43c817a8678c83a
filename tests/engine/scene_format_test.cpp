// The scene format's facts against the classes they describe: the type keys are the classes'
// run-time names, and a new particle system saves exactly the default property texts.
#include "scene/sceneFormat.h"

#include "engine/actor.h"
#include "engine/particleSystem.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

TEST(SceneFormat, TypeKeysAreTheClassesRunTimeNames) {
    OutputCapture quiet;
    Actor actor;
    ParticleSystem system;
    EXPECT_EQ(actor.typeKey(), scene::actorTypeKey);
    EXPECT_EQ(system.typeKey(), scene::particleSystemTypeKey);
}

TEST(SceneFormat, ParticleSystemDefaultsAreWhatTheClassRegisters) {
    OutputCapture quiet;
    ParticleSystem system;
    system.name = "cloud";
    std::vector<scene::Property> registered;
    for (auto& [key, member] : system.propertyList)
        registered.push_back({key, system.memberToString(&member)});
    const std::vector<scene::Property> defaults = scene::particleSystemProperties("cloud");
    ASSERT_EQ(registered.size(), defaults.size());
    for (size_t i = 0; i < defaults.size(); ++i) {
        EXPECT_EQ(registered[i].key, defaults[i].key);
        EXPECT_EQ(registered[i].text, defaults[i].text) << defaults[i].key;
    }
}

} // namespace
