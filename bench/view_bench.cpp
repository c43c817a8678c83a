// Viewing benchmark: the point budget's floor, from a 2 M-point scene folder's frame at fixed
// budgets; on imported surfaces of 1 M and 10 M points, the frame while the camera moves under
// the point budget, against the 1 M surface drawn whole, and how much of the
// surface's outline the thinned cloud covers; the examine mode's frames while dragging and
// zooming against the orbit's; resident memory a particle after frames; the
// cost of eye-dome lighting (also on the sample scene); the time of a pick; and the memory a
// Delete gives back. Each scene is measured in a child process of its own, in the viewer's real
// frame. Run it on an X display (e.g. under xvfb-run).
#include "benchScene.h"
#include "plainFrame.h"
#include "surface.h"

#include "engine/control.h"
#include "engine/input.h"
#include "engine/particleSystem.h"
#include "engine/renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One frame of the real viewer (update: the camera moves with the clock, then draw), timed.
double frame(Renderer& renderer) {
    const Clock::time_point start = Clock::now();
    renderer.update();
    glFinish();
    return millisecondsSince(start);
}

using Results = std::map<std::string, double>;

// Loads the folder's scene as the viewer does, in a window of the viewer's size.
long openScene(Renderer& renderer, const std::string& folder) {
    if (chdir(folder.c_str()) != 0) std::exit(1);
    if (!std::freopen("/dev/null", "w", stdout)) std::exit(1); // the per-frame listing
    char title[] = "Vellumin view benchmark";
    renderer.initWindow(1024, 768, title);
    glutDisplayFunc([] {});
    renderer.startUp();
    renderer.reDrawScreen(1024, 768);
    glutMainLoopEvent();
    long particles = 0;
    for (ParticleSystem* system : Renderer::visibleSystems()) {
        system->awaitOrder(); // the frames measured are those after the cloud is in order
        particles += long(system->particles.size());
    }
    return particles;
}

// The frame under the budget while the camera orbits: the budget first adapts (30 frames a
// second asked), then ten frames are timed.
void measureMoving(Renderer& renderer, Results& results) {
    Renderer::pointBudget.setAdaptive(30);
    for (int i = 0; i < 25; ++i) frame(renderer);
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back(frame(renderer));
    results["movingMs"] = median(times);
    results["budget"] = double(Renderer::pointBudget.budget());
}

void measureWhole(Renderer& renderer, Results& results) {
    Renderer::pointBudget.setOff();
    frame(renderer);
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) times.push_back(frame(renderer));
    results["wholeMs"] = median(times);
}

// The budgets the floor is chosen among; 0 is the frame's part that draws no particles.
const size_t kFloorBudgets[] = {0, 25000, 40000, 50000, 75000, 100000, 250000};

// The frame while the camera orbits, at fixed budgets alternated round by round (so that the
// machine's load falls on all of them alike), then with the budget adapting to 30 frames a
// second from where the viewer starts it, down to its floor.
void measureFloor(Renderer& renderer, Results& results) {
    Renderer::pointBudget.setAdaptive(30);
    for (int i = 0; i < 40; ++i) frame(renderer);
    std::vector<double> adaptive;
    for (int i = 0; i < 15; ++i) adaptive.push_back(frame(renderer));
    results["adaptiveMs"] = median(adaptive);
    results["adaptiveBudget"] = double(Renderer::pointBudget.budget());
    std::map<size_t, std::vector<double>> times;
    for (int round = 0; round < 8; ++round)
        for (size_t budget : kFloorBudgets) {
            Renderer::pointBudget.setFixed(budget);
            frame(renderer);
            for (int i = 0; i < 3; ++i) times[budget].push_back(frame(renderer));
        }
    for (size_t budget : kFloorBudgets)
        results["fixed" + std::to_string(budget)] = median(times[budget]);
}

