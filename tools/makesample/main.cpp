// Writes the sample folder's scene "velluminData.xml" (several generated point clouds around
// the auto camera's target, and a ground grid) and its round sprite "icon_base.tga".
#include "engine/particleSystem.h"
#include "scene/sceneFormat.h"

#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const double pi = 3.14159265358979323846;

// A small deterministic generator, so the sample is the same on every machine.
class Random {
public:
    double uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state_ >> 11) / double(1ULL << 53);
    }
    double between(double low, double high) { return low + (high - low) * uniform(); }

private:
    unsigned long long state_ = 0x5eed;
};

using Particle = ParticleSystem::Particle;

Particle makeParticle(double x, double y, double z, double r, double g, double b, double a,
                      int birth) {
    return Particle{Vector4<float>(float(x), float(y), float(z), 1),
                    Vector4<float>(float(r), float(g), float(b), float(a)), float(birth)};
}

// A flat spiral galaxy in the x-z plane: blue arms fading to magenta at the rim.
void galaxy(ParticleSystem& cloud, int count, Random& random) {
    for (int i = 0; i < count; ++i) {
        double radius = 2.0 * std::pow(random.uniform(), 0.7);
        double arm = (i % 3) * 2 * pi / 3;
        double angle = arm + radius * 2.2 + random.between(-0.35, 0.35);
        double thickness = 0.12 * (1 - radius / 2.2);
        double t = radius / 2.0;
        cloud.particles.push_back(makeParticle(
            radius * std::cos(angle), random.between(-thickness, thickness),
            radius * std::sin(angle), 0.25 + 0.75 * t, 0.35 * (1 - t), 1.0 - 0.2 * t, 0.85, i));
    }
}

// A double helix along y, one strand red, the other yellow, with rungs between them.
void helix(ParticleSystem& cloud, int count, Random& random) {
    for (int i = 0; i < count; ++i) {
        double s = double(i) / count;
        double angle = s * 6 * pi;
        double y = (s - 0.5) * 3.0;
        int strand = i % 3;
        double phase = strand == 1 ? pi : 0;
        double reach = strand == 2 ? random.between(-1, 1) : 1; // rungs fill the gap
        double x = 0.45 * reach * std::cos(angle + phase) + random.between(-0.02, 0.02);
        double z = 0.45 * reach * std::sin(angle + phase) + random.between(-0.02, 0.02);
        if (strand == 0) cloud.particles.push_back(makeParticle(x, y, z, 1, 0.15, 0.1, 1, i));
        if (strand == 1) cloud.particles.push_back(makeParticle(x, y, z, 1, 0.85, 0.1, 1, i));
        if (strand == 2) cloud.particles.push_back(makeParticle(x, y, z, 1, 1, 1, 0.5, i));
    }
}

// An even shell of points on a sphere, orange shading to red towards the bottom.
void sphere(ParticleSystem& cloud, int count) {
    const double golden = pi * (3 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i) {
        double y = 1 - 2 * (i + 0.5) / count;
        double ring = std::sqrt(1 - y * y);
        double angle = golden * i;
        double t = (y + 1) / 2;
        cloud.particles.push_back(makeParticle(0.7 * ring * std::cos(angle), 0.7 * y,
                                               0.7 * ring * std::sin(angle), 1, 0.3 + 0.35 * t,
                                               0.05, 1, i));
    }
}

// A torus standing upright, green to cyan around its tube.
void torus(ParticleSystem& cloud, int count, Random& random) {
    for (int i = 0; i < count; ++i) {
        double u = random.between(0, 2 * pi);
        double v = random.between(0, 2 * pi);
        double tube = 0.8 + 0.22 * std::cos(v);
        double t = (std::sin(v) + 1) / 2;
        cloud.particles.push_back(makeParticle(tube * std::cos(u), tube * std::sin(u),
                                               0.22 * std::sin(v), 0.1, 0.9, 0.3 + 0.6 * t, 1, i));
    }
}

// A grey grid under the scene; its name protects it from deletion.
void ground(ParticleSystem& cloud, int side) {
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            cloud.particles.push_back(makeParticle(
                (column - side / 2) * 0.15, 0, (row - side / 2) * 0.15, 0.55, 0.55, 0.6, 1, row));
}

struct CloudRecipe {
    const char* name;
    Vector3<float> location;
    std::function<void(ParticleSystem&)> fill;
};

bool writeScene(const std::string& path) {
    Random random;
    std::vector<CloudRecipe> clouds = {
        {"ground", Vector3<float>(6.4f, 2.4f, 0.0f), [](ParticleSystem& c) { ground(c, 48); }},
        {"galaxy", Vector3<float>(6.4f, 4.6f, 0.0f),
         [&](ParticleSystem& c) { galaxy(c, 16000, random); }},
        {"helix", Vector3<float>(4.6f, 4.8f, 0.6f),
         [&](ParticleSystem& c) { helix(c, 6000, random); }},
        {"sphere", Vector3<float>(8.1f, 5.6f, -0.6f), [](ParticleSystem& c) { sphere(c, 4000); }},
        {"torus", Vector3<float>(6.6f, 5.9f, 1.4f),
         [&](ParticleSystem& c) { torus(c, 5000, random); }},
    };

    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement("scene");
    document.LinkEndChild(root);
    size_t total = 0;
    for (const CloudRecipe& recipe : clouds) {
        ParticleSystem cloud;
        cloud.name = recipe.name;
        cloud.location = recipe.location;
        // The pick proxy of a particle system is a cube of SCALE.x / 5 at its origin, the
        // marker cube SCALE.x / 10: a scale of 5 makes them a 1-unit and a 0.5-unit cube.
        cloud.scale = Vector3<float>(5, 5, 5);
        recipe.fill(cloud);
        total += cloud.particles.size();
        root->LinkEndChild(cloud.save(root));
    }
    if (!document.SaveFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(stderr, "wrote %s: %zu clouds, %zu particles\n", path.c_str(), clouds.size(),
                 total);
    return true;
}

// A 32-bit Targa of a white disc whose alpha falls off smoothly to the rim.
bool writeSprite(const std::string& path, int size) {
    std::vector<unsigned char> data;
    unsigned char header[18] = {};
    header[2] = 2; // uncompressed true colour
    header[12] = static_cast<unsigned char>(size & 255);
    header[13] = static_cast<unsigned char>(size >> 8);
    header[14] = static_cast<unsigned char>(size & 255);
    header[15] = static_cast<unsigned char>(size >> 8);
    header[16] = 32;
    header[17] = 8; // eight alpha bits, rows from the bottom up
    data.insert(data.end(), header, header + 18);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
            double r = std::sqrt(dx * dx + dy * dy);
            double alpha = r >= 1 ? 0 : std::pow(1 - r * r, 1.5);
            unsigned char bgra[4] = {255, 255, 255,
                                     static_cast<unsigned char>(std::lround(alpha * 255))};
            data.insert(data.end(), bgra, bgra + 4);
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: vellumin-makesample FOLDER\n"
                             "writes FOLDER/velluminData.xml and FOLDER/icon_base.tga\n");
        return argc == 2 ? 0 : 2;
    }
    std::string folder = argv[1];
    bool ok = writeSprite(folder + "/icon_base.tga", 64) &&
              writeScene(folder + "/" + scene::sceneFileName);
    return ok ? 0 : 1;
}
