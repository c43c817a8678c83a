// The viewer's command line: a scene folder to run in, or point-cloud files to open directly,
// with the options that say how the files are read.
#pragma once

#include "app/cloudFiles.h"
#include "engine/colorScheme.h"
#include "engine/control.h"
#include "engine/eyeDomeLighting.h"
#include "pointcloud/readingOptions.h"

#include <string>
#include <vector>

// The viewer indexes large plain LAS and LAZ files.
inline pointcloud::IndexingOptions viewerIndexing() {
    pointcloud::IndexingOptions options;
    options.bEnabled = true;
    return options;
}

struct CommandLine {
    enum Action { Run, Help, UsageError } action = Run;
    std::string folder;             // the folder to run in; empty for the working folder
    std::vector<std::string> files; // point-cloud files to open directly
    pointcloud::ReadingOptions reading;
    // The point budget: adaptive to hold `fps` frames a second, fixed at `budgetPoints`, or off.
    enum class Budget { Adaptive, Fixed, Off } budget = Budget::Adaptive;
    size_t budgetPoints = 0;
    double fps = 30;
    bool bEdl = false; // eye-dome lighting from the start (files opened directly have it)
    float edlStrength = EyeDomeLighting::kStrength;
    float edlRadius = EyeDomeLighting::kRadius;
    std::string snapshot; // write a picture of the first complete frame there, and end
    // Where that picture goes: the name given, read from the folder the viewer was started in
    // (set by applyCommandLine, before the viewer enters a scene folder).
    std::string snapshotPath;
    int width = 1024, height = 768; // the window's size
    uint64_t cacheMegabytes = 0;    // the streamed clouds' memory; 0: the default
    bool bStats = false;            // a line of figures on standard error every second
    pointcloud::IndexingOptions indexing = viewerIndexing(); // large plain files indexed
    int connections = 6; // requests in flight at once to a web server
    std::string caFile;  // a certificate authority trusted besides the system's
    // The colour mode to start in (--color-by a mode's name), and the classes shown (--classes;
    // empty: every class but noise).
    bool bColorModeGiven = false;
    ColorMode colorMode = ColorMode::Rgb;
    std::vector<int> classes;
    // How the camera starts for files: the orbit, a view, orthographic, a camera, and the
    // sprites' size.
    Control::Start camera;
    std::string problem; // what was wrong, for UsageError
};

// Reads the arguments: one folder or any number of files (an argument that names an existing
// folder is a folder, any other a file or a URL), the reading options, "-h"/"--help", and "--"
// before names that start with '-'.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The usage line, and the help text (usage, options, what the viewer reads, the controls).
extern const char* const usageLine;
std::string helpText();

// What the viewer starts with, once the command line has been acted on.
struct ViewerStart {
    CommandLine line;
    CloudFiles files;        // the files opened directly, read and prepared
    uint64_t cacheBytes = 0; // the memory the streamed clouds share
};

// Sets the renderer's point budget, eye-dome lighting and picture as the command line asks.
void applyViewerOptions(const CommandLine& line);

// Acts on the command line before any window opens: prints the help (status 0) or the usage
// (status 2), checks that a snapshot would overwrite neither a file being opened nor a file
// that is not a picture, checks the folder and enters it, or reads the files (status 1 with a
// line naming the file or folder when it cannot be written, entered or read, or holds no
// scene). Returns -1 when the viewer is to start.
int applyCommandLine(int argc, char** argv, ViewerStart& start);
