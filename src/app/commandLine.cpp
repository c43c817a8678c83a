// The viewer's command line: help, usage errors, the scene folder or the files to open.
#include "app/commandLine.h"

#include "app/cacheLimit.h"
#include "app/httpFiles.h"
#include "engine/console.h"
#include "engine/picture.h"
#include "engine/renderer.h"
#include "scene/sceneFormat.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h> // Required for: stat()
#include <unistd.h>   // Required for: chdir(), getcwd()

const char* const usageLine = "usage: vellumin [options] [FOLDER | FILE...]\n";

namespace {

const char* const helpHead =
    "Shows point clouds in a 1024 x 768 window. With FILE... it opens point-cloud files\n"
    "directly (PLY, PCD, LAS, LAZ, COPC, XYZ/CSV/TXT/PTS), each as a cloud named after it,\n"
    "framed for the camera and writing nothing (but the indexes of large LAS and LAZ files,\n"
    "below). A FILE may be the http:// or https:// URL of a\n"
    "COPC file on a web server or in an object store (a presigned URL as it is): it is read by\n"
    "range requests as the view needs it. With a FOLDER (default: the working folder) it\n"
    "shows the scene of that folder: velluminData.xml, shaders/, icon_base.tga and\n"
    "resources/savedDrawings/, as vellumin-import SCAN -o FOLDER/ writes them.\n"
    "\n"
    "options for files:\n";

const char* const helpViewer =
    "\n"
    "options of the viewer:\n"
    "  --budget N|off        draw at most N points a frame while the camera moves (off: all);\n"
    "                        by default the budget follows the frame rate\n"
    "  --fps N               the frame rate the budget holds (default 30)\n"
    "  --edl                 eye-dome lighting from the start (files opened directly have it)\n"
    "  --edl-strength S      how dark the lighting makes the far side of a step (0-10,\n"
    "                        default 1)\n"
    "  --edl-radius R        how far, in pixels, it looks for steps (0.5-10, default 1.4)\n"
    "  --snapshot FILE.png   draw the scene once completely, write that picture (a new file,\n"
    "                        or over a PNG picture only), and end; status 3 when it shows\n"
    "                        less than the view wants (the reason on standard error)\n"
    "  --size WxH            the window's size (default 1024x768)\n"
    "  --cache MB            memory for the nodes of COPC files, which are streamed by view\n"
    "                        (default 1024, at most three quarters of the machine's)\n"
    "  --color-by MODE       start in a colour mode: rgb, intensity, elevation,\n"
    "                        classification, return number or gps time (the c key cycles them;\n"
    "                        any other field is a ramp over it, as above)\n"
    "  --classes LIST        show only these classes of points, e.g. 2,6 (ground, buildings)\n"
    "  --index               index plain LAS and LAZ files of any size (by default those of\n"
    "                        more than 10 M points): shown at once by an overview, then\n"
    "                        streamed from a COPC index built meanwhile and kept for the next\n"
    "                        opening\n"
    "  --index-dir DIR       keep the indexes in DIR (default $XDG_CACHE_HOME/vellumin, else\n"
    "                        ~/.cache/vellumin)\n"
    "  --index-cache MB      the most the indexes take on disk, the least recently used\n"
    "                        dropped first (default 20000)\n"
    "  --stats               a line a second on standard error: points drawn, nodes drawn,\n"
    "                        loaded and in flight, cache, bytes read from disk, bytes fetched\n"
    "                        from servers and requests made\n"
    "  --connections N       requests in flight at once to a web server (1 to 64, default 6)\n"
    "  --cacert FILE         trust this certificate authority (PEM) too, for a private\n"
    "                        server's HTTPS\n"
    "  --orbit               files start in the orbit, as scene folders do, instead of the\n"
    "                        examine mode\n"
    "  --view VIEW           files start in a view: top, front, right, back, left, bottom or\n"
    "                        iso, in the first file's axes (top: north up), framing everything\n"
    "  --ortho               files start with an orthographic camera\n"
    "  --camera EX,EY,EZ,TX,TY,TZ\n"
    "                        files start with the eye at E looking at T, in the first file's\n"
    "                        coordinates (v prints the camera so)\n"
    "  --point-size F        the sprites F times their size (0.25 to 8; + and - change it)\n";

const char* const helpControls =
    "  -h, --help            this text\n"
    "\n"
    "controls (files start in the examine mode, scene folders in the orbit, where the camera\n"
    "circles on its own):\n"
    "  left-drag          examine: turns the view about the point under the pointer (else the\n"
    "                     view's centre)\n"
    "  right-drag, middle-drag, Shift+left-drag\n"
    "                     examine: pans, keeping the point under the pointer under it\n"
    "  wheel              examine: zooms toward the point under the pointer, 15 % of the\n"
    "                     distance a notch; navigation and mouse mode: a step forward or back\n"
    "  double-click       examine: centres the view on the point under the pointer\n"
    "  click              examine and mouse mode: measures the point under the pointer, a\n"
    "                     second click the distance; right click clears\n"
    "  1 2 3 4 5 6 7      top, front, right, back, left, bottom and iso views, framing\n"
    "                     everything (in the first file's axes: top has north up)\n"
    "  9                  perspective or orthographic camera\n"
    "  Home               frames everything visible, keeping the view's direction\n"
    "  v                  prints the camera as a --camera argument\n"
    "  + -                sprites 1.25 times larger or smaller\n"
    "  h                  shows or hides the keys and the mouse of the mode in the window\n"
    "  pointer            orbit: its height shifts the orbit, its left-right position how fast\n"
    "                     the camera swings up and down; navigation: turns the view\n"
    "  Tab                examine, navigation, mouse mode in turn (from the orbit: navigation;\n"
    "                     scene folders: navigation and mouse mode)\n"
    "  o                  back to the orbit\n"
    "  w s a d, arrows    navigation: fly forward, back, left, right (held), across the\n"
    "                     scene in about 10 s\n"
    "  Page Up/Down       navigation: fly up, down (held)\n"
    "  [ ]                navigation: half and double the flight speed\n"
    "  Delete, Backspace  (on release) removes the cloud under the pointer; \"ground\" stays\n"
    "  Space              (on release) hides or shows the marker cubes at the clouds' origins\n"
    "  p                  (on release) toggles the physics switch\n"
    "  b                  (on release) switches the point budget off and on\n"
    "  e                  (on release) switches eye-dome lighting on and off\n"
    "  c                  (on release) the next colour mode the clouds offer (\"color by MODE\")\n"
    "  n                  (on release) shows or hides the noise classes (7, 18), hidden at first\n"
    "  F12                (on release) writes a screenshot vellumin-DATE-TIME.png, and its\n"
    "                     camera beside it in vellumin-DATE-TIME.camera\n"
    "  F11                (on release) full screen and back\n"
    "  Esc, End           quits\n";

bool isFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isUsageError(CommandLine& line, const std::string& problem) {
    line.action = CommandLine::UsageError;
    line.problem = problem;
    return true;
}

// Files the argument as the folder or as one of the files; false when that cannot be.
bool addPath(CommandLine& line, const std::string& arg, bool& bFolderGiven) {
    if (arg.empty()) return !isUsageError(line, "an empty argument names no folder or file");
    if (!isFolder(arg)) {
        line.files.push_back(arg);
    } else if (bFolderGiven) {
        return !isUsageError(line, "more than one folder given");
    } else {
        line.folder = arg;
        bFolderGiven = true;
    }
    if (bFolderGiven && !line.files.empty())
        return !isUsageError(line, "a folder and files given: open either one folder or files");
    return true;
}

// A picture's name: something before ".png" (in any case).
bool endsWithPng(const std::string& name) {
    if (name.size() <= 4 || name[name.size() - 5] == '/') return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

// "WxH", each from 1 to 16384.
bool readSize(const std::string& text, int& width, int& height) {
    char x = 0, tail = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &tail) == 3 &&
           (x == 'x' || x == 'X') && width >= 1 && height >= 1 && width <= 16384 && height <= 16384;
}

// --color-by with a colour mode's name starts the viewer in that mode, coloured from the
// points' attributes; any other field is a ramp over it baked into the colours, as the importer
// does. An intensity field of a file without intensity attributes becomes them.
void takeColorMode(CommandLine& line) {
    ColorMode mode;
    if (line.reading.colorBy.empty() || !parseColorMode(line.reading.colorBy, mode)) return;
    line.bColorModeGiven = true;
    line.colorMode = mode;
    if (mode != ColorMode::Intensity) line.reading.colorBy.clear();
}

// Class numbers from 0 to 255, separated by commas: "2,6".
bool readClasses(const std::string& text, std::vector<int>& classes) {
    classes.clear();
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        if (item.empty() || item.size() > 3 ||
            item.find_first_not_of("0123456789") != std::string::npos || std::stoi(item) > 255)
            return false;
        classes.push_back(std::stoi(item));
        at = end + 1;
    }
    return !classes.empty();
}

