// Particle systems without GL: defaults, generators, and the particle elements of scene files.
#include "engine/particleSystem.h"

#include "near.h"
#include "sceneState.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

namespace {

using Particle = ParticleSystem::Particle;
using V4 = Vector4<float>;

// Every test starts from a freshly reset scene state. The tests that replay random draws depend on
// this: they rewind the generator to 1 and expect the same numbers as before, so a test body must
// also begin with the generator at 1.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override { resetSceneState(); }
};

// Goes through the registry instead of reading the C++ member, so a check covers both the
// registered key and the stored value. The text is a type tag followed by the value, as in "bool
// 1".
std::string property(Actor& actor, const char* key) {
    return actor.memberToString(&actor.propertyList.at(key));
}

// Returns a deep copy of the root that the caller owns, separate from the tree the document keeps.
// The xml must have a root element, because a parse error is recorded here but does not stop the
// function.
std::unique_ptr<TiXmlElement> parseElement(const std::string& xml, TiXmlDocument& document) {
    document.Parse(xml.c_str());
    EXPECT_FALSE(document.Error()) << document.ErrorDesc();
    return std::unique_ptr<TiXmlElement>(document.RootElement()->Clone()->ToElement());
}

TEST_F(ParticleTest, ConstructorChangesTheBaseDefaultsThroughTheRegistry) {
    ParticleSystem system;
    // Floats are spelled with six decimals because the comparison is on the text, not on the
    // number.
    const std::pair<const char*, const char*> expected[] = {
        {"NAME", "string ParticleSystem"},
        {"SHADERPROGRAMNAME", "string textureAlpha"},
        {"VERTEXSHADERFILENAME", "string shaders/textureAlpha.vert"},
        {"FRAGMENTSHADERFILENAME", "string shaders/textureAlpha.frag"},
        {"TEXTURE", "string base"},
        {"BTEXTURED", "bool 1"},
        {"BALPHABLEND", "bool 1"},
        {"BUSESHADER", "bool 1"},
        {"DRAWTYPE", "int 4"},
        {"SCALE", "vec3f 1.000000 1.000000 1.000000"},
        {"COLOR", "vec4f 1.000000 1.000000 1.000000 1.000000"},
        {"BDEPTHTEST", "bool 1"},
    };
    for (const auto& [key, text] : expected) EXPECT_EQ(property(system, key), text) << key;
    // The table above names only 12 keys. The total also catches a property that is added or
    // dropped without being listed there, and it must agree with the element count in the save
    // test.
    EXPECT_EQ(system.propertyList.size(), 23u);
    EXPECT_TRUE(system.particles.empty());
}

TEST_F(ParticleTest, AddParticlesAppendsBlankParticles) {
    ParticleSystem system;
    for (int n : {0, -3}) {
        system.addParticles(n);
        EXPECT_TRUE(system.particles.empty()) << n;
    }
    system.addParticles(5);
    // Marks the last of the first five particles, so the next call is shown to keep existing
    // entries and put its two at indices 5 and 6.
    system.particles[4].birth = 9;
    system.addParticles(2);
    ASSERT_EQ(system.particles.size(), 7u);
    EXPECT_EQ(system.particles[4].birth, 9);
    // A blank particle has w = 0 in its location, unlike the generated ones, which have w = 1. Its
    // colour is opaque white.
    for (size_t i = 5; i < 7; ++i) {
        EXPECT_VALUES_NEAR(system.particles[i].location, V4(0, 0, 0, 0), 0);
        EXPECT_VALUES_NEAR(system.particles[i].color, V4(1, 1, 1, 1), 0);
        EXPECT_EQ(system.particles[i].birth, 0);
    }
}

TEST_F(ParticleTest, RandomDrawsAreFifteenBitsAndRepeatEveryRun) {
    std::vector<int> first;
    std::set<int> seen;
    for (int i = 0; i < 100000; ++i) {
        int r = particleRandom();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        if (i < 50) first.push_back(r);
        seen.insert(r);
    }
    // There are 32768 possible values, and 100000 uniform draws should miss about 5% of them,
    // leaving roughly 31200 distinct ones. The bound sits a little below that.
    EXPECT_GT(seen.size(), 30000u) << "the draws should cover the range";
    // Rewinding to state 1 must give the first 50 draws again.
    particleRandomState = 1;
    for (int expected : first) EXPECT_EQ(particleRandom(), expected);
}

