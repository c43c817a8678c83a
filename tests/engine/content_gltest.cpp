// The scene loader on a real GL context: scene files written by the tests, loaded with the
// registered actor types, shaders and the sprite texture.
#include "engine/content.h"

#include "engine/actor.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"
#include "gltest.h"
#include "near.h"
#include "sceneState.h"
#include "testutil.h"
#include "tinyXmlContent.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

namespace {

// Four of the 23 registered properties are given; the other 19 keep their defaults. The text
// 14ParticleSystem is the type key: the length of the class name, then the name.
const char* exampleScene = R"(<?xml version="1.0" ?>
<scene>
  <Actor name="ParticleSystem">14ParticleSystem
    <NAME>string ParticleSystem</NAME>
    <LOCATION>vec3f 0.000000 0.000000 -5.000000</LOCATION>
    <DRAWTYPE>int 4</DRAWTYPE>
    <BUSESHADER>bool 1</BUSESHADER>
    <particle>
      <location>vec4f 0.000000 0.000000 0.000000 1.000000</location>
      <color>vec4f 1.000000 0.000000 0.000000 1.000000</color>
      <birth>float 0.000000</birth>
    </particle>
    <particle>
      <location>vec4f 0.100000 0.000000 0.000000 1.000000</location>
      <color>vec4f 0.000000 1.000000 0.000000 0.500000</color>
      <birth>float 1.000000</birth>
    </particle>
  </Actor>
</scene>
)";

// Renderer's lists are global, so state would pass from one test to the next: SetUp fills them
// again and TearDown deletes the scene. Most tests write a scene, call load, and then look at the
// lists and at the console text that load returns.
class ContentTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        OutputCapture quiet;
        renderer.fillGlobalLists();
    }
    void TearDown() override {
        // This comes before the base class's TearDown, so that the scene's GL objects go while the
        // context is still there.
        deleteSceneObjects();
        GlTest::TearDown();
    }

    // Loads `scene` (or no file when null) in a fresh working folder with the sample's shaders
    // and, unless told otherwise, its sprite; returns the console.
    std::string load(const char* scene, bool withSprite = true) {
        // The loader opens its files by relative name, so the folder has to be set up first. It
        // lasts only for this call; what a test checks afterwards is in memory.
        ScratchFolder folder(true);
        if (scene) folder.write("velluminData.xml", scene);
        if (withSprite)
            std::filesystem::copy_file(std::string(VELLUMIN_SAMPLE_DIR) + "/icon_base.tga",
                                       folder.path() + "/icon_base.tga");
        OutputCapture console;
        Content().setup();
        return console.text();
    }

    static std::vector<std::string> typeKeys() {
        std::vector<std::string> keys;
        for (Actor* actor : Renderer::actorList) keys.push_back(actor->typeKey());
        return keys;
    }

    Renderer renderer;
};

// Checks that the lines appear in `text` in the given order.
void expectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    // Each search starts where the last match ended, so the order is checked and a repeated line
    // needs a match of its own. ASSERT leaves only this helper, not the test that called it.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << text;
        at = found + line.size();
    }
}

TEST_F(ContentTest, TheExampleSceneMakesOneParticleSystemWithTwoParticles) {
    std::string console = load(exampleScene);
    ASSERT_EQ(Renderer::actorList.size(), 1u);
    auto* system = dynamic_cast<ParticleSystem*>(Renderer::actorList[0]);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->name, "ParticleSystem");
    EXPECT_VALUES_NEAR(system->location, Vector3<float>(0, 0, -5), 0);
    ASSERT_EQ(system->particles.size(), 2u);
    EXPECT_VALUES_NEAR(system->particles[0].color, Vector4<float>(1, 0, 0, 1), 0);
    EXPECT_VALUES_NEAR(system->particles[1].location, Vector4<float>(0.1f, 0, 0, 1), 0);
    EXPECT_VALUES_NEAR(system->particles[1].color, Vector4<float>(0, 1, 0, 0.5f), 0);
    // The scene names no shader and a plain Actor has "color", so this name is what a particle
    // system has without being told.
    EXPECT_EQ(system->shaderProgramName, "textureAlpha");
    EXPECT_NE(system->shaderProgram, 0u);
    EXPECT_TRUE(glIsProgram(system->shaderProgram));

    // GL chooses the program number at run time, so the expected lines take it from the actor. The
    // program is registered before the actor is reported as created, and found after that.
    std::string program = std::to_string(system->shaderProgram);
    expectInOrder(console,
                  {"Loading...\n", "Actor 14ParticleSystem\n", "shaders/textureAlpha.frag\n",
                   "registered program!" + program + "\n", "created a ParticleSystem! \n",
                   "old file version!!!\n", "found program!" + program + "\n"});
    // NAME, LOCATION, DRAWTYPE and BUSESHADER are given, so 19 of the 23 are reported. The
    // particle elements are not registered properties and do not change the count.
    EXPECT_EQ(countOccurrences(console, "old file version!!!\n"), 23 - 4);
    EXPECT_EQ(console.find("Loading..."), 0u) << console;
    EXPECT_NE(Renderer::textureList["base"], 0u);
}

