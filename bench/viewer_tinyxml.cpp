// The viewer with the TinyXML reading of the scene file in place of the streaming reader: the
// reference the viewer's load is measured against.
#include "app/commandLine.h"
#include "app/viewer.h"
#include "tinyXmlContent.h"

int main(int argc, char** argv) {
    ViewerStart start;
    const int status = applyCommandLine(argc, argv, start);
    if (status >= 0) return status;
    openViewerWindow();
    runViewer(new TinyXmlContent);
    return 0;
}
