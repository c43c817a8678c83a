// The viewer's entry point: opens the window, forwards every toolkit callback to the renderer
// or the input handlers, and starts the scene.
#include "commandLine.h"
#include "input.h"
#include "renderer.h"

// Connects GLUT to the program: main handles the command line, opens the window, registers the
// callbacks and then runs the renderer's setup. GLUT takes plain function pointers without user
// data, so the small forwarding functions reach the renderer through this global and the input
// handlers through static methods.
Renderer renderManager;

namespace {

void draw() { renderManager.draw(); }
void idle() { renderManager.update(); }
void reDrawScreen(int width, int height) { renderManager.reDrawScreen(width, height); }
void mouseButton(int button, int state, int x, int y) { Input::pressedMouse(button, state, x, y); }
void mouseMotion(int x, int y) { Input::moveMouse(x, y); }
void dragMotion(int x, int y) { Input::dragMouse(x, y); }
void windowEntry(int state) { Input::pointerEntry(state); }
void normalKey(unsigned char key, int x, int y) { Input::normalKeyDown(key, x, y); }
void specialKey(int key, int x, int y) { Input::specialKeyDown(key, x, y); }
void keyUp(unsigned char key, int x, int y) { Input::keyUp(key, x, y); }
void specialKeyUp(int key, int x, int y) { Input::specialKeyUp(key, x, y); }

} // namespace

int main(int argc, char** argv) {
    const int status = applyCommandLine(argc, argv);
    // Zero or more ends the program with that exit code before a window opens; a negative status
    // means carry on.
    if (status >= 0) return status;
    char title[] = "Vellumin Data Viewer";
    renderManager.initWindow(1024, 768, title);
    // Registered after initWindow, since GLUT attaches display, reshape and input callbacks to the
    // current window.
    glutDisplayFunc(draw);
    glutIdleFunc(idle);
    glutReshapeFunc(reDrawScreen);
    glutMouseFunc(mouseButton);
    glutPassiveMotionFunc(mouseMotion);
    glutMotionFunc(dragMotion);
    glutEntryFunc(windowEntry);
    glutKeyboardFunc(normalKey);
    glutSpecialFunc(specialKey);
    glutKeyboardUpFunc(keyUp);
    glutSpecialUpFunc(specialKeyUp);
    renderManager.setup();
    return 0;
}
