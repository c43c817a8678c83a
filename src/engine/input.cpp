// Input handlers, the key bindings and the movement keys, the pointer of the navigation mode,
// the saved-resource listings, the frame-rate text and the modes' hint line.
#include "engine/input.h"

#include "base/dirList.h"
#include "engine/actor.h"
#include "engine/console.h"
#include "engine/control.h"
#include "engine/picture.h"
#include "engine/renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h> // Required for: malloc_trim()
#include <optional>

int Input::mouseX = 0;
int Input::mouseY = 0;
int Input::screenX = 0;
int Input::screenY = 0;
double Input::fpsBuffer[10] = {};
Control* Input::controller = nullptr;
Vector3<float> Input::keyVector;
Input::Tracking Input::tracking;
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
const unsigned char keyTab = 9;
const int wheelUp = 3; // the toolkit reports the wheel as buttons 3 and 4
const int wheelDown = 4;

// The movement keys, one bit each: of two keys for one direction (w and Up), releasing one
// leaves the other held.
enum MoveKey : unsigned {
    MOVE_W = 1u << 0,
    MOVE_S = 1u << 1,
    MOVE_A = 1u << 2,
    MOVE_D = 1u << 3,
    MOVE_UP = 1u << 4,
    MOVE_DOWN = 1u << 5,
    MOVE_LEFT = 1u << 6,
    MOVE_RIGHT = 1u << 7,
    MOVE_PAGE_UP = 1u << 8,
    MOVE_PAGE_DOWN = 1u << 9,
};

// Letters in either case: a Shift pressed while flying must not leave a key stuck.
unsigned moveKeyOfLetter(unsigned char key) {
    switch (key) {
    case 'w':
    case 'W': return MOVE_W;
    case 's':
    case 'S': return MOVE_S;
    case 'a':
    case 'A': return MOVE_A;
    case 'd':
    case 'D': return MOVE_D;
    default: return 0;
    }
}

unsigned moveKeyOfSpecial(int key) {
    switch (key) {
    case GLUT_KEY_UP: return MOVE_UP;
    case GLUT_KEY_DOWN: return MOVE_DOWN;
    case GLUT_KEY_LEFT: return MOVE_LEFT;
    case GLUT_KEY_RIGHT: return MOVE_RIGHT;
    case GLUT_KEY_PAGE_UP: return MOVE_PAGE_UP;
    case GLUT_KEY_PAGE_DOWN: return MOVE_PAGE_DOWN;
    default: return 0;
    }
}

// +1 when a key of the first set is held, -1 for the second, 0 for both or neither.
float axis(unsigned positive, unsigned negative) {
    return float(bool(Input::tracking.heldMoveKeys & positive)) -
           float(bool(Input::tracking.heldMoveKeys & negative));
}

void holdMoveKey(unsigned key, bool bHeld) {
    if (!key) return;
    Input::tracking.heldMoveKeys =
        bHeld ? Input::tracking.heldMoveKeys | key : Input::tracking.heldMoveKeys & ~key;
    Input::keyVector = Vector3<float>(axis(MOVE_D | MOVE_RIGHT, MOVE_A | MOVE_LEFT),
                                      axis(MOVE_PAGE_UP, MOVE_PAGE_DOWN),
                                      axis(MOVE_W | MOVE_UP, MOVE_S | MOVE_DOWN));
}

void toggleEyeDomeLighting() {
    EyeDomeLighting& lighting = Renderer::eyeDomeLighting;
    lighting.bEnabled = !lighting.bEnabled;
    console::eyeDomeLightingSwitch(lighting.bEnabled);
}

// The c key: the next colour mode that the visible clouds offer.
void cycleColorMode() {
    const ColorMode mode = Renderer::colorScheme.cycle(Renderer::legend.availableModes());
    Renderer::legend.invalidate();
    console::colorModeSwitch(colorModeName(mode));
}

// The n key: the noise classes hidden or shown.
void toggleNoise() {
    console::noiseSwitch(Renderer::colorScheme.toggleNoise());
    Renderer::legend.invalidate();
}

bool inMode(int mode) { return Input::controller && Input::controller->controlMode == mode; }

