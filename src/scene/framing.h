// How clouds were framed for the viewer: the way from a file's own coordinates to the scene's,
// kept beside a scene in a small file of its own, so that the viewer can show points in the
// coordinates and units of the file they came from (map coordinates for LiDAR).
#pragma once

#include <string>
#include <vector>

namespace scene {

// The file beside a scene's file that records its clouds' framings.
constexpr const char* framingFileName = "velluminFraming.txt";

// A cloud's framing: its points were turned so that the file's axis `up` ("x", "y", "z", "-x",
// "-y" or "-z") became +y, then moved and scaled: scene = (turned - centre) * scale + target.
struct CloudFraming {
    std::string name; // the particle system's name
    std::string up = "y";
    double centre[3] = {0, 0, 0};
    double scale = 1;
    double target[3] = {0, 0, 0};

    // The file's coordinates of a point given in scene coordinates, and the other way.
    void toFile(const double scenePoint[3], double filePoint[3]) const;
    void toScene(const double filePoint[3], double scenePoint[3]) const;
    // Whether `up` is one of the six axes and the scale is finite and not 0.
    bool isValid() const;
};

// The file's text: comment lines ("# ..."), then a line a cloud, "NAME UP CX CY CZ SCALE TX TY
// TZ". A cloud named "#" alone would read as a comment.
std::string framingText(const std::vector<CloudFraming>& framings);
// Reads that text; false with the line and what is wrong in `error` when it is malformed.
bool parseFramings(const std::string& text, std::vector<CloudFraming>& framings,
                   std::string& error);

} // namespace scene
