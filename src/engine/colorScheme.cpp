// The colour modes, the LiDAR classes' names and colours, the ramp, and the shaders' colouring.
#include "engine/colorScheme.h"

#include "pointcloud/pointCloud.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

const char* const modeNames[kColorModes] = {
    "rgb", "intensity", "elevation", "classification", "return number", "gps time"};

struct LidarClass {
    int code;
    const char* name;
    float rgb[3];
};

// The ASPRS standard classes, in the colours LiDAR tools show them in.
const LidarClass lidarClasses[] = {
    {0, "Never classified", {0.60f, 0.60f, 0.60f}},
    {1, "Unclassified", {0.80f, 0.80f, 0.80f}},
    {2, "Ground", {0.66f, 0.46f, 0.22f}},
    {3, "Low vegetation", {0.56f, 0.86f, 0.36f}},
    {4, "Medium vegetation", {0.20f, 0.70f, 0.20f}},
    {5, "High vegetation", {0.05f, 0.45f, 0.10f}},
    {6, "Building", {0.90f, 0.35f, 0.20f}},
    {7, "Low noise", {1.00f, 0.00f, 1.00f}},
    {8, "Key-point", {1.00f, 1.00f, 0.40f}},
    {9, "Water", {0.20f, 0.45f, 1.00f}},
    {10, "Rail", {0.60f, 0.30f, 0.60f}},
    {11, "Road surface", {0.40f, 0.40f, 0.40f}},
    {12, "Overlap", {0.95f, 0.65f, 0.75f}},
    {13, "Wire guard", {1.00f, 0.90f, 0.30f}},
    {14, "Wire conductor", {1.00f, 0.75f, 0.00f}},
    {15, "Transmission tower", {0.60f, 0.20f, 0.10f}},
    {16, "Wire connector", {0.30f, 0.90f, 0.90f}},
    {17, "Bridge deck", {0.70f, 0.60f, 0.50f}},
    {18, "High noise", {1.00f, 0.20f, 0.60f}},
    {19, "Overhead structure", {0.90f, 0.60f, 0.40f}},
    {20, "Ignored ground", {0.55f, 0.40f, 0.25f}},
    {21, "Snow", {0.95f, 0.95f, 1.00f}},
    {22, "Temporal exclusion", {0.50f, 0.50f, 0.70f}},
};

const LidarClass* findClass(int code) {
    for (const LidarClass& c : lidarClasses)
        if (c.code == code) return &c;
    return nullptr;
}

// The ramp's stops: viridis, a ramp of even perceived steps that reads in grey too.
const float rampStops[5][3] = {{0.267f, 0.005f, 0.329f},
                               {0.231f, 0.322f, 0.545f},
                               {0.129f, 0.569f, 0.549f},
                               {0.369f, 0.788f, 0.384f},
                               {0.993f, 0.906f, 0.144f}};

const float returnColours[6][3] = {{0.60f, 0.60f, 0.60f}, {0.90f, 0.25f, 0.20f},
                                   {0.20f, 0.70f, 0.30f}, {0.25f, 0.45f, 0.95f},
                                   {0.95f, 0.80f, 0.20f}, {0.80f, 0.35f, 0.85f}};

// The attribute a mode colours by; elevation is always there.
unsigned attributeOf(ColorMode mode) {
    switch (mode) {
    case ColorMode::Intensity: return pointcloud::kIntensity;
    case ColorMode::Classification: return pointcloud::kClassification;
    case ColorMode::ReturnNumber: return pointcloud::kReturns;
    case ColorMode::GpsTime: return pointcloud::kGpsTime;
    case ColorMode::Rgb:
    case ColorMode::Elevation: break;
    }
    return 0;
}

