// The camera modes: the automatic orbit, the navigation mode that flies the eye, the mouse mode
// that holds it still, the examine mode that the pointer turns, pans and zooms; and the run
// switch.
#include "engine/control.h"

#include "engine/console.h"
#include "engine/input.h"
#include "engine/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool Control::bRunning = false;
Control::Start Control::startOptions;

namespace {

// Sets the pointer's shape over the window; does nothing where no window exists (unit tests).
void setPointerShape(int shape) {
    if (glutGet(GLUT_INIT_STATE) && glutGetWindow() != 0) glutSetCursor(shape);
}

// Twelve digits: map coordinates to a micrometre, which gives a camera back as it was printed,
// and hides the last bits that the way to the scene and back leaves.
std::string cameraNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", value);
    return text;
}

camera::Vec toDouble(const Vector3<float>& v) { return camera::Vec(v.x, v.y, v.z); }
Vector3<float> toFloat(const camera::Vec& v) {
    return Vector3<float>(float(v.x), float(v.y), float(v.z));
}

} // namespace

Control::Control() : camLocation(0, 1, 3), camTarget(0, 1, 2), controlMode(MODE_ORBIT) {
    pointSize_ = std::clamp(startOptions.pointSize, kPointSizes[0], kPointSizes[1]);
    pose_.bOrthographic = startOptions.bOrthographic;
}

Control::~Control() = default;