// A number from `low` to `high`, written alone.
bool readNumber(const std::string& text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

// A number of frames a second, from 1 to 1000.
bool readRate(const std::string& text, double& value) { return readNumber(text, 1, 1000, value); }

// "EX,EY,EZ,TX,TY,TZ": six finite numbers, the eye apart from the target.
bool readCamera(const std::string& text, Control::Start& start) {
    std::array<double, 6> values;
    size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        const size_t end = i < 5 ? text.find(',', at) : text.size();
        if (end == std::string::npos) return false;
        if (!readNumber(text.substr(at, end - at), -1e300, 1e300, values[size_t(i)])) return false;
        at = end + 1;
    }
    if (values[0] == values[3] && values[1] == values[4] && values[2] == values[5]) return false;
    start.camera = values;
    return true;
}

// Reads a viewer option with its value at args[i]; false (with a usage error) when it is not
// one or its value is wrong.
bool readViewerOption(const std::vector<std::string>& args, size_t& i, CommandLine& line) {
    const std::string& arg = args[i];
    const std::string value = i + 1 < args.size() ? args[i + 1] : "";
    if (arg == "--budget") {
        ++i;
        if (value == "off") {
            line.budget = CommandLine::Budget::Off;
        } else if (uint64_t points = 0; pointcloud::parseCount(value, points)) {
            line.budgetPoints = size_t(points);
            line.budget = CommandLine::Budget::Fixed;
        } else {
            return !isUsageError(line, "--budget needs a number of points or off");
        }
        return true;
    }
    if (arg == "--fps") {
        ++i;
        if (!readRate(value, line.fps))
            return !isUsageError(line, "--fps needs a frame rate from 1 to 1000");
        return true;
    }
    if (arg == "--edl") {
        line.bEdl = true;
        return true;
    }
    if (arg == "--edl-strength" || arg == "--edl-radius") {
        ++i;
        const bool bStrength = arg == "--edl-strength";
        double number = 0;
        if (!readNumber(value, bStrength ? 0 : 0.5, 10, number))
            return !isUsageError(line, bStrength ? "--edl-strength needs a number from 0 to 10"
                                                 : "--edl-radius needs pixels from 0.5 to 10");
        (bStrength ? line.edlStrength : line.edlRadius) = float(number);
        return true;
    }
    if (arg == "--snapshot") {
        ++i;
        line.snapshot = value;
        if (!endsWithPng(value))
            return !isUsageError(line, "--snapshot needs a file name ending in .png");
        return true;
    }
    if (arg == "--cache") {
        ++i;
        if (!pointcloud::parseCount(value, line.cacheMegabytes) || line.cacheMegabytes > (1u << 30))
            return !isUsageError(line, "--cache needs a number of megabytes");
        return true;
    }
    if (arg == "--index") {
        line.indexing.bAlways = true;
        return true;
    }
    if (arg == "--index-dir") {
        ++i;
        line.indexing.folder = value;
        if (value.empty()) return !isUsageError(line, "--index-dir needs a folder");
        return true;
    }
    if (arg == "--index-cache") {
        ++i;
        uint64_t megabytes = 0;
        if (!pointcloud::parseCount(value, megabytes) || megabytes > (uint64_t(1) << 30))
            return !isUsageError(line, "--index-cache needs a number of megabytes");
        line.indexing.limitBytes = megabytes << 20;
        return true;
    }
    if (arg == "--stats") {
        line.bStats = true;
        return true;
    }
    if (arg == "--connections") {
        ++i;
        uint64_t count = 0;
        if (!pointcloud::parseCount(value, count) || count < 1 || count > 64)
            return !isUsageError(line, "--connections needs a number from 1 to 64");
        line.connections = int(count);
        return true;
    }
    if (arg == "--cacert") {
        ++i;
        line.caFile = value;
        if (value.empty()) return !isUsageError(line, "--cacert needs a certificate file");
        return true;
    }
    if (arg == "--classes") {
        ++i;
        if (!readClasses(value, line.classes))
            return !isUsageError(line, "--classes needs class numbers from 0 to 255, e.g. 2,6");
        return true;
    }
    if (arg == "--orbit" || arg == "--ortho") {
        (arg == "--orbit" ? line.camera.bOrbit : line.camera.bOrthographic) = true;
        return true;
    }
    if (arg == "--view") {
        ++i;
        camera::View view;
        if (!camera::parseView(value, view))
            return !isUsageError(line, "--view needs top, front, right, back, left, bottom or iso");
        line.camera.view = view;
        return true;
    }
    if (arg == "--camera") {
        ++i;
        if (!readCamera(value, line.camera))
            return !isUsageError(line, "--camera needs EX,EY,EZ,TX,TY,TZ: six numbers, the eye "
                                       "apart from the point looked at");
        return true;
    }
    if (arg == "--point-size") {
        ++i;
        double size = 0;
        if (!readNumber(value, Control::kPointSizes[0], Control::kPointSizes[1], size))
            return !isUsageError(line, "--point-size needs a number from 0.25 to 8");
        line.camera.pointSize = float(size);
        return true;
    }
    if (arg == "--size") {
        ++i;
        if (!readSize(value, line.width, line.height))
            return !isUsageError(line, "--size needs WIDTHxHEIGHT, e.g. 1600x1200");
        return true;
    }
    return !isUsageError(line, "unknown option " + arg);
}

