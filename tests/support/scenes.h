// Scene files for end-to-end tests: point clouds of one exact colour each, drawn as plain
// squares of six pixels, so a screenshot tells the clouds apart by colour alone.
#pragma once

#include <string>
#include <vector>

namespace scenes {

struct Point {
    float x, y, z;
};

struct Colour {
    float r, g, b;
};

// Shaders that draw every particle as a six-pixel square of its exact colour.
extern const char* const kDotVert;
extern const char* const kDotFrag;

// The 27 points of a 3 x 3 x 3 grid, `spread` apart on each axis, centred on the origin.
std::vector<Point> gridPoints(float spread);
// `count` points spread evenly over a sphere of this radius around the origin.
std::vector<Point> spherePoints(float radius, int count);

// One particle system element: the points around `location`, scaled by `scale`, in one colour,
// drawn with the dot shaders. Its pick proxy is a cube of edge scale / 5 at the location.
std::string cloudElement(const std::string& name, Point location, float scale, Colour colour,
                         const std::vector<Point>& points);
// A scene file holding these actor elements.
std::string sceneFile(const std::vector<std::string>& elements);

// Pixel tests for the three colours.
bool isRed(const unsigned char* rgb);
bool isGreen(const unsigned char* rgb);
bool isBlue(const unsigned char* rgb);

} // namespace scenes
