// The viewer as a program: its window, with every window-system callback forwarded to the
// renderer or the input handlers, and its run.
#pragma once

#include "engine/renderer.h"

class Content;

// The one renderer of the program.
extern Renderer renderManager;

// Opens the viewer's window, 1024 x 768 unless told, and registers its callbacks.
void openViewerWindow(int width = 1024, int height = 768);
// Starts the viewer in its window and runs it until it ends. `content`, when given, loads the
// scene instead of the standard loader.
void runViewer(Content* content = nullptr);
