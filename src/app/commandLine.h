// The viewer's command line: one optional argument, the scene folder to run in.
#pragma once

#include <string>

struct CommandLine {
    enum Action { Run, Help, UsageError } action = Run;
    std::string folder;  // the folder to run in; empty for the working folder
    std::string problem; // what was wrong, for UsageError
};

// Reads the arguments: at most one folder, "-h"/"--help", "--" before a folder whose name
// starts with '-'.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The usage line, and the help text (usage, what the viewer reads, the controls).
extern const char* const usageLine;
extern const char* const helpText;

// Acts on the command line before any window opens: prints the help (status 0) or the usage
// (status 2), or enters the folder (status 1 with a line naming it when it cannot be entered).
// Returns -1 when the viewer is to start.
int applyCommandLine(int argc, char** argv);