TEST_F(ContentTest, TheWalkTakesEverySiblingElementAfterTheFirstActor) {
    // The walk looks for the first child element called Actor and from there takes each sibling
    // element, whatever its name. So a Thing in front is passed over, while an Other behind an
    // Actor is created from its type key.
    struct Case {
        const char* name;
        const char* scene;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"third element of another name",
         "<s><Actor>5Actor</Actor><Actor>14ParticleSystem</Actor><Other>5Actor</Other></s>",
         {"5Actor", "14ParticleSystem", "5Actor"}},
        {"elements before the first Actor are skipped",
         "<s><Thing>14ParticleSystem</Thing><!-- c --><Thing>5Actor</Thing>"
         "<Actor>14ParticleSystem</Actor></s>",
         {"14ParticleSystem"}},
        {"the root's name does not matter; further top-level elements are ignored",
         "<whatever a='1'><Actor>5Actor</Actor></whatever>",
         {"5Actor"}},
        {"a root without an Actor child", "<s><Thing>5Actor</Thing></s>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // load adds to the list, so each case must start from an empty scene, and the lists are
        // filled again after the deletion.
        deleteSceneObjects();
        OutputCapture quiet;
        renderer.fillGlobalLists();
        // Takes the refill's output before load begins a capture of its own; "Loading..." must
        // come first in load's text.
        quiet.text();
        std::string console = load(c.scene);
        EXPECT_EQ(typeKeys(), c.keys);
        EXPECT_EQ(console.find("Loading...\n"), 0u) << console;
    }
}

TEST_F(ContentTest, ElementsThatCannotBeCreatedAreSkippedWithAMessage) {
    // Stands in the list before the load, to show that loading appends. The test leaves its
    // deletion to the fixture's TearDown.
    Actor* earlier = new Actor;
    Renderer::actorList.push_back(earlier);
    // Only the first and last of the seven elements can be created. The others have an
    // unregistered key, a key in the wrong case, no text in front of the children, no content at
    // all, and the key of a class that is not registered as an actor type. The messages number the
    // elements from 1, skipped ones included.
    std::string console = load("<s><Actor>5Actor<NAME>string first</NAME></Actor>"
                               "<Actor>Bogus<NAME>string bogus</NAME></Actor>"
                               "<Actor>particlesystem</Actor>"
                               "<Actor><NAME>string keyless</NAME></Actor>"
                               "<Actor/>"
                               "<Actor>7Control</Actor>"
                               "<Actor>14ParticleSystem<NAME>string last</NAME></Actor></s>");
    ASSERT_EQ(Renderer::actorList.size(), 3u);
    EXPECT_EQ(Renderer::actorList[0], earlier) << "new actors are appended";
    EXPECT_EQ(Renderer::actorList[1]->name, "first");
    EXPECT_EQ(Renderer::actorList[2]->name, "last");
    const char* messages[] = {
        "skipping element 2 <Actor> of the scene: type key \"Bogus\" is not registered",
        "skipping element 3 <Actor> of the scene: type key \"particlesystem\" is not registered",
        "skipping element 4 <Actor> of the scene: it has no type key",
        "skipping element 5 <Actor> of the scene: it has no type key",
        "skipping element 6 <Actor> of the scene: type key \"7Control\" is not registered",
    };
    for (const char* message : messages)
        EXPECT_NE(console.find(message), std::string::npos) << message << "\n" << console;
}