// The path as the shell that started the viewer meant it, whatever folder the viewer enters.
std::string fromStartFolder(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string folder(4096, '\0');
    while (!getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE) return path;
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder + "/" + path;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat infoA, infoB;
    return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 &&
           infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// Where the snapshot goes; 1 with a message when that would overwrite one of the files opened,
// or a file that is not a picture.
int placeSnapshot(CommandLine& line) {
    if (line.snapshot.empty()) return -1;
    line.snapshotPath = fromStartFolder(line.snapshot);
    std::string problem;
    for (const std::string& file : line.files)
        if (sameFile(file, line.snapshotPath)) problem = "it is one of the files being opened";
    if (problem.empty() && mayWritePicture(line.snapshotPath, problem)) return -1;
    std::fprintf(stderr, "vellumin: will not write the picture over %s: %s\n",
                 line.snapshot.c_str(), problem.c_str());
    return 1;
}

// Enters the folder given, which must hold a scene; 1 with a message when it cannot.
int enterFolder(const std::string& folder) {
    struct stat info;
    const std::string scenePath = folder + "/" + scene::sceneFileName;
    if (stat(scenePath.c_str(), &info) != 0) {
        std::fprintf(stderr, "vellumin: %s: no scene file %s in the folder\n", folder.c_str(),
                     scene::sceneFileName);
        return 1;
    }
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "vellumin: cannot enter the folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return -1;
}

} // namespace

