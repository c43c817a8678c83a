// The benchmark surface: generation, import, and its outline on screen.
#include "surface.h"

#include "base/wholeFile.h"
#include "engine/renderer.h"
#include "plainFrame.h"
#include "scene/framing.h"
#include "scene/sceneFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace {

// The two waves' amplitudes sum to 0.11, so z stays within 0.11 of zero while x and y run from
// about 0 to 1.
double height(double x, double y) {
    return 0.08 * std::sin(3 * M_PI * x) * std::cos(2 * M_PI * y) +
           0.03 * std::sin(7 * M_PI * x + 5 * M_PI * y);
}

// The relief standing upright, facing +z, sampled as a scanner does: a grid with each point
// shifted by up to a quarter of the step, in grid order.
std::vector<float> surfacePoints(int side) {
    std::vector<float> xyz;
    xyz.reserve(size_t(side) * side * 3);
    // The fixed seed makes each call with the same side return the same points. surfaceOutline
    // relies on this to rebuild the cloud that writeSurfacePly wrote.
    std::mt19937 random(12);
    std::uniform_real_distribution<double> jitter(-0.25, 0.25);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            // Shifts of at most a quarter step keep grid neighbours at least half a step apart, so
            // the mesh built over them does not fold. x draws its shift before y; swapping them
            // changes the surface.
            const double x = (i + jitter(random)) / side, y = (j + jitter(random)) / side;
            xyz.insert(xyz.end(), {float(x), float(y), float(height(x, y))});
        }
    return xyz;
}

void writeSurfacePly(const std::string& path, int side) {
    const std::vector<float> xyz = surfacePoints(side);
    std::ofstream out(path, std::ios::binary);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << xyz.size() / 3
        << "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    out.write(reinterpret_cast<const char*>(xyz.data()), std::streamsize(xyz.size() * 4));
}

} // namespace

std::string prepareSurfaceFolder(const std::string& cache, int side, const std::string& importBin) {
    // The name holds only the point count (side 1000 gives relief-1000000), so after a change to
    // height() or the jitter a folder already in the cache still holds the old surface.
    const std::string folder = cache + "/relief-" + std::to_string(long(side) * side);
    struct stat info;
    // The framing file, which surfaceOutline needs later, marks a finished import; a folder
    // without it is imported again.
    if (stat((folder + "/" + scene::framingFileName).c_str(), &info) == 0) return folder;
    mkdir(cache.c_str(), 0777);
    const std::string ply = cache + "/surface.ply";
    writeSurfacePly(ply, side);
    const std::string command = importBin + " -q " + ply + " -o " + folder + "/";
    if (std::system(command.c_str()) != 0) std::exit(1);
    std::remove(ply.c_str());
    return folder;
}

std::vector<unsigned char> readWindow(GLenum buffer) {
    std::vector<unsigned char> rgb(1024 * 768 * 3);
    glFinish();
    glReadBuffer(buffer);
    // Rows come without padding, as the callers' index (y * 1024 + x) * 3 expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1024, 768, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

std::vector<bool> surfaceOutline(const std::string& folder, int side) {
    std::string text, error;
    std::vector<scene::CloudFraming> framings;
    if (!base::readWholeFile(folder + "/" + scene::framingFileName, text, error) ||
        !scene::parseFramings(text, framings, error) || framings.empty())
        std::exit(1);
    const scene::CloudFraming& f = framings[0];
    std::vector<float> xyz = surfacePoints(side);
    // i % 3 is the axis, since xyz holds x, y, z in turn.
    for (size_t i = 0; i < xyz.size(); ++i)
        xyz[i] = float((xyz[i] - f.centre[i % 3]) * f.scale + f.target[i % 3]);
    std::vector<GLuint> indices;
    for (int i = 0; i + 1 < side; ++i)
        for (int j = 0; j + 1 < side; ++j) {
            // Two triangles share the diagonal b-c of each grid cell: with side 1000, the first
            // cell has a = 0, b = 1, c = 1000, d = 1001.
            const GLuint a = GLuint(i * side + j), b = a + 1, c = a + GLuint(side), d = c + 1;
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    plainFrame({}, 0, 0, false); // clears and sets the camera
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, xyz.data());
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
    // The array points into xyz, which is freed on return, so no later draw may read it.
    glDisableClientState(GL_VERTEX_ARRAY);
    const std::vector<unsigned char> mesh = readWindow(GL_BACK);
    // The mesh is drawn white, so its red byte alone tells it from a background without red.
    auto lit = [&](int x, int y) { return mesh[size_t(y * 1024 + x) * 3] > 0; };
    std::vector<bool> inside(1024 * 768, false);
    // The window's border pixels stay false, which keeps the four neighbours in range.
    for (int y = 1; y < 767; ++y)
        for (int x = 1; x < 1023; ++x)
            inside[size_t(y * 1024 + x)] =
                lit(x, y) && lit(x - 1, y) && lit(x + 1, y) && lit(x, y - 1) && lit(x, y + 1);
    return inside;
}

double coverage(const std::vector<unsigned char>& pixels, const std::vector<bool>& inside,
                int threshold) {
    long in = 0, covered = 0;
    for (size_t i = 0; i < inside.size(); ++i) {
        if (!inside[i]) continue;
        ++in;
        const unsigned char* p = &pixels[i * 3];
        // With threshold 32, (10, 40, 5) counts as covered and (31, 31, 31) does not.
        covered += std::max({p[0], p[1], p[2]}) >= threshold ? 1 : 0;
    }
    // An empty outline gives 0 instead of dividing by zero.
    return in ? double(covered) / double(in) : 0;
}
