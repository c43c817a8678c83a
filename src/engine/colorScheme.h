// Colouring clouds by what their points carry: their own colours, or a ramp over intensity,
// elevation or GPS time, the standard LiDAR classes, or the return number. The colour is
// computed in the vertex shader from the attributes, so switching the mode changes uniforms
// only; classes can be hidden.
#pragma once

#include "engine/gl.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class ColorMode { Rgb, Intensity, Elevation, Classification, ReturnNumber, GpsTime };
constexpr int kColorModes = 6;

// "rgb", "intensity", "elevation", "classification", "return number", "gps time".
const char* colorModeName(ColorMode mode);
// Reads a mode's name (also "height" for elevation, "class", "return", "returns", "gps",
// "gps-time" and "return-number"); false for anything else.
bool parseColorMode(const std::string& text, ColorMode& mode);

// The standard LiDAR classes: a name for each code that has one ("Ground", "Building" ...), and
// the colours users know them by.
const char* className(int code);
std::array<float, 3> classColour(int code);
// The ramp of elevation and GPS time, dark violet through blue and green to yellow, for t from 0
// to 1; and the colours of return numbers 1 to 5 and more.
std::array<float, 3> rampColour(double t);
std::array<float, 3> returnColour(int returnNumber);

// The 2nd and 98th percentile of the values (an even sample of at most `samples` of them);
// both 0 when there are none.
std::array<double, 2> percentileRange(std::vector<double> values, size_t samples = 100000);

// How one cloud's attributes are read, for its draws.
struct CloudColoring {
    bool bByAttributes = false;           // the cloud's program colours by the scheme
    unsigned attributes = 0;              // the pointcloud::AttributeFlags the cloud has
    float elevationMap[4] = {0, 1, 0, 0}; // a vertex's elevation: dot(position, xyz) + w
    double gpsLow = 0;                    // the GPS time at step 0 ...
    double gpsPerStep = 0;                // ... and the seconds a step spans (packed particles)
};

class ColorScheme {
public:
    // The classes of points that are not shown by default: low and high noise.
    static constexpr int kNoiseClasses[2] = {7, 18};

    ColorScheme();

    ColorMode mode() const { return mode_; }
    void setMode(ColorMode mode) { mode_ = mode; }
    // The next mode after the current one among `available` (a bit per mode), or RGB when none
    // is; sets it and returns it.
    ColorMode cycle(unsigned available);

    // The ramp's range, in the mode's units (GPS time in seconds after gpsEpoch).
    std::array<double, 2> range = {0, 1};
    double gpsEpoch = 0;

    // Shows only the classes listed (--classes).
    void showOnly(const std::vector<int>& classes);
    // The n key: hides or shows the noise classes; returns whether they are shown now.
    bool toggleNoise();
    bool isShown(int classification) const { return bShown_[size_t(classification & 0xff)]; }

    // The vertex shaders' colouring: uniforms and a function attributeColor(...), to be put
    // before a shader's main().
    static const char* shaderFunctions();
    // Sets the uniforms of `program` (current) for a draw of a cloud read as `cloud`.
    void applyUniforms(GLuint program, const CloudColoring& cloud) const;

private:
    ColorMode mode_ = ColorMode::Rgb;
    bool bShown_[256];
    bool bNoiseShown_ = false;
};
