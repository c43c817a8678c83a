// The camera's matrices on the CPU, built as GLU builds them.
#include "engine/viewProjection.h"

#include "engine/actor.h"

#include <cmath>

namespace {

void identity(double m[16]) {
    // Every fifth element (0, 5, 10, 15) lies on the diagonal.
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1 : 0;
}

// gluLookAt.
void lookAt(const Vector3<double>& eye, const Vector3<double>& target,
            const Vector3<double>& upward, double m[16]) {
    Vector3<double> forward = target - eye;
    // `eye` and `target` must differ, since normalize() divides by the length.
    forward.normalize();
    Vector3<double> side = forward.crossProduct(upward);
    // Looking straight along `upward` leaves no sideways direction, and normalizing zero would
    // give NaN. With up (0, 1, 0) and a view down (0, -1, 0), side becomes x and the screen's up
    // becomes (0, 0, -1).
    if (side.length() == 0) side = Vector3<double>(1, 0, 0);
    side.normalize();
    // Already of unit length, as side and forward are unit vectors at right angles.
    const Vector3<double> up = side.crossProduct(forward);
    identity(m);
    const double rows[3][3] = {
        {side.x, side.y, side.z}, {up.x, up.y, up.z}, {-forward.x, -forward.y, -forward.z}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[c * 4 + r] = rows[r][c];
        // The move that takes the eye to the origin; it is turned too, because the rotation
        // applies first.
        m[12 + r] = -(rows[r][0] * eye.x + rows[r][1] * eye.y + rows[r][2] * eye.z);
    }
}

// gluPerspective.
void perspective(double fovDegrees, double aspect, double nearClip, double farClip, double m[16]) {
    // Degrees / 360 * pi is half the angle in radians: 90 degrees gives f = 1.
    const double f = 1 / std::tan(fovDegrees * M_PI / 360);
    for (int i = 0; i < 16; ++i) m[i] = 0;
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (farClip + nearClip) / (nearClip - farClip);
    // Makes clip w the distance in front of the eye (-z), so dividing by w shrinks far things.
    // With near 1 and far 3, depths 1 and 3 come out as -1 and 1.
    m[11] = -1;
    m[14] = 2 * farClip * nearClip / (nearClip - farClip);
}

// glRotatef about a unit axis.
void rotation(double degrees, double x, double y, double z, double m[16]) {
    identity(m);
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a), t = 1 - c;
    m[0] = t * x * x + c, m[4] = t * x * y - s * z, m[8] = t * x * z + s * y;
    m[1] = t * x * y + s * z, m[5] = t * y * y + c, m[9] = t * y * z - s * x;
    m[2] = t * x * z - s * y, m[6] = t * y * z + s * x, m[10] = t * z * z + c;
}

// glOrtho, centred on the view: `height` units high.
void orthographicProjection(double height, double aspect, double nearClip, double farClip,
                            double m[16]) {
    identity(m);
    m[0] = 2 / (height * aspect);
    m[5] = 2 / height;
    m[10] = -2 / (farClip - nearClip);
    m[14] = -(farClip + nearClip) / (farClip - nearClip);
}

} // namespace

void multiply(const double a[16], const double b[16], double out[16]) {
    // Gathered apart from `out`, which may be `a` or `b`: actorToWorld multiplies in place.
    double result[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            result[c * 4 + r] = sum;
        }
    for (int i = 0; i < 16; ++i) out[i] = result[i];
}

ViewProjection::ViewProjection(const Vector3<double>& eye, const Vector3<double>& target,
                               double fovDegrees, double nearClip, double farClip, int width,
                               int height, const Lens& lens)
    : bOrthographic_(lens.orthographicHeight > 0), near_(nearClip), width_(width), height_(height) {
    double projection[16];
    lookAt(eye, target, lens.up, view_);
    // A window without height would divide by zero.
    const double aspect = height > 0 ? double(width) / height : 1;
    if (bOrthographic_)
        orthographicProjection(lens.orthographicHeight, aspect, nearClip, farClip, projection);
    else
        perspective(fovDegrees, aspect, nearClip, farClip, projection);
    multiply(projection, view_, clip_);
}

bool ViewProjection::project(const Vector3<double>& world, double& x, double& y,
                             double& depth) const {
    const double p[4] = {world.x, world.y, world.z, 1};
    double clip[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) clip[r] += clip_[k * 4 + r] * p[k];
    depth = 0; // the distance in front of the eye
    for (int k = 0; k < 4; ++k) depth -= view_[k * 4 + 2] * p[k];
    // Tested before the divide: in perspective clip w equals this depth. On false, `x` and `y`
    // stay unset but `depth` is written.
    if (depth < near_) return false;
    x = (clip[0] / clip[3] * 0.5 + 0.5) * width_;
    // Clip y points up and window y down, hence the flip: 1 gives 0, -1 gives `height_`. Points
    // beyond the sides or the far plane still return true.
    y = (0.5 - clip[1] / clip[3] * 0.5) * height_;
    return true;
}

void ViewProjection::actorToWorld(const Actor& actor, double matrix[16]) {
    identity(matrix);
    matrix[12] = actor.location.x;
    matrix[13] = actor.location.y;
    matrix[14] = actor.location.z;
    const double turns[3][4] = {
        {actor.rotation.x, 1, 0, 0}, {actor.rotation.y, 0, 1, 0}, {actor.rotation.z, 0, 0, 1}};
    for (const auto& turn : turns) {
        if (turn[0] == 0) continue;
        double r[16];
        rotation(turn[0], turn[1], turn[2], turn[3], r);
        // Each turn joins on the right, giving move * Rx * Ry * Rz: a point turns about z first,
        // then y, then x, and moves last.
        multiply(matrix, r, matrix);
    }
}

void ViewProjection::actorToEye(const Actor& actor, double matrix[16]) const {
    double model[16];
    actorToWorld(actor, model);
    multiply(view_, model, matrix);
}

void ViewProjection::actorToClip(const Actor& actor, double matrix[16]) const {
    double model[16];
    actorToWorld(actor, model);
    // `clip_` already holds the view; the divide by w is left to the caller.
    multiply(clip_, model, matrix);
}
