// vellumin-import: reads PLY, PCD, LAS and XYZ/CSV point clouds and writes them as particle
// systems into a scene file that the viewer loads.
#include "pointcloud/loadedCloud.h"
#include "pointcloud/readers.h"
#include "pointcloud/sceneFolder.h"
#include "pointcloud/sceneWriter.h"
#include "pointcloud/spacing.h"
#include "scene/progressiveOrder.h"
#include "scene/sceneFormat.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h> // Required for: stat()
#include <vector>

namespace {

const char* const usageFormat =
    "usage: vellumin-import [options] INPUT... [-o FOLDER/ | -o FILE.xml]\n"
    "Reads PLY, PCD, LAS and XYZ/CSV/TXT/PTS point clouds (the format is recognised from the\n"
    "file's contents) and writes one particle system per input, named after the file. With\n"
    "-o FOLDER (an existing folder, a path ending in '/', or any name without .xml) it writes a\n"
    "complete scene folder for `vellumin FOLDER`: the scene, the shaders with sprites sized to\n"
    "the points' spacing, the sprite and resources/savedDrawings/.\n"
    "\n"
    "options:\n"
    "  -o, --output PATH     the scene folder or scene file to write\n"
    "                        (default: the file velluminData.xml)\n"
    "  --append              add the clouds to the scene and keep the actors it already has\n"
    "%s"
    "  -q, --quiet           no progress bar and no summary\n"
    "  -h, --help            this text\n";

struct Options {
    std::vector<std::string> inputs;
    std::string output = scene::sceneFileName;
    bool bAppend = false, bQuiet = false;
    pointcloud::ReadingOptions reading;
};

void printUsage(FILE* out) { std::fprintf(out, usageFormat, pointcloud::readingOptionsHelp); }

int usageError(const std::string& message) {
    std::fprintf(stderr, "vellumin-import: %s\n", message.c_str());
    printUsage(stderr);
    return 2;
}

// Returns -1 when the options are fine, otherwise the exit status to end with.
int parseOptions(int argc, char** argv, Options& options) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool bOptionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string problem;
        if (bOptionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.inputs.push_back(arg);
            continue;
        }
        switch (pointcloud::parseReadingOption(args, i, options.reading, problem)) {
        case pointcloud::OptionMatch::Taken: continue;
        case pointcloud::OptionMatch::Bad: return usageError(problem);
        case pointcloud::OptionMatch::Other: break;
        }
        if (arg == "--") {
            bOptionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            printUsage(stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return usageError(arg + " needs a file or folder name");
            options.output = args[++i];
        } else if (arg == "--append") {
            options.bAppend = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.bQuiet = true;
        } else {
            return usageError("unknown option " + arg);
        }
    }
    if (options.inputs.empty()) return usageError("no input file");
    return -1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The spacings and sizes of the clouds a scene already has, read back from its file.
void measureOldClouds(const std::string& scenePath, std::vector<double>& spacings,
                      std::vector<size_t>& counts) {
    scene::SceneOutline outline;
    scene::ParseError error;
    if (!scene::readScene(scenePath, outline, error)) return;
    for (scene::ActorElement& actor : outline.actors) {
        std::vector<scene::Particle> particles;
        actor.particles.moveInto(particles);
        std::vector<pointcloud::Point> points(particles.size());
        for (size_t i = 0; i < particles.size(); ++i)
            points[i].x = particles[i].location.x, points[i].y = particles[i].location.y,
            points[i].z = particles[i].location.z;
        spacings.push_back(pointcloud::typicalSpacing(points));
        counts.push_back(points.size());
    }
}

// The folder's particle vertex shader: sprites as wide as the clouds' spacing, or the
// data's own distance rule when no cloud has two distinct points.
std::string folderVertexShader(const std::vector<pointcloud::LoadedCloud>& items,
                               const pointcloud::FolderData& data, const std::string& scenePath,
                               bool bAppend, double& spacing) {
    std::vector<double> spacings;
    std::vector<size_t> counts;
    if (bAppend) measureOldClouds(scenePath, spacings, counts);
    for (const pointcloud::LoadedCloud& item : items) {
        spacings.push_back(item.spacing);
        counts.push_back(item.cloud.points.size());
    }
    spacing = pointcloud::combinedSpacing(spacings, counts);
    return spacing > 0 ? pointcloud::pointSizeShader(spacing * pointcloud::spriteWidthPerSpacing)
                       : data.textureAlphaVert;
}

void printSummary(const pointcloud::LoadedCloud& item, size_t written) {
    const pointcloud::PointCloud& cloud = item.cloud;
    std::printf("%s: %s, %llu points read, %llu skipped (non-finite), %zu written, colours: %s\n",
                item.path.c_str(), cloud.format.c_str(),
                static_cast<unsigned long long>(cloud.pointsRead),
                static_cast<unsigned long long>(cloud.pointsSkipped), written, item.colors.c_str());
    const pointcloud::Bounds& b = item.fileBounds;
    if (!b.bEmpty)
        std::printf("  bounding box: x %.9g .. %.9g, y %.9g .. %.9g, z %.9g .. %.9g\n", b.min[0],
                    b.max[0], b.min[1], b.max[1], b.min[2], b.max[2]);
    if (item.spacing > 0) std::printf("  point spacing: %.6g\n", item.spacing);
    for (const std::string& note : cloud.notes) std::printf("  note: %s\n", note.c_str());
}

int fail(const std::string& error) {
    std::fprintf(stderr, "vellumin-import: %s\n", error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    int status = parseOptions(argc, argv, options);
    if (status >= 0) return status;
    const auto start = std::chrono::steady_clock::now();

    const bool bFolder = pointcloud::namesFolder(options.output);
    const std::string scenePath =
        bFolder ? pointcloud::sceneFileIn(options.output) : options.output;
    std::string error, dataDir;
    pointcloud::FolderData data;
    struct stat info;
    if (bFolder && stat(options.output.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        return fail(options.output + ": not a folder (a scene file's name ends in .xml)");
    if (bFolder && !(pointcloud::findDataDir(dataDir, error) &&
                     pointcloud::loadFolderData(dataDir, data, error)))
        return fail(error);
    pointcloud::TargetScene target;
    if (!pointcloud::prepareScene(scenePath, options.bAppend, target, error)) return fail(error);

    std::vector<pointcloud::LoadedCloud> items;
    if (!pointcloud::readClouds(options.inputs, options.reading, !options.bQuiet, items, error) ||
        !pointcloud::checkColorField(options.reading, items, error))
        return fail(error);
    const double readSeconds = secondsSince(start);
    const std::string framingReport = pointcloud::prepareClouds(items, options.reading);
    if (bFolder)
        for (pointcloud::LoadedCloud& item : items)
            item.spacing = pointcloud::typicalSpacing(item.cloud.points);
    double spacing = 0;
    const std::string vertexShader =
        bFolder ? folderVertexShader(items, data, scenePath, target.bAppend, spacing) : "";
    std::vector<pointcloud::SceneCloud> clouds;
    for (pointcloud::LoadedCloud& item : items) {
        clouds.push_back(
            pointcloud::makeSceneCloud(pointcloud::nameFromPath(item.path), item.cloud.points));
        scene::orderIfLarge(clouds.back().particles);
        std::vector<pointcloud::Point>().swap(item.cloud.points); // the particles hold them now
    }
    if (bFolder && !pointcloud::writeFolderFiles(options.output, data, vertexShader, error))
        return fail(error);
    if (!pointcloud::writeSceneAtomically(scenePath, target, clouds, error)) return fail(error);
    std::vector<scene::CloudFraming> framings;
    for (const pointcloud::LoadedCloud& item : items)
        framings.push_back(pointcloud::framingOf(item));
    if (bFolder && !pointcloud::writeFramings(options.output, framings, target.bAppend, error))
        return fail(error);
    if (options.bQuiet) return 0;
    size_t total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        printSummary(items[i], clouds[i].particles.size());
        total += clouds[i].particles.size();
    }
    std::printf("%s\n", framingReport.c_str());
    if (bFolder && spacing > 0)
        std::printf("sprites: %.6g wide (points %.6g apart), 1 to 24 pixels\n",
                    spacing * pointcloud::spriteWidthPerSpacing, spacing);
    std::printf("wrote %zu particle system%s with %zu particles to %s in %.3f s (reading %.3f s)\n",
                clouds.size(), clouds.size() == 1 ? "" : "s", total, scenePath.c_str(),
                secondsSince(start), readSeconds);
    if (bFolder) std::printf("view it with: vellumin %s\n", options.output.c_str());
    return 0;
}