// Tab: the orbit and the examine mode hand over to the navigation mode, then the mouse mode,
// then (for files opened directly) the examine mode again.
void switchFlyMode() {
    if (!Input::controller) return;
    if (inMode(Control::MODE_ORBIT) || inMode(Control::MODE_EXAMINE))
        Input::controller->enterNavigation();
    else
        Input::controller->toggleFlyMode();
}

// Pointer motion: in the navigation mode it turns the view, except the motion that the warp
// to the window's centre causes. Motion is measured from the last position seen.
void followPointer(int x, int y) {
    if (!inMode(Control::MODE_NAVIGATION) || Input::tracking.bPointerReentered) {
        Input::tracking.bWarpPending = false;
    } else if (Input::tracking.bWarpPending && x == Input::tracking.warpX &&
               y == Input::tracking.warpY) {
        Input::tracking.bWarpPending = false;
    } else {
        Input::controller->turn(x - Input::mouseX, y - Input::mouseY);
    }
    Input::tracking.bPointerReentered = false;
    Input::mouseX = x;
    Input::mouseY = y;
}

// Brings the pointer back to the window's centre, so it never reaches the window's edge.
void centrePointer() {
    const int x = Input::screenX / 2, y = Input::screenY / 2;
    if ((Input::mouseX == x && Input::mouseY == y) || Input::tracking.bPointerOutside ||
        !Input::hasWindow())
        return;
    glutWarpPointer(x, y);
    Input::tracking.bWarpPending = true;
    Input::tracking.warpX = x;
    Input::tracking.warpY = y;
}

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
    std::fflush(stdout);
}

// The point of a cloud under the pointer, as measuring would pick it.
std::optional<Measurement::PickedPoint> pointUnderPointer() {
    if (!Renderer::camLoc || !Renderer::camLook) return std::nullopt;
    return Renderer::measurement.pick(Renderer::visibleSystems(), Renderer::visibleStreams(),
                                      Renderer::currentView(), Input::mouseX, Input::mouseY);
}

// The actor under the pointer: the one whose marker cube or point lies there, the nearer of the
// two to the eye when both do.
Actor* actorUnderPointer() {
    Renderer::pick(Input::mouseX, Input::mouseY);
    Actor* cube = Input::worldTarget;
    const std::optional<Measurement::PickedPoint> point = pointUnderPointer();
    Actor* cloud = nullptr;
    for (Actor* actor : Renderer::actorList)
        if (point && actor == point->system) cloud = actor;
    if (!cube || !cloud) return cube ? cube : cloud;
    const Vector3<float>& eye = *Renderer::camLoc;
    const Vector3<double> e(eye.x, eye.y, eye.z);
    const Vector3<double> c(cube->location.x, cube->location.y, cube->location.z);
    return (c - e).length() < (point->scene - e).length() ? cube : cloud;
}

// ---------------------------------------------------------------------------------------------
// The examine mode's pointer

double eventTime() {
    return Input::hasWindow() ? double(glutGet(GLUT_ELAPSED_TIME)) : Renderer::currentTime;
}

// The drawn point nearest the window position, in the scene.
std::optional<camera::Vec> scenePointAt(int x, int y) {
    if (!Renderer::camLoc || !Renderer::camLook) return std::nullopt;
    const std::optional<Measurement::PickedPoint> point = Renderer::measurement.pick(
        Renderer::visibleSystems(), Renderer::visibleStreams(), Renderer::currentView(), x, y);
    if (!point) return std::nullopt;
    return point->scene;
}

// The point under the pointer, or else the one on its line as far ahead as the view's centre.
camera::Vec pointUnder(int x, int y) {
    if (const std::optional<camera::Vec> point = scenePointAt(x, y)) return *point;
    const camera::Pose& pose = Input::controller->pose();
    return camera::pointOnRay(pose, Renderer::fov, Input::screenX, Input::screenY, x, y,
                              pose.distance);
}

// Left-drag orbits about the point under the pointer (else the view's centre); right-, middle-
// and Shift+left-drag pan at its depth.
void beginDrag(int button, int x, int y) {
    Input::Tracking& t = Input::tracking;
    const bool bShift = Input::hasWindow() && (glutGetModifiers() & GLUT_ACTIVE_SHIFT);
    t.dragButton = button;
    t.bPanning = button != GLUT_LEFT_BUTTON || bShift;
    t.bDragged = false;
    t.pressX = t.lastX = x;
    t.pressY = t.lastY = y;
    const camera::Pose& pose = Input::controller->pose();
    const std::optional<camera::Vec> point = scenePointAt(x, y);
    t.pivot = point ? *point : pose.target();
    t.panDepth = point ? (*point - pose.eye).dotProduct(pose.forward()) : pose.distance;
}

