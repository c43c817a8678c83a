// The actor factory on the real GL: creating by type key appends a set-up actor of the class.
#include "engine/actor.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"

#include "gltest.h"
#include "near.h"
#include "sceneState.h"
#include "testutil.h"

#include <string>

namespace {

// The factory works on static lists of Renderer, which outlast a test. fillGlobalLists() registers
// the type keys before each test, and the actors created are deleted before the base tear-down,
// since the tests count actorList from empty.
class ActorFactoryGlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        OutputCapture quiet;
        renderer.fillGlobalLists();
    }
    void TearDown() override {
        deleteSceneObjects();
        GlTest::TearDown();
    }
    Renderer renderer;
};

bool endsWith(const std::string& text, const std::string& tail) {
    // The length check must come first: the sizes are unsigned, so for a shorter text the
    // subtraction would wrap around.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST_F(ActorFactoryGlTest, ParticleSystemKeyAppendsASetUpParticleSystem) {
    ScratchFolder folder(true);
    Actor any;
    OutputCapture out;
    // The key is the class name preceded by its length, 14 letters here, the form typeid gives
    // under the Itanium C++ ABI.
    ASSERT_TRUE(any.createNewActor("14ParticleSystem"));
    std::string printed = out.text();
    ASSERT_EQ(Renderer::actorList.size(), 1u);
    auto* created = dynamic_cast<ParticleSystem*>(Renderer::actorList.back());
    ASSERT_NE(created, nullptr);
    // The cast above would also accept a derived class; this demands exactly ParticleSystem.
    EXPECT_TRUE(typeid(*created) == typeid(ParticleSystem));
    EXPECT_NE(static_cast<Actor*>(created), Renderer::actorInfo.at("14ParticleSystem").prototype);
    EXPECT_EQ(created->name, "ParticleSystem");
    EXPECT_EQ(created->drawType, DRAW_PARTICLES);
    EXPECT_EQ(created->texture, "base");
    EXPECT_EQ(created->shaderProgramName, "textureAlpha");
    EXPECT_EQ(created->vertexShaderFileName, "shaders/textureAlpha.vert");
    EXPECT_EQ(created->fragmentShaderFileName, "shaders/textureAlpha.frag");
    EXPECT_TRUE(created->bTextured && created->bAlphaBlend && created->bUseShader);
    EXPECT_VALUES_NEAR(created->scale, Vector3<float>(1, 1, 1), 0);
    EXPECT_TRUE(created->particles.empty());
    // Its setup has run: the program is built and registered.
    ASSERT_NE(created->shaderProgram, 0u);
    EXPECT_TRUE(glIsProgram(created->shaderProgram));
    EXPECT_EQ(Renderer::shaderList.at("textureAlpha"), created->shaderProgram);
    // rfind with position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(printed.rfind("shaders/textureAlpha.frag\n", 0), 0u);
    EXPECT_NE(printed.find("registered program!" + std::to_string(created->shaderProgram) + "\n"),
              std::string::npos);
    EXPECT_EQ(Renderer::actorInfo.at("14ParticleSystem").prototype->shaderProgram, 0u)
        << "the prototype itself is never set up";
    EXPECT_NO_GL_ERROR();
}

TEST_F(ActorFactoryGlTest, ActorKeyAppendsAnActorAndSaysSoWithoutLineEnd) {
    ScratchFolder folder(true);
    Actor any;
    OutputCapture firstOut;
    ASSERT_TRUE(any.createNewActor("5Actor"));
    std::string first = firstOut.text();
    ASSERT_EQ(Renderer::actorList.size(), 1u);
    Actor* created = Renderer::actorList.back();
    EXPECT_TRUE(typeid(*created) == typeid(Actor));
    GLuint program = created->shaderProgram;
    ASSERT_NE(program, 0u);
    EXPECT_EQ(Renderer::shaderList.at("color"), program);
    EXPECT_EQ(first.rfind("shaders/color.frag\n", 0), 0u);
    EXPECT_TRUE(
        endsWith(first, "registered program!" + std::to_string(program) + "\ncreating an actor!"))
        << first;

    OutputCapture secondOut;
    ASSERT_TRUE(any.createNewActor("5Actor"));
    // The whole output is compared: the program name is already registered, so the second actor
    // reuses the program and no shader file is named again.
    EXPECT_EQ(secondOut.text(),
              "found program!" + std::to_string(program) + "\ncreating an actor!");
    ASSERT_EQ(Renderer::actorList.size(), 2u);
    EXPECT_NE(Renderer::actorList[0], Renderer::actorList[1]);
    EXPECT_EQ(Renderer::actorList[1]->shaderProgram, program);

    // Keys that are not registered leave the list as it is.
    for (const char* key : {"ParticleSystem", "14particlesystem", "7Control", "Actor", "5ACTOR"}) {
        OutputCapture out;
        EXPECT_FALSE(any.createNewActor(key)) << key;
        EXPECT_EQ(out.text(), "") << key;
    }
    EXPECT_EQ(Renderer::actorList.size(), 2u);
    EXPECT_NO_GL_ERROR();
}
