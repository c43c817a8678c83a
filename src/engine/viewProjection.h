// The camera's view and projection as the renderer sets them (gluLookAt, then gluPerspective or
// glOrtho), worked out on the CPU: where a point of the world lies in the window.
#pragma once

#include "math/vmath.h"

class Actor;

class ViewProjection {
public:
    // A camera at `eye` looking at `target`, a vertical field of view of `fovDegrees`, the
    // clipping planes, and a window of `width` x `height` pixels.
    // The screen's up is `up` (y by default), turned square to the view as gluLookAt turns it.
    // An `orthographicHeight` above 0 makes the projection orthographic, showing that many
    // scene units from the window's bottom to its top.
    struct Lens {
        Vector3<double> up;
        double orthographicHeight;
    };
    ViewProjection(const Vector3<double>& eye, const Vector3<double>& target, double fovDegrees,
                   double nearClip, double farClip, int width, int height, const Lens& lens);
    ViewProjection(const Vector3<double>& eye, const Vector3<double>& target, double fovDegrees,
                   double nearClip, double farClip, int width, int height)
        : ViewProjection(eye, target, fovDegrees, nearClip, farClip, width, height,
                         Lens{Vector3<double>(0, 1, 0), 0}) {}

    // Where a world point appears: its window position in pixels (x right, y down from the
    // top-left corner) and its depth in front of the eye. False when it lies behind the near
    // plane.
    bool project(const Vector3<double>& world, double& x, double& y, double& depth) const;

    // The matrix from an actor's own coordinates to clip coordinates (column-major), as the
    // actor is drawn: moved to its location, turned about x, y and z.
    void actorToClip(const Actor& actor, double matrix[16]) const;
    // The matrix from an actor's own coordinates to the eye's (the view, without projection).
    void actorToEye(const Actor& actor, double matrix[16]) const;
    // The same matrix without the view: from the actor's coordinates to the world's.
    static void actorToWorld(const Actor& actor, double matrix[16]);

    int width() const { return width_; }
    int height() const { return height_; }
    double nearClip() const { return near_; }
    bool orthographic() const { return bOrthographic_; }

private:
    double view_[16]; // world to eye, column-major
    double clip_[16]; // projection x view
    bool bOrthographic_ = false;
    double near_;
    int width_, height_;
};

// Multiplies column-major 4x4 matrices: out = a * b.
void multiply(const double a[16], const double b[16], double out[16]);