void followDrag(int x, int y) {
    Input::Tracking& t = Input::tracking;
    if (t.dragButton < 0) return;
    if (!t.bDragged && std::abs(x - t.pressX) < Input::kClickPixels &&
        std::abs(y - t.pressY) < Input::kClickPixels)
        return;
    t.bDragged = true;
    const int dx = x - t.lastX, dy = y - t.lastY;
    t.lastX = x;
    t.lastY = y;
    if (t.bPanning)
        Input::controller->panBy(dx, dy, t.panDepth);
    else
        Input::controller->orbitAbout(t.pivot, dx, dy);
}

// A click that did not move: the left one measures once it is not the first of a double-click,
// which centres the view on the point under the pointer; the right one clears the measurement.
void endDrag(int button, int x, int y) {
    Input::Tracking& t = Input::tracking;
    const bool bClick = t.dragButton == button && !t.bDragged;
    t.dragButton = -1;
    if (!bClick) return;
    if (button == GLUT_RIGHT_BUTTON) Renderer::measurement.clear();
    if (button != GLUT_LEFT_BUTTON) return;
    const double now = eventTime();
    if (t.bClickPending && now - t.clickTime <= Input::kDoubleClickMilliseconds &&
        std::abs(x - t.clickX) < Input::kClickPixels &&
        std::abs(y - t.clickY) < Input::kClickPixels) {
        t.bClickPending = false;
        if (const std::optional<camera::Vec> point = scenePointAt(x, y))
            Input::controller->centreOn(*point);
        return;
    }
    t.bClickPending = true;
    t.clickTime = now;
    t.clickX = x;
    t.clickY = y;
}

void measurePendingClick() {
    Input::Tracking& t = Input::tracking;
    if (!t.bClickPending || eventTime() - t.clickTime <= Input::kDoubleClickMilliseconds) return;
    t.bClickPending = false;
    if (Renderer::camLoc)
        Renderer::measurement.click(Renderer::visibleSystems(), Renderer::visibleStreams(),
                                    Renderer::currentView(), t.clickX, t.clickY);
}

void examineButton(int button, int state, int x, int y) {
    if (button == wheelUp || button == wheelDown) {
        if (state == GLUT_DOWN)
            Input::controller->zoomToward(pointUnder(x, y), button == wheelUp ? 1 : -1);
        return;
    }
    if (state == GLUT_DOWN)
        beginDrag(button, x, y);
    else
        endDrag(button, x, y);
}

// The keys of the views and the camera.
void viewKey(unsigned char key) {
    Control& c = *Input::controller;
    static const camera::View views[] = {
        camera::View::Top,  camera::View::Front,  camera::View::Right, camera::View::Back,
        camera::View::Left, camera::View::Bottom, camera::View::Iso};
    if (key >= '1' && key <= '7') {
        const camera::View view = views[key - '1'];
        c.showView(view);
        console::modeSwitch((std::string("view ") + camera::viewName(view)).c_str());
    }
    if (key == '9') c.toggleOrthographic();
    if (key == 'v') console::modeSwitch(c.cameraArgument().c_str());
    if (key == '[' || key == ']') c.scaleFlightSpeed(key == ']' ? 2 : 0.5);
    if (key == '+' || key == '=' || key == '-' || key == '_') {
        char line[40];
        std::snprintf(line, sizeof line, "point size %.3g",
                      c.scalePointSize(key == '-' || key == '_' ? 0.8f : 1.25f));
        console::modeSwitch(line);
    }
}

// Removes the actor under the pointer, unless it is the protected ground, from the scene and
// frees it with everything it holds.
void deleteActorUnderPointer() {
    Actor* target = actorUnderPointer();
    if (!target || target->name == "ground") return;
    Renderer::removeActor(target);
    Renderer::measurement.forget(target);
    delete target;
    // Large arrays freed late may lie inside the heap: give their pages back to the system.
    malloc_trim(0);
}

} // namespace

