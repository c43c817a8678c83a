// The viewer's entry point: reads the command line, opens the window and runs the scene.
#include "app/commandLine.h"
#include "app/viewer.h"

int main(int argc, char** argv) {
    const int status = applyCommandLine(argc, argv);
    if (status >= 0) return status;
    openViewerWindow();
    runViewer();
    return 0;
}
