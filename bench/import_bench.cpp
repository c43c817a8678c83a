// Benchmark of vellumin-import on a binary PLY of a million points: reading the file, parsing
// it into particles, writing the scene, and the scene reader's load of that scene.
#include "benchScene.h"
#include "pointcloud/readers.h"
#include "pointcloud/sceneWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h> // Required for: unlink()
#include <vector>

namespace {

// The steady clock never goes back, so a change of the system time during a run cannot distort a
// duration.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads in blocks of 64 KiB and appends only the n bytes that fread returned, so a short last
// block adds no stale buffer content. An empty file gives an empty string.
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
    // Written before the clock starts, so making the input counts in none of the figures.
    writeBenchPly(ply, count);

    auto start = std::chrono::steady_clock::now();
    std::string bytes = readAll(ply);
    const double readSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    pointcloud::PointCloud cloud;
    std::string error;
    if (!pointcloud::readPointCloud(ply, bytes.data(), bytes.size(), cloud, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The clock is not restarted here: parseSeconds below runs from the same start and includes
    // this time. If parsing takes 0.25 s and makeSceneCloud 0.15 s, the two figures are 0.25 and
    // 0.40.
    const double parseOnlySeconds = secondsSince(start);
    std::vector<pointcloud::SceneCloud> clouds;
    clouds.push_back(pointcloud::makeSceneCloud("bench", cloud.points));
    const double parseSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    pointcloud::TargetScene target;
    if (!pointcloud::writeSceneAtomically(scene, target, clouds, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double writeSeconds = secondsSince(start);

    // What the viewer does with the scene file, without the GL set-up.
    start = std::chrono::steady_clock::now();
    scene::SceneOutline outline;
    scene::ParseError parseError;
    std::vector<scene::Particle> particles;
    // The emptiness test must come before actors[0] is touched. If the read fails or finds no
    // actor, particles stays empty and the summary shows 0 scene particles, while the load time is
    // still printed.
    if (scene::readScene(scene, outline, parseError) && !outline.actors.empty())
        outline.actors[0].particles.moveInto(particles);
    const double loadSeconds = secondsSince(start);

    const double mb = double(bytes.size()) / 1e6;
    std::printf("binary PLY, %d points, %.1f MB; scene %zu particles\n", count, mb,
                particles.size());
    std::printf("read file only:        %8.3f s\n", readSeconds);
    // The rate is in millions: 1000000 points in 0.25 s print as 4.0 M points/s.
    std::printf("parse into points:     %8.3f s  (%.1f M points/s)\n", parseOnlySeconds,
                count / parseOnlySeconds / 1e6);
    std::printf("parse into particles:  %8.3f s  (%.1f M points/s)\n", parseSeconds,
                count / parseSeconds / 1e6);
    std::printf("write scene:           %8.3f s\n", writeSeconds);
    // parseOnlySeconds is left out of the sum because parseSeconds already contains it.
    std::printf("whole import:          %8.3f s\n", readSeconds + parseSeconds + writeSeconds);
    std::printf("scene reader's load:   %8.3f s\n", loadSeconds);
    unlink(ply.c_str());
    unlink(scene.c_str());
    return 0;
}
