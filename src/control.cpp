// The automatic orbiting camera and the run switch.
#include "control.h"

#include "input.h"
#include "renderer.h"

#include <cmath>

bool Control::bRunning = false;

Control::Control() : camLocation(0, 1, 3), camTarget(0, 1, 2), controlMode(2) {}

Control::~Control() = default;

void Control::update(double dt) {
    if (controlMode == 2) moveAutoCamera(float(dt));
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
    camLocation = autoCameraLocation(Renderer::currentTime, Input::mouseX, Input::mouseY);
    Input::getAllDrawings();
}

void Control::switchMode() {
    bRunning = !bRunning;
    if (bRunning) {
        start();
    } else {
        stop();
    }
}