std::string helpText() {
    return std::string(usageLine) + helpHead + pointcloud::readingOptionsHelp + helpViewer +
           helpControls;
}

void applyViewerOptions(const CommandLine& line) {
    switch (line.budget) {
    case CommandLine::Budget::Adaptive: Renderer::pointBudget.setAdaptive(line.fps); break;
    case CommandLine::Budget::Fixed: Renderer::pointBudget.setFixed(line.budgetPoints); break;
    case CommandLine::Budget::Off: Renderer::pointBudget.setOff(); break;
    }
    Renderer::eyeDomeLighting.bEnabled = line.bEdl || !line.files.empty();
    Renderer::bPrintStats = line.bStats;
    Renderer::eyeDomeLighting.strength = line.edlStrength;
    Renderer::eyeDomeLighting.radius = line.edlRadius;
    Renderer::colorScheme.setMode(line.colorMode);
    if (line.bColorModeGiven) console::colorModeSwitch(colorModeName(line.colorMode));
    if (!line.classes.empty()) Renderer::colorScheme.showOnly(line.classes);
    Control::startOptions = line.camera;
    if (line.snapshot.empty()) return;
    // A snapshot shows every point, whatever the budget.
    Renderer::pointBudget.setOff();
    Renderer::picture.path = line.snapshotPath.empty() ? line.snapshot : line.snapshotPath;
    Renderer::picture.name = line.snapshot;
    Renderer::picture.bEndAfter = true;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool bOptionsEnded = false, bFolderGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (bOptionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (!addPath(line, arg, bFolderGiven)) return line;
            continue;
        }
        std::string problem;
        switch (pointcloud::parseReadingOption(args, i, line.reading, problem)) {
        case pointcloud::OptionMatch::Taken: continue;
        case pointcloud::OptionMatch::Bad: isUsageError(line, problem); return line;
        case pointcloud::OptionMatch::Other: break;
        }
        if (arg == "--") {
            bOptionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line.action = CommandLine::Help;
            return line;
        } else if (!readViewerOption(args, i, line)) {
            return line;
        }
    }
    takeColorMode(line);
    if (line.camera.view && line.camera.camera)
        isUsageError(line, "--view and --camera both place the camera: give one");
    else if (!line.folder.empty() &&
             (line.camera.view || line.camera.camera || line.camera.bOrthographic))
        isUsageError(line, "--view, --camera and --ortho are for files: a scene folder starts "
                           "in the orbit");
    return line;
}

