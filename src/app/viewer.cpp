// The window-system callbacks, each a thin forwarder to the renderer or the input handlers, all
// registered in one place.
#include "app/viewer.h"

#include "engine/input.h"
#include "engine/renderer.h"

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

void openViewerWindow(int width, int height) {
    char title[] = "Vellumin Data Viewer";
    renderManager.initWindow(width, height, title);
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
}

void runViewer(Content* content) {
    Renderer::content = content;
    renderManager.setup();
}