TEST_F(ContentTest, ADuplicatedElementGivesTwoIndependentActors) {
    // The particle gives only a location, so its birth stays 0, as the last check expects.
    const char* element =
        "<Actor>14ParticleSystem<NAME>string twin</NAME><COLOR>vec4f 0 1 0 1</COLOR>"
        "<particle><location>vec4f 1 2 3 1</location></particle></Actor>";
    std::string scene = std::string("<s>") + element + element + "</s>";
    load(scene.c_str());
    ASSERT_EQ(Renderer::actorList.size(), 2u);
    auto* a = dynamic_cast<ParticleSystem*>(Renderer::actorList[0]);
    auto* b = dynamic_cast<ParticleSystem*>(Renderer::actorList[1]);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Both actors are of one type and so have the same keys; `at` would throw if one were absent.
    for (auto& [key, member] : a->propertyList)
        EXPECT_EQ(a->memberToString(&member), b->memberToString(&b->propertyList.at(key))) << key;
    ASSERT_EQ(a->particles.size(), 1u);
    ASSERT_EQ(b->particles.size(), 1u);
    EXPECT_NE(&a->particles[0], &b->particles[0]);
    // A change to one twin's particle must not reach the other, as it would if they shared
    // storage.
    a->particles[0].birth = 5;
    EXPECT_EQ(b->particles[0].birth, 0);
}

TEST_F(ContentTest, AMissingOrMalformedSceneLeavesAnEmptySceneAndRegistersTheTexture) {
    struct Case {
        const char* name;
        const char* scene; // null: no file at all
    };
    for (Case c : {Case{"missing", nullptr}, Case{"malformed", "<s><Actor>5Actor</s>"},
                   Case{"not XML", "just some text"}}) {
        SCOPED_TRACE(c.name);
        Renderer::actorList.clear();
        // The sprite's name from the round before must go, or the check below could pass on the
        // old entry. The [] there inserts 0 for a name that is absent, so a texture that was not
        // registered fails the check.
        Renderer::textureList.clear();
        std::string console = load(c.scene);
        EXPECT_EQ(console.find("there was an error!\n"), 0u) << console;
        EXPECT_EQ(console.find("Loading..."), std::string::npos);
        EXPECT_TRUE(Renderer::actorList.empty());
        EXPECT_NE(Renderer::textureList["base"], 0u)
            << "the sprite name exists even without a file";
    }
}

TEST_F(ContentTest, AMissingSpriteStillYieldsATextureName) {
    std::string console = load("<s/>", false);
    GLuint texture = Renderer::textureList["base"];
    EXPECT_NE(texture, 0u);
    // glIsTexture is true only for a name that has been bound once, so this asks for more than a
    // generated number.
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_NE(console.find("could not load image icon_base.tga"), std::string::npos) << console;
}

