// Benchmark scenes and working folders, and the process memory readings the benchmarks print.
#include "benchScene.h"

#include "scene/valueText.h"
#include "scene/writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace fs = std::filesystem;

// Generates repeatable benchmark input on disk and reads this process's memory use from the
// kernel. prepareBenchFolder is the caching layer: it sets up the folder, has writeBenchScene
// stream one actor per particle system into a temporary name, and renames the result once it is
// complete. The PLY writer stands apart and derives each point from its index alone. Both memory
// readings go through one parser of the status file.
bool writeBenchScene(const std::string& path, long particles, int systems) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> unit(0, 1);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    scene::Writer writer(file);
    writer.beginDocument();
    std::vector<scene::Particle> cloud;
    for (int k = 0; k < systems; ++k) {
        // The first particles % systems clouds take one extra particle, so the counts add up
        // exactly: 10 particles in 3 systems give 4, 3 and 3.
        long count = particles / systems + (k < particles % systems ? 1 : 0);
        cloud.clear();
        cloud.reserve(size_t(count));
        for (long i = 0; i < count; ++i) {
            Vector4<float> location(unit(random) * 0.7f, unit(random) * 0.7f,
                                    unit(random) * 0.7f - 0.35f, 1);
            Vector4<float> color(unit(random), unit(random), unit(random), 1);
            cloud.push_back({location, color, float(i)});
        }
        // Clouds side by side around the point the auto camera looks at, (6.4, 4.8, 0).
        std::string name = "bench" + std::to_string(k);
        std::vector<scene::Property> properties = scene::particleSystemProperties(name);
        for (scene::Property& property : properties) {
            if (property.key != "LOCATION") continue;
            property.text.clear();
            // Rows of four, 0.8 apart, which is wider than the 0.7 extent of a cloud. System 5
            // lands at (6.0, 4.8, 0).
            float location[3] = {5.2f + 0.8f * float(k % 4), 4.0f + 0.8f * float(k / 4), 0};
            valueText::appendFloats(property.text, "vec3f", location, 3);
        }
        writer.writeActor(name, scene::particleSystemTypeKey, properties, cloud.data(),
                          cloud.size());
    }
    writer.endDocument();
    bool bWritten = writer.finish();
    // The close comes first in the expression so that it runs even when finish() failed. Buffered
    // data may reach the disk only here, so its result counts too.
    bWritten = std::fclose(file) == 0 && bWritten;
    if (!bWritten) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return bWritten;
}

std::string prepareBenchFolder(const std::string& cacheDir, long particles, int systems) {
    fs::path folder = fs::absolute(cacheDir) /
                      ("scene-" + std::to_string(particles) + "-" + std::to_string(systems));
    fs::path scene = folder / scene::sceneFileName;
    // The scene file marks a finished folder: when it exists, the shaders and sprite are not
    // copied again.
    if (fs::exists(scene)) return folder.string();
    fs::create_directories(folder);
    fs::path sample = VELLUMIN_SAMPLE_DIR;
    fs::copy(sample / "shaders", folder / "shaders",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(sample / "icon_base.tga", folder / "icon_base.tga",
                  fs::copy_options::overwrite_existing);
    // An interrupted run leaves only the .part file, which the check above ignores and the next
    // run overwrites.
    std::string partial = (folder / (std::string(scene::sceneFileName) + ".part")).string();
    std::fprintf(stderr, "writing a scene of %ld particles in %d systems...\n", particles, systems);
    if (!writeBenchScene(partial, particles, systems)) return "";
    fs::rename(partial, scene);
    return folder.string();
}

void writeBenchPly(const std::string& path, int count) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fprintf(file,
                 "ply\nformat binary_little_endian 1.0\nelement vertex %d\n"
                 "property float x\nproperty float y\nproperty float z\n"
                 "property float nx\nproperty float ny\nproperty float nz\n"
                 "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                 "end_header\n",
                 count);
    // Six 4-byte floats and three colour bytes, packed without padding to match the header's
    // property order.
    std::vector<char> record(27);
    for (int i = 0; i < count; ++i) {
        const float values[6] = {float(std::sin(i * 0.001) * 3),
                                 float(i % 1000) * 0.004f,
                                 float(std::cos(i * 0.0007)),
                                 0,
                                 0,
                                 1};
        std::memcpy(record.data(), values, 24);
        // Red and green are the low and next byte of the index: point 300 gets 44 and 1.
        record[24] = char(i % 256);
        record[25] = char((i / 256) % 256);
        record[26] = char(200);
        std::fwrite(record.data(), 1, record.size(), file);
    }
    std::fclose(file);
}

namespace {

// The name must include its colon, because keys are read as whitespace-separated words. A missing
// field or unreadable file gives 0.
long statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == name) {
            status >> value;
            return value;
        }
        // Drops the rest of the line so that the next word read is again a key.
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

} // namespace

long peakResidentKiB() { return statusField("VmHWM:"); }
long residentKiB() { return statusField("VmRSS:"); }
