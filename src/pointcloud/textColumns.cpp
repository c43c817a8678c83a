// Column roles of text clouds, from a header of names or from the number of values a line.
#include "pointcloud/textColumns.h"

#include "pointcloud/readError.h"
#include "pointcloud/scan.h"

#include <cctype>
#include <cmath>

namespace pointcloud {
namespace {

std::string lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The colour channel a name stands for: 0-3 for r g b a, -1 for none.
int colorChannel(const std::string& name) {
    static const char* const names[4][4] = {{"r", "red", "diffuse_red", "color_r"},
                                            {"g", "green", "diffuse_green", "color_g"},
                                            {"b", "blue", "diffuse_blue", "color_b"},
                                            {"a", "alpha", "diffuse_alpha", "color_a"}};
    for (int channel = 0; channel < 4; ++channel)
        for (const char* candidate : names[channel])
            if (name == candidate) return channel;
    return -1;
}

int coordinate(const std::string& name) {
    if (name == "x" || name == "pos_x") return 0;
    if (name == "y" || name == "pos_y") return 1;
    if (name == "z" || name == "pos_z") return 2;
    return -1;
}

void splitNames(std::string_view line, std::vector<std::string>& names) {
    const char separator = line.find(';') != std::string_view::npos   ? ';'
                           : line.find(',') != std::string_view::npos ? ','
                                                                      : ' ';
    size_t start = 0;
    while (start <= line.size()) {
        size_t end =
            separator == ' ' ? line.find_first_of(" \t", start) : line.find(separator, start);
        if (end == std::string_view::npos) end = line.size();
        std::string_view name = line.substr(start, end - start);
        while (!name.empty() && isBlank(name.front())) name.remove_prefix(1);
        while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        if (!name.empty() || separator != ' ') names.emplace_back(name);
        start = end + 1;
    }
}

} // namespace

bool parseColumnHeader(std::string_view line, std::vector<std::string>& names) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    if (!line.empty() && line.front() == '#') return false; // a comment
    if (line.substr(0, 2) == "//") line.remove_prefix(2);
    std::vector<std::string> found;
    splitNames(line, found);
    bool seen[3] = {false, false, false};
    for (const std::string& name : found) {
        const int axis = coordinate(lowered(name));
        if (axis >= 0) seen[axis] = true;
    }
    if (!seen[0] || !seen[1] || !seen[2]) return false;
    names = found;
    return true;
}

TextColumns namedColumns(const std::vector<std::string>& names, size_t count, uint64_t line) {
    if (names.size() != count)
        throw ReadError::atLine(line, "the header names " + std::to_string(names.size()) +
                                          " columns, the line has " + std::to_string(count) +
                                          " values");
    TextColumns columns;
    columns.count = count;
    columns.names = names;
    int channelAt[4] = {-1, -1, -1, -1};
    int* axes[3] = {&columns.x, &columns.y, &columns.z};
    bool placed[3] = {false, false, false};
    for (size_t i = 0; i < count; ++i) {
        const std::string name = lowered(names[i]);
        const int axis = coordinate(name), channel = colorChannel(name);
        if (axis >= 0 && !placed[axis])
            *axes[axis] = int(i), placed[axis] = true;
        else if (channel >= 0 && channelAt[channel] < 0)
            channelAt[channel] = int(i);
    }
    // Colours count when red, green and blue stand side by side (alpha optional, right after).
    const int r = channelAt[0];
    if (r >= 0 && channelAt[1] == r + 1 && channelAt[2] == r + 2) {
        columns.color = r;
        columns.channels = channelAt[3] == r + 3 ? 4 : 3;
    }
    return columns;
}

TextColumns countedColumns(size_t count, bool bPtsCount) {
    TextColumns columns;
    columns.count = count;
    switch (count) {
    case 3: break;
    case 4: columns.names = {"x", "y", "z", "intensity"}; break;
    case 6:
        columns.color = 3, columns.channels = 3;
        columns.bColorsUncertain = true;
        break;
    case 7:
        if (bPtsCount) {
            columns.names = {"x", "y", "z", "intensity", "r", "g", "b"};
            columns.color = 4, columns.channels = 3;
        } else {
            columns.color = 3, columns.channels = 4;
        }
        break;
    case 9:
        columns.names = {"x", "y", "z", "r", "g", "b", "nx", "ny", "nz"};
        columns.color = 3, columns.channels = 3;
        break;
    default:
        columns.ignored = "columns 4 to " + std::to_string(count) + " of " + std::to_string(count) +
                          " are not read (only x y z)";
        break;
    }
    return columns;
}

void offerFields(TextColumns& columns, PointCloud& cloud) {
    for (size_t i = 0; i < columns.names.size(); ++i) {
        const int column = int(i);
        if (column == columns.x || column == columns.y || column == columns.z) continue;
        if (columns.color >= 0 && column >= columns.color &&
            column < columns.color + columns.channels)
            continue;
        const std::string name = lowered(columns.names[i]);
        if (name == "nx" || name == "ny" || name == "nz") continue;
        if (cloud.wantsField(columns.names[i])) columns.field = column;
    }
}

void ColorEvidence::observe(const double values[3], bool bWholeNumbers) {
    double squared = 0;
    for (int i = 0; i < 3; ++i) {
        const double v = values[i];
        squared += v * v;
        if (!(v >= 0 && v <= (bWholeNumbers ? 255 : 1))) bInRange_ = false;
    }
    if (std::fabs(std::sqrt(squared) - 1) > 0.01) bAllUnitLength_ = false;
}

} // namespace pointcloud
