// The scene writer against the particle system's own save: the bytes of generated scenes must
// be those of ParticleSystem::save in a TinyXML document saved with SaveFile, and reading them
// must give back every particle.
#include "scene/reader.h"
#include "scene/valueText.h"
#include "scene/writer.h"

#include "engine/particleSystem.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// One generated scene actor, held as plain data so that both writers are fed exactly the same name
// and particles.
struct Cloud {
    std::string name;
    std::vector<scene::Particle> particles;
};

// The same seed gives the same clouds within one build. Special cases sit at fixed positions:
// cloud 1 has a name full of characters that XML must escape, cloud 2 has no particles. A count of
// 4 therefore reaches both, a count of 1 neither.
std::vector<Cloud> generatedClouds(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<Cloud> clouds;
    for (int c = 0; c < count; ++c) {
        Cloud cloud{c == 1 ? "R&D <\"scan\"> 'one'" : "cloud" + std::to_string(c), {}};
        const int particles = c == 2 ? 0 : 1 + int(random() % 200);
        for (int i = 0; i < particles; ++i) {
            // The remainder 0 to 15 becomes an exponent from -8 to 7, so x ranges from values that
            // vanish in six decimals up to millions. The cast to int comes before the subtraction
            // because the generator's result is unsigned and would wrap below zero.
            const float scale = std::pow(10.0f, float(int(random() % 16) - 8));
            cloud.particles.push_back(
                {Vector4<float>(unit(random) * scale, unit(random) * 1e6f, unit(random), 1),
                 Vector4<float>(unit(random), 0.25f, 1, 0.5f), float(random() % 100000)});
        }
        clouds.push_back(cloud);
    }
    return clouds;
}

// The stream allocates the buffer, and data and size are dependable only after a flush or close.
// Hence the close before the copy; the buffer then belongs to this function, which frees it.
std::string captured(const std::function<void(FILE*)>& write) {
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    write(file);
    std::fclose(file);
    std::string text(data, size);
    std::free(data);
    return text;
}

std::string writtenByWriter(const std::vector<Cloud>& clouds) {
    return captured([&](FILE* file) {
        scene::Writer writer(file);
        writer.beginDocument();
        for (const Cloud& cloud : clouds)
            writer.writeActor(cloud.name, "14ParticleSystem",
                              scene::particleSystemProperties(cloud.name), cloud.particles.data(),
                              cloud.particles.size());
        writer.endDocument();
        EXPECT_TRUE(writer.finish());
    });
}

// Each system lives for one pass of the loop, while the element it saved stays in the tree, which
// the document owns and deletes.
std::string savedByParticleSystems(const std::vector<Cloud>& clouds) {
    OutputCapture quiet; // particle systems report their destruction
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement("scene");
    document.LinkEndChild(root);
    for (const Cloud& cloud : clouds) {
        ParticleSystem system;
        system.name = cloud.name;
        system.particles = cloud.particles;
        root->LinkEndChild(system.save(root));
    }
    return captured([&](FILE* file) { document.SaveFile(file); });
}

// Count 0 compares the bare document, 1 an ordinary cloud, and 4 adds the escaped name and the
// empty cloud.
TEST(SceneWriter, WritesTheBytesThatSaveAndSaveFileWrite) {
    for (unsigned seed : {1u, 2u, 3u}) {
        for (int count : {0, 1, 4}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(count) + " clouds");
            std::vector<Cloud> clouds = generatedClouds(seed, count);
            std::string written = writtenByWriter(clouds);
            std::string saved = savedByParticleSystems(clouds);
            // Equal sizes must be certain before going on: std::mismatch below gets no end for the
            // second text and would read past a shorter one.
            ASSERT_EQ(written.size(), saved.size());
            EXPECT_TRUE(written == saved)
                << "first difference at byte "
                << std::mismatch(written.begin(), written.end(), saved.begin()).first -
                       written.begin();
        }
    }
}

TEST(SceneWriter, ReadingTheOutputGivesBackEveryParticle) {
    std::vector<Cloud> clouds = generatedClouds(4, 4);
    scene::SceneOutline outline;
    scene::ParseError error;
    ASSERT_TRUE(scene::readSceneText(writtenByWriter(clouds), outline, error)) << error.description;
    ASSERT_EQ(outline.actors.size(), clouds.size());
    for (size_t c = 0; c < clouds.size(); ++c) {
        std::vector<scene::Particle> read;
        outline.actors[c].particles.moveInto(read);
        ASSERT_EQ(read.size(), clouds[c].particles.size());
        for (size_t i = 0; i < read.size(); ++i) {
            // What six decimals keep of each value, converted as the value texts convert it.
            const scene::Particle& p = clouds[c].particles[i];
            const Vector4<float> location =
                valueText::readVector4f(valueText::vec4fText(p.location).c_str());
            std::string birth;
            valueText::appendFloats(birth, "float", &p.birth, 1);
            // Comparing bytes is stricter than ==, which takes 0 and -0 as equal: a tiny negative
            // x must keep its sign through the text.
            EXPECT_EQ(std::memcmp(&read[i].location, &location, sizeof location), 0) << i;
            EXPECT_EQ(read[i].birth, valueText::readFloat(birth.c_str())) << i;
            // Half a unit of the sixth decimal is the most that rounding the text can move a
            // value.
            EXPECT_NEAR(read[i].color.x, p.color.x, 5e-7);
        }
    }
}

} // namespace
