// vellumin-import: reads PLY, PCD, LAS and XYZ/CSV point clouds and writes them as particle
// systems into a scene file that the viewer loads.
#include "processing.h"
#include "readers.h"
#include "sceneWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h> // Required for: stat()
#include <unistd.h>   // Required for: isatty()
#include <vector>

namespace {

const char* const usage =
    "usage: vellumin-import [options] INPUT... [-o velluminData.xml]\n"
    "Reads PLY, PCD, LAS and XYZ/CSV/TXT/PTS point clouds (the format is recognised from the\n"
    "file's contents) and writes one particle system per input, named after the file, into a\n"
    "scene file for the viewer.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE     the scene file to write (default velluminData.xml)\n"
    "  --append              add the clouds to FILE and keep the actors it already has\n"
    "  --max-points N        keep at most N points of each cloud, evenly spread\n"
    "  --keep-coordinates    write the file's coordinates unchanged instead of framing the\n"
    "                        clouds for the viewer's camera\n"
    "  --z-up                the inputs have z up (surveying, LiDAR); turn them y-up\n"
    "                        (LAS files always are)\n"
    "  --color R,G,B         colour for clouds without colours of their own, each 0-1\n"
    "                        (default: a colour ramp by height, blue low to red high)\n"
    "  -q, --quiet           no progress bar and no summary\n"
    "  -h, --help            this text\n";

struct Options {
    std::vector<std::string> inputs;
    std::string output = "velluminData.xml";
    uint64_t maxPoints = 0;
    bool bAppend = false, bKeepCoordinates = false, bZUp = false, bQuiet = false;
    bool bColor = false;
    float color[3] = {1, 1, 1};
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
        if (bOptionsEnded || arg.empty() || arg[0] != '-' || arg == "-") options.inputs.push_back(arg);
        else if (arg == "--") bOptionsEnded = true;
        else if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(options.output) || options.output.empty()) return usageError(arg + " needs a file name");
        } else if (arg == "--append") options.bAppend = true;
        else if (arg == "--keep-coordinates") options.bKeepCoordinates = true;
        else if (arg == "--z-up") options.bZUp = true;
        else if (arg == "-q" || arg == "--quiet") options.bQuiet = true;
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
        } else return usageError("unknown option " + arg);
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
    import::PointCloud cloud;
    import::Bounds fileBounds;
    std::string colors;
    size_t written = 0;
};

bool readInput(const std::string& path, const Options& options, Imported& result) {
    result.path = path;
    ProgressBar bar{import::nameFromPath(path)};
    import::Progress progress;
    if (!options.bQuiet && isatty(2) && isLargeFile(path)) {
        progress.function = &ProgressBar::update;
        progress.context = &bar;
    }
    std::string error;
    bool bRead = import::readPointCloudFile(path, result.cloud, error, progress);
    bar.finish();
    if (!bRead) {
        std::fprintf(stderr, "vellumin-import: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Subsampling, axes and colours of one cloud, before the clouds are framed together.
void prepareCloud(Imported& item, const Options& options) {
    std::vector<import::Point>& points = item.cloud.points;
    item.fileBounds = import::boundsOf(points);
    if (options.maxPoints) import::subsample(points, options.maxPoints);
    // LAS coordinates are easting, northing and elevation by definition: always z up.
    bool bLas = item.cloud.format.compare(0, 4, "LAS ") == 0;
    if (options.bZUp || bLas) import::zUpToYUp(points);
    if (item.cloud.bHasColor) item.colors = item.cloud.colorSource;
    else if (options.bColor) {
        import::colorUniform(points, options.color[0], options.color[1], options.color[2]);
        item.colors = "the --color colour";
    } else {
        import::colorByHeight(points);
        item.colors = "height ramp";
    }
}

void printSummary(const Imported& item) {
    const import::PointCloud& cloud = item.cloud;
    std::printf("%s: %s, %llu points read, %llu skipped (non-finite), %zu written, colours: %s\n",
                item.path.c_str(), cloud.format.c_str(), (unsigned long long)cloud.pointsRead,
                (unsigned long long)cloud.pointsSkipped, item.written, item.colors.c_str());
    const import::Bounds& b = item.fileBounds;
    if (!b.bEmpty)
        std::printf("  bounding box: x %.9g .. %.9g, y %.9g .. %.9g, z %.9g .. %.9g\n", b.min[0],
                    b.max[0], b.min[1], b.max[1], b.min[2], b.max[2]);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    int status = parseOptions(argc, argv, options);
    if (status >= 0) return status;
    const auto start = std::chrono::steady_clock::now();

    import::TargetScene target;
    std::string error;
    if (!import::prepareScene(options.output, options.bAppend, target, error)) {
        std::fprintf(stderr, "vellumin-import: %s\n", error.c_str());
        return 1;
    }
    std::vector<Imported> items(options.inputs.size());
    import::Bounds joint;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!readInput(options.inputs[i], options, items[i])) return 1;
        prepareCloud(items[i], options);
        joint.add(import::boundsOf(items[i].cloud.points));
    }
    const double readSeconds = secondsSince(start);

    import::Framing framing = import::frameFor(joint);
    std::vector<import::SceneCloud> clouds;
    for (Imported& item : items) {
        if (!options.bKeepCoordinates) framing.apply(item.cloud.points);
        item.written = item.cloud.points.size();
        clouds.push_back(import::makeSceneCloud(import::nameFromPath(item.path), item.cloud.points));
        std::vector<import::Point>().swap(item.cloud.points); // the particles hold them now
    }
    if (!import::writeSceneAtomically(options.output, target, clouds, error)) {
        std::fprintf(stderr, "vellumin-import: %s\n", error.c_str());
        return 1;
    }
    if (options.bQuiet) return 0;
    size_t total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        printSummary(items[i]);
        total += clouds[i].particles.size();
    }
    if (options.bKeepCoordinates) std::printf("coordinates kept as in the files\n");
    else
        std::printf("framed: centre (%.9g, %.9g, %.9g) moved to (6.4, 4.8, 0), scaled by %.9g\n",
                    framing.center[0], framing.center[1], framing.center[2], framing.scale);
    std::printf("wrote %zu particle system%s with %zu particles to %s in %.3f s (reading %.3f s)\n",
                clouds.size(), clouds.size() == 1 ? "" : "s", total, options.output.c_str(),
                secondsSince(start), readSeconds);
    return 0;
}
