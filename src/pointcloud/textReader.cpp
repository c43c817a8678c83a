// Reads text clouds (XYZ, CSV, TXT, PTS): one point a line, separated by blanks, tabs, commas
// or semicolons; a header line of column names says what each column is, otherwise the number
// of values a line does (textColumns.h); other header lines and comments are skipped.
#include "pointcloud/readers.h"

#include "pointcloud/readError.h"
#include "pointcloud/scan.h"
#include "pointcloud/textColumns.h"

#include <algorithm>

namespace pointcloud {
namespace {

bool isComment(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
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
        if (c == separator)
            c = ' ';
        else if (separator == ';' && c == ',')
            c = '.';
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

// The state of a text read: the layout found on the first data line, and what the colour
// values have looked like so far.
struct TextLayout {
    char separator = 0;  // ' ', ',' or ';'; 0 until the first data line
    size_t expected = 0; // values a line; 0 until the first data line
    TextColumns columns;
    std::vector<std::string> names; // from a header line of column names
    std::vector<double> values;     // one line's values
    ColorEvidence colorEvidence;    // for six unnamed values a line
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
        if (tokens.size() < 3)
            throw ReadError::atLine(line, "expected at least 3 values a line (x y z), found " +
                                              std::to_string(tokens.size()));
        layout.expected = tokens.size();
        layout.columns = layout.names.empty() ? countedColumns(layout.expected, layout.bPtsHeader)
                                              : namedColumns(layout.names, layout.expected, line);
        return true;
    }
    if (layout.bHeaderSeen) throw ReadError::atLine(line, "no point data after the header line");
    layout.bPtsHeader = tokens.size() == 1 && allNumbers(tokens);
    layout.bHeaderSeen = true;
    layout.separator = 0; // a header may be separated differently from the data
    return false;
}

Point parseRow(const std::vector<std::string_view>& tokens, uint64_t line, TextLayout& layout,
               float& fieldValue) {
    if (tokens.size() != layout.expected)
        throw ReadError::atLine(line, "expected " + std::to_string(layout.expected) +
                                          " values, found " + std::to_string(tokens.size()));
    std::vector<double>& values = layout.values;
    values.resize(layout.expected);
    for (size_t i = 0; i < layout.expected; ++i) values[i] = numberAt(tokens[i], line);
    const TextColumns& columns = layout.columns;
    Point point;
    point.x = values[size_t(columns.x)];
    point.y = values[size_t(columns.y)];
    point.z = values[size_t(columns.z)];
    float* channels[4] = {&point.r, &point.g, &point.b, &point.a};
    bool bWhole = true;
    for (int c = 0; columns.color >= 0 && c < columns.channels; ++c) {
        *channels[c] = float(values[size_t(columns.color + c)]);
        bWhole = bWhole && looksInteger(tokens[size_t(columns.color + c)]);
    }
    layout.bIntegerColors = layout.bIntegerColors && bWhole;
    if (columns.bColorsUncertain)
        layout.colorEvidence.observe(&values[size_t(columns.color)], bWhole);
    fieldValue = columns.field >= 0 ? float(values[size_t(columns.field)]) : 0.0f;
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
        if (layout.expected == 0 && layout.names.empty() && parseColumnHeader(line, layout.names))
            continue;
        if (isComment(line)) continue;
        if (!layout.separator) layout.separator = separatorOf(line);
        splitValues(line, layout.separator, scratch, tokens);
        if (layout.expected == 0) {
            if (!takeLayout(tokens, lines.lineNumber(), layout)) continue;
            cloud.format = formatOf(layout.separator);
            cloud.points.reserve(size / 24); // a first guess; typical rows are longer
            offerFields(layout.columns, cloud);
        }
        if (layout.bPtsHeader && tokens.size() == 1) continue; // the next scan's point count
        float fieldValue;
        Point point = parseRow(tokens, lines.lineNumber(), layout, fieldValue);
        if (layout.columns.field >= 0)
            acceptPoint(cloud, point, fieldValue);
        else
            acceptPoint(cloud, point);
        if ((cloud.pointsRead & 0xffff) == 0)
            progress.report(double(lines.position()) / double(size));
    }
    if (layout.expected == 0) throw ReadError("", "no point data");
    if (!layout.columns.ignored.empty()) cloud.notes.push_back(layout.columns.ignored);
    cloud.bHasColor = layout.columns.color >= 0;
    if (layout.columns.bColorsUncertain && !layout.colorEvidence.looksLikeColors()) {
        cloud.notes.push_back(
            "columns 4 to 6 do not look like colours: read as normals and not used");
        cloud.bHasColor = false;
        for (auto p = cloud.points.begin() + first; p != cloud.points.end(); ++p)
            p->r = p->g = p->b = 1;
    }
    if (!cloud.bHasColor) return;
    cloud.colorSource = layout.bIntegerColors ? "file colours (0-255)" : "file colours (0-1)";
    scaleColors(cloud.points.begin() + first, cloud.points.end(), layout);
}

} // namespace pointcloud
