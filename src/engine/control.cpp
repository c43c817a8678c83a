// The camera modes: the automatic orbit, the navigation mode that flies the eye, the mouse mode
// that holds it still; and the run switch.
#include "engine/control.h"

#include "engine/console.h"
#include "engine/input.h"
#include "engine/renderer.h"

#include <algorithm>
#include <cmath>

bool Control::bRunning = false;

namespace {

// Sets the pointer's shape over the window; does nothing where no window exists (unit tests).
void setPointerShape(int shape) {
    if (glutGet(GLUT_INIT_STATE) && glutGetWindow() != 0) glutSetCursor(shape);
}

} // namespace

Control::Control() : camLocation(0, 1, 3), camTarget(0, 1, 2), controlMode(MODE_ORBIT) {}

Control::~Control() = default;

void Control::update(double dt) {
    switch (controlMode) {
    case MODE_ORBIT: moveAutoCamera(float(dt)); break; // lists the drawings itself
    case MODE_NAVIGATION:
        moveFlyCamera(float(dt));
        Input::getAllDrawings(); // the listing runs every frame in every mode
        break;
    case MODE_MOUSE: Input::getAllDrawings(); break; // the camera stands still
    default: break;
    }
    if (bRunning) updateNodes();
}

Vector3<float> Control::autoCameraLocation(double time, int mouseX, int mouseY) {
    double phase = time * 0.0001 + mouseY * 0.01;
    Vector3<float> eye;
    eye.x = float(5 * std::cos(phase) + 6.4);
    eye.z = float(7 * std::sin(phase) + 4.8);
    eye.y = float(3 * std::cos(mouseX * 0.001 * time * 0.0001));
    return eye;
}

void Control::moveAutoCamera(float dt) {
    (void)dt; // the orbit follows the clock, not the frame time
    camTarget = autoCameraTarget();
    // A picture that ends the program is taken from where the orbit starts (the view the clouds
    // are framed for), whenever its frame comes and wherever the pointer is, so that every run
    // takes the same picture; the orbit stands there while it waits for streamed clouds.
    camLocation = Renderer::picture.bEndAfter
                      ? autoCameraLocation(0, 0, 0)
                      : autoCameraLocation(Renderer::currentTime, Input::mouseX, Input::mouseY);
    Input::getAllDrawings();
}

Vector3<float> Control::viewDirection(float yaw, float pitch) {
    return Vector3<float>(std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                          -std::cos(yaw) * std::cos(pitch));
}

Vector3<float> Control::sideDirection(float yaw) {
    return Vector3<float>(std::cos(yaw), 0, std::sin(yaw));
}

void Control::anglesTowards(const Vector3<float>& eye, const Vector3<float>& target, float& yaw,
                            float& pitch) {
    const double dx = double(target.x) - eye.x, dy = double(target.y) - eye.y,
                 dz = double(target.z) - eye.z;
    const double horizontal = std::sqrt(dx * dx + dz * dz);
    yaw = horizontal > 0 ? float(std::atan2(dx, -dz)) : 0.0f; // straight up or down: any yaw
    pitch = std::clamp(float(std::atan2(dy, horizontal)), -kMaxPitch, kMaxPitch);
}

Vector3<float> Control::flightStep(const Vector3<float>& keys, float yaw, float pitch, double dt) {
    const float distance = float(kFlySpeed * dt);
    return (viewDirection(yaw, pitch) * keys.z + sideDirection(yaw) * keys.x +
            Vector3<float>(0, keys.y, 0)) *
           distance;
}

void Control::moveFlyCamera(float dt) {
    camLocation += flightStep(Input::keyVector, yaw, pitch, dt);
    aim();
}

void Control::aim() { camTarget = camLocation + viewDirection(yaw, pitch); }

void Control::turn(int dx, int dy) {
    yaw += float(dx) * kTurnPerPixel;
    pitch = std::clamp(pitch - float(dy) * kTurnPerPixel, -kMaxPitch, kMaxPitch);
    aim();
}

void Control::moveAlongView(float distance) {
    camLocation += viewDirection(yaw, pitch) * distance;
    aim();
}

void Control::enterNavigation() {
    anglesTowards(camLocation, camTarget, yaw, pitch);
    aim();
    controlMode = MODE_NAVIGATION;
    console::modeSwitch("switching to navigation mode! ");
    setPointerShape(GLUT_CURSOR_NONE);
}

void Control::toggleFlyMode() {
    if (controlMode == MODE_MOUSE) {
        controlMode = MODE_NAVIGATION;
        console::modeSwitch("switching to navigation mode! ");
        setPointerShape(GLUT_CURSOR_NONE);
    } else if (controlMode == MODE_NAVIGATION) {
        controlMode = MODE_MOUSE;
        console::modeSwitch("switching to mouse mode! ");
        setPointerShape(GLUT_CURSOR_INHERIT);
    }
}

void Control::returnToOrbit() {
    if (controlMode != MODE_MOUSE && controlMode != MODE_NAVIGATION) return;
    controlMode = MODE_ORBIT;
    console::modeSwitch("switching to orbit mode! ");
    setPointerShape(GLUT_CURSOR_NONE);
}

void Control::switchMode() {
    bRunning = !bRunning;
    if (bRunning) {
        start();
    } else {
        stop();
    }
}
