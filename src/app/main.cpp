// The viewer's entry point: reads the command line, opens the window and runs the scene of a
// folder or the files given.
#include "app/commandLine.h"
#include "app/viewer.h"

int main(int argc, char** argv) {
    ViewerStart start;
    const int status = applyCommandLine(argc, argv, start);
    if (status >= 0) return status;
    applyViewerOptions(start.line);
    openViewerWindow(start.line.width, start.line.height);
    runViewer(start.line.files.empty()
                  ? nullptr
                  : new CloudFilesContent(std::move(start.files), start.cacheBytes,
                                          start.line.files.front()));
    return 0;
}
