// Cloud framings: the way back from scene to file coordinates, and their text.
#include "scene/framing.h"

#include "scene/valueText.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace scene {

void CloudFraming::toFile(const double scenePoint[3], double filePoint[3]) const {
    double turned[3];
    for (int i = 0; i < 3; ++i) turned[i] = (scenePoint[i] - target[i]) / scale + centre[i];
    // Undoes the turn that made `up` the scene's +y.
    const double x = turned[0], y = turned[1], z = turned[2];
    double out[3] = {x, y, z};
    if (up == "-y") out[1] = -y, out[2] = -z;
    if (up == "z") out[1] = -z, out[2] = y;
    if (up == "-z") out[1] = z, out[2] = -y;
    if (up == "x") out[0] = y, out[1] = -x;
    if (up == "-x") out[0] = -y, out[1] = x;
    for (int i = 0; i < 3; ++i) filePoint[i] = out[i];
}

void CloudFraming::toScene(const double filePoint[3], double scenePoint[3]) const {
    // The turn that makes `up` the scene's +y.
    const double x = filePoint[0], y = filePoint[1], z = filePoint[2];
    double turned[3] = {x, y, z};
    if (up == "-y") turned[1] = -y, turned[2] = -z;
    if (up == "z") turned[1] = z, turned[2] = -y;
    if (up == "-z") turned[1] = -z, turned[2] = y;
    if (up == "x") turned[0] = -y, turned[1] = x;
    if (up == "-x") turned[0] = y, turned[1] = -x;
    for (int i = 0; i < 3; ++i) scenePoint[i] = (turned[i] - centre[i]) * scale + target[i];
}

bool CloudFraming::isValid() const {
    const bool bAxis =
        up == "x" || up == "y" || up == "z" || up == "-x" || up == "-y" || up == "-z";
    return bAxis && std::isfinite(scale) && scale != 0;
}

std::string framingText(const std::vector<CloudFraming>& framings) {
    std::string text = "# How each cloud was framed: scene = (file turned so UP is y - CENTRE) "
                       "* SCALE + TARGET\n"
                       "# NAME UP CENTRE_X CENTRE_Y CENTRE_Z SCALE TARGET_X TARGET_Y TARGET_Z\n";
    char number[40];
    for (const CloudFraming& f : framings) {
        text += f.name + ' ' + f.up;
        const double values[7] = {f.centre[0], f.centre[1], f.centre[2], f.scale,
                                  f.target[0], f.target[1], f.target[2]};
        for (double value : values) {
            std::snprintf(number, sizeof number, " %.17g", value);
            text += number;
        }
        text += '\n';
    }
    return text;
}

bool parseFramings(const std::string& text, std::vector<CloudFraming>& framings,
                   std::string& error) {
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Comments start with "# "; a name may start with '#' ("#2" of "#2.ply").
        if (line.find_first_not_of(" \t\r") == std::string::npos ||
            (line[0] == '#' && (line.size() == 1 || line[1] == ' ')))
            continue;
        std::istringstream words(line);
        CloudFraming f;
        words >> f.name >> f.up >> f.centre[0] >> f.centre[1] >> f.centre[2] >> f.scale >>
            f.target[0] >> f.target[1] >> f.target[2];
        std::string rest;
        if (!words || (words >> rest) || !f.isValid()) {
            error = "line " + std::to_string(number) +
                    ": expected NAME UP CENTRE_X CENTRE_Y CENTRE_Z SCALE TARGET_X TARGET_Y "
                    "TARGET_Z";
            return false;
        }
        framings.push_back(f);
    }
    return true;
}

} // namespace scene
