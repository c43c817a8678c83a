// vellumin-import: reads PLY, PCD, LAS and XYZ/CSV point clouds and writes them as particle
// systems into a scene file that the viewer loads.
#include "pointcloud/processing.h"
#include "pointcloud/readers.h"
#include "pointcloud/sceneFolder.h"
#include "pointcloud/sceneWriter.h"
#include "pointcloud/spacing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h> // Required for: stat()
#include <unistd.h>   // Required for: isatty()
#include <vector>

namespace {

const char* const usage =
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
    "  --max-points N        keep at most N points of each cloud, evenly spread\n"
    "  --frame joint|each|none\n"
    "                        joint (default): frame all clouds together for the viewer's\n"
    "                        camera; each: frame every cloud on its own, side by side along x\n"
    "                        in input order; none: keep the files' coordinates\n"
    "  --keep-coordinates    the same as --frame none\n"
    "  --up AXIS             the data's up direction, x, y, z, -x, -y or -z, turned to the\n"
    "                        viewer's up (default y; LAS files z)\n"
    "  --z-up                the same as --up z\n"
    "  --color-by FIELD      colour every cloud by a ramp over a field's range, blue low to\n"
    "                        red high: height, intensity (LAS, PTS) or a named text column\n"
    "  --color R,G,B         colour for clouds without colours of their own, each 0-1\n"
    "                        (default: a colour ramp by height, blue low to red high)\n"
    "  -q, --quiet           no progress bar and no summary\n"
    "  -h, --help            this text\n";

enum class FrameMode { Joint, Each, None };

struct Options {
    std::vector<std::string> inputs;
    std::string output = scene::sceneFileName;
    uint64_t maxPoints = 0;
    bool bAppend = false, bQuiet = false;
    FrameMode frame = FrameMode::Joint;
    bool bUpGiven = false;
    pointcloud::Axis up = pointcloud::Axis::Y;
    bool bColor = false;
    float color[3] = {1, 1, 1};
    std::string colorBy; // empty: colours of the files, else the height ramp
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "vellumin-import: %s\n%s", message.c_str(), usage);
    return 2;
}

bool parseColor(const std::string& text, float color[3]) {
    double values[3];
    char tail;
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf%c", &values[0], &values[1], &values[2], &tail) != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!(values[i] >= 0 && values[i] <= 1)) return false;
        color[i] = float(values[i]);
    }
    return true;
}

bool parseFrame(const std::string& text, FrameMode& frame) {
    if (text == "joint")
        frame = FrameMode::Joint;
    else if (text == "each")
        frame = FrameMode::Each;
    else if (text == "none")
        frame = FrameMode::None;
    else
        return false;
    return true;
}

// Returns -1 when the options are fine, otherwise the exit status to end with.
int parseOptions(int argc, char** argv, Options& options) {
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (bOptionsEnded || arg.empty() || arg[0] != '-' || arg == "-")
            options.inputs.push_back(arg);
        else if (arg == "--")
            bOptionsEnded = true;
        else if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(options.output) || options.output.empty())
                return usageError(arg + " needs a file or folder name");
        } else if (arg == "--append")
            options.bAppend = true;
        else if (arg == "--keep-coordinates")
            options.frame = FrameMode::None;
        else if (arg == "--frame") {
            if (!value(text) || !parseFrame(text, options.frame))
                return usageError("--frame needs joint, each or none");
        } else if (arg == "--z-up")
            options.bUpGiven = true, options.up = pointcloud::Axis::Z;
        else if (arg == "--up") {
            if (!value(text) || !pointcloud::parseAxis(text, options.up))
                return usageError("--up needs one of x, y, z, -x, -y, -z");
            options.bUpGiven = true;
        } else if (arg == "-q" || arg == "--quiet")
            options.bQuiet = true;
        else if (arg == "--max-points") {
            char* end = nullptr;
            if (!value(text) || text.empty() || text[0] == '-' ||
                (options.maxPoints = std::strtoull(text.c_str(), &end, 10), *end) ||
                options.maxPoints == 0)
                return usageError("--max-points needs a whole number greater than 0");
        } else if (arg == "--color") {
            if (!value(text) || !parseColor(text, options.color))
                return usageError("--color needs R,G,B with each value from 0 to 1");
            options.bColor = true;
        } else if (arg == "--color-by") {
            if (!value(options.colorBy) || options.colorBy.empty())
                return usageError("--color-by needs a field name (height, intensity or a column)");
        } else
            return usageError("unknown option " + arg);
    }
    if (options.inputs.empty()) return usageError("no input file");
    return -1;
}

