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
    return std::all_of(tokens.begin(), tokens.end(), isNumber);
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

// The state of a text read: the layout found on the first data line, and what the colour
// values have looked like so far.
struct TextLayout {
    char separator = 0;    // ' ', ',' or ';'; 0 until the first data line
    size_t expected = 0;   // values a line; 0 until the first data line
    Columns columns;
    bool bHeaderSeen = false;
    bool bPtsHeader = false;
    bool bIntegerColors = true;
};

const char* formatOf(char separator) {
    return separator == ' '   ? "text (blank-separated)"
           : separator == ',' ? "text (comma-separated)"
                              : "text (semicolon-separated)";
}

// Handles a line before the first data line: either skips it as the one header line (names,
// or a PTS point count) and returns false, or fixes the layout from it and returns true.
bool takeLayout(const std::vector<std::string_view>& tokens, uint64_t line, TextLayout& layout) {
    if (allNumbers(tokens) && tokens.size() > 1) {
        layout.expected = tokens.size();
        layout.columns = columnsFor(layout.expected, layout.bPtsHeader, line);
        return true;
    }
    if (layout.bHeaderSeen) throw ReadError::atLine(line, "no point data after the header line");
    layout.bPtsHeader = tokens.size() == 1 && allNumbers(tokens);
    layout.bHeaderSeen = true;
    layout.separator = 0; // a header may be separated differently from the data
    return false;
}

Point parseRow(const std::vector<std::string_view>& tokens, uint64_t line, TextLayout& layout) {
    if (tokens.size() != layout.expected)
        throw ReadError::atLine(line, "expected " + std::to_string(layout.expected) +
                                          " values, found " + std::to_string(tokens.size()));
    double values[7];
    for (size_t i = 0; i < layout.expected; ++i)
        values[i] = numberAt(tokens[i], line);
    Point point;
    point.x = values[0];
    point.y = values[1];
    point.z = values[2];
    const Columns& columns = layout.columns;
    float* channels[4] = {&point.r, &point.g, &point.b, &point.a};
    for (int c = 0; columns.color >= 0 && c < columns.channels; ++c) {
        *channels[c] = float(values[columns.color + c]);
        layout.bIntegerColors = layout.bIntegerColors && looksInteger(tokens[columns.color + c]);
    }
    return point;
}

// Whole-number colours are 0-255 values; anything with a decimal point is 0-1.
void scaleColors(std::vector<Point>::iterator begin, std::vector<Point>::iterator end,
                 const TextLayout& layout) {
    const float scale = layout.bIntegerColors ? 1.0f / 255.0f : 1.0f;
    for (auto p = begin; p != end; ++p) {
        float* channels[4] = {&p->r, &p->g, &p->b, &p->a};
        for (int c = 0; c < layout.columns.channels; ++c)
            *channels[c] = unitChannel(*channels[c] * scale);
    }
}

} // namespace

void readText(const char* data, size_t size, PointCloud& cloud, const Progress& progress) {
    LineCursor lines(data, size);
    std::string_view line;
    std::string scratch;
    std::vector<std::string_view> tokens;
    TextLayout layout;
    const size_t first = cloud.points.size();
    while (lines.next(line)) {
        if (isComment(line)) continue;
        if (!layout.separator) layout.separator = separatorOf(line);
        splitValues(line, layout.separator, scratch, tokens);
        if (layout.expected == 0) {
            if (!takeLayout(tokens, lines.lineNumber(), layout)) continue;
            cloud.format = formatOf(layout.separator);
            cloud.points.reserve(size / 24); // a first guess; typical rows are longer
        }
        acceptPoint(cloud, parseRow(tokens, lines.lineNumber(), layout));
        if ((cloud.pointsRead & 0xffff) == 0) progress.report(double(lines.position()) / double(size));
    }
    if (layout.expected == 0) throw ReadError("", "no point data");
    cloud.bHasColor = layout.columns.color >= 0;
    if (!cloud.bHasColor) return;
    cloud.colorSource = layout.bIntegerColors ? "file colours (0-255)" : "file colours (0-1)";
    scaleColors(cloud.points.begin() + first, cloud.points.end(), layout);
}

} // namespace import