// Frames with and without eye-dome lighting, alternated.
void measureLighting(Renderer& renderer, Results& results, int pairs) {
    std::vector<double> on, off;
    for (int i = -1; i < pairs; ++i) {
        Renderer::eyeDomeLighting.bEnabled = true;
        const double withMs = frame(renderer);
        Renderer::eyeDomeLighting.bEnabled = false;
        const double withoutMs = frame(renderer);
        if (i < 0) continue; // warming up
        on.push_back(withMs);
        off.push_back(withoutMs);
    }
    results["edlMs"] = median(on);
    results["plainMs"] = median(off);
}

// From a fixed eye in front of the surface: the share of its outline covered by the frame drawn
// while the camera moves (under the budget reached) and by the whole cloud.
void measureCoverage(Renderer& renderer, const std::string& folder, int side, Results& results) {
    *Renderer::camLoc = Vector3<float>(7.0f, 5.4f, 5.9f);
    *Renderer::camLook = Vector3<float>(6.4f, 4.8f, 0.0f);
    const std::vector<bool> inside = surfaceOutline(folder, side);
    // The 3D pass of the frame, as the viewer draws it, read before any swap.
    auto drawn = [&] {
        plainFrame({}, 0, 0, false); // clears and sets the camera
        Renderer::apportionParticles();
        renderer.draw3D();
        return readWindow(GL_BACK);
    };
    Renderer::pointBudget.setFixed(size_t(results["budget"]));
    Renderer::currentTime += 1000; // the camera has just moved there: the budget applies
    results["movingCover"] = coverage(drawn(), inside, 32);
    Renderer::pointBudget.setOff();
    results["wholeCover"] = coverage(drawn(), inside, 32);
}

// Picks at the window's centre, over every particle.
void measurePick(Results& results) {
    const std::vector<ParticleSystem*> systems = Renderer::visibleSystems();
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const Clock::time_point start = Clock::now();
        const auto picked =
            Renderer::measurement.pick(systems, {}, Renderer::currentView(), 512, 384);
        times.push_back(millisecondsSince(start));
        results["picked"] = picked ? 1 : 0;
    }
    results["pickMs"] = median(times);
}

// The examine mode against the orbit at the same budget (the one the orbit reached): frames of
// the orbit, then frames each after a step of a left-drag, then frames each after a wheel notch
// toward the window's centre, back and forth. A drag or wheel step is handled in the frame's time,
// the pick of its point under the pointer included, so a step is drawn in the next frame.
void measureExamine(Renderer& renderer, Results& results) {
    Renderer::pointBudget.setFixed(size_t(results["budget"]));
    for (int i = 0; i < 5; ++i) frame(renderer);
    std::vector<double> orbit, drag, wheel;
    for (int i = 0; i < 10; ++i) orbit.push_back(frame(renderer));
    Input::controller->enterExamine();
    const auto timed = [&](const auto& input) {
        const Clock::time_point start = Clock::now();
        input();
        renderer.update();
        glFinish();
        return millisecondsSince(start);
    };
    // Back and forth, so that the view stays about the orbit's.
    drag.push_back(timed([] { Input::pressedMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 512, 384); }));
    for (int i = 1; i <= 10; ++i)
        drag.push_back(timed([i] { Input::dragMouse(i % 2 ? 532 : 512, 384); }));
    Input::pressedMouse(GLUT_LEFT_BUTTON, GLUT_UP, 512, 384);
    for (int i = 0; i < 10; ++i)
        wheel.push_back(timed([i] { Input::pressedMouse(i % 2 ? 4 : 3, GLUT_DOWN, 512, 384); }));
    results["orbitMs"] = median(orbit);
    results["dragMs"] = median(drag);
    results["dragMaxMs"] = *std::max_element(drag.begin(), drag.end());
    results["wheelMs"] = median(wheel);
    results["wheelMaxMs"] = *std::max_element(wheel.begin(), wheel.end());
    Input::controller->returnToOrbit();
}

// Delete over the cloud at the window's centre: the resident memory before and after.
void measureDelete(Renderer& renderer, Results& results) {
    results["residentBeforeDelete"] = double(residentKiB()) * 1024;
    Input::mouseX = 512;
    Input::mouseY = 384;
    Input::keyUp(127, 512, 384);
    frame(renderer);
    results["residentAfterDelete"] = double(residentKiB()) * 1024;
    results["deleted"] = Renderer::visibleSystems().empty() ? 1 : 0;
}

