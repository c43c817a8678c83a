// Benchmark of vellumin-import on a binary PLY of a million points: reading the file, parsing
// it into particles, writing the scene, and the viewer's own load of that scene.
#include "particleSystem.h"
#include "readers.h"
#include "sceneWriter.h"

#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h> // Required for: unlink()
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A scan-like binary PLY: float x y z, float normals, uchar colours, as RGB-D fragments have.
void writePly(const std::string& path, int count) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fprintf(file, "ply\nformat binary_little_endian 1.0\nelement vertex %d\n"
                       "property float x\nproperty float y\nproperty float z\n"
                       "property float nx\nproperty float ny\nproperty float nz\n"
                       "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                       "end_header\n", count);
    std::vector<char> record(27);
    for (int i = 0; i < count; ++i) {
        const float values[6] = {float(std::sin(i * 0.001) * 3), float(i % 1000) * 0.004f,
                                 float(std::cos(i * 0.0007)), 0, 0, 1};
        std::memcpy(record.data(), values, 24);
        record[24] = char(i % 256);
        record[25] = char((i / 256) % 256);
        record[26] = char(200);
        std::fwrite(record.data(), 1, record.size(), file);
    }
    std::fclose(file);
}

std::string readAll(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    std::string data;
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
    std::fclose(file);
    return data;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string ply = folder + "/vellumin_import_bench.ply";
    const std::string scene = folder + "/vellumin_import_bench.xml";
    writePly(ply, count);

    auto start = std::chrono::steady_clock::now();
    std::string bytes = readAll(ply);
    const double readSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    import::PointCloud cloud;
    std::string error;
    if (!import::readPointCloud(ply, bytes.data(), bytes.size(), cloud, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double parseOnlySeconds = secondsSince(start);
    ParticleSystem* system = import::makeParticleSystem("bench", cloud.points);
    const double parseSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    TiXmlDocument document;
    import::prepareScene(scene, false, document, error);
    if (!import::writeSceneAtomically(scene, document, {system}, true, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double writeSeconds = secondsSince(start);

    // What the viewer does with the scene file, without the GL set-up: parse, then load.
    start = std::chrono::steady_clock::now();
    TiXmlDocument loaded;
    loaded.LoadFile(scene.c_str());
    const double xmlSeconds = secondsSince(start);
    ParticleSystem viewerSide;
    viewerSide.load(loaded.RootElement()->FirstChildElement("Actor"));
    const double loadSeconds = secondsSince(start);

    const double mb = double(bytes.size()) / 1e6;
    std::printf("binary PLY, %d points, %.1f MB; scene %zu particles\n", count, mb,
                viewerSide.particles.size());
    std::printf("read file only:        %8.3f s\n", readSeconds);
    std::printf("parse into points:     %8.3f s  (%.1f M points/s)\n", parseOnlySeconds,
                count / parseOnlySeconds / 1e6);
    std::printf("parse into particles:  %8.3f s  (%.1f M points/s)\n", parseSeconds,
                count / parseSeconds / 1e6);
    std::printf("write scene:           %8.3f s\n", writeSeconds);
    std::printf("whole import:          %8.3f s\n", readSeconds + parseSeconds + writeSeconds);
    std::printf("viewer load of scene:  %8.3f s  (XML parse %.3f s)\n", loadSeconds, xmlSeconds);
    unlink(ply.c_str());
    unlink(scene.c_str());
    return 0;
}
