// The importer's options and usage text.
#include "importCommandLine.h"

#include <cstdio>
#include <sys/stat.h> // Required for: stat()

namespace {

const char* const usageFormat =
    "usage: vellumin-import [options] INPUT... [-o FOLDER/ | -o FILE.xml | -o FILE.copc.laz |\n"
    "                                           -o FILE.laz]\n"
    "Reads PLY, PCD, LAS, LAZ (and COPC), and XYZ/CSV/TXT/PTS point clouds (the format is\n"
    "recognised from the file's contents) and writes one particle system per input, named after\n"
    "the file, into a complete scene folder for `vellumin FOLDER`: the scene, the shaders with\n"
    "each cloud's sprites sized to its points' spacing, the sprite and resources/savedDrawings/.\n"
    "The folder is the working folder unless -o names another (an existing folder, a path ending\n"
    "in '/', or any name without .xml); -o FILE.xml writes the scene file alone.\n"
    "-o FILE.copc.laz writes every input's points into one COPC file, which the viewer streams;\n"
    "-o FILE.laz into one plain LAZ 1.4 file. Both keep the files' coordinates: LAS and LAZ\n"
    "inputs their scale, offset, coordinate system and attributes, others a scale fitted to\n"
    "their extent and their colours; inputs in different coordinate systems are refused.\n"
    "Only --max-points of the reading options applies to them.\n"
    "\n"
    "options:\n"
    "  -o, --output PATH     the scene folder, scene file or file of points to write\n"
    "                        (default: the working folder)\n"
    "  --append              add the clouds to the scene and keep the actors it already has;\n"
    "                        in a folder, framed clouds stand beside the ones there\n"
    "  --tmp DIR             the folder where writing a COPC file keeps the points that do\n"
    "                        not fit in memory (default: the output's folder)\n"
    "%s"
    "  -q, --quiet           no progress bar and no summary\n"
    "  -h, --help            this text\n";

void printUsage(FILE* out) { std::fprintf(out, usageFormat, pointcloud::readingOptionsHelp); }

int usageError(const std::string& message) {
    std::fprintf(stderr, "vellumin-import: %s\n", message.c_str());
    printUsage(stderr);
    return 2;
}

// Reads the importer's own option at args[i]; -1 when taken, else the status to end with.
int readOwnOption(const std::vector<std::string>& args, size_t& i, ImportCommandLine& line) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
        printUsage(stdout);
        return 0;
    }
    if (arg == "-o" || arg == "--output") {
        if (i + 1 >= args.size() || args[i + 1].empty())
            return usageError(arg + " needs a file or folder name");
        line.output = args[++i];
    } else if (arg == "--tmp") {
        if (i + 1 >= args.size() || args[i + 1].empty()) return usageError("--tmp needs a folder");
        struct stat info;
        if (stat(args[i + 1].c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return usageError("--tmp " + args[i + 1] + ": no such folder");
        line.temporaryFolder = args[++i];
    } else if (arg == "--append") {
        line.bAppend = true;
    } else if (arg == "-q" || arg == "--quiet") {
        line.bQuiet = true;
    } else {
        return usageError("unknown option " + arg);
    }
    return -1;
}

} // namespace

int parseImportCommandLine(int argc, char** argv, ImportCommandLine& line) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool bOptionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string problem;
        if (bOptionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            line.inputs.push_back(arg);
            continue;
        }
        switch (pointcloud::parseReadingOption(args, i, line.reading, problem)) {
        case pointcloud::OptionMatch::Taken: continue;
        case pointcloud::OptionMatch::Bad: return usageError(problem);
        case pointcloud::OptionMatch::Other: break;
        }
        if (arg == "--") {
            bOptionsEnded = true;
        } else if (const int status = readOwnOption(args, i, line); status >= 0) {
            return status;
        }
    }
    return line.inputs.empty() ? usageError("no input file") : -1;
}