const char* const shaderSource =
    "// Colouring by the points' attributes, set for each draw by the viewer.\n"
    "uniform int colorMode; // 0 rgb, 1 intensity, 2 elevation, 3 class, 4 return, 5 GPS time\n"
    "uniform float modeAvailable; // 1 when the cloud has what the mode colours by\n"
    "uniform float hasClasses;    // 1 when the cloud's points have classes\n"
    "uniform vec2 rampRange;      // the values at the ramp's two ends\n"
    "uniform vec3 classColor[33]; // classes 0 to 31, then every class above\n"
    "uniform float classShown[33];\n"
    "uniform vec4 elevationMap;   // elevation = dot(position, xyz) + w\n"
    "uniform vec2 gpsMap;         // GPS time = x + the vertex's value * y\n"
    "uniform vec3 returnColor[6]; // return numbers 0 to 5 and more\n"
    "const vec3 ramp0 = vec3(0.267, 0.005, 0.329);\n"
    "const vec3 ramp1 = vec3(0.231, 0.322, 0.545);\n"
    "const vec3 ramp2 = vec3(0.129, 0.569, 0.549);\n"
    "const vec3 ramp3 = vec3(0.369, 0.788, 0.384);\n"
    "const vec3 ramp4 = vec3(0.993, 0.906, 0.144);\n"
    "\n"
    "vec3 rampColor(float t)\n"
    "{\n"
    "    float s = clamp(t, 0.0, 1.0) * 4.0;\n"
    "    if (s < 1.0) return mix(ramp0, ramp1, s);\n"
    "    if (s < 2.0) return mix(ramp1, ramp2, s - 1.0);\n"
    "    if (s < 3.0) return mix(ramp2, ramp3, s - 2.0);\n"
    "    return mix(ramp3, ramp4, s - 3.0);\n"
    "}\n"
    "\n"
    "bool classIsShown(float classification)\n"
    "{\n"
    "    return hasClasses < 0.5 || classShown[int(min(classification, 32.0))] > 0.5;\n"
    "}\n"
    "\n"
    "// Puts a point of a hidden class outside the view, where it is not drawn; true when it is\n"
    "// hidden, and the vertex shader is done.\n"
    "bool hiddenByClass(float classification)\n"
    "{\n"
    "    if (classIsShown(classification))\n"
    "        return false;\n"
    "    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);\n"
    "    gl_PointSize = 1.0;\n"
    "    return true;\n"
    "}\n"
    "\n"
    "vec3 attributeColor(vec3 rgb, float intensity, float classification, float returnNumber,\n"
    "                    float gpsValue, vec3 position)\n"
    "{\n"
    "    if (colorMode == 0 || modeAvailable < 0.5) return rgb;\n"
    "    if (colorMode == 3) return classColor[int(min(classification, 32.0))];\n"
    "    if (colorMode == 4) return returnColor[int(min(returnNumber, 5.0))];\n"
    "    float value = colorMode == 1 ? intensity\n"
    "                : colorMode == 2 ? dot(position, elevationMap.xyz) + elevationMap.w\n"
    "                : gpsMap.x + gpsValue * gpsMap.y;\n"
    "    float t = (value - rampRange.x) / max(rampRange.y - rampRange.x, 1e-9);\n"
    "    return colorMode == 1 ? vec3(clamp(t, 0.0, 1.0)) : rampColor(t);\n"
    "}\n";

} // namespace

const char* colorModeName(ColorMode mode) { return modeNames[int(mode)]; }

bool parseColorMode(const std::string& text, ColorMode& mode) {
    std::string name;
    for (char c : text) name += c == '-' || c == '_' ? ' ' : char(std::tolower(c));
    const struct {
        const char* name;
        ColorMode mode;
    } aliases[] = {{"height", ColorMode::Elevation},    {"class", ColorMode::Classification},
                   {"return", ColorMode::ReturnNumber}, {"returns", ColorMode::ReturnNumber},
                   {"gps", ColorMode::GpsTime},         {"color", ColorMode::Rgb},
                   {"colour", ColorMode::Rgb}};
    for (int i = 0; i < kColorModes; ++i)
        if (name == modeNames[i]) {
            mode = ColorMode(i);
            return true;
        }
    for (const auto& alias : aliases)
        if (name == alias.name) {
            mode = alias.mode;
            return true;
        }
    return false;
}

const char* className(int code) {
    const LidarClass* c = findClass(code);
    return c ? c->name : nullptr;
}

std::array<float, 3> classColour(int code) {
    const LidarClass* c = findClass(code);
    if (!c) return {0.70f, 0.70f, 0.55f};
    return {c->rgb[0], c->rgb[1], c->rgb[2]};
}

