// Scene files of plain coloured point clouds for the end-to-end tests.
#include "scenes.h"

#include <cmath>
#include <cstdio>

namespace scenes {

const char* const kDotVert =
    "void main()\n{\n    gl_Position = ftransform();\n    gl_FrontColor = gl_Color;\n"
    "    gl_PointSize = 6.0;\n}\n";
const char* const kDotFrag = "void main()\n{\n    gl_FragColor = gl_Color;\n}\n";

namespace {

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", double(value));
    return text;
}

std::string vec4(float a, float b, float c, float d) {
    return "vec4f " + number(a) + " " + number(b) + " " + number(c) + " " + number(d);
}

} // namespace

std::vector<Point> gridPoints(float spread) {
    std::vector<Point> points;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) points.push_back({i * spread, j * spread, k * spread});
    return points;
}

std::vector<Point> spherePoints(float radius, int count) {
    const double golden = 3.141592653589793 * (3 - std::sqrt(5.0));
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) {
        double y = 1 - 2 * (i + 0.5) / count;
        double ring = std::sqrt(1 - y * y);
        double angle = golden * i;
        points.push_back({float(radius * ring * std::cos(angle)), float(radius * y),
                          float(radius * ring * std::sin(angle))});
    }
    return points;
}

std::string cloudElement(const std::string& name, Point location, float scale, Colour colour,
                         const std::vector<Point>& points) {
    const std::string rgba = vec4(colour.r, colour.g, colour.b, 1);
    std::string xml = "  <Actor name=\"" + name + "\">14ParticleSystem\n";
    xml += "    <NAME>string " + name + "</NAME>\n";
    xml += "    <LOCATION>vec3f " + number(location.x) + " " + number(location.y) + " " +
           number(location.z) + "</LOCATION>\n";
    xml += "    <SCALE>vec3f " + number(scale) + " " + number(scale) + " " + number(scale) +
           "</SCALE>\n";
    xml += "    <COLOR>" + rgba + "</COLOR>\n";
    xml += "    <BTEXTURED>bool 0</BTEXTURED>\n    <BALPHABLEND>bool 0</BALPHABLEND>\n";
    xml += "    <BFULLBRIGHT>bool 1</BFULLBRIGHT>\n    <BUSESHADER>bool 1</BUSESHADER>\n";
    xml += "    <SHADERPROGRAMNAME>string dot</SHADERPROGRAMNAME>\n";
    xml += "    <VERTEXSHADERFILENAME>string shaders/dot.vert</VERTEXSHADERFILENAME>\n";
    xml += "    <FRAGMENTSHADERFILENAME>string shaders/dot.frag</FRAGMENTSHADERFILENAME>\n";
    for (const Point& p : points)
        xml += "    <particle><location>" + vec4(p.x, p.y, p.z, 1) + "</location><color>" + rgba +
               "</color><birth>float 0</birth></particle>\n";
    return xml + "  </Actor>\n";
}

std::string sceneFile(const std::vector<std::string>& elements) {
    std::string xml = "<?xml version=\"1.0\" ?>\n<scene>\n";
    for (const std::string& element : elements) xml += element;
    return xml + "</scene>\n";
}

bool isRed(const unsigned char* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
bool isGreen(const unsigned char* p) { return p[1] > 200 && p[0] < 60 && p[2] < 60; }
bool isBlue(const unsigned char* p) { return p[2] > 200 && p[0] < 60 && p[1] < 60; }

} // namespace scenes
