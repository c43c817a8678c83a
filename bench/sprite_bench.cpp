// Sprite benchmark: a scan-like surface of one million points, imported into a scene folder by
// vellumin-import, drawn by the viewer's real frame with the folder's sprites sized to the
// points' spacing, against the plain point benchmark (the same points as 4-pixel textured
// sprites) and against the sample's sprites (2 to 24 pixels by distance), alternated frame by
// frame in one process. Then how much of the surface's outline each kind of sprite covers.
// Run it on an X display (e.g. under xvfb-run).
#include "plainFrame.h"
#include "scene/sceneFormat.h"
#include "surface.h"

#include "base/textFile.h"
#include "engine/content.h"
#include "engine/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int side = 1000; // points along each edge of the surface

const char* const fourPixelVertex = "void main()\n"
                                    "{\n"
                                    "    gl_Position = ftransform();\n"
                                    "    gl_FrontColor = gl_Color;\n"
                                    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                                    "    gl_PointSize = 4.0;\n"
                                    "}\n";

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Result {
    long points = 0;
    double sizedMs = 0, fourMs = 0, sampleMs = 0;
    double sizedCover = 0, fourCover = 0, sampleCover = 0;    // an eighth of full strength
    double sizedBright = 0, fourBright = 0, sampleBright = 0; // a quarter
    long outlinePixels = 0;
};

int measure(const std::string& folder, int rounds, const std::string& resultPath) {
    if (chdir(folder.c_str()) != 0) return 1;
    if (!std::freopen("/dev/null", "w", stdout)) return 1; // the viewer's per-frame listing
    Renderer renderer;
    char title[] = "Vellumin sprite benchmark";
    renderer.initWindow(1024, 768, title);
    glutDisplayFunc([] {});
    renderer.startUp();
    // Every particle, as the plain frames draw them: the point budget is measured elsewhere.
    Renderer::pointBudget.setOff();
    renderer.reDrawScreen(1024, 768);
    glutMainLoopEvent();

    std::vector<ParticleSystem*> clouds;
    for (Actor* actor : Renderer::actorList)
        if (auto* cloud = dynamic_cast<ParticleSystem*>(actor)) clouds.push_back(cloud);
    if (clouds.size() != 1 || clouds[0]->particles.size() != size_t(side * side)) return 1;
    const GLuint texture = Renderer::textureList["base"];
    char* fragment = textFileRead(const_cast<char*>("shaders/textureAlpha.frag"));
    char* sampleVertex =
        textFileRead(const_cast<char*>(VELLUMIN_SAMPLE_DIR "/shaders/textureAlpha.vert"));
    const GLuint sized = clouds[0]->shaderProgram;
    const GLuint four = buildProgram(fourPixelVertex, fragment);
    const GLuint sample = buildProgram(sampleVertex, fragment);
    if (!sized || !four || !sample) return 1;

    Result result;
    result.points = long(clouds[0]->particles.size());
    for (int round = -2; round < rounds; ++round) { // two rounds to warm up
        Clock::time_point start = Clock::now();
        renderer.update();
        glFinish();
        const double sizedMs = millisecondsSince(start);
        start = Clock::now();
        plainFrame(clouds, four, texture);
        glFinish();
        const double fourMs = millisecondsSince(start);
        start = Clock::now();
        plainFrame(clouds, sample, texture);
        glFinish();
        const double sampleMs = millisecondsSince(start);
        if (round < 0) continue;
        result.sizedMs += sizedMs / rounds;
        result.fourMs += fourMs / rounds;
        result.sampleMs += sampleMs / rounds;
    }

    // Coverage is measured from a fixed eye in front of the relief, 6 units from the camera's
    // target, where it fills about 540 x 540 pixels: some 3.4 points a pixel.
    *Renderer::camLoc = Vector3<float>(7.0f, 5.4f, 5.9f);
    *Renderer::camLook = Vector3<float>(6.4f, 4.8f, 0.0f);
    const std::vector<bool> inside = surfaceOutline(folder, side);
    for (bool b : inside) result.outlinePixels += b ? 1 : 0;
    const struct {
        GLuint program;
        double *cover, *bright;
    } kinds[] = {{sized, &result.sizedCover, &result.sizedBright},
                 {four, &result.fourCover, &result.fourBright},
                 {sample, &result.sampleCover, &result.sampleBright}};
    for (const auto& kind : kinds) {
        plainFrame(clouds, kind.program, texture, false);
        const std::vector<unsigned char> pixels = readWindow(GL_BACK);
        *kind.cover = coverage(pixels, inside, 32);
        *kind.bright = coverage(pixels, inside, 64);
    }
    FILE* out = std::fopen(resultPath.c_str(), "w");
    if (!out) return 1;
    std::fprintf(out, "%ld %.3f %.3f %.3f %.5f %.5f %.5f %.5f %.5f %.5f %ld\n", result.points,
                 result.sizedMs, result.fourMs, result.sampleMs, result.sizedCover,
                 result.fourCover, result.sampleCover, result.sizedBright, result.fourBright,
                 result.sampleBright, result.outlinePixels);
    std::fclose(out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return measure(argv[2], std::atoi(argv[3]), argv[4]);

    // Absolute: the measuring child works inside the scene folder.
    std::string cache = argc > 1 ? argv[1] : "bench-data";
    mkdir(cache.c_str(), 0777);
    if (char* absolute = realpath(cache.c_str(), nullptr)) {
        cache = absolute;
        std::free(absolute);
    }
    const std::string folder = prepareSurfaceFolder(cache, side, VELLUMIN_IMPORT_BIN);
    const std::string resultPath = folder + "/sprite-result.txt";
    std::remove(resultPath.c_str());
    pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", argv[0], "--child", folder.c_str(), "10", resultPath.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Result r;
    FILE* in = std::fopen(resultPath.c_str(), "r");
    if (!in ||
        std::fscanf(in, "%ld %lf %lf %lf %lf %lf %lf %lf %lf %lf %ld", &r.points, &r.sizedMs,
                    &r.fourMs, &r.sampleMs, &r.sizedCover, &r.fourCover, &r.sampleCover,
                    &r.sizedBright, &r.fourBright, &r.sampleBright, &r.outlinePixels) != 11) {
        std::fprintf(stderr, "the sprite measurement failed\n");
        return 1;
    }
    std::fclose(in);
    std::printf(
        "Sprites: an imported %ld-point surface, the viewer's frame with sprites sized to the\n"
        "points' spacing, against the same points as 4-pixel sprites and as the sample's sprites\n",
        r.points);
    std::printf("| sprites | ms/frame | against 4-pixel sprites | outline covered (>= 1/8 "
                "strength) | (>= 1/4) |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    std::printf("| sized to the data (viewer frame) | %.2f | %.3f | %.1f %% | %.1f %% |\n",
                r.sizedMs, r.sizedMs / r.fourMs, 100 * r.sizedCover, 100 * r.sizedBright);
    std::printf("| 4 pixels (plain point frame) | %.2f | 1.000 | %.1f %% | %.1f %% |\n", r.fourMs,
                100 * r.fourCover, 100 * r.fourBright);
    std::printf("| the sample's, 2-24 pixels by distance (plain frame) | %.2f | %.3f | %.1f %% | "
                "%.1f %% |\n",
                r.sampleMs, r.sampleMs / r.fourMs, 100 * r.sampleCover, 100 * r.sampleBright);
    std::printf("(outline: %ld pixels inside the surface's projected mesh)\n", r.outlinePixels);
    return 0;
}