void Input::setup() {
    glutIgnoreKeyRepeat(1);
    controller = new Control;
    Renderer::camLoc = &controller->camLocation;
    Renderer::camLook = &controller->camTarget;
}

void Input::update(double deltaTime) {
    if (!controller) return;
    measurePendingClick();
    controller->update(deltaTime);
    if (controller->controlMode == Control::MODE_NAVIGATION) centrePointer();
}

void Input::pressedMouse(int button, int state, int x, int y) {
    if (inMode(Control::MODE_EXAMINE)) {
        examineButton(button, state, x, y);
        return;
    }
    tracking.dragButton = -1;
    // Only the wheel acts, and only outside the orbit; in the mouse mode the buttons too. Its
    // step follows the flight speed.
    if (state != GLUT_DOWN || !(inMode(Control::MODE_MOUSE) || inMode(Control::MODE_NAVIGATION)))
        return;
    const float step = float(Control::kWheelStep * controller->flightSpeed() / Control::kFlySpeed);
    if (button == wheelUp) controller->moveAlongView(step);
    if (button == wheelDown) controller->moveAlongView(-step);
    // In the mouse mode the buttons measure: left picks a point, right clears.
    if (!inMode(Control::MODE_MOUSE) || !Renderer::camLoc) return;
    if (button == GLUT_LEFT_BUTTON)
        Renderer::measurement.click(Renderer::visibleSystems(), Renderer::visibleStreams(),
                                    Renderer::currentView(), x, y);
    if (button == GLUT_RIGHT_BUTTON) Renderer::measurement.clear();
}

void Input::moveMouse(int x, int y) { followPointer(x, y); }

void Input::dragMouse(int x, int y) {
    followPointer(x, y);
    if (inMode(Control::MODE_EXAMINE)) followDrag(x, y);
}

void Input::pointerEntry(int state) {
    Input::tracking.bPointerOutside = state == GLUT_LEFT;
    if (state == GLUT_ENTERED) Input::tracking.bPointerReentered = true;
}

void Input::normalKeyDown(unsigned char key, int x, int y) {
    (void)x, (void)y;
    if (key == keyEscape) std::exit(0);
    holdMoveKey(moveKeyOfLetter(key), true);
}

void Input::specialKeyDown(int key, int x, int y) {
    (void)x, (void)y;
    if (key == GLUT_KEY_END) std::exit(0);
    holdMoveKey(moveKeyOfSpecial(key), true);
}

void Input::keyUp(unsigned char key, int x, int y) {
    (void)x, (void)y;
    if (key == keyEscape) deselectAll();
    if (key == keySpace && controller) controller->switchMode();
    if (key == keyDelete || key == keyBackspace) deleteActorUnderPointer();
    if (key == 'p') Renderer::bUpdatePhysics = !Renderer::bUpdatePhysics;
    if (key == 'b') console::pointBudgetSwitch(Renderer::pointBudget.toggle());
    if (key == 'e') toggleEyeDomeLighting();
    if (key == 'c') cycleColorMode();
    if (key == 'n') toggleNoise();
    if (key == keyTab) switchFlyMode();
    if (key == 'o' && controller) controller->returnToOrbit();
    if (key == 'h') tracking.bHelpShown = !tracking.bHelpShown;
    if (controller) viewKey(key);
    holdMoveKey(moveKeyOfLetter(key), false);
}

void Input::specialKeyUp(int key, int x, int y) {
    (void)x, (void)y;
    holdMoveKey(moveKeyOfSpecial(key), false);
    if (key == GLUT_KEY_F11) toggleFullScreen();
    if (key == GLUT_KEY_F12 && Renderer::picture.path.empty())
        Renderer::picture.path = screenshotName();
    if (!controller) return;
    if (key == GLUT_KEY_HOME) controller->frameAll();
    if (key == GLUT_KEY_F1) controller->switchCamToOne();
    if (key == GLUT_KEY_F2) controller->switchCamToTwo();
}

bool Input::hasWindow() { return glutGet(GLUT_INIT_STATE) && glutGetWindow() != 0; }

void Input::toggleFullScreen() {
    if (hasWindow()) glutFullScreenToggle();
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
    for (int i = 9; i > 0; --i) fpsBuffer[i] = fpsBuffer[i - 1];
    fpsBuffer[0] = milliseconds;
    double sum = 0;
    for (double entry : fpsBuffer) sum += entry;
    return 1000.0 / (sum / 10.0);
}

