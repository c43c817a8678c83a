// The camera controller: owns the camera eye and target and moves them every frame; also holds
// the global run switch.
#pragma once

#include "actor.h"

class Control : public Actor {
public:
    Control();
    ~Control() override;

    void update(double dt) override;
    void moveAutoCamera(float dt);
    void switchMode();
    void start() {}
    void stop() {}
    void updateNodes() {}
    void switchCamToOne() {}
    void switchCamToTwo() {}

    // The eye and target of the automatic camera at a given time and pointer position.
    static Vector3<float> autoCameraLocation(double time, int mouseX, int mouseY);
    static Vector3<float> autoCameraTarget() { return Vector3<float>(6.4f, 4.8f, 0.0f); }

    Vector3<float> camLocation;
    Vector3<float> camTarget;
    int controlMode;

    static bool bRunning;
};
