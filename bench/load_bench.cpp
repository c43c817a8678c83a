// Load benchmark: Content::setup on a scene file against a bare TiXmlDocument::LoadFile of the
// same file, alternated in child processes so that each has its own peak-memory reading. Both
// children open the same GL window first, so the fixed cost of a GL context is in both
// baselines. Run it on an X display (e.g. under xvfb-run).
#include "benchScene.h"

#include "content.h"
#include "particleSystem.h"
#include "renderer.h"

#include <FreeImage.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Reading {
    double milliseconds = 0;
    long peakKiB = 0;   // the process's peak resident memory
    long growthKiB = 0; // that peak above the resident memory just before loading
    long particles = 0;
};

// Loads the scene one way in this process and writes the reading to `resultPath`.
int measure(const std::string& mode, const std::string& folder, const std::string& resultPath) {
    if (chdir(folder.c_str()) != 0) return 1;
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    Renderer renderer;
    char title[] = "Vellumin load benchmark";
    renderer.initWindow(320, 240, title);
    renderer.fillGlobalLists();
    FreeImage_Initialise(FALSE);

    Reading reading;
    long before = residentKiB();
    Clock::time_point start = Clock::now();
    if (mode == "content") {
        Content content;
        content.setup();
    } else {
        TiXmlDocument document;
        if (!document.LoadFile("velluminData.xml")) return 1;
    }
    reading.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    reading.peakKiB = peakResidentKiB();
    reading.growthKiB = reading.peakKiB - before;
    for (Actor* actor : Renderer::actorList)
        if (auto* cloud = dynamic_cast<ParticleSystem*>(actor))
            reading.particles += long(cloud->particles.size());

    FILE* result = std::fopen(resultPath.c_str(), "w");
    if (!result) return 1;
    std::fprintf(result, "%.3f %ld %ld %ld\n", reading.milliseconds, reading.peakKiB,
                 reading.growthKiB, reading.particles);
    std::fclose(result);
    return 0;
}

bool runChild(const char* self, const std::string& mode, const std::string& folder,
              Reading* reading) {
    std::string resultPath = folder + "/load-result.txt";
    std::remove(resultPath.c_str());
    pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", self, "--child", mode.c_str(), folder.c_str(),
              resultPath.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    FILE* result = std::fopen(resultPath.c_str(), "r");
    if (!result) return false;
    bool ok = std::fscanf(result, "%lf %ld %ld %ld", &reading->milliseconds, &reading->peakKiB,
                          &reading->growthKiB, &reading->particles) == 4;
    std::fclose(result);
    return ok;
}

Reading median(std::vector<Reading> readings) {
    std::sort(readings.begin(), readings.end(),
              [](const Reading& a, const Reading& b) { return a.milliseconds < b.milliseconds; });
    Reading middle = readings[readings.size() / 2];
    for (const Reading& r : readings) {
        middle.peakKiB = std::max(middle.peakKiB, r.peakKiB);
        middle.growthKiB = std::max(middle.growthKiB, r.growthKiB);
    }
    return middle;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") return measure(argv[2], argv[3], argv[4]);

    std::string cache = argc > 1 ? argv[1] : "bench-data";
    const int repeats = 5;
    std::printf("Load: Content::setup against a bare TiXmlDocument::LoadFile of the same file "
                "(median of %d, alternated; memory: the largest peak)\n", repeats);
    std::printf("| particles | file MB | parse ms | load ms | time ratio | parse particles/s | "
                "load particles/s | parse peak MB (growth) | load peak MB (growth) | "
                "peak ratio (growth ratio) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::fflush(stdout);
    for (long size : {100000L, 1000000L}) {
        std::string folder = prepareBenchFolder(cache, size, 4);
        std::vector<Reading> parses, loads;
        for (int i = 0; i < repeats; ++i) {
            Reading parse, load;
            if (!runChild(argv[0], "tinyxml", folder, &parse) ||
                !runChild(argv[0], "content", folder, &load)) {
                std::fprintf(stderr, "the measurement of %ld particles failed\n", size);
                return 1;
            }
            parses.push_back(parse);
            loads.push_back(load);
        }
        Reading parse = median(parses), load = median(loads);
        FILE* scene = std::fopen((folder + "/velluminData.xml").c_str(), "rb");
        std::fseek(scene, 0, SEEK_END);
        double megabytes = double(std::ftell(scene)) / 1e6;
        std::fclose(scene);
        std::printf("| %ld | %.0f | %.0f | %.0f | %.3f | %.2fM | %.2fM | %.0f (%.0f) | %.0f (%.0f) "
                    "| %.3f (%.3f) |\n",
                    load.particles, megabytes, parse.milliseconds, load.milliseconds,
                    load.milliseconds / parse.milliseconds,
                    double(size) / parse.milliseconds / 1000, 
                    double(load.particles) / load.milliseconds / 1000,
                    parse.peakKiB / 1024.0, parse.growthKiB / 1024.0, load.peakKiB / 1024.0,
                    load.growthKiB / 1024.0, double(load.peakKiB) / double(parse.peakKiB),
                    double(load.growthKiB) / double(parse.growthKiB));
        std::fflush(stdout);
    }
    return 0;
}