std::string Input::fpsText(double rate) {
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
    glColor3f(1, 1, 1);
    float cx = x;
    for (const char* c = text; *c; ++c) {
        glRasterPos2f(cx, y);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, static_cast<unsigned char>(*c));
        cx += float(glutBitmapWidth(GLUT_BITMAP_HELVETICA_10, static_cast<unsigned char>(*c)) + 3);
    }
}

const char* Input::modeHint(int controlMode) {
    switch (controlMode) {
    case Control::MODE_EXAMINE: return "examine: drag turns, right-drag pans, wheel zooms; h: help";
    case Control::MODE_NAVIGATION:
        return "navigation: w a s d, arrows, PgUp/PgDn, wheel; Tab: mouse mode; o: orbit; "
               "e: lighting; F12: picture";
    case Control::MODE_MOUSE:
        return "mouse: click points to measure; Delete removes the cloud under the pointer; "
               "Tab: navigation; o: orbit; e, F12";
    default: return nullptr;
    }
}

float Input::textWidth(const char* text) {
    float width = 0;
    for (const char* c = text; *c; ++c) {
        const unsigned char glyph = static_cast<unsigned char>(*c);
        width += float(glutBitmapWidth(GLUT_BITMAP_HELVETICA_10, glyph) + 3);
    }
    return width;
}

std::string Input::modeHintLine(int controlMode, int windowWidth) {
    const char* hint = modeHint(controlMode);
    if (!hint) return "";
    // A window too narrow for the line gets the mode's name and the help key.
    const std::string line = hint;
    if (textWidth(hint) <= float(windowWidth) - 20) return line;
    return line.substr(0, line.find(':')) + ": h: help";
}

void Input::drawModeHint() {
    if (!controller) return;
    const std::string line = modeHintLine(controller->controlMode, screenX);
    if (line.empty()) return;
    // Right-aligned under the two text lines, so the whole line stays in the window.
    drawText(line.c_str(), std::max(10.0f, float(screenX) - 10 - textWidth(line.c_str())), 80);
}

std::vector<std::string> Input::helpLines(int controlMode) {
    std::vector<std::string> lines;
    switch (controlMode) {
    case Control::MODE_EXAMINE:
        lines = {"examine mode",
                 "left-drag: turn about the point under the pointer",
                 "right-drag, middle-drag, Shift+left-drag: pan",
                 "wheel: zoom toward the pointer",
                 "double-click: centre on the point",
                 "click: measure a point, a second: the distance; right click: clear",
                 "1 top  2 front  3 right  4 back  5 left  6 bottom  7 iso",
                 "9: perspective / orthographic   Home: frame everything",
                 "v: print the camera   + -: point size",
                 "Tab: navigation mode   o: orbit"};
        break;
    case Control::MODE_NAVIGATION:
        lines = {"navigation mode", "pointer: turn the view",
                 "w s a d, arrows: fly   Page Up / Down: up, down",
                 "wheel: a step forward or back   [ ]: flight speed half, double",
                 "Tab: mouse mode   o: orbit   1-7, 9, Home: examine views"};
        break;
    case Control::MODE_MOUSE:
        lines = {"mouse mode", "click: measure a point, a second: the distance; right click: clear",
                 "wheel: a step forward or back",
                 "Tab: the next mode   o: orbit   1-7, 9, Home: examine views"};
        break;
    default:
        lines = {"orbit", "pointer: its height shifts the orbit, left-right how fast it swings",
                 "Tab: navigation mode   1-7, 9, Home: examine views"};
        break;
    }
    const std::vector<std::string> everywhere = {
        "Delete: remove the cloud under the pointer   Space: marker cubes",
        "b: point budget   e: eye-dome lighting   c: colour mode   n: noise",
        "F11: full screen   F12: screenshot   h: hide this   Esc, End: quit"};
    lines.insert(lines.end(), everywhere.begin(), everywhere.end());
    return lines;
}

void Input::drawHelp() {
    if (!tracking.bHelpShown || !controller) return;
    float y = 110;
    for (const std::string& line : helpLines(controller->controlMode)) {
        drawText(line.c_str(), 10, y);
        y += 14;
    }
}
