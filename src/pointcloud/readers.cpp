// Format detection from file contents, and the entry points that open, detect and read.
#include "pointcloud/readers.h"

#include "base/mappedFile.h"
#include "base/memorySource.h"
#include "pointcloud/e57/e57Reader.h"
#include "pointcloud/readError.h"
#include "pointcloud/scan.h"

#include <algorithm>
#include <new>

namespace pointcloud {
namespace {

// Recognises a point-cloud format from a buffer's content and passes the buffer to the matching
// reader. The path entry point maps the file and gives its bytes to the in-memory one, which
// switches on detectFormat. Fixed signatures are tested first, then the PCD and text checks that
// look at whole lines. Readers report bad input by throwing, and the in-memory entry point turns
// that into a false return and a message that starts with the name.
bool startsWith(const char* data, size_t size, std::string_view prefix) {
    return size >= prefix.size() && std::string_view(data, prefix.size()) == prefix;
}

// A line of at least three numbers separated by blanks, tabs, commas or semicolons.
bool isNumericRow(std::string_view line) {
    // The tokens are views into this copy, so it has to outlive them; the caller's buffer stays
    // unchanged.
    std::string text(line);
    for (char& c : text)
        if (c == ',' || c == ';') c = ' ';
    std::vector<std::string_view> tokens;
    splitBlanks(text, tokens);
    // Separators became blanks, so empty fields vanish: "1,,2;3" still yields three tokens and
    // passes.
    if (tokens.size() < 3) return false;
    return std::all_of(tokens.begin(), tokens.end(), isNumber);
}

bool isCommentLine(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    // A line of blanks alone counts as a comment too, so it uses up none of the data lines
    // looksLikeText allows.
    return i == line.size() || line[i] == '#' || line.substr(i, 2) == "//";
}

// A PCD file starts, after '#' comments, with one of its header keywords.
bool looksLikePcd(const char* data, size_t size) {
    LineCursor lines(data, size < 4096 ? size : 4096);
    std::string_view line;
    while (lines.next(line)) {
        // The first line not starting with '#' decides, even an empty one, which makes the answer
        // false.
        if (!line.empty() && line[0] == '#') continue;
        return line.substr(0, 8) == "VERSION " || line.substr(0, 7) == "FIELDS " ||
               line == "VERSION";
    }
    return false;
}

// A text cloud has no NUL bytes near its start, and its first or second data line is a
// row of numbers (the first may be a header line).
bool looksLikeText(const char* data, size_t size) {
    // The probe is shorter than LineCursor::maxLineLength, so a long line cannot make next throw
    // during detection.
    size_t probe = size < 65536 ? size : 65536;
    if (std::memchr(data, 0, probe)) return false;
    LineCursor lines(data, probe);
    std::string_view line;
    int dataLines = 0;
    while (dataLines < 2 && lines.next(line)) {
        if (isCommentLine(line)) continue;
        if (isNumericRow(line)) return true;
        // With "x y z" then "1 2 3", the header counts as one and the second line succeeds; two
        // non-numeric lines end the search.
        ++dataLines;
    }
    return false;
}

} // namespace

void readE57(const char* data, size_t size, PointCloud& cloud, const Progress& progress) {
    const std::unique_ptr<base::ByteSource> source = base::openMemorySource("", data, size);
    e57::Options options;
    // The wanted field has to be set before readScans runs, since the options are its only route
    // from the cloud to the E57 reader.
    options.fieldWanted = cloud.fieldWanted;
    e57::Contents contents = e57::readScans(*source, options, progress);
    e57::mergeScans(contents, cloud);
}

Format detectFormat(const char* data, size_t size) {
    // The line end is part of the signature, so a text file whose first word merely begins with
    // "ply" does not match.
    if (startsWith(data, size, "ply\n") || startsWith(data, size, "ply\r\n")) return Format::Ply;
    if (startsWith(data, size, "LASF")) return Format::Las;
    if (startsWith(data, size, "ASTM-E57")) return Format::E57;
    if (looksLikePcd(data, size)) return Format::Pcd;
    if (looksLikeText(data, size)) return Format::Text;
    return Format::Unknown;
}

bool readPointCloud(const std::string& name, const char* data, size_t size, PointCloud& cloud,
                    std::string& error, const Progress& progress) {
    try {
        switch (detectFormat(data, size)) {
        case Format::Ply: readPly(data, size, cloud, progress); break;
        case Format::Pcd: readPcd(data, size, cloud, progress); break;
        case Format::Las: readLas(data, size, cloud, progress); break;
        case Format::E57: readE57(data, size, cloud, progress); break;
        case Format::Text: readText(data, size, cloud, progress); break;
        case Format::Unknown:
            // Thrown rather than returned, so that the handler below puts the name in front as it
            // does for a reader's own errors.
            throw ReadError("", size == 0
                                    ? "empty file"
                                    : "unknown format (not PLY, PCD, LAS, E57 or XYZ/CSV text)");
        }
    } catch (const ReadError& problem) {
        error = name + ": " + problem.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = name + ": not enough memory for the points";
        return false;
    }
    return true;
}

bool readPointCloudFile(const std::string& path, PointCloud& cloud, std::string& error,
                        const Progress& progress) {
    base::MappedFile file;
    if (!file.open(path, error)) {
        // The message from open gets the path here, whereas readPointCloud below adds it itself.
        error = path + ": " + error;
        return false;
    }
    if (!readPointCloud(path, file.data(), file.size(), cloud, error, progress)) return false;
    // Asked only after the read, because the file can shrink while its mapped bytes are being
    // parsed; the result is then false even though the reader finished.
    if (file.shrank()) {
        error = path + ": the file was cut short by another program while it was read";
        return false;
    }
    return true;
}

} // namespace pointcloud
