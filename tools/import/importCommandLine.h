// vellumin-import's command line: the inputs, the output, and the reading options that both
// programs take.
#pragma once

#include "pointcloud/readingOptions.h"

#include <string>
#include <vector>

struct ImportCommandLine {
    std::vector<std::string> inputs;
    std::string output;          // the folder or scene file to write; empty: the working folder
    std::string temporaryFolder; // where a COPC file's temporary files go; empty: beside it
    bool bAppend = false, bQuiet = false;
    pointcloud::ReadingOptions reading;
};

// Reads the arguments; returns -1 when the import is to run, otherwise the status to end with
// after the help (0) or a usage error (2), which it prints.
int parseImportCommandLine(int argc, char** argv, ImportCommandLine& line);
