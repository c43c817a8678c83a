// The viewer's command line: help, usage errors, and running in the folder given.
#include "app/commandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h> // Required for: chdir()

const char* const usageLine = "usage: vellumin [FOLDER]\n";

const char* const helpText =
    "usage: vellumin [FOLDER]\n"
    "Shows a scene of point clouds in a 1024 x 768 window, read from FOLDER (default: the\n"
    "working folder): velluminData.xml, shaders/, icon_base.tga and resources/savedDrawings/.\n"
    "vellumin-import SCAN -o FOLDER/ makes such a folder from a point cloud.\n"
    "\n"
    "controls (the viewer starts in the orbit, where the camera circles on its own):\n"
    "  pointer            orbit: its height shifts the orbit, its left-right position how fast\n"
    "                     the camera swings up and down; navigation: turns the view; mouse\n"
    "                     mode: moves freely for picking\n"
    "  Tab                orbit: enter the navigation mode; then switch between navigation and\n"
    "                     mouse mode\n"
    "  o                  from the navigation or mouse mode back to the orbit\n"
    "  w s a d, arrows    navigation: fly forward, back, left, right (held)\n"
    "  Page Up/Down       navigation: fly up, down (held)\n"
    "  wheel              navigation and mouse mode: half a unit forward or back a notch\n"
    "  Delete, Backspace  (on release) removes the cloud under the pointer; \"ground\" stays\n"
    "  Space              (on release) hides or shows the marker cubes at the clouds' origins\n"
    "  p                  (on release) toggles the physics switch\n"
    "  F11                (on release) full screen and back\n"
    "  Esc, End           quits\n";

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool bOptionsEnded = false, bFolderGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!bOptionsEnded && arg == "--") {
            bOptionsEnded = true;
        } else if (!bOptionsEnded && (arg == "-h" || arg == "--help")) {
            line.action = CommandLine::Help;
            return line;
        } else if (!bOptionsEnded && arg.size() > 1 && arg[0] == '-') {
            line.action = CommandLine::UsageError;
            line.problem = "unknown option " + arg;
            return line;
        } else if (bFolderGiven) {
            line.action = CommandLine::UsageError;
            line.problem = "more than one folder given";
            return line;
        } else {
            line.folder = arg;
            bFolderGiven = true;
        }
    }
    return line;
}

int applyCommandLine(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Help: std::fputs(helpText, stdout); return 0;
    case CommandLine::UsageError:
        std::fprintf(stderr, "vellumin: %s\n%s", line.problem.c_str(), usageLine);
        return 2;
    case CommandLine::Run: break;
    }
    if (!line.folder.empty() && chdir(line.folder.c_str()) != 0) {
        std::fprintf(stderr, "vellumin: cannot enter the folder %s: %s\n", line.folder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return -1;
}