TEST_F(ParticleTest, AddRandomParticlesFillsTheCubeWithSixDrawsAParticle) {
    ParticleSystem system;
    // The second call shows two things: birth numbers restart at 0 with each call, while the
    // random sequence carries on from where the first call stopped.
    system.addRandomParticles(3, 4.0f);
    system.addRandomParticles(3, 4.0f);
    ASSERT_EQ(system.particles.size(), 6u);
    const float births[] = {0, 1, 2, 0, 1, 2};
    // Both calls have already used their 36 draws, so the generator is rewound and the loop
    // consumes the same sequence in the same order.
    particleRandomState = 1;
    for (size_t i = 0; i < 6; ++i) {
        const Particle& p = system.particles[i];
        EXPECT_EQ(p.birth, births[i]);
        // Rebuild the particle from the same draws: x, y, z, then red, green, blue.
        float x = float(particleRandom() / 32767.0 * 4.0f);
        float y = float(particleRandom() / 32767.0 * 4.0f);
        float z = float(particleRandom() / 32767.0 * 4.0f);
        // Colours divide in float, while positions divide and scale in double and narrow last. The
        // tolerance is 0, so each expression has to round exactly as the generator does.
        float r = float(particleRandom()) / 32767.0f;
        float g = float(particleRandom()) / 32767.0f;
        float b = float(particleRandom()) / 32767.0f;
        EXPECT_VALUES_NEAR(p.location, V4(x, y, z, 1), 0);
        EXPECT_VALUES_NEAR(p.color, V4(r, g, b, 1), 0);
    }

    // With a cube of size 0 each coordinate collapses to 0, but w stays 1 and the colours still
    // vary within 0 to 1.
    ParticleSystem flat;
    flat.addRandomParticles(20, 0);
    for (const Particle& p : flat.particles) {
        EXPECT_VALUES_NEAR(p.location, V4(0, 0, 0, 1), 0);
        EXPECT_EQ(p.color.w, 1);
        for (float c : {p.color.x, p.color.y, p.color.z}) {
            EXPECT_GE(c, 0);
            EXPECT_LE(c, 1);
        }
    }
}

TEST_F(ParticleTest, CreateSquareLaysParticlesOnAGridWithoutWritingPastTheLast) {
    struct Case {
        int count;
        int side;
    };
    // The side is the smallest whole number whose square holds the count: 7 particles need 3,
    // leaving two cells unused, and 10 need 4. With a count of 0 the inner loop never runs, so
    // nothing is divided by the side of 0.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{7, 3}, Case{9, 3}, Case{10, 4}}) {
        ParticleSystem system;
        system.addParticles(c.count);
        // The x and z values must be overwritten by the grid, while y = 42 and w = 7 must come
        // through untouched.
        for (Particle& p : system.particles) p.location = V4(-1, 42, -1, 7);
        system.createSquare(0.5f, 2.0f);
        ASSERT_EQ(int(system.particles.size()), c.count);
        for (int k = 0; k < c.count; ++k) {
            // Rows fill first to last. With 7 particles, number 5 lands in row 1, column 2: x = 1,
            // z = 2, colour (0.02, 0.001, 1, 1) and birth 1.
            int row = k / c.side, column = k % c.side;
            const Particle& p = system.particles[size_t(k)];
            EXPECT_VALUES_NEAR(p.location, V4(column * 0.5f, 42, row * 2.0f, 7), 0)
                << "count " << c.count << " particle " << k;
            EXPECT_VALUES_NEAR(p.color, V4(float(column * 0.01), float(row * 0.001), 1, 1), 0);
            EXPECT_EQ(p.birth, row);
        }
    }
}

TEST_F(ParticleTest, UpdateOnlyAdvancesTheClock) {
    ParticleSystem system;
    system.addRandomParticles(4, 1);
    std::vector<Particle> before = system.particles;
    system.update(16.5);
    system.update(0.5);
    EXPECT_DOUBLE_EQ(system.elapsedTime, 17.0);
    ASSERT_EQ(system.particles.size(), before.size());
    // Comparing bytes covers all fields at once and without tolerance, so even a change of sign on
    // a zero would show.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(std::memcmp(&before[i], &system.particles[i], sizeof(Particle)), 0);
}

