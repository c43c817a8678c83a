// Reads text clouds (XYZ, CSV, TXT, PTS): one point a line, x y z and optionally r g b [a],
// separated by blanks, tabs, commas or semicolons; a header line and comments are skipped.
#include "readers.h"

#include "readError.h"
#include "scan.h"

#include <algorithm>

namespace import {
namespace {

bool isComment(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && isSpace(line[i])) ++i;
    return i == line.size() || line[i] == '#' || line.substr(i, 2) == "//";
}

// Splits at the file's separator. With ';' a comma inside a value is a decimal comma.
void splitValues(std::string_view line, char separator, std::string& scratch,
                 std::vector<std::string_view>& tokens) {
    if (separator == ' ') {
        splitBlanks(line, tokens);
        return;
    }
    scratch.assign(line);
    for (char& c : scratch) {
        if (c == separator) c = ' ';
        else if (separator == ';' && c == ',') c = '.';
    }
    splitBlanks(scratch, tokens);
}

char separatorOf(std::string_view line) {
    if (line.find(';') != std::string_view::npos) return ';';
    if (line.find(',') != std::string_view::npos) return ',';
    return ' ';
}

bool allNumbers(const std::vector<std::string_view>& tokens) {
    double value;
    return std::all_of(tokens.begin(), tokens.end(),
                       [&](std::string_view t) { return parseDouble(t, value); });
}

bool looksInteger(std::string_view token) {
    return token.find_first_of(".eE") == std::string_view::npos;
}

// Column roles for a given number of values a line.
struct Columns {
    int color = -1;   // first colour column, -1 when there is none
    int channels = 0; // 3 or 4
};

Columns columnsFor(size_t count, bool bPtsHeader, uint64_t line) {
    switch (count) {
    case 3: return {};
    case 4: return {}; // x y z and one value (intensity) that is not a colour
    case 6: return {3, 3};
    case 7: return bPtsHeader ? Columns{4, 3} : Columns{3, 4}; // PTS: x y z intensity r g b
    default:
        throw ReadError::atLine(line, "expected 3, 4, 6 or 7 values a line, found " +
                                          std::to_string(count));
    }
}

} // namespace

void readText(const char* data, size_t size, PointCloud& cloud, const Progress& progress) {
    LineCursor lines(data, size);
    std::string_view line;
    std::string scratch;
    std::vector<std::string_view> tokens;
    char separator = 0;
    size_t expected = 0;
    Columns columns;
    bool bHeaderSeen = false, bPtsHeader = false, bIntegerColors = true;
    const size_t first = cloud.points.size();
    while (lines.next(line)) {
        if (isComment(line)) continue;
        const uint64_t number = lines.lineNumber();
        if (!separator) separator = separatorOf(line);
        splitValues(line, separator, scratch, tokens);
        if (expected == 0) {
            // Before the first data line: one header line (names, or a PTS point count).
            if (!allNumbers(tokens) || tokens.size() == 1) {
                if (bHeaderSeen) throw ReadError::atLine(number, "no point data after the header line");
                bPtsHeader = tokens.size() == 1 && allNumbers(tokens);
                bHeaderSeen = true;
                separator = 0;
                continue;
            }
            expected = tokens.size();
            columns = columnsFor(expected, bPtsHeader, number);
            cloud.format = separator == ' ' ? "text (blank-separated)"
                           : separator == ',' ? "text (comma-separated)"
                                              : "text (semicolon-separated)";
            cloud.points.reserve(size / 24);
        }
        if (tokens.size() != expected)
            throw ReadError::atLine(number, "expected " + std::to_string(expected) +
                                                " values, found " + std::to_string(tokens.size()));
        double values[7];
        for (size_t i = 0; i < expected; ++i)
            if (!parseDouble(tokens[i], values[i]))
                throw ReadError::atLine(number, quoted(tokens[i]) + " is not a number");
        Point point;
        point.x = values[0];
        point.y = values[1];
        point.z = values[2];
        if (columns.color >= 0) {
            float* channels[4] = {&point.r, &point.g, &point.b, &point.a};
            for (int c = 0; c < columns.channels; ++c) {
                *channels[c] = float(values[columns.color + c]);
                bIntegerColors = bIntegerColors && looksInteger(tokens[columns.color + c]);
            }
        }
        acceptPoint(cloud, point);
        if ((cloud.pointsRead & 0xffff) == 0) progress.report(double(lines.position()) / double(size));
    }
    if (expected == 0) throw ReadError("", "no point data");
    cloud.bHasColor = columns.color >= 0;
    if (!cloud.bHasColor) return;
    // Whole-number colours are 0-255 values; anything with a decimal point is 0-1.
    cloud.colorSource = bIntegerColors ? "file colours (0-255)" : "file colours (0-1)";
    const float scale = bIntegerColors ? 1.0f / 255.0f : 1.0f;
    for (auto p = cloud.points.begin() + first; p != cloud.points.end(); ++p) {
        float* channels[4] = {&p->r, &p->g, &p->b, &p->a};
        for (int c = 0; c < columns.channels; ++c)
            *channels[c] = std::clamp(*channels[c] * scale, 0.0f, 1.0f);
    }
}

} // namespace import