// Draws "name [#####.....]  42%" on standard error, only when it is a terminal.
struct ProgressBar {
    std::string name;
    int shown = -1;

    static void update(double fraction, void* context) {
        ProgressBar* bar = static_cast<ProgressBar*>(context);
        int percent = int(fraction * 100);
        if (percent == bar->shown) return;
        bar->shown = percent;
        std::string cells(size_t(percent / 4), '#');
        cells.resize(25, '.');
        std::fprintf(stderr, "\r%s [%s] %3d%%", bar->name.c_str(), cells.c_str(), percent);
        std::fflush(stderr);
    }
    void finish() {
        if (shown >= 0) std::fprintf(stderr, "\r%*s\r", int(name.size()) + 34, "");
    }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool isLargeFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_size >= (16 << 20);
}

struct Imported {
    std::string path;
    pointcloud::PointCloud cloud;
    pointcloud::Bounds fileBounds;
    std::string colors;
    size_t written = 0;
    double spacing = 0; // between neighbouring points as written; 0 when not measured
};

bool readInput(const std::string& path, const Options& options, Imported& result) {
    result.path = path;
    if (options.colorBy != "height") result.cloud.fieldWanted = options.colorBy;
    ProgressBar bar{pointcloud::nameFromPath(path)};
    pointcloud::Progress progress;
    if (!options.bQuiet && isatty(2) && isLargeFile(path)) {
        progress.function = &ProgressBar::update;
        progress.context = &bar;
    }
    std::string error;
    bool bRead = pointcloud::readPointCloudFile(path, result.cloud, error, progress);
    bar.finish();
    if (!bRead) {
        std::fprintf(stderr, "vellumin-import: %s\n", error.c_str());
        return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// With --color-by FIELD, at least one input must have that field.
bool checkColorField(const Options& options, const std::vector<Imported>& items) {
    if (options.colorBy.empty() || options.colorBy == "height") return true;
    for (const Imported& item : items)
        if (item.cloud.bFieldFound) return true;
    std::fprintf(stderr, "vellumin-import: no input has a field '%s'", options.colorBy.c_str());
    for (const Imported& item : items)
        std::fprintf(stderr, "; fields of %s: %s", item.path.c_str(),
                     joined(item.cloud.fieldNames).c_str());
    std::fprintf(stderr, "\n");
    return false;
}

// Colours by the field asked for, while every point still has its value.
void colorByField(Imported& item, const Options& options) {
    pointcloud::PointCloud& cloud = item.cloud;
    if (cloud.bFieldFound && cloud.fieldValues.size() == cloud.points.size()) {
        pointcloud::colorByValues(cloud.points, cloud.fieldValues);
        item.colors = "ramp by " + options.colorBy;
    } else if (!options.colorBy.empty() && options.colorBy != "height") {
        cloud.notes.push_back("no field '" + options.colorBy +
                              "' (fields: " + joined(cloud.fieldNames) + ")");
    }
    std::vector<float>().swap(cloud.fieldValues);
}

// Subsampling, axes and colours of one cloud, before the clouds are framed.
void prepareCloud(Imported& item, const Options& options) {
    std::vector<pointcloud::Point>& points = item.cloud.points;
    item.fileBounds = pointcloud::boundsOf(points);
    colorByField(item, options);
    if (options.maxPoints) pointcloud::subsample(points, options.maxPoints);
    // LAS coordinates are easting, northing and elevation by definition: z up unless told.
    bool bLas = item.cloud.format.compare(0, 4, "LAS ") == 0;
    pointcloud::turnUp(points, options.bUpGiven ? options.up
                               : bLas           ? pointcloud::Axis::Z
                                                : pointcloud::Axis::Y);
    if (!item.colors.empty()) return;
    if (item.cloud.bHasColor && options.colorBy != "height")
        item.colors = item.cloud.colorSource;
    else if (options.bColor && options.colorBy != "height") {
        pointcloud::colorUniform(points, options.color[0], options.color[1], options.color[2]);
        item.colors = "the --color colour";
    } else {
        pointcloud::colorByHeight(points);
        item.colors = "height ramp";
    }
}

void frameClouds(std::vector<Imported>& items, FrameMode mode, std::string& report) {
    if (mode == FrameMode::None) {
        report = "coordinates kept as in the files";
        return;
    }
    std::vector<pointcloud::Bounds> bounds;
    pointcloud::Bounds joint;
    for (const Imported& item : items) {
        bounds.push_back(pointcloud::boundsOf(item.cloud.points));
        joint.add(bounds.back());
    }
    std::vector<pointcloud::Framing> framings =
        mode == FrameMode::Each
            ? pointcloud::frameEach(bounds)
            : std::vector<pointcloud::Framing>(items.size(), pointcloud::frameFor(joint));
    for (size_t i = 0; i < items.size(); ++i) framings[i].apply(items[i].cloud.points);
    char text[256];
    const pointcloud::Framing& f = framings.empty() ? pointcloud::Framing() : framings[0];
    if (mode == FrameMode::Each)
        std::snprintf(text, sizeof text, "framed each cloud on its own, side by side along x");
    else
        std::snprintf(text, sizeof text,
                      "framed: centre (%.9g, %.9g, %.9g) moved to (6.4, 4.8, 0), scaled by %.9g",
                      f.center[0], f.center[1], f.center[2], f.scale);
    report = text;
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
std::string folderVertexShader(const std::vector<Imported>& items,
                               const pointcloud::FolderData& data, const std::string& scenePath,
                               bool bAppend, double& spacing) {
    std::vector<double> spacings;
    std::vector<size_t> counts;
    if (bAppend) measureOldClouds(scenePath, spacings, counts);
    for (const Imported& item : items) {
        spacings.push_back(item.spacing);
        counts.push_back(item.written);
    }
    spacing = pointcloud::combinedSpacing(spacings, counts);
    return spacing > 0 ? pointcloud::pointSizeShader(spacing * pointcloud::spriteWidthPerSpacing)
                       : data.textureAlphaVert;
}

void printSummary(const Imported& item) {
    const pointcloud::PointCloud& cloud = item.cloud;
    std::printf(
        "%s: %s, %llu points read, %llu skipped (non-finite), %zu written, colours: %s\n",
        item.path.c_str(), cloud.format.c_str(), static_cast<unsigned long long>(cloud.pointsRead),
        static_cast<unsigned long long>(cloud.pointsSkipped), item.written, item.colors.c_str());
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

    std::vector<Imported> items(options.inputs.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (!readInput(options.inputs[i], options, items[i])) return 1;
    if (!checkColorField(options, items)) return 1;
    for (Imported& item : items) prepareCloud(item, options);
    const double readSeconds = secondsSince(start);

    std::string framingReport;
    frameClouds(items, options.frame, framingReport);
    for (Imported& item : items) {
        item.written = item.cloud.points.size();
        if (bFolder) item.spacing = pointcloud::typicalSpacing(item.cloud.points);
    }
    double spacing = 0;
    const std::string vertexShader =
        bFolder ? folderVertexShader(items, data, scenePath, target.bAppend, spacing) : "";
    std::vector<pointcloud::SceneCloud> clouds;
    for (Imported& item : items) {
        clouds.push_back(
            pointcloud::makeSceneCloud(pointcloud::nameFromPath(item.path), item.cloud.points));
        std::vector<pointcloud::Point>().swap(item.cloud.points); // the particles hold them now
    }
    if (bFolder && !pointcloud::writeFolderFiles(options.output, data, vertexShader, error))
        return fail(error);
    if (!pointcloud::writeSceneAtomically(scenePath, target, clouds, error)) return fail(error);
    if (options.bQuiet) return 0;
    size_t total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        printSummary(items[i]);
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
