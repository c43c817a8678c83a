// Benchmark scenes and working folders, and the process memory readings the benchmarks print.
#include "benchScene.h"

#include "particleSystem.h"

#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

bool writeBenchScene(const std::string& path, long particles, int systems) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> unit(0, 1);
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement("scene");
    document.LinkEndChild(root);
    for (int k = 0; k < systems; ++k) {
        ParticleSystem cloud;
        cloud.name = "bench" + std::to_string(k);
        // Clouds side by side around the point the auto camera looks at, (6.4, 4.8, 0).
        cloud.location = Vector3<float>(5.2f + 0.8f * float(k % 4), 4.0f + 0.8f * float(k / 4), 0);
        long count = particles / systems + (k < particles % systems ? 1 : 0);
        cloud.particles.reserve(size_t(count));
        for (long i = 0; i < count; ++i) {
            Vector4<float> location(unit(random) * 0.7f, unit(random) * 0.7f,
                                    unit(random) * 0.7f - 0.35f, 1);
            Vector4<float> color(unit(random), unit(random), unit(random), 1);
            cloud.particles.push_back({location, color, float(i)});
        }
        root->LinkEndChild(cloud.save(root));
    }
    if (!document.SaveFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

std::string prepareBenchFolder(const std::string& cacheDir, long particles, int systems) {
    fs::path folder = fs::absolute(cacheDir) / ("scene-" + std::to_string(particles) + "-" +
                                            std::to_string(systems));
    fs::path scene = folder / "velluminData.xml";
    if (fs::exists(scene)) return folder.string();
    fs::create_directories(folder);
    fs::path sample = VELLUMIN_SAMPLE_DIR;
    fs::copy(sample / "shaders", folder / "shaders",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(sample / "icon_base.tga", folder / "icon_base.tga",
                  fs::copy_options::overwrite_existing);
    std::string partial = (folder / "velluminData.xml.part").string();
    std::fprintf(stderr, "writing a scene of %ld particles in %d systems...\n", particles, systems);
    if (writeBenchScene(partial, particles, systems)) fs::rename(partial, scene);
    return folder.string();
}

namespace {

long statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == name) {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

} // namespace

long peakResidentKiB() { return statusField("VmHWM:"); }
long residentKiB() { return statusField("VmRSS:"); }
