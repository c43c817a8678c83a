// The camera controller: owns the camera eye and target and moves them every frame, in one of
// three modes (mouse, navigation, orbit); also holds the global run switch.
#pragma once

#include "engine/actor.h"
#include "scene/sceneFormat.h"

class Control : public Actor {
public:
    // The values of controlMode.
    enum Mode {
        MODE_MOUSE = 0,      // the camera stands still, the pointer is free for picking
        MODE_NAVIGATION = 1, // keys fly the eye, pointer motion turns the view
        MODE_ORBIT = 2,      // the automatic orbit, the mode the viewer starts in
    };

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
    // o: from the mouse or navigation mode back to the orbit; nothing in the orbit.
    void returnToOrbit();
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
    static Vector3<float> flightStep(const Vector3<float>& keys, float yaw, float pitch, double dt);

    static constexpr float kTurnPerPixel = 0.0025f; // radians of yaw or pitch a pixel
    static constexpr float kMaxPitch = 1.55f;       // radians, short of straight up or down
    static constexpr double kFlySpeed = 0.025 / 10; // units a millisecond
    static constexpr float kWheelStep = 0.5f;       // units a wheel notch

    Vector3<float> camLocation;
    Vector3<float> camTarget;
    int controlMode;
    float yaw = 0; // view angles of the mouse and navigation modes, in radians
    float pitch = 0;

    static bool bRunning;

private:
    // Puts the target one unit ahead of the eye along the view direction.
    void aim();
};
