// vellumin-import: reads point-cloud files and writes them as a scene the viewer shows, a
// complete scene folder or a scene file alone, or as one COPC or LAZ file of their points.
#include "importCommandLine.h"
#include "summary.h"

#include <chrono>
#include <cstdio>

namespace {

int fail(const std::string& error) {
    std::fprintf(stderr, "vellumin-import: %s\n", error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    ImportCommandLine line;
    if (const int status = parseImportCommandLine(argc, argv, line); status >= 0) return status;
    pointcloud::SceneOutput output;
    pointcloud::PreparedClouds clouds;
    pointcloud::WrittenScene written;
    std::string error;
    const bool bPlanned = pointcloud::planOutput(line.output, line.bAppend, output, error);
    output.pointSpace.temporaryFolder = line.temporaryFolder;
    if (!bPlanned || !pointcloud::outputSparesInputs(output, line.inputs, error) ||
        !pointcloud::prepareFiles(line.inputs, line.reading,
                                  pointcloud::pipelineFor(output, !line.bQuiet), clouds, error) ||
        !pointcloud::writeSceneOutput(output, clouds, line.reading.frame, written, error,
                                      !line.bQuiet))
        return fail(error);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!line.bQuiet) printSummary(output, clouds, written, elapsed.count());
    return 0;
}
