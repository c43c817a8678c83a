// What happens to the points between reading and writing: subsampling, colouring, framing.
#pragma once

#include "pointcloud/pointCloud.h"
#include "scene/sceneFormat.h"

#include <string>
#include <vector>

namespace pointcloud {

// The radius that the joint bounding sphere of the imported clouds is scaled to at least, around
// the point the viewer's automatic camera looks at (scene::frameCenter). The camera's eye runs
// on an ellipse about (6.4, ., 4.8) and comes within about 2.84 of that point, so a sphere of
// radius 2.5 around it is always fully in front of it.
constexpr double frameRadius = 2.5;
// How close the framed box may come to the camera's path, and how much of the window's width
// and height it may span from where the camera starts (never reaching beyond the window).
constexpr double frameClearance = 0.3;
constexpr double frameFill = 0.9;

// Keeps `maxPoints` of the points, evenly spread over the file order: the k-th kept point is
// the one at index floor(k * n / maxPoints). Does nothing when the cloud is small enough.
// `values`, when not empty, holds one value per point and keeps those of the kept points.
void subsample(std::vector<Point>& points, uint64_t maxPoints);
void subsample(std::vector<Point>& points, std::vector<float>& values, uint64_t maxPoints);
void subsample(std::vector<Point>& points, std::vector<PointAttributes>& attributes,
               uint64_t maxPoints);

// The data's up direction: one of the axes, either way.
enum class Axis { X, Y, Z, NegX, NegY, NegZ };

// Reads "x", "y", "z", "-x", "-y" or "-z"; false for anything else.
bool parseAxis(const std::string& text, Axis& axis);
// The name parseAxis reads.
const char* axisName(Axis axis);

// Turns the points so that `up` becomes the viewer's +y, by a rotation (no mirroring):
// z up (surveying, LiDAR) is (x, y, z) -> (x, z, -y), y down (RGB-D cameras) is
// (x, y, z) -> (x, -y, -z), x up is (x, y, z) -> (-y, x, z).
void turnUp(std::vector<Point>& points, Axis up);

// The bounds of a box (given by its bounds) once turned as turnUp turns points.
Bounds turnedBounds(const Bounds& bounds, Axis up);

// A uniform scale and a translation: p' = (p - center) * scale + target.
struct Framing {
    double center[3] = {0, 0, 0};
    double scale = 1;
    double target[3] = {0, 0, 0};

    void apply(std::vector<Point>& points) const;
};

// The matrix (4 x 4, column-major) that takes a point of the file to the scene as turnUp with
// `up` and then `framing` do.
void sceneMatrix(Axis up, const Framing& framing, double matrix[16]);

// The framing that moves the centre of `bounds` to scene::frameCenter and scales it to fill the
// window from where the camera starts (frameFill of its width or height, inside it), as far as
// the box stays frameClearance from the camera's path: a flat terrain, which the camera never
// comes near, grows beyond the sphere of frameRadius, a round object hardly. Never smaller than
// half its diagonal at frameRadius; a single point (or none) is only moved.
Framing frameFor(const Bounds& bounds);

// How many times larger a box of half extents `half` centred on scene::frameCenter may be drawn:
// up to spanning frameFill of the window from where the camera starts, while it stays
// frameClearance from the camera's path; at least 1.
double fillingGrowth(const double half[3]);

// Frames clouds each on its own, side by side along x in the given order: n clouds get equal
// slots of width 2 * frameRadius / n on a row centred on scene::frameCenter, each cloud centred in
// its slot and scaled so its diagonal spans nine tenths of the slot's width, which leaves a gap
// between neighbours whatever their shapes; the row then grows as one
// box does in frameFor.
std::vector<Framing> frameEach(const std::vector<Bounds>& bounds);

// Whether clouds lie too far apart for their size to share one frame, as files in unrelated
// coordinate systems do: two clouds are near when the gap between their boxes is at most the
// sum of their diagonals, and the clouds then fall into more than one group of near clouds.
bool lieApart(const std::vector<Bounds>& bounds);

// Colours by height: the cloud's lowest y is blue, then cyan, green, yellow, and the highest
// y red. A flat cloud is all green.
void colorByHeight(std::vector<Point>& points);
void rampColor(double t, float& r, float& g, float& b);

void colorUniform(std::vector<Point>& points, float r, float g, float b);

// Colours by a value per point: the ramp of colorByHeight over the values' range, lowest blue,
// highest red; all green when the values are equal. Non-finite values count as the lowest.
void colorByValues(std::vector<Point>& points, const std::vector<float>& values);

} // namespace pointcloud