TEST_F(ContentTest, ResetFreesTheSceneAndLoadsItAgain) {
    // This test does not use load, because the folder has to stay for longer than one call: reset
    // reads the same file a second time.
    ScratchFolder folder(true);
    folder.write("velluminData.xml", exampleScene);
    Content content;
    {
        OutputCapture quiet;
        content.setup();
    }
    ASSERT_EQ(Renderer::actorList.size(), 1u);
    const GLuint sprite = Renderer::textureList.at("base");
    // Points at the actor that reset destroys, so it must be null afterwards, not left dangling.
    Input::worldTarget = Renderer::actorList[0];
    OutputCapture capture;
    content.reset();
    const std::string console = capture.text();
    // The old actor is destroyed before the scene is read again, and its pick result with it.
    EXPECT_LT(console.find("destroying...ParticleSystem"), console.find("Loading..."));
    EXPECT_EQ(Input::worldTarget, nullptr);
    ASSERT_EQ(Renderer::actorList.size(), 1u);
    EXPECT_EQ(Renderer::actorList[0]->name, "ParticleSystem");
    // The sprite is loaded anew; a texture name may be reused, but only by the new sprite.
    const GLuint newSprite = Renderer::textureList.at("base");
    EXPECT_TRUE(glIsTexture(newSprite));
    if (newSprite != sprite) {
        EXPECT_FALSE(glIsTexture(sprite));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Everything a load leaves behind: the console (program numbers aside, which differ from one
// GL context's history to the next), and every actor's type, properties and particle bytes.
std::string loadedState(const std::string& console) {
    std::string out = std::regex_replace(console, std::regex("program!\\d+"), "program!N");
    for (Actor* actor : Renderer::actorList) {
        out += "\nactor " + actor->typeKey();
        for (auto& [key, member] : actor->propertyList)
            out += "\n  " + key + ": " + actor->memberToString(&member);
        if (auto* system = dynamic_cast<ParticleSystem*>(actor)) {
            // Raw bytes show differences that the six decimals of a value text would round away.
            // The length is passed to the string because the bytes may hold zeros.
            const char* bytes = reinterpret_cast<const char*>(system->particles.data());
            out += "\n  particles: " + std::to_string(system->particles.size()) + " ";
            out += std::string(bytes, system->particles.size() * sizeof(ParticleSystem::Particle));
        }
    }
    return out;
}

TEST_F(ContentTest, TheStreamingReaderLoadsWhatTheTinyXmlReadingLoads) {
    std::string many = "<scene><Actor name='m'>14ParticleSystem<NAME>string many</NAME>";
    for (int i = 0; i < 1000; ++i)
        many += "<particle><location>vec4f " + std::to_string(i * 0.37) +
                " 1e3 -0.5 1</location>"
                "<color>vec4f 0.1 0.2 0.3 1</color><birth>float " +
                std::to_string(i) + "</birth></particle>";
    many += "</Actor></scene>";
    struct Case {
        const char* name;
        std::string scene; // empty: a folder stands where the file should be
    };
    std::ifstream sampleFile(std::string(VELLUMIN_SAMPLE_DIR) + "/velluminData.xml");
    const std::string sample((std::istreambuf_iterator<char>(sampleFile)),
                             std::istreambuf_iterator<char>());
    // A file that could not be opened gives an empty string, which in the table below means a
    // folder; this stops the test before that.
    ASSERT_GT(sample.size(), 1000u);
    // 300 open elements, more than the 256 levels allowed. None is closed, but the nesting message
    // is the one expected.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<a>";
    const Case cases[] = {
        {"the example", exampleScene},
        {"the sample scene", sample},
        {"a thousand particles", many},
        {"skipped elements and the walk",
         "<s><Thing>5Actor</Thing><Actor>5Actor<NAME>string a</NAME></Actor><Actor>Bogus</Actor>"
         "<Other>14ParticleSystem<particle/><NAME>string  b c</NAME></Other><Actor/></s>"},
        {"texts with entities, CDATA and comments",
         "\xEF\xBB\xBF<?xml version='1.0'?>\r\n<s><!--x--><Actor>5Actor<NAME>string &#65;&amp;"
         "</NAME><TEXTURE><![CDATA[string  tex]]></TEXTURE><COLOR>vec4f 1 &#x32; 3</COLOR>"
         "<DRAWTYPE><!--c-->int 3</DRAWTYPE></Actor></s>"},
        {"a malformed file", "<s><Actor>5Actor</Actor>\n\t</t></s>"},
        {"an empty file", " "},
        {"too deeply nested", deep},
        {"a folder", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& scene = c.scene;
        std::string states[2];
        // false runs the streaming reader and fills states[0]; true runs the TinyXML reading and
        // fills states[1].
        for (bool bTinyXml : {false, true}) {
            deleteSceneObjects();
            {
                OutputCapture quiet;
                renderer.fillGlobalLists();
            }
            ScratchFolder folder(true);
            if (scene.empty())
                std::filesystem::create_directory("velluminData.xml");
            else
                folder.write("velluminData.xml", scene);
            std::string console;
            {
                OutputCapture capture;
                if (bTinyXml)
                    TinyXmlContent().setup();
                else
                    Content().setup();
                console = capture.text();
            }
            // Taken before the deletion, as it reads the actors in the list.
            states[bTinyXml] = loadedState(console);
            deleteSceneObjects();
        }
        EXPECT_EQ(states[0], states[1]);
        // Equal states alone would also pass if neither reader reported the depth, so the message
        // is looked for as well.
        if (scene == deep) {
            EXPECT_NE(states[0].find("nested deeper than 256 levels"), std::string::npos)
                << states[0];
        }
    }
}

} // namespace