void Control::update(double dt) {
    switch (controlMode) {
    case MODE_ORBIT: moveAutoCamera(float(dt)); break; // lists the drawings itself
    case MODE_NAVIGATION:
        moveFlyCamera(float(dt));
        Input::getAllDrawings(); // the listing runs every frame in every mode
        break;
    case MODE_MOUSE: Input::getAllDrawings(); break; // the camera stands still
    case MODE_EXAMINE:
        applyPose(); // the scene may have changed around an orthographic eye
        Input::getAllDrawings();
        break;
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

Vector3<float> Control::flightStep(const Vector3<float>& keys, float yaw, float pitch, double dt,
                                   double speed) {
    const float distance = float(speed * dt);
    return (viewDirection(yaw, pitch) * keys.z + sideDirection(yaw) * keys.x +
            Vector3<float>(0, keys.y, 0)) *
           distance;
}

void Control::moveFlyCamera(float dt) {
    camLocation += flightStep(Input::keyVector, yaw, pitch, dt, flySpeed_);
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
    // An orthographic examine view's eye stands back: flight starts where its scale puts it.
    if (controlMode == MODE_EXAMINE) camLocation = toFloat(pose_.eye);
    anglesTowards(camLocation, camTarget, yaw, pitch);
    aim();
    controlMode = MODE_NAVIGATION;
    console::modeSwitch("switching to navigation mode! ");
    setPointerShape(GLUT_CURSOR_NONE);
}

void Control::toggleFlyMode() {
    if (controlMode == MODE_MOUSE && bOpenedFiles_) {
        enterExamine();
    } else if (controlMode == MODE_MOUSE) {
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
    if (controlMode == MODE_ORBIT) return;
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

// ---------------------------------------------------------------------------------------------
// The examine mode

namespace {

using camera::Vec;

// The orbit's first view: from where it starts toward the point it looks at.
Vec orbitStartDirection() {
    return Vec(scene::frameCenter[0] - scene::orbitStart[0],
               scene::frameCenter[1] - scene::orbitStart[1],
               scene::frameCenter[2] - scene::orbitStart[2]);
}

} // namespace

double Control::aspect() const {
    return Input::screenY > 0 ? double(Input::screenX) / Input::screenY : 1.0;
}

void Control::applyPose() {
    Vec eye = pose_.eye;
    if (pose_.bOrthographic) {
        const camera::Box box = Renderer::sceneBox();
        const Vec target = pose_.target(), f = pose_.forward();
        const double clear =
            box.bEmpty ? 0 : box.radius() * 1.1 - (box.centre() - target).dotProduct(f);
        eye = target - f * std::max(pose_.distance, clear);
    }
    camLocation = toFloat(eye);
    camTarget = toFloat(eye + pose_.forward() * std::max(pose_.distance, 1e-12));
}

void Control::enterExamine() {
    if (controlMode == MODE_EXAMINE) return;
    const bool bOrthographic = pose_.bOrthographic;
    camera::lookAt(pose_, toDouble(camLocation), toDouble(camTarget));
    // The orbit looks at the frame's centre, and that distance is kept; flight keeps its
    // target a unit ahead, so the distance looked at becomes the scene's centre's.
    const camera::Box box = Renderer::sceneBox();
    if (controlMode != MODE_ORBIT && !box.bEmpty)
        pose_.distance =
            std::max((box.centre() - pose_.eye).dotProduct(pose_.forward()), box.radius() * 0.05);
    pose_.bOrthographic = bOrthographic;
    controlMode = MODE_EXAMINE;
    console::modeSwitch("switching to examine mode! ");
    setPointerShape(GLUT_CURSOR_INHERIT);
    applyPose();
}

void Control::startWithFiles(const std::optional<scene::CloudFraming>& framing) {
    bOpenedFiles_ = true;
    framing_ = framing;
    const camera::Box box = Renderer::sceneBox();
    if (!box.bEmpty && box.radius() > 0) flySpeed_ = 2 * box.radius() / kCrossingMilliseconds;
    if (startOptions.bOrbit) return;
    controlMode = MODE_EXAMINE;
    setPointerShape(GLUT_CURSOR_INHERIT);
    placeAtStart();
}

void Control::placeAtStart() {
    if (startOptions.camera) {
        const std::array<double, 6>& c = *startOptions.camera;
        double eye[3] = {c[0], c[1], c[2]}, target[3] = {c[3], c[4], c[5]};
        if (framing_) {
            framing_->toScene(&c[0], eye);
            framing_->toScene(&c[3], target);
        }
        camera::lookAt(pose_, Vec(eye[0], eye[1], eye[2]), Vec(target[0], target[1], target[2]));
        applyPose();
        return;
    }
    if (startOptions.view) {
        camera::setView(pose_, *startOptions.view);
    } else {
        // From the side the orbit starts on, looking down as the iso view does (the orbit's
        // own eye starts below the point it looks at, which would show a scan from beneath).
        camera::lookAt(pose_, pose_.eye, pose_.eye + orbitStartDirection());
        pose_.pitch = kStartPitch;
    }
    frameAll();
}

void Control::orbitAbout(const Vec& pivot, int dx, int dy) {
    enterExamine();
    // The scene follows the hand: dragging right turns its near side right, dragging down
    // tips its top toward the eye.
    camera::orbit(pose_, pivot, dx * kOrbitPerPixel, -dy * kOrbitPerPixel);
    applyPose();
}

void Control::panBy(int dx, int dy, double depth) {
    enterExamine();
    camera::pan(pose_, dx, dy, camera::unitsPerPixel(pose_, Renderer::fov, Input::screenY, depth));
    applyPose();
}

void Control::zoomToward(const Vec& point, int notches) {
    enterExamine();
    camera::zoom(pose_, point, std::pow(kZoomPerNotch, notches));
    applyPose();
}

void Control::centreOn(const Vec& point) {
    enterExamine();
    camera::centreOn(pose_, point);
    applyPose();
}

void Control::showView(camera::View view) {
    enterExamine();
    camera::setView(pose_, view);
    frameAll();
}

void Control::toggleOrthographic() {
    enterExamine();
    pose_.bOrthographic = !pose_.bOrthographic;
    applyPose();
    console::modeSwitch(pose_.bOrthographic ? "orthographic view" : "perspective view");
}

void Control::frameAll() {
    enterExamine();
    camera::frame(pose_, Renderer::sceneBox(), Renderer::fov, aspect());
    applyPose();
}

void Control::scaleFlightSpeed(double factor) {
    flySpeed_ = std::clamp(flySpeed_ * factor, 1e-12, 1e12);
    std::printf("flight speed %.6g units a second\n", flySpeed_ * 1000);
    std::fflush(stdout);
}

float Control::scalePointSize(float factor) {
    pointSize_ = std::clamp(pointSize_ * factor, kPointSizes[0], kPointSizes[1]);
    // Steps of 1.25 from 1 come back to 1 exactly, not a rounding error away.
    if (std::fabs(pointSize_ - 1) < 1e-3f) pointSize_ = 1;
    return pointSize_;
}

std::string Control::cameraArgument() const {
    const Vec eye = controlMode == MODE_EXAMINE ? pose_.eye : toDouble(camLocation);
    const Vec target = controlMode == MODE_EXAMINE ? pose_.target() : toDouble(camTarget);
    double points[6] = {eye.x, eye.y, eye.z, target.x, target.y, target.z};
    if (framing_) {
        const double e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z};
        framing_->toFile(e, points);
        framing_->toFile(t, points + 3);
    }
    std::string text = "--camera ";
    for (int i = 0; i < 6; ++i) text += (i ? "," : "") + cameraNumber(points[i]);
    if (controlMode == MODE_EXAMINE && pose_.bOrthographic) text += " --ortho";
    return text;
}

Control::Lens Control::lens() const {
    Lens lens;
    lens.nearClip = Renderer::nearClip;
    lens.farClip = Renderer::farClip;
    const bool bFitted =
        controlMode == MODE_EXAMINE ||
        (bOpenedFiles_ && (controlMode == MODE_NAVIGATION || controlMode == MODE_MOUSE));
    if (!bFitted) return lens;
    camera::Pose seen = pose_;
    if (controlMode != MODE_EXAMINE) {
        camera::lookAt(seen, toDouble(camLocation), toDouble(camTarget));
        seen.bOrthographic = false;
    } else {
        seen.eye = toDouble(camLocation); // an orthographic view's eye, stood back
        seen.distance = (toDouble(camTarget) - seen.eye).length();
        lens.up = pose_.up();
        if (pose_.bOrthographic) {
            lens.orthographicHeight = camera::orthographicHeight(pose_, Renderer::fov);
            lens.eyeShift = std::max(0.0, seen.distance - pose_.distance);
        }
    }
    const camera::Box box = Renderer::sceneBox();
    if (box.bEmpty) return lens;
    camera::clipPlanes(seen, box.centre(), box.radius(), lens.nearClip, lens.farClip);
    return lens;
}
