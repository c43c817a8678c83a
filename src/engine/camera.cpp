// The examine camera's moves, worked out in the scene's coordinates.
#include "engine/camera.h"

#include <algorithm>
#include <cmath>

namespace camera {
namespace {

struct ViewEntry {
    View view;
    const char* name;
    double yaw, pitch;
};

// Iso looks from the south-west, above, at 35.26 degrees: down the diagonal of a cube.
const ViewEntry kViews[] = {
    {View::Top, "top", 0, -kMaxPitch},
    {View::Front, "front", 0, 0},
    {View::Right, "right", -M_PI / 2, 0},
    {View::Back, "back", M_PI, 0},
    {View::Left, "left", M_PI / 2, 0},
    {View::Bottom, "bottom", 0, kMaxPitch},
    {View::Iso, "iso", M_PI / 4, -std::atan(1 / std::sqrt(2.0))},
};

double tanHalf(double fovDegrees) { return std::tan(fovDegrees * M_PI / 360); }

} // namespace

bool parseView(const std::string& name, View& view) {
    for (const ViewEntry& entry : kViews)
        if (name == entry.name) {
            view = entry.view;
            return true;
        }
    return false;
}

const char* viewName(View view) {
    for (const ViewEntry& entry : kViews)
        if (entry.view == view) return entry.name;
    return "";
}

Vec Pose::forward() const {
    return Vec(std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
}

Vec Pose::right() const { return Vec(std::cos(yaw), 0, std::sin(yaw)); }

Vec Pose::up() const { return right().crossProduct(forward()); }

void Box::add(const Vec& point) {
    if (bEmpty) {
        low = high = point;
        bEmpty = false;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        low[i] = std::min(low[i], point[i]);
        high[i] = std::max(high[i], point[i]);
    }
}

void Box::add(const Box& box) {
    if (box.bEmpty) return;
    add(box.low);
    add(box.high);
}

void lookAt(Pose& pose, const Vec& eye, const Vec& target) {
    const Vec d = target - eye;
    const double horizontal = std::sqrt(d.x * d.x + d.z * d.z), length = d.length();
    if (!(length > 0)) return;
    pose.eye = eye;
    pose.distance = length;
    if (horizontal > 0) pose.yaw = std::atan2(d.x, -d.z); // straight up or down keeps the yaw
    pose.pitch = std::atan2(d.y, horizontal);
}

double orthographicHeight(const Pose& pose, double fovDegrees) {
    return 2 * pose.distance * tanHalf(fovDegrees);
}

double unitsPerPixel(const Pose& pose, double fovDegrees, int windowHeight, double depth) {
    const double shown = pose.bOrthographic ? orthographicHeight(pose, fovDegrees)
                                            : 2 * std::max(depth, 0.0) * tanHalf(fovDegrees);
    return shown / std::max(windowHeight, 1);
}

Vec pointOnRay(const Pose& pose, double fovDegrees, int width, int height, double x, double y,
               double depth) {
    const double ndcX = x / std::max(width, 1) * 2 - 1, ndcY = 1 - y / std::max(height, 1) * 2;
    const double halfHeight =
        pose.bOrthographic ? orthographicHeight(pose, fovDegrees) / 2 : depth * tanHalf(fovDegrees);
    const double halfWidth = halfHeight * width / std::max(height, 1);
    return pose.eye + pose.forward() * depth + pose.right() * (ndcX * halfWidth) +
           pose.up() * (ndcY * halfHeight);
}

void orbit(Pose& pose, const Vec& pivot, double yawTurn, double pitchTurn) {
    // The eye's place about the pivot in the camera's own axes stays as it is.
    const Vec offset = pose.eye - pivot;
    const double a = offset.dotProduct(pose.right()), b = offset.dotProduct(pose.up()),
                 c = offset.dotProduct(pose.forward());
    pose.yaw = std::remainder(pose.yaw + yawTurn, 2 * M_PI);
    pose.pitch = std::clamp(pose.pitch + pitchTurn, -kMaxPitch, kMaxPitch);
    pose.eye = pivot + pose.right() * a + pose.up() * b + pose.forward() * c;
}

void pan(Pose& pose, double dx, double dy, double units) {
    pose.eye += pose.right() * (-dx * units) + pose.up() * (dy * units);
}

void zoom(Pose& pose, const Vec& point, double factor) {
    pose.eye = point + (pose.eye - point) * factor;
    pose.distance *= factor;
}

void centreOn(Pose& pose, const Vec& point) {
    const double distance = (point - pose.eye).length();
    if (distance > 0) pose.distance = distance;
    pose.eye = point - pose.forward() * pose.distance;
}

void setView(Pose& pose, View view) {
    for (const ViewEntry& entry : kViews)
        if (entry.view == view) {
            pose.yaw = entry.yaw;
            pose.pitch = entry.pitch;
        }
}

void frame(Pose& pose, const Box& box, double fovDegrees, double aspect) {
    if (box.bEmpty) return;
    // The box fills nine tenths of the window's width or height, whichever it meets first.
    const double fill = 0.9;
    const double tanY = tanHalf(fovDegrees) * fill, tanX = tanY * aspect;
    const Vec centre = box.centre(), f = pose.forward(), r = pose.right(), u = pose.up();
    double distance = 0, halfHeight = 0, nearest = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec p(corner & 1 ? box.high.x : box.low.x, corner & 2 ? box.high.y : box.low.y,
                    corner & 4 ? box.high.z : box.low.z);
        const Vec o = p - centre;
        const double x = std::fabs(o.dotProduct(r)), y = std::fabs(o.dotProduct(u)),
                     z = o.dotProduct(f);
        // A corner `z` behind the centre is in view from `distance` when it lies within the
        // view's half angles there.
        distance = std::max({distance, x / tanX - z, y / tanY - z});
        halfHeight = std::max({halfHeight, y / fill, x / fill / aspect});
        nearest = std::max(nearest, -z);
    }
    if (pose.bOrthographic) distance = halfHeight / tanHalf(fovDegrees);
    // A box with no extent (one point) is seen from a unit away.
    pose.distance = distance > 0 ? distance : std::max(nearest, 1.0);
    pose.eye = centre - f * pose.distance;
}

void clipPlanes(const Pose& pose, const Vec& centre, double radius, double& nearClip,
                double& farClip) {
    const double reach = radius * 1.05 + 1e-9 * std::max(1.0, pose.distance);
    const double depth = (centre - pose.eye).dotProduct(pose.forward());
    farClip = depth + reach;
    nearClip = depth - reach;
    if (pose.bOrthographic) {
        if (farClip <= nearClip) farClip = nearClip + 1;
        return;
    }
    // In perspective the near plane stays in front of the eye: before the point looked at
    // when the eye is inside the scene, and no nearer than a hundred-thousandth of the far
    // plane, where a 24-bit depth buffer still tells the far points apart.
    farClip = std::max(farClip, pose.distance * 2);
    const double closest = std::max(farClip * 1e-5, std::min(pose.distance * 0.1, farClip * 1e-3));
    nearClip = std::max(nearClip, closest);
}

} // namespace camera
