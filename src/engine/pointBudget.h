// The point budget: at most so many particles drawn a frame, shared among the visible particle
// systems by their size on screen, each drawing a prefix of its array (which the progressive
// order makes an even sample) with sprites widened to close the gaps. The budget adapts to hold
// a frame rate, and the whole cloud is drawn once the camera stands still.
#pragma once

#include "math/vmath.h"
#include "scene/progressiveOrder.h"

#include <cstddef>
#include <vector>

class PointBudget {
public:
    enum Mode {
        Adaptive, // follows the frame rate, never below kFloor
        Fixed,    // as many as set
        Off,      // everything, always
    };

    // The least budget, chosen so that a 2 M-point scene orbits at 30 frames a second on a
    // software renderer. Up to this many particles in all a scene is always drawn whole, so
    // small scenes look exactly as they would without a budget; larger clouds are in
    // progressive order.
    static constexpr size_t kFloor = scene::progressiveMinimum;
    // Where the budget starts: the floor, so that the first frame of a large scene comes
    // quickly (the whole cloud follows once the camera stands still), and a fast machine
    // climbs from there within a few frames.
    static constexpr size_t kStart = kFloor;
    // How long the camera must stand still, in milliseconds, before the whole cloud is drawn.
    static constexpr double kStillMilliseconds = 300;

    Mode mode() const { return mode_; }
    size_t budget() const { return budget_; }
    double targetFps() const { return targetFps_; }
    void setAdaptive(double targetFps);
    void setFixed(size_t budget);
    void setOff();
    // The b key: off, and back to the mode set before. Returns whether the budget is now on.
    bool toggle();

    // Tells the budget where the camera is at `now` (milliseconds); true while it has stood
    // still for kStillMilliseconds.
    bool noteCamera(const float eye[3], const float target[3], double now);
    // Whether this frame is drawn under the budget, given the particles of the scene.
    bool applies(size_t totalParticles) const;
    // After a frame drawn while the camera moved, in a scene of `totalParticles`, that took
    // `milliseconds`: adapts the budget towards the target frame rate, between kFloor and what
    // the scene has.
    void afterFrame(double milliseconds, size_t totalParticles);
    bool isStill() const { return bStill_; }

private:
    Mode mode_ = Adaptive;
    Mode modeBeforeOff_ = Adaptive;
    size_t budget_ = kStart;
    double targetFps_ = 30;
    bool bStill_ = false;
    bool bKnowCamera_ = false;
    float eye_[3] = {0, 0, 0}, target_[3] = {0, 0, 0};
    double stillSince_ = 0;
};

// Shares `budget` particles among systems of `sizes` particles by their `weights` (their size
// on screen; 0 for a system out of view, which gets nothing): in proportion to the weights, but
// never more than a system has, what it cannot take going to the others.
std::vector<size_t> splitBudget(size_t budget, const std::vector<size_t>& sizes,
                                const std::vector<double>& weights);

// How much wider a system drawn at `count` of its `size` particles draws its sprites: 1/sqrt(f)
// of the fraction f drawn, so that the sprites cover as much as all of them would.
float spriteScale(size_t count, size_t size);

// How large a sphere looks to a camera at `eye` looking at `target` (y up) with a vertical field
// of view of `fovDegrees`, in a window of `width` x `height` pixels: the area in pixels of the
// disc it projects to, at most the window's; 0 when it lies wholly outside the view. An
// `orthographicHeight` above 0 is an orthographic view showing that many units high.
double screenWeight(const Vector3<float>& centre, float radius, const Vector3<float>& eye,
                    const Vector3<float>& target, double fovDegrees, int width, int height,
                    double orthographicHeight = 0);
