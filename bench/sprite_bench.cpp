// Sprite benchmark: a scan-like surface of one million points, imported into a scene folder by
// vellumin-import, drawn by the viewer's real frame with the folder's sprites sized to the
// points' spacing, against the plain point benchmark (the same points as 4-pixel textured
// sprites) and against the sample's sprites (2 to 24 pixels by distance), alternated frame by
// frame in one process. Then how much of the surface's outline each kind of sprite covers.
// Run it on an X display (e.g. under xvfb-run).
#include "plainFrame.h"
#include "scene/sceneFormat.h"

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

double height(double x, double y) {
    return 0.08 * std::sin(3 * M_PI * x) * std::cos(2 * M_PI * y) +
           0.03 * std::sin(7 * M_PI * x + 5 * M_PI * y);
}

// A relief standing upright, facing +z, sampled as a scanner does: a grid with each point
// shifted by up to a quarter of the step, in grid order (which the mesh of the outline relies on).
void writeSurfacePly(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << side * side
        << "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    std::mt19937 random(12);
    std::uniform_real_distribution<double> jitter(-0.25, 0.25);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const double x = (i + jitter(random)) / side, y = (j + jitter(random)) / side;
            const float xyz[3] = {float(x), float(y), float(height(x, y))};
            out.write(reinterpret_cast<const char*>(xyz), sizeof xyz);
        }
}

// The scene folder of the surface, imported once and kept in the cache folder.
std::string prepareSurfaceFolder(const std::string& cache) {
    const std::string folder = cache + "/relief-" + std::to_string(side * side);
    struct stat info;
    if (stat((folder + "/" + scene::sceneFileName).c_str(), &info) == 0) return folder;
    mkdir(cache.c_str(), 0777);
    const std::string ply = cache + "/surface.ply";
    writeSurfacePly(ply);
    const std::string command =
        std::string(VELLUMIN_IMPORT_BIN) + " " + ply + " -o " + folder + "/";
    if (std::system(command.c_str()) != 0) std::exit(1);
    std::remove(ply.c_str());
    return folder;
}

// Draws the surface as the triangles of its grid, in white, with the camera of plainFrame.
void drawSurfaceMesh(ParticleSystem& cloud, GLuint texture) {
    static std::vector<GLuint> indices;
    if (indices.empty())
        for (int i = 0; i + 1 < side; ++i)
            for (int j = 0; j + 1 < side; ++j) {
                const GLuint a = GLuint(i * side + j), b = a + 1, c = a + side, d = c + 1;
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
    plainFrame({}, 0, texture, false); // clears and sets the camera
    glPushMatrix();
    glTranslatef(cloud.location.x, cloud.location.y, cloud.location.z);
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(4, GL_FLOAT, sizeof(ParticleSystem::Particle), &cloud.particles[0].location);
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
}

std::vector<unsigned char> readBackBuffer() {
    std::vector<unsigned char> rgb(1024 * 768 * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1024, 768, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// The pixels inside the outline: lit by the mesh, and so are their four neighbours.
std::vector<bool> insideOutline(const std::vector<unsigned char>& mesh) {
    auto lit = [&](int x, int y) { return mesh[size_t(y * 1024 + x) * 3] > 0; };
    std::vector<bool> inside(1024 * 768, false);
    for (int y = 1; y < 767; ++y)
        for (int x = 1; x < 1023; ++x)
            inside[size_t(y * 1024 + x)] =
                lit(x, y) && lit(x - 1, y) && lit(x + 1, y) && lit(x, y - 1) && lit(x, y + 1);
    return inside;
}

// The share of the outline's pixels whose brightest channel reaches `threshold` (of 255):
// every colour of the height ramp has a channel at full strength, so 32 means the sprites show
// there with at least an eighth of their strength.
double coverage(const std::vector<unsigned char>& sprites, const std::vector<bool>& inside,
                int threshold) {
    long in = 0, covered = 0;
    for (size_t i = 0; i < inside.size(); ++i) {
        if (!inside[i]) continue;
        ++in;
        const unsigned char* p = &sprites[i * 3];
        covered += std::max({p[0], p[1], p[2]}) >= threshold ? 1 : 0;
    }
    return in ? double(covered) / double(in) : 0;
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
    drawSurfaceMesh(*clouds[0], texture);
    const std::vector<bool> inside = insideOutline(readBackBuffer());
    for (bool b : inside) result.outlinePixels += b ? 1 : 0;
    const struct {
        GLuint program;
        double *cover, *bright;
    } kinds[] = {{sized, &result.sizedCover, &result.sizedBright},
                 {four, &result.fourCover, &result.fourBright},
                 {sample, &result.sampleCover, &result.sampleBright}};
    for (const auto& kind : kinds) {
        plainFrame(clouds, kind.program, texture, false);
        const std::vector<unsigned char> pixels = readBackBuffer();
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
    const std::string folder = prepareSurfaceFolder(cache);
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