std::array<float, 3> rampColour(double t) {
    const double s = std::clamp(t, 0.0, 1.0) * 4;
    const int i = std::min(int(s), 3);
    const float f = float(s - i);
    std::array<float, 3> rgb;
    for (int k = 0; k < 3; ++k)
        rgb[k] = rampStops[i][k] + (rampStops[i + 1][k] - rampStops[i][k]) * f;
    return rgb;
}

std::array<float, 3> returnColour(int returnNumber) {
    const float* c = returnColours[std::clamp(returnNumber, 0, 5)];
    return {c[0], c[1], c[2]};
}

std::array<double, 2> percentileRange(std::vector<double> values, size_t samples) {
    values.erase(
        std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
        values.end());
    if (values.empty()) return {0, 0};
    if (values.size() > samples) {
        std::vector<double> sample(samples);
        for (size_t i = 0; i < samples; ++i) sample[i] = values[i * values.size() / samples];
        values.swap(sample);
    }
    auto at = [&](double fraction) {
        const size_t k = size_t(std::lround(fraction * double(values.size() - 1)));
        std::nth_element(values.begin(), values.begin() + long(k), values.end());
        return values[k];
    };
    return {at(0.02), at(0.98)};
}

ColorScheme::ColorScheme() {
    std::fill(std::begin(bShown_), std::end(bShown_), true);
    for (int code : kNoiseClasses) bShown_[code] = false;
}

ColorMode ColorScheme::cycle(unsigned available) {
    for (int step = 1; step <= kColorModes; ++step) {
        const ColorMode next = ColorMode((int(mode_) + step) % kColorModes);
        if (available & (1u << int(next))) {
            mode_ = next;
            return mode_;
        }
    }
    mode_ = ColorMode::Rgb;
    return mode_;
}

void ColorScheme::showOnly(const std::vector<int>& classes) {
    std::fill(std::begin(bShown_), std::end(bShown_), false);
    for (int code : classes) bShown_[size_t(code & 0xff)] = true;
    bNoiseShown_ = false;
    for (int code : kNoiseClasses) bNoiseShown_ = bNoiseShown_ || bShown_[code];
}

bool ColorScheme::toggleNoise() {
    bNoiseShown_ = !bNoiseShown_;
    for (int code : kNoiseClasses) bShown_[code] = bNoiseShown_;
    return bNoiseShown_;
}

const char* ColorScheme::shaderFunctions() { return shaderSource; }

void ColorScheme::applyUniforms(GLuint program, const CloudColoring& cloud) const {
    auto location = [&](const char* name) { return glGetUniformLocation(program, name); };
    const GLint modeAt = location("colorMode");
    if (modeAt < 0) return; // a program that does not colour by attributes
    glUniform1i(modeAt, int(mode_));
    const unsigned needed = attributeOf(mode_);
    glUniform1f(location("modeAvailable"), (cloud.attributes & needed) == needed ? 1.0f : 0.0f);
    glUniform1f(location("hasClasses"),
                cloud.attributes & pointcloud::kClassification ? 1.0f : 0.0f);
    glUniform2f(location("rampRange"), float(range[0]), float(range[1]));
    GLfloat colours[33][3], shown[33];
    for (int code = 0; code < 33; ++code) {
        const std::array<float, 3> rgb = classColour(code < 32 ? code : 255);
        std::copy(rgb.begin(), rgb.end(), colours[code]);
        bool bAny = bShown_[code];
        if (code == 32)
            for (int above = 32; above < 256; ++above) bAny = bAny || bShown_[above];
        shown[code] = bAny ? 1.0f : 0.0f;
    }
    glUniform3fv(location("classColor"), 33, &colours[0][0]);
    glUniform1fv(location("classShown"), 33, shown);
    GLfloat returns[6][3];
    for (int n = 0; n < 6; ++n) {
        const std::array<float, 3> rgb = returnColour(n);
        std::copy(rgb.begin(), rgb.end(), returns[n]);
    }
    glUniform3fv(location("returnColor"), 6, &returns[0][0]);
    glUniform4fv(location("elevationMap"), 1, cloud.elevationMap);
    glUniform2f(location("gpsMap"), float(cloud.gpsLow - gpsEpoch), float(cloud.gpsPerStep));
}
