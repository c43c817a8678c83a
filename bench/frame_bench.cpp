// Frame benchmark: the viewer's real frame (Renderer::update with the real actors, shaders and
// sprite) against a minimal GL frame that draws the same particle arrays with the same state,
// shader and texture, alternated frame by frame in the same process. Each scene size runs in
// a child process of its own. Run it on an X display (e.g. under xvfb-run).
#include "benchScene.h"
#include "plainFrame.h"

#include "engine/content.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Every C++ allocation of the process is counted, to show what a frame allocates.
static long allocations = 0;

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Measures one scene size in this process and writes "particles viewerMs minimalMs" to
// `resultPath`.
int measure(const std::string& folder, int pairs, const std::string& resultPath) {
    if (chdir(folder.c_str()) != 0) return 1;
    // The viewer lists the drawings folder on every frame; that output is not measured here.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    Renderer renderer;
    char title[] = "Vellumin frame benchmark";
    renderer.initWindow(1024, 768, title);
    glutDisplayFunc([] {});
    renderer.startUp();
    // Every particle, as the minimal frame draws them: the point budget is measured elsewhere.
    Renderer::pointBudget.setOff();
    renderer.reDrawScreen(1024, 768);
    glutMainLoopEvent();

    std::vector<ParticleSystem*> clouds;
    long particles = 0;
    for (Actor* actor : Renderer::actorList)
        if (auto* cloud = dynamic_cast<ParticleSystem*>(actor)) {
            clouds.push_back(cloud);
            particles += long(cloud->particles.size());
        }
    if (clouds.empty()) return 1;
    GLuint program = clouds[0]->shaderProgram;
    GLuint texture = Renderer::textureList["base"];

    double viewer = 0, minimal = 0;
    long viewerAllocations = 0;
    for (int pair = -2; pair < pairs; ++pair) { // two pairs to warm up
        long allocationsBefore = allocations;
        Clock::time_point start = Clock::now();
        renderer.update();
        glFinish();
        double viewerMs = millisecondsSince(start);
        if (pair >= 0) viewerAllocations += allocations - allocationsBefore;
        start = Clock::now();
        plainFrame(clouds, program, texture);
        glFinish();
        double minimalMs = millisecondsSince(start);
        if (pair >= 0) {
            viewer += viewerMs;
            minimal += minimalMs;
        }
    }
    FILE* result = std::fopen(resultPath.c_str(), "w");
    if (!result) return 1;
    std::fprintf(result, "%ld %.3f %.3f %.2f\n", particles, viewer / pairs, minimal / pairs,
                 double(viewerAllocations) / pairs);
    std::fclose(result);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return measure(argv[2], std::atoi(argv[3]), argv[4]);

    std::string cache = argc > 1 ? argv[1] : "bench-data";
    std::vector<long> sizes = {100000, 1000000};
    std::printf("Frame: the viewer's frame against a minimal GL frame of the same clouds\n");
    std::printf("| particles | viewer ms/frame | minimal ms/frame | ratio | "
                "C++ allocations per viewer frame |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    std::fflush(stdout);
    for (long size : sizes) {
        std::string folder = prepareBenchFolder(cache, size, 4);
        std::string resultPath = folder + "/frame-result.txt";
        std::remove(resultPath.c_str());
        int pairs = size >= 1000000 ? 12 : 40;
        pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", argv[0], "--child", folder.c_str(),
                  std::to_string(pairs).c_str(), resultPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        long particles = 0;
        double viewerMs = 0, minimalMs = 0, perFrame = 0;
        FILE* result = std::fopen(resultPath.c_str(), "r");
        if (!result || std::fscanf(result, "%ld %lf %lf %lf", &particles, &viewerMs, &minimalMs,
                                   &perFrame) != 4) {
            std::fprintf(stderr, "the measurement of %ld particles failed\n", size);
            return 1;
        }
        std::fclose(result);
        std::printf("| %ld | %.2f | %.2f | %.3f | %.1f |\n", particles, viewerMs, minimalMs,
                    viewerMs / minimalMs, perFrame);
        std::fflush(stdout);
    }
    return 0;
}