// Prints an element the way scene files are written.
std::string printed(TiXmlElement* element) {
    TiXmlPrinter printer;
    element->Accept(&printer);
    // The printer owns the buffer behind CStr, so the text is copied into the returned string
    // before the printer goes away.
    return printer.CStr();
}

TEST_F(ParticleTest, SaveWritesOneParticleElementPerParticleAfterTheProperties) {
    ParticleSystem system;
    system.particles.push_back(Particle{V4(0.5f, 2, -1, 1), V4(1, 0.25f, 0, 1), 3});
    // 123456.5 and -2.5 are exact in binary floating point, so their printed decimals are
    // predictable.
    system.particles.push_back(Particle{V4(123456.5f, 0, 0, 1), V4(0, 0, 0, 0), -2.5f});
    std::unique_ptr<TiXmlElement> element(system.save(nullptr));

    // GetText only finds text that is the element's first child, so this also shows that the type
    // text comes before the property elements.
    EXPECT_STREQ(element->GetText(), "14ParticleSystem");
    int properties = 0;
    TiXmlElement* child = element->FirstChildElement();
    // Stops with child on the first particle element, and the loop below continues from there. A
    // property written after a particle would fail that loop's name check.
    for (; child && child->ValueStr() != "particle"; child = child->NextSiblingElement())
        ++properties;
    EXPECT_EQ(properties, 23) << "properties come first";
    const char* expected[][3] = {
        {"vec4f 0.500000 2.000000 -1.000000 1.000000", "vec4f 1.000000 0.250000 0.000000 1.000000",
         "float 3.000000"},
        {"vec4f 123456.500000 0.000000 0.000000 1.000000",
         "vec4f 0.000000 0.000000 0.000000 0.000000", "float -2.500000"},
    };
    for (const auto& texts : expected) {
        ASSERT_NE(child, nullptr);
        ASSERT_EQ(child->ValueStr(), "particle");
        const char* names[] = {"location", "color", "birth"};
        TiXmlElement* part = child->FirstChildElement();
        for (int i = 0; i < 3; ++i, part = part->NextSiblingElement()) {
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->ValueStr(), names[i]);
            EXPECT_STREQ(part->GetText(), texts[i]);
        }
        EXPECT_EQ(part, nullptr) << "exactly three children";
        child = child->NextSiblingElement();
    }
    EXPECT_EQ(child, nullptr);

    ParticleSystem empty;
    std::unique_ptr<TiXmlElement> bare(empty.save(nullptr));
    EXPECT_EQ(bare->FirstChildElement("particle"), nullptr);
}

TEST_F(ParticleTest, SaveLoadSaveRoundTripsToSixDecimals) {
    ParticleSystem original;
    original.name = "cloud";
    original.location = Vector3<float>(1.5f, -2, 3);
    original.addRandomParticles(50, 10);
    // Covers the edges of the text format: the smallest step six decimals can show, with a minus
    // sign, and a large value next to it.
    original.particles[7].location = V4(-0.000001f, 123456.5f, 3.25f, 0);
    std::unique_ptr<TiXmlElement> first(original.save(nullptr));

    ParticleSystem copy;
    {
        // Captures what load prints, so that silence can be checked.
        OutputCapture quiet;
        copy.load(first.get());
        EXPECT_EQ(quiet.text(), "") << "every property element is present";
    }
    ASSERT_EQ(copy.particles.size(), original.particles.size());
    for (size_t i = 0; i < copy.particles.size(); ++i) {
        // Printing with six decimals moves a value by at most half a millionth. Births are whole
        // numbers and must match exactly.
        EXPECT_VALUES_NEAR(copy.particles[i].location, original.particles[i].location, 1e-6);
        EXPECT_VALUES_NEAR(copy.particles[i].color, original.particles[i].color, 1e-6);
        EXPECT_EQ(copy.particles[i].birth, original.particles[i].birth);
    }
    std::unique_ptr<TiXmlElement> second(copy.save(nullptr));
    // Comparing the whole text also covers the name, the location and the other properties, which
    // are not compared one by one above.
    EXPECT_EQ(printed(first.get()), printed(second.get()));
}

