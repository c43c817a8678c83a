// Input handlers, the key bindings, the saved-resource listings and the frame-rate text.
#include "input.h"

#include "actor.h"
#include "control.h"
#include "dirlist.h"
#include "renderer.h"

#include <cstdio>
#include <cstdlib>

// Holds the input state as statics shared by the window callbacks, and acts on it. Mouse moves
// only record the pointer position, which a later key release uses to pick an actor; key releases
// also drive the camera controller that setup creates and whose camera fields the renderer reads
// through pointers. The rest refills the lists of saved resources and draws the frame rate,
// averaged over the last ten frame times.
int Input::mouseX = 0;
int Input::mouseY = 0;
int Input::screenX = 0;
int Input::screenY = 0;
double Input::fpsBuffer[10] = {};
Control* Input::controller = nullptr;
Actor* Input::worldTarget = nullptr;
const char* Input::debugText = "Tessarine 2.0";
std::vector<std::string> Input::savedDrawings;
std::vector<std::string> Input::savedCharacters;
std::vector<std::string> Input::savedScenes;
std::vector<std::string> Input::savedKeyFrames;

namespace {

const unsigned char keyEscape = 27;
const unsigned char keySpace = 32;
const unsigned char keyDelete = 127;
const unsigned char keyBackspace = 8;

// Rebuilds `names` from a resource folder; prints the progress line and, when asked, each
// name, in one write so that a listing every frame stays cheap.
void listResources(const char* progress, const char* folder, std::vector<std::string>& names,
                   bool printNames) {
    static std::string out; // reused: a listing runs every frame
    out.assign(progress);
    out += '\n';
    names.clear();
    listFiles(folder, names);
    if (printNames) {
        for (const std::string& name : names) {
            out += name;
            out += '\n';
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Flushed so that the progress line appears at once even when stdout is buffered.
    std::fflush(stdout);
}

// Picks the actor under the pointer and removes it unless it is the protected ground.
void deleteActorUnderPointer() {
    Renderer::pick(Input::mouseX, Input::mouseY);
    // The null test comes first because the name is read through the pointer.
    if (Input::worldTarget && Input::worldTarget->name != "ground")
        Renderer::removeActor(Input::worldTarget);
}

} // namespace

void Input::setup() {
    // Without this, a held key would send repeated releases, and keyUp would flip the camera mode
    // or the physics switch again and again.
    glutIgnoreKeyRepeat(1);
    controller = new Control;
    // The renderer gets the addresses of the controller's own fields, so camera moves reach it
    // without copying; the controller must outlive their use.
    Renderer::camLoc = &controller->camLocation;
    Renderer::camLook = &controller->camTarget;
}

void Input::update(double deltaTime) {
    if (controller) controller->update(deltaTime);
}

void Input::pressedMouse(int button, int state, int x, int y) {
    (void)button, (void)state, (void)x, (void)y; // mouse buttons have no effect
}

void Input::moveMouse(int x, int y) {
    mouseX = x;
    mouseY = y;
}

// GLUT reports motion with a button held through a separate callback, so the position is stored
// here too and stays current for picking.
void Input::dragMouse(int x, int y) {
    mouseX = x;
    mouseY = y;
}

void Input::normalKeyDown(unsigned char key, int x, int y) {
    (void)x, (void)y;
    if (key == keyEscape) std::exit(0);
}

void Input::specialKeyDown(int key, int x, int y) {
    (void)x, (void)y;
    if (key == GLUT_KEY_END) std::exit(0);
}

void Input::keyUp(unsigned char key, int x, int y) {
    (void)x, (void)y;
    if (key == keyEscape) deselectAll();
    if (key == keySpace && controller) controller->switchMode();
    if (key == keyDelete || key == keyBackspace) deleteActorUnderPointer();
    // Only the lower-case letter matches; with shift or caps lock the key arrives as 'P' and does
    // nothing.
    if (key == 'p') Renderer::bUpdatePhysics = !Renderer::bUpdatePhysics;
}

void Input::specialKeyUp(int key, int x, int y) {
    (void)x, (void)y;
    if (!controller) return;
    if (key == GLUT_KEY_F1) controller->switchCamToOne();
    if (key == GLUT_KEY_F2) controller->switchCamToTwo();
}

void Input::getAllDrawings() {
    listResources("getting drawings...", "resources/savedDrawings", savedDrawings, true);
}

void Input::getAllCharacters() {
    listResources("getting characters...", "resources/savedCharacters", savedCharacters, false);
}

void Input::getAllScenes() {
    listResources("getting scenes...", "resources/savedScenes", savedScenes, false);
}

void Input::getAllKeyFrames() {
    listResources("getting keyFrames...", "resources/savedKeyFrames", savedKeyFrames, false);
}

double Input::pushFrameTime(double milliseconds) {
    // Runs from the oldest slot down, so that each value is copied before it is overwritten.
    for (int i = 9; i > 0; --i) fpsBuffer[i] = fpsBuffer[i - 1];
    fpsBuffer[0] = milliseconds;
    double sum = 0;
    for (double entry : fpsBuffer) sum += entry;
    // The divisor is 10 from the first frame, with unfilled slots counting as zero: one frame of
    // 20 ms gives 1000 / 2 = 500, ten of them give 1000 / 20 = 50.
    return 1000.0 / (sum / 10.0);
}

std::string Input::fpsText(double rate) {
    // With no buffer, snprintf only returns the length needed, without the terminator; the second
    // call passes one more than the size to make room for it.
    int length = std::snprintf(nullptr, 0, "FPS: %4.2f", rate);
    std::string text(size_t(length), '\0');
    std::snprintf(&text[0], text.size() + 1, "FPS: %4.2f", rate);
    return text;
}

void Input::displayFPS() {
    std::string rate = fpsText(pushFrameTime(Renderer::deltaTime));
    drawText(rate.c_str(), float(screenX - 150), 20);
    drawText(debugText, float(screenX - 150), 50);
}

void Input::drawText(const char* text, float x, float y) {
    // Set before glRasterPos2f, which captures the current colour for the bitmaps that follow.
    glColor3f(1, 1, 1);
    float cx = x;
    for (const char* c = text; *c; ++c) {
        glRasterPos2f(cx, y);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, static_cast<unsigned char>(*c));
        // Advances by the glyph's width plus 3 units of spacing, which is why the raster position
        // is set anew for each character.
        cx += float(glutBitmapWidth(GLUT_BITMAP_HELVETICA_10, static_cast<unsigned char>(*c)) + 3);
    }
}

void Input::resetState() {
    mouseX = mouseY = 0;
    screenX = screenY = 0;
    for (double& entry : fpsBuffer) entry = 0;
    // The pointer is cleared without a delete. Until setup runs again, update, the space key and
    // the camera keys do nothing.
    controller = nullptr;
    worldTarget = nullptr;
    debugText = "Tessarine 2.0";
    savedDrawings.clear();
    savedCharacters.clear();
    savedScenes.clear();
    savedKeyFrames.clear();
}
