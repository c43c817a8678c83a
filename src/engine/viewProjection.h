// The camera's view and projection as the renderer sets them (gluLookAt with y up, then
// gluPerspective), worked out on the CPU: where a point of the world lies in the window.
#pragma once

#include "math/vmath.h"

class Actor;

class ViewProjection {
public:
    // A camera at `eye` looking at `target`, a vertical field of view of `fovDegrees`, the
    // clipping planes, and a window of `width` x `height` pixels.
    ViewProjection(const Vector3<double>& eye, const Vector3<double>& target, double fovDegrees,
                   double nearClip, double farClip, int width, int height);

    // Where a world point appears: its window position in pixels (x right, y down from the
    // top-left corner) and its depth in front of the eye. False when it lies behind the near
    // plane.
    bool project(const Vector3<double>& world, double& x, double& y, double& depth) const;

    // The matrix from an actor's own coordinates to clip coordinates (column-major), as the
    // actor is drawn: moved to its location, turned about x, y and z.
    void actorToClip(const Actor& actor, double matrix[16]) const;
    // The same matrix without the projection: from the actor's coordinates to the world's.
    static void actorToWorld(const Actor& actor, double matrix[16]);

    int width() const { return width_; }
    int height() const { return height_; }
    double nearClip() const { return near_; }

private:
    double clip_[16]; // projection x view, column-major
    double near_;
    int width_, height_;
};

// Multiplies column-major 4x4 matrices: out = a * b.
void multiply(const double a[16], const double b[16], double out[16]);