int child(const std::string& kind, const std::string& folder, int side,
          const std::string& resultPath) {
    Renderer renderer;
    Results results;
    results["particles"] = double(openScene(renderer, folder));
    if (kind == "surface") {
        measureMoving(renderer, results);
        results["resident"] = double(residentKiB()) * 1024;
        measureExamine(renderer, results);
        measureWhole(renderer, results);
        for (int i = 0; i < 5; ++i) frame(renderer);
        results["residentWhole"] = double(residentKiB()) * 1024;
        measureLighting(renderer, results, 3);
        measurePick(results);
        measureCoverage(renderer, folder, side, results);
        measureDelete(renderer, results);
    } else if (kind == "folder") {
        measureFloor(renderer, results);
    } else if (kind == "sample") {
        measureLighting(renderer, results, 10);
    } else { // an empty scene: the resident memory after frames
        for (int i = 0; i < 10; ++i) frame(renderer);
        results["resident"] = results["residentWhole"] = double(residentKiB()) * 1024;
    }
    FILE* out = std::fopen(resultPath.c_str(), "w");
    if (!out) return 1;
    for (const auto& [key, value] : results) std::fprintf(out, "%s %.6f\n", key.c_str(), value);
    std::fclose(out);
    return 0;
}

// Runs one child and reads its results, which it writes into the cache folder.
Results run(const char* self, const std::string& cache, const std::string& kind,
            const std::string& folder, int side) {
    const std::string resultPath = cache + "/view-" + kind + "-" + std::to_string(side) + ".txt";
    std::remove(resultPath.c_str());
    pid_t pid = fork();
    if (pid == 0) {
        execl("/proc/self/exe", self, "--child", kind.c_str(), folder.c_str(),
              std::to_string(side).c_str(), resultPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    waitpid(pid, nullptr, 0);
    Results results;
    FILE* in = std::fopen(resultPath.c_str(), "r");
    char key[64];
    double value = 0;
    while (in && std::fscanf(in, "%63s %lf", key, &value) == 2) results[key] = value;
    if (in) std::fclose(in);
    if (results.empty()) {
        std::fprintf(stderr, "view_bench: the %s measurement in %s failed\n", kind.c_str(),
                     folder.c_str());
        std::exit(1);
    }
    return results;
}

void printFloor(const Results& folder) {
    std::printf("Budget floor: a 2 M-point scene folder (make_scene) while the camera orbits, at "
                "fixed budgets alternated round by round, against the frame at 250,000 points\n");
    std::printf("| points a frame | ms/frame | against 250,000 | frames a second |\n");
    std::printf("|---:|---:|---:|---:|\n");
    const double old = folder.at("fixed250000");
    for (size_t budget : kFloorBudgets) {
        const double ms = folder.at("fixed" + std::to_string(budget));
        std::printf("| %zu | %.1f | %.3f | %.1f |\n", budget, ms, ms / old, 1000 / ms);
    }
    const double adaptive = folder.at("adaptiveMs");
    std::printf("adapting to 30 frames a second (floor %zu): %.0f points a frame, %.1f ms, "
                "%.1f frames a second\n\n",
                PointBudget::kFloor, folder.at("adaptiveBudget"), adaptive, 1000 / adaptive);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--child")
        return child(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
    std::string cache = argc > 1 ? argv[1] : "bench-data";
    mkdir(cache.c_str(), 0777);
    if (char* absolute = realpath(cache.c_str(), nullptr)) {
        cache = absolute;
        std::free(absolute);
    }
    const std::string empty = prepareBenchFolder(cache, 0, 1);
    const std::string option = argc > 2 ? argv[2] : "";
    printFloor(run(argv[0], cache, "folder", prepareBenchFolder(cache, 2000000, 1), 0));
    if (option == "--floor") return 0;
    const Results none = run(argv[0], cache, "empty", empty, 0);
    const Results sample = run(argv[0], cache, "sample", VELLUMIN_SAMPLE_DIR, 0);
    // With --no-10m only the 1 M surface is measured, and its figures stand for both rows.
    const bool bLarge = option != "--no-10m";
    const int sides[2] = {1000, 3163}; // 1 M and 10 M points
    Results surfaces[2];
    for (int i = 0; i < (bLarge ? 2 : 1); ++i)
        surfaces[i] = run(argv[0], cache, "surface",
                          prepareSurfaceFolder(cache, sides[i], VELLUMIN_IMPORT_BIN), sides[i]);
    if (!bLarge) surfaces[1] = surfaces[0];
    const Results &one = surfaces[0], &ten = surfaces[1];

    std::printf("Point budget: imported surfaces, the viewer's frame while the camera orbits "
                "(budget adapting to 30 frames a second) against the 1 M surface drawn whole\n");
    std::printf("| surface | budget reached | ms/frame moving | against 1 M whole | outline "
                "covered moving | covered whole | resident bytes/particle above empty: after "
                "moving frames | after whole frames |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Results* r : {&one, &ten}) {
        const double n = r->at("particles");
        std::printf("| %.0f points | %.0f | %.1f | %.3f | %.1f %% | %.1f %% | %.0f | %.0f |\n", n,
                    r->at("budget"), r->at("movingMs"), r->at("movingMs") / one.at("wholeMs"),
                    100 * r->at("movingCover"), 100 * r->at("wholeCover"),
                    (r->at("resident") - none.at("resident")) / n,
                    (r->at("residentWhole") - none.at("residentWhole")) / n);
    }
    std::printf("(the 1 M surface drawn whole: %.1f ms a frame)\n\n", one.at("wholeMs"));

    std::printf("Eye-dome lighting: frames with it against frames without, alternated\n");
    std::printf("| scene | ms/frame without | with | ratio |\n|---|---:|---:|---:|\n");
    const std::pair<const char*, const Results*> lit[] = {
        {"sample scene", &sample}, {"1 M surface, whole", &one}, {"10 M surface, whole", &ten}};
    for (const auto& [name, r] : lit)
        std::printf("| %s | %.1f | %.1f | %.3f |\n", name, r->at("plainMs"), r->at("edlMs"),
                    r->at("edlMs") / r->at("plainMs"));

    std::printf("\nThe examine mode against the orbit at the same budget: frames each after a "
                "step of a left-drag, or a wheel notch with its pick (median and slowest of 10)\n");
    std::printf("| surface | budget | orbit ms/frame | drag | slowest | against orbit | wheel | "
                "slowest | against orbit |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Results* r : {&one, &ten})
        std::printf("| %.0f points | %.0f | %.1f | %.1f | %.1f | %.3f | %.1f | %.1f | %.3f |\n",
                    r->at("particles"), r->at("budget"), r->at("orbitMs"), r->at("dragMs"),
                    r->at("dragMaxMs"), r->at("dragMs") / r->at("orbitMs"), r->at("wheelMs"),
                    r->at("wheelMaxMs"), r->at("wheelMs") / r->at("orbitMs"));

    std::printf("\nPicking a point at the window's centre, over every particle (median of 5)\n");
    std::printf("| surface | pick ms | found |\n|---|---:|---|\n");
    for (const Results* r : {&one, &ten})
        std::printf("| %.0f points | %.1f | %s |\n", r->at("particles"), r->at("pickMs"),
                    r->at("picked") > 0 ? "yes" : "no");

    std::printf("\nDelete: resident memory given back, against 36 bytes a particle\n");
    std::printf(
        "| surface | before MB | after MB | given back / (36 x N) |\n|---|---:|---:|---:|\n");
    for (const Results* r : {&one, &ten}) {
        const double back = r->at("residentBeforeDelete") - r->at("residentAfterDelete");
        std::printf("| %.0f points%s | %.0f | %.0f | %.2f |\n", r->at("particles"),
                    r->at("deleted") > 0 ? "" : " (not deleted)",
                    r->at("residentBeforeDelete") / 1e6, r->at("residentAfterDelete") / 1e6,
                    back / (36 * r->at("particles")));
    }
    return 0;
}
