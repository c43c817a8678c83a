// What happens to the points between reading and writing: subsampling, colouring, framing.
#pragma once

#include "pointCloud.h"

#include <vector>

namespace import {

// The point the viewer's automatic camera looks at, and the radius that the joint bounding
// sphere of the imported clouds is scaled to. The camera's eye runs on an ellipse about
// (6.4, ., 4.8) and comes within about 2.84 of the target, so a sphere of radius 2.5 around
// the target is always fully in front of it and fills a good part of the view.
constexpr double frameCenter[3] = {6.4, 4.8, 0.0};
constexpr double frameRadius = 2.5;

// Keeps `maxPoints` of the points, evenly spread over the file order: the k-th kept point is
// the one at index floor(k * n / maxPoints). Does nothing when the cloud is small enough.
void subsample(std::vector<Point>& points, uint64_t maxPoints);

// Turns z-up coordinates (surveying, LiDAR) into the viewer's y-up frame: (x, y, z) -> (x, z, -y).
void zUpToYUp(std::vector<Point>& points);

// A uniform scale and a translation: p' = (p - center) * scale + target.
struct Framing {
    double center[3] = {0, 0, 0};
    double scale = 1;
    double target[3] = {0, 0, 0};

    void apply(std::vector<Point>& points) const;
};

// The framing that moves the centre of `bounds` to frameCenter and scales half its diagonal
// to frameRadius; a single point (or none) is only moved.
Framing frameFor(const Bounds& bounds);

// Colours by height: the cloud's lowest y is blue, then cyan, green, yellow, and the highest
// y red. A flat cloud is all green.
void colorByHeight(std::vector<Point>& points);
void rampColor(double t, float& r, float& g, float& b);

void colorUniform(std::vector<Point>& points, float r, float g, float b);

} // namespace import
