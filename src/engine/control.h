// The camera controller: owns the camera eye and target and moves them every frame, in one of
// four modes (mouse, navigation, orbit, examine); also holds the global run switch.
#pragma once

#include "engine/actor.h"
#include "engine/camera.h"
#include "scene/framing.h"
#include "scene/sceneFormat.h"

#include <array>
#include <optional>
#include <string>

class Control : public Actor {
public:
    // The values of controlMode.
    enum Mode {
        MODE_MOUSE = 0,      // the camera stands still, the pointer is free for picking
        MODE_NAVIGATION = 1, // keys fly the eye, pointer motion turns the view
        MODE_ORBIT = 2,      // the automatic orbit, the mode scene folders start in
        MODE_EXAMINE = 3,    // the pointer turns, pans and zooms about the scene; files start here
    };

    // How the camera starts for files opened directly, as the command line asks; set before
    // the controller is made.
    struct Start {
        bool bOrbit = false; // in the orbit instead of the examine mode
        std::optional<camera::View> view;
        bool bOrthographic = false;
        // The eye and the point looked at, in the first file's coordinates.
        std::optional<std::array<double, 6>> camera;
        float pointSize = 1;
    };
    static Start startOptions;

    using Lens = camera::Lens;

    Control();
    ~Control() override;

    void update(double dt) override;
    void moveAutoCamera(float dt);
    // One step of the navigation mode: moves the eye by Input::keyVector over dt milliseconds.
    void moveFlyCamera(float dt);
    void switchMode();
    void start() {}
    void stop() {}
    void updateNodes() {}
    void switchCamToOne() {}
    void switchCamToTwo() {}

    // Switches between the navigation and the mouse mode; nothing in the orbit.
    void toggleFlyMode();
    // Leaves the orbit for the navigation mode, keeping the orbit's eye and view direction.
    void enterNavigation();
    // o: from any other mode back to the orbit; nothing in the orbit.
    void returnToOrbit();
    // Files were opened: the examine mode (unless the start asks for the orbit), the flight
    // speed from the scene's size, and the start's view, camera and point size. `framing` is
    // the first file's, in whose coordinates cameras are given and shown.
    void startWithFiles(const std::optional<scene::CloudFraming>& framing);
    // Enters the examine mode from another, looking where that mode looked.
    void enterExamine();
    // The examine mode's moves (each enters it first), as the pointer and keys ask.
    void orbitAbout(const camera::Vec& pivot, int dx, int dy);
    void panBy(int dx, int dy, double depth);
    void zoomToward(const camera::Vec& point, int notches);
    void centreOn(const camera::Vec& point);
    void showView(camera::View view);
    void toggleOrthographic();
    void frameAll();
    // The flight speed halved (`[`) or doubled (`]`).
    void scaleFlightSpeed(double factor);
    // The sprites scaled by `factor`, within kPointSizes; returns the new size.
    float scalePointSize(float factor);
    // The camera as the --camera argument that gives it back: "--camera EX,EY,EZ,TX,TY,TZ" in
    // the first file's coordinates (the scene's when there is none), and " --ortho" when so.
    std::string cameraArgument() const;

    // The projection for the frame: the orbit and scene folders keep the fixed planes;
    // examining and flying among opened files fit them to the scene.
    Lens lens() const;
    // The examine pose as it stands.
    const camera::Pose& pose() const { return pose_; }
    bool examining() const { return controlMode == MODE_EXAMINE; }
    bool openedFiles() const { return bOpenedFiles_; }
    float pointSize() const { return pointSize_; }
    double flightSpeed() const { return flySpeed_; }
    // Pointer motion in pixels (y down) turns the view; clamps the pitch.
    void turn(int dx, int dy);
    // Moves eye and target together along the view direction (negative: backwards).
    void moveAlongView(float distance);

    // The eye and target of the automatic camera at a given time and pointer position.
    static Vector3<float> autoCameraLocation(double time, int mouseX, int mouseY);
    static Vector3<float> autoCameraTarget() {
        return Vector3<float>(float(scene::frameCenter[0]), float(scene::frameCenter[1]),
                              float(scene::frameCenter[2]));
    }
    // The unit view direction of a yaw (about y, 0 looks down -z) and a pitch (up positive).
    static Vector3<float> viewDirection(float yaw, float pitch);
    // The horizontal unit vector to the right of a view of this yaw.
    static Vector3<float> sideDirection(float yaw);
    // Yaw and pitch of the view from `eye` towards `target`; (0, 0) when they coincide.
    static void anglesTowards(const Vector3<float>& eye, const Vector3<float>& target, float& yaw,
                              float& pitch);
    // How far the eye flies in dt milliseconds for a key vector (x right, y up, z forward).
    static Vector3<float> flightStep(const Vector3<float>& keys, float yaw, float pitch, double dt,
                                     double speed = kFlySpeed);

    static constexpr float kTurnPerPixel = 0.0025f; // radians of yaw or pitch a pixel
    static constexpr float kMaxPitch = 1.55f;       // radians, short of straight up or down
    static constexpr double kFlySpeed = 0.025 / 10; // units a millisecond
    static constexpr float kWheelStep = 0.5f;       // units a wheel notch
    // The examine mode: radians a pixel of dragging turns; the share of the distance a wheel
    // notch comes nearer; how long crossing the scene takes in flight at the start.
    static constexpr double kOrbitPerPixel = 0.006;
    static constexpr double kZoomPerNotch = 0.85;
    static constexpr double kCrossingMilliseconds = 10000;
    static constexpr float kPointSizes[2] = {0.25f, 8};
    // How far down files look at the start, without a view asked for: as the iso view does.
    static constexpr double kStartPitch = -0.6154797086703873;

    Vector3<float> camLocation;
    Vector3<float> camTarget;
    int controlMode;
    float yaw = 0; // view angles of the mouse and navigation modes, in radians
    float pitch = 0;

    static bool bRunning;

private:
    // Puts the target one unit ahead of the eye along the view direction.
    void aim();
    // The examine pose into the eye and target the renderer reads: an orthographic view's eye
    // stands back outside the scene (which changes nothing in its picture), so that nothing
    // lies behind it.
    void applyPose();
    // Puts the examine camera where the start asks: its camera, or its view (else the orbit's
    // first direction) framing everything.
    void placeAtStart();
    double aspect() const;

    camera::Pose pose_;
    std::optional<scene::CloudFraming> framing_;
    bool bOpenedFiles_ = false;
    double flySpeed_ = kFlySpeed; // units a millisecond
    float pointSize_ = 1;
};
