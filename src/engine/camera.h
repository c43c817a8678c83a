// The examine camera's maths, without GL: a pose (an eye, its view angles and how far ahead it
// looks), perspective or orthographic, and the moves of the tools people know: orbiting about a
// pivot, panning, zooming toward a point by a share of the distance, centring on a point, the
// standard views and framing a box.
#pragma once

#include "math/vmath.h"

#include <string>

namespace camera {

using Vec = Vector3<double>;

// The standard views, in the scene's axes (y up). Files are turned so that their up axis is the
// scene's y and their +y, north for LiDAR, the scene's -z: the top view has north up on the
// screen, the front view looks north.
enum class View { Top, Front, Right, Back, Left, Bottom, Iso };

// "top", "front", "right", "back", "left", "bottom", "iso".
bool parseView(const std::string& name, View& view);
const char* viewName(View view);

// Straight up or down, the steepest a view may look.
constexpr double kMaxPitch = M_PI / 2;

struct Pose {
    Vec eye = Vec(0, 0, 1);
    double yaw = 0;      // about the up axis; 0 looks along -z, a quarter turn along +x
    double pitch = 0;    // up positive, from -kMaxPitch to kMaxPitch
    double distance = 1; // to the point looked at, the centre of the view
    bool bOrthographic = false;

    Vec forward() const;
    Vec right() const; // horizontal, whatever the pitch
    Vec up() const;    // the screen's up: square to forward and right, also straight down
    Vec target() const { return eye + forward() * distance; }
};

// An axis-aligned box in the scene; empty until a point is added.
struct Box {
    Vec low, high;
    bool bEmpty = true;

    void add(const Vec& point);
    void add(const Box& box);
    Vec centre() const { return (low + high) * 0.5; }
    double radius() const { return (high - low).length() * 0.5; }
};

// The projection a frame draws with: the screen's up, the lens and the clipping planes.
struct Lens {
    Vec up = Vec(0, 1, 0);
    double orthographicHeight = 0; // 0: perspective
    double nearClip = 1, farClip = 1000;
    double eyeShift = 0; // how far an orthographic eye stands back, outside the scene
};

// The eye at `eye` looking at `target` (the eye itself when they coincide: nothing changes).
void lookAt(Pose& pose, const Vec& eye, const Vec& target);

// The height in scene units that an orthographic view shows: what the perspective view of the
// same pose shows at the distance looked at, so that switching keeps the picture's scale there.
double orthographicHeight(const Pose& pose, double fovDegrees);
// Scene units that a pixel spans at `depth` in front of the eye (orthographic: at any depth) in
// a window `windowHeight` pixels high.
double unitsPerPixel(const Pose& pose, double fovDegrees, int windowHeight, double depth);
// The point at `depth` in front of the eye on the line through window pixel (x, y) (y down).
Vec pointOnRay(const Pose& pose, double fovDegrees, int width, int height, double x, double y,
               double depth);

// Turns the camera about `pivot` by yaw and pitch angles (radians): the pivot stays where it is
// on the screen. The pitch stops at straight up and straight down.
void orbit(Pose& pose, const Vec& pivot, double yawTurn, double pitchTurn);
// Moves the camera in the view plane by a pointer's motion (pixels, y down), `units` scene units
// a pixel: what lay under the pointer stays under it.
void pan(Pose& pose, double dx, double dy, double units);
// Moves the eye toward `point` by a share of its distance (factor 0.85: 15 % nearer; above 1:
// away), and the distance looked at with it: the point stays under the pointer and is never
// passed.
void zoom(Pose& pose, const Vec& point, double factor);
// Looks at `point` from as far as the eye is from it now, in the same direction.
void centreOn(Pose& pose, const Vec& point);
// Turns to a standard view (the position is left to frame).
void setView(Pose& pose, View view);
// Keeps the view's direction and moves the eye so that the whole box fills most of the window
// (perspective or orthographic), looking at its centre.
void frame(Pose& pose, const Box& box, double fovDegrees, double aspect);
// Clipping planes that hold a sphere around the scene: in a perspective view never at or
// behind the eye, nor so near that the depth buffer loses what lies far off; in an orthographic
// one the near plane may lie behind the eye, so that nothing is cut.
void clipPlanes(const Pose& pose, const Vec& centre, double radius, double& nearClip,
                double& farClip);

} // namespace camera