int applyCommandLine(int argc, char** argv, ViewerStart& start) {
    start.line = parseCommandLine(argc, argv);
    CommandLine& line = start.line;
    switch (line.action) {
    case CommandLine::Help: std::fputs(helpText().c_str(), stdout); return 0;
    case CommandLine::UsageError:
        std::fprintf(stderr, "vellumin: %s\n%s", line.problem.c_str(), usageLine);
        return 2;
    case CommandLine::Run: break;
    }
    if (const int status = placeSnapshot(line); status >= 0) return status;
    if (!line.folder.empty()) return enterFolder(line.folder);
    std::string error;
    start.cacheBytes = cacheBytesFor(line.cacheMegabytes, physicalMemory());
    if (line.cacheMegabytes && start.cacheBytes < (line.cacheMegabytes << 20))
        std::printf("--cache %llu MB is more than this machine allows: %llu MB\n",
                    static_cast<unsigned long long>(line.cacheMegabytes),
                    static_cast<unsigned long long>(start.cacheBytes >> 20));
    net::HttpOptions http;
    http.maxConnections = line.connections;
    http.caFile = line.caFile;
    if (!line.files.empty() && !loadCloudFiles(line.files, line.reading, HttpFiles(http),
                                               line.indexing, start.files, error)) {
        std::fprintf(stderr, "vellumin: %s\n", error.c_str());
        return 1;
    }
    return -1;
}