TEST_F(ParticleTest, LoadWalksEveryElementFromTheFirstParticleOn) {
    struct Case {
        const char* name;
        const char* xml;
        std::vector<Particle> particles;
        const char* loadedName;
    };
    const Particle blank{V4(0, 0, 0, 0), V4(1, 1, 1, 1), 0};
    // Two results are easy to misread. A NAME that follows the particles is still read as a
    // property, yet also counts as one more blank particle. A short "vec4f 1 2" gives (1, 2, 0,
    // 0): the absent components become 0 and do not keep the blank colour's 1, whereas an empty
    // element leaves the blank value alone.
    const Case cases[] = {
        {"colour only",
         "<Actor>14ParticleSystem<particle><color>vec4f 0 1 0 0.5</color></particle></Actor>",
         {Particle{V4(0, 0, 0, 0), V4(0, 1, 0, 0.5f), 0}},
         "ParticleSystem"},
        {"any order, first occurrence counts, other children ignored",
         "<Actor>14ParticleSystem<particle><birth>float 2</birth><extra>x</extra>"
         "<color>vec4f 1 0 0 1</color><location>vec4f 1 2 3 1</location>"
         "<location>vec4f 9 9 9 9</location></particle></Actor>",
         {Particle{V4(1, 2, 3, 1), V4(1, 0, 0, 1), 2}},
         "ParticleSystem"},
        {"a property element after the particles adds a default particle",
         "<Actor>14ParticleSystem<particle><birth>float 1</birth></particle><particle/>"
         "<NAME>string late</NAME></Actor>",
         {Particle{V4(0, 0, 0, 0), V4(1, 1, 1, 1), 1}, blank, blank},
         "late"},
        {"elements before the first particle do not count",
         "<Actor>14ParticleSystem<NAME>string early</NAME><other/><particle/></Actor>",
         {blank},
         "early"},
        {"untagged or partial texts",
         "<Actor>14ParticleSystem<particle><location>1 2 3 4</location>"
         "<color>vec4f 1 2</color><birth>int 3</birth></particle></Actor>",
         {Particle{V4(0, 0, 0, 0), V4(1, 2, 0, 0), 0}},
         "ParticleSystem"},
        {"empty children keep the blank values",
         "<Actor>14ParticleSystem<particle><location/><color></color><birth/></particle>"
         "</Actor>",
         {blank},
         "ParticleSystem"},
        {"no particles", "<Actor>14ParticleSystem<NAME>string none</NAME></Actor>", {}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiXmlDocument document;
        std::unique_ptr<TiXmlElement> element = parseElement(c.xml, document);
        ParticleSystem system;
        OutputCapture quiet;
        system.load(element.get());
        // These snippets leave out most properties, so anything load prints is collected and
        // dropped, not checked.
        quiet.text();
        EXPECT_EQ(system.name, c.loadedName);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(system.particles.size(), c.particles.size());
        for (size_t i = 0; i < c.particles.size(); ++i) {
            EXPECT_VALUES_NEAR(system.particles[i].location, c.particles[i].location, 0);
            EXPECT_VALUES_NEAR(system.particles[i].color, c.particles[i].color, 0);
            EXPECT_EQ(system.particles[i].birth, c.particles[i].birth);
        }
    }
}

TEST_F(ParticleTest, LoadingTwiceAppends) {
    TiXmlDocument document;
    std::unique_ptr<TiXmlElement> element =
        parseElement("<Actor>14ParticleSystem<particle><birth>float 1</birth></particle>"
                     "<particle><birth>float 2</birth></particle></Actor>",
                     document);
    ParticleSystem system;
    OutputCapture quiet;
    system.load(element.get());
    // Loading does not clear the particles already there, and it leaves the element usable, so the
    // same one can be read again. The births therefore run 1, 2, 1, 2.
    system.load(element.get());
    quiet.text();
    ASSERT_EQ(system.particles.size(), 4u);
    const float births[] = {1, 2, 1, 2};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(system.particles[i].birth, births[i]);
}

} // namespace
