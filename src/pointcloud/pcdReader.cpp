// Reads PCD files: DATA ascii, binary and binary_compressed (LZF, field-major), with any
// SIZE/TYPE/COUNT layout; x y z and a packed rgb/rgba field are kept.
#include "pointcloud/readers.h"

#include "pointcloud/readError.h"
#include "pointcloud/scan.h"

#include <lzf.h>

#include <algorithm>

namespace pointcloud {
namespace {

// Turns the bytes of a PCD file into points. The header is read to its DATA line, then checked as
// a whole, which gives each field its offset and settles the number of points; the x, y, z and
// colour fields are looked up by name, and one of three readers walks the data. The two binary
// readers hand over addresses of single values, so rows and columns share the code that builds a
// point. Bad input ends in a ReadError, and points accepted before it may remain in the cloud.
struct Field {
    std::string name;
    size_t size = 4;
    char type = 'F';
    uint64_t count = 1;
    size_t offset = 0; // within a point record
};

enum class Data { Ascii, Binary, Compressed };

// Filled line by line, and complete only after checkLayout(): until then the offsets and
// `recordSize` are 0, and `points` may still have to come from width and height.
struct Header {
    std::vector<Field> fields;
    uint64_t width = 0, height = 1, points = 0;
    bool bPoints = false, bWidth = false;
    Data data = Data::Ascii;
    size_t dataStart = 0;
    uint64_t dataLine = 0; // line number of the DATA line
    size_t recordSize = 0;
};

uint64_t parseCount(std::string_view token, uint64_t line, const char* key) {
    uint64_t value;
    if (!parseUnsigned(token, value))
        throw ReadError::atLine(line, std::string(key) + " value " + quoted(token) +
                                          " is not a whole number");
    return value;
}

// SIZE, TYPE and COUNT list one entry for each field, so FIELDS must come first and the lengths
// must agree. The callers index fields[i - 1] without another check. The keyword itself is
// words[0], hence the 1 taken off.
void checkEntries(const std::vector<std::string_view>& words, const Header& header, uint64_t line) {
    if (header.fields.empty())
        throw ReadError::atLine(line, std::string(words[0]) + " before FIELDS");
    if (words.size() - 1 != header.fields.size())
        throw ReadError::atLine(
            line, std::string(words[0]) + " has " + std::to_string(words.size() - 1) +
                      " entries but FIELDS has " + std::to_string(header.fields.size()));
}

void parseHeaderLine(const std::vector<std::string_view>& words, uint64_t line, Header& header) {
    const std::string_view key = words[0];
    // Accepted but not used: the points are not moved by the viewpoint.
    if (key == "VERSION" || key == "VIEWPOINT") return;
    if (key == "FIELDS" || key == "COLUMNS") {
        // A second FIELDS line starts over, and sizes, types and counts given before it fall back
        // to 4 bytes, F and one value.
        header.fields.clear();
        for (size_t i = 1; i < words.size(); ++i) header.fields.push_back({std::string(words[i])});
    } else if (key == "SIZE") {
        checkEntries(words, header, line);
        for (size_t i = 1; i < words.size(); ++i)
            header.fields[i - 1].size = size_t(parseCount(words[i], line, "SIZE"));
    } else if (key == "TYPE") {
        checkEntries(words, header, line);
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i].size() != 1 ||
                std::string_view("IUF").find(words[i][0]) == std::string_view::npos)
                throw ReadError::atLine(line, "unknown TYPE " + quoted(words[i]));
            header.fields[i - 1].type = words[i][0];
        }
    } else if (key == "COUNT") {
        checkEntries(words, header, line);
        for (size_t i = 1; i < words.size(); ++i)
            header.fields[i - 1].count = parseCount(words[i], line, "COUNT");
    } else if (key == "WIDTH") {
        // A keyword without a value hands on an empty token instead of reading past the end of
        // `words`.
        header.width = parseCount(words.size() > 1 ? words[1] : "", line, "WIDTH");
        header.bWidth = true;
    } else if (key == "HEIGHT") {
        header.height = parseCount(words.size() > 1 ? words[1] : "", line, "HEIGHT");
    } else if (key == "POINTS") {
        header.points = parseCount(words.size() > 1 ? words[1] : "", line, "POINTS");
        header.bPoints = true;
    } else {
        throw ReadError::atLine(line, "unknown header keyword " + quoted(key));
    }
}

// Runs once the whole header is known, because SIZE and TYPE may come in either order and are
// valid only as a pair. Fields lie one after another without padding: x, y, z and rgb of 4 bytes
// each get offsets 0, 4, 8 and 12, and the record takes 16 bytes.
void checkLayout(Header& header) {
    if (header.fields.empty()) throw ReadError("", "header has no FIELDS line");
    size_t offset = 0;
    for (Field& field : header.fields) {
        bool bValid = (field.type == 'F' && (field.size == 4 || field.size == 8)) ||
                      (field.type != 'F' &&
                       (field.size == 1 || field.size == 2 || field.size == 4 || field.size == 8));
        if (!bValid)
            throw ReadError::atLine(header.dataLine, "field '" + field.name + "' has TYPE " +
                                                         field.type + " with SIZE " +
                                                         std::to_string(field.size) +
                                                         ", which is not a number type");
        // The upper limit keeps the sizes small enough to add up: with values of 8 bytes, one
        // field takes at most 8000000 bytes.
        if (field.count == 0 || field.count > 1000000)
            throw ReadError::atLine(header.dataLine,
                                    "field '" + field.name + "' has an impossible COUNT");
        field.offset = offset;
        offset += field.size * field.count;
    }
    header.recordSize = offset;
    // A POINTS line decides alone, and WIDTH and HEIGHT are not compared with it. HEIGHT starts at
    // 1, so WIDTH by itself is enough.
    if (!header.bPoints) {
        if (!header.bWidth) throw ReadError("", "header has neither POINTS nor WIDTH");
        // The division finds an overflow before the product is formed. A height of 0 must be let
        // past it first, and gives 0 points.
        if (header.height != 0 && header.width > UINT64_MAX / header.height)
            throw ReadError("", "WIDTH x HEIGHT is too large");
        header.points = header.width * header.height;
    }
}

Header parseHeader(const char* data, size_t size) {
    Header header;
    LineCursor lines(data, size);
    std::string_view line;
    std::vector<std::string_view> words;
    for (;;) {
        if (!lines.next(line)) throw ReadError("", "header has no DATA line");
        splitBlanks(line, words);
        // The test for an empty line must come first, since the others read words[0].
        if (words.empty() || words[0][0] == '#') continue;
        if (words[0] == "DATA") {
            // Kept for checkLayout(), which reports bad fields at this line.
            header.dataLine = lines.lineNumber();
            std::string_view kind = words.size() > 1 ? words[1] : "";
            if (kind == "ascii")
                header.data = Data::Ascii;
            else if (kind == "binary")
                header.data = Data::Binary;
            else if (kind == "binary_compressed")
                header.data = Data::Compressed;
            else
                throw ReadError::atLine(header.dataLine, "unknown DATA kind " + quoted(kind));
            // Reading by lines stops here, because what follows may be binary.
            break;
        }
        parseHeaderLine(words, lines.lineNumber(), header);
    }
    header.dataStart = lines.position();
    checkLayout(header);
    return header;
}

// The first field of that name wins, and upper and lower case differ, so a field X does not count
// as x. The result is an index into `fields`, or -1.
int findField(const Header& header, const char* name) {
    for (size_t i = 0; i < header.fields.size(); ++i)
        if (header.fields[i].name == name) return int(i);
    return -1;
}

// Indices into Header::fields. `xyz` has no starting values: findFields() sets all three or
// throws.
struct Layout {
    int xyz[3];
    int color = -1; // a packed rgb or rgba field
    bool bAlpha = false;
};

Layout findFields(const Header& header) {
    Layout layout;
    const char* names[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        layout.xyz[i] = findField(header, names[i]);
        if (layout.xyz[i] < 0)
            throw ReadError("", std::string("header has no field '") + names[i] + "'");
    }
    int rgb = findField(header, "rgb"), rgba = findField(header, "rgba");
    // When a file has both, rgba is taken and rgb ignored.
    layout.color = rgba >= 0 ? rgba : rgb;
    layout.bAlpha = rgba >= 0;
    // A packed colour is four bytes, and pointFromFields() copies exactly four. A field of another
    // size is ignored, and the cloud then counts as having no colours.
    if (layout.color >= 0 && header.fields[layout.color].size != 4) layout.color = -1;
    return layout;
}

// Reads the first value of a field, even when its COUNT is larger. checkLayout() has limited the
// sizes, so the inner defaults are the 8-byte integers; beyond 2^53 these lose their lowest digits
// in a double.
double loadNumber(const char* p, const Field& field) {
    const bool bSwap = !hostIsLittleEndian(); // PCD binary data is little-endian
    switch (field.type) {
    case 'F':
        return field.size == 4 ? double(loadValue<float>(p, bSwap)) : loadValue<double>(p, bSwap);
    case 'I':
        switch (field.size) {
        case 1: return int8_t(*p);
        case 2: return loadValue<int16_t>(p, bSwap);
        case 4: return loadValue<int32_t>(p, bSwap);
        default: return double(loadValue<int64_t>(p, bSwap));
        }
    default:
        switch (field.size) {
        case 1: return uint8_t(*p);
        case 2: return loadValue<uint16_t>(p, bSwap);
        case 4: return loadValue<uint32_t>(p, bSwap);
        default: return double(loadValue<uint64_t>(p, bSwap));
        }
    }
}

// Unpacks 0xAARRGGBB; the alpha byte counts only for an rgba field.
void unpackColor(uint32_t packed, bool bAlpha, Point& point) {
    // 0x00FF8000 gives red 1, green 128 / 255 = 0.502 and blue 0.
    point.r = float((packed >> 16) & 0xff) / 255.0f;
    point.g = float((packed >> 8) & 0xff) / 255.0f;
    point.b = float(packed & 0xff) / 255.0f;
    point.a = bAlpha ? float(packed >> 24) / 255.0f : 1.0f;
}

// Builds a point from the addresses of its x, y, z and packed colour values.
Point pointFromFields(const char* const* values, const Header& header, const Layout& layout) {
    Point point;
    point.x = loadNumber(values[0], header.fields[layout.xyz[0]]);
    point.y = loadNumber(values[1], header.fields[layout.xyz[1]]);
    point.z = loadNumber(values[2], header.fields[layout.xyz[2]]);
    if (layout.color >= 0) {
        // The colour is taken as bits, whatever the field's type: in a float rgb field the bit
        // pattern holds the colour, and its value as a number means nothing.
        uint32_t packed;
        std::memcpy(&packed, values[3], 4);
        if (!hostIsLittleEndian()) packed = loadValue<uint32_t>(values[3], true);
        unpackColor(packed, layout.bAlpha, point);
    }
    return point;
}

void readBinary(const char* data, size_t size, const Header& header, const Layout& layout,
                PointCloud& cloud, const Progress& progress) {
    size_t available = size - header.dataStart;
    // Checked before the memory is reserved, so that a header declaring more points than the file
    // holds is refused instead of asking for room for them. Bytes after the last record are left
    // unread.
    if (!fits(header.points, header.recordSize, available))
        throw ReadError::atByte(header.dataStart,
                                "truncated data: the header declares " +
                                    std::to_string(header.points) + " points of " +
                                    std::to_string(header.recordSize) + " bytes, but only " +
                                    std::to_string(available) + " bytes follow");
    cloud.points.reserve(header.points);
    // Without a colour field values[3] stays null, and pointFromFields() does not touch it.
    const char* values[4] = {};
    for (uint64_t i = 0; i < header.points; ++i) {
        const char* record = data + header.dataStart + i * header.recordSize;
        for (int f = 0; f < 3; ++f) values[f] = record + header.fields[layout.xyz[f]].offset;
        if (layout.color >= 0) values[3] = record + header.fields[layout.color].offset;
        acceptPoint(cloud, pointFromFields(values, header, layout));
        // Reports once in 65536 points, first at index 65535.
        if ((i & 0xffff) == 0xffff) progress.report(double(i) / double(header.points));
    }
}

// The data begins with two 32-bit sizes, compressed and then uncompressed. The block is unpacked
// whole before any point is built, since one point's values are spread over all of it, and the
// sizes are checked before the buffer is allocated.
void readCompressed(const char* data, size_t size, const Header& header, const Layout& layout,
                    PointCloud& cloud, const Progress& progress) {
    size_t pos = header.dataStart;
    if (size - pos < 8)
        throw ReadError::atByte(pos, "truncated data: the compressed block sizes are missing");
    uint32_t compressed = loadValue<uint32_t>(data + pos, !hostIsLittleEndian());
    uint32_t uncompressed = loadValue<uint32_t>(data + pos + 4, !hostIsLittleEndian());
    pos += 8;
    if (compressed > size - pos)
        throw ReadError::atByte(
            pos, "truncated data: the header declares " + std::to_string(compressed) +
                     " compressed bytes, but only " + std::to_string(size - pos) + " bytes follow");
    // The product is formed only once it is known to fit, so it cannot overflow, and it must then
    // match exactly. `pos` has passed both sizes by now, so pos - 4 is where the uncompressed size
    // stands.
    if (!fits(header.points, header.recordSize, uncompressed) ||
        header.points * header.recordSize != uncompressed)
        throw ReadError::atByte(pos - 4, "the uncompressed size " + std::to_string(uncompressed) +
                                             " does not match POINTS x record size (" +
                                             std::to_string(header.points) + " x " +
                                             std::to_string(header.recordSize) + ")");
    // LZF expands at most about 88 times; a larger claim cannot be backed by the data.
    if (uint64_t(uncompressed) > uint64_t(compressed) * 90 + 1024)
        throw ReadError::atByte(pos - 4, "the uncompressed size " + std::to_string(uncompressed) +
                                             " cannot come from " + std::to_string(compressed) +
                                             " compressed bytes");
    std::vector<char> buffer(uncompressed);
    // lzf_decompress() returns the bytes it produced, or 0 on an error, so a block that unpacks to
    // fewer bytes than declared is refused too. An empty block skips the call.
    if (uncompressed > 0 &&
        lzf_decompress(data + pos, compressed, buffer.data(), uncompressed) != uncompressed)
        throw ReadError::atByte(pos, "the compressed data is corrupt");
    progress.report(0.5);
    // Field-major: every point's values of one field, then those of the next field.
    const char* columns[4];
    size_t strides[4];
    // The last entry is -1 without a colour field. Both loops below skip it, so its column and
    // stride stay unset and unread.
    int used[4] = {layout.xyz[0], layout.xyz[1], layout.xyz[2], layout.color};
    for (int f = 0; f < 4; ++f) {
        if (used[f] < 0) continue;
        const Field& field = header.fields[used[f]];
        // The stride spans all COUNT values of a point, of which the first is used.
        strides[f] = field.size * field.count;
        // With 1000 points and x, y, z of 4 bytes, z has record offset 8: its column starts at
        // byte 8000, and the value of point 5 lies at 8020.
        columns[f] = buffer.data() + header.points * field.offset;
    }
    cloud.points.reserve(header.points);
    const char* values[4] = {};
    for (uint64_t i = 0; i < header.points; ++i) {
        for (int f = 0; f < 4; ++f)
            if (used[f] >= 0) values[f] = columns[f] + i * strides[f];
        acceptPoint(cloud, pointFromFields(values, header, layout));
    }
}

// Parses a packed colour; one written as a float keeps its bit pattern.
uint32_t packedFromText(std::string_view token, const Field& field, uint64_t line) {
    double value = numberAt(token, line);
    if (field.type == 'F') {
        // Narrowing to float restores the bits the writer printed: the text 1.0 gives 0x3F800000,
        // which is red 128, green 0 and blue 0.
        float asFloat = float(value);
        uint32_t bits;
        std::memcpy(&bits, &asFloat, 4);
        return bits;
    }
    // Integer colours are written signed or unsigned: both give the same 32 bits.
    if (!(value >= -2147483648.0 && value < 4294967296.0))
        throw ReadError::atLine(line, quoted(token) + " is not a packed colour");
    // The step through int64_t matters, since converting a negative double straight to unsigned is
    // undefined. -16777216 and 4278190080 both give 0xFF000000. A NaN has failed the range test
    // above.
    return uint32_t(int64_t(value));
}

void readAscii(const char* data, size_t size, const Header& header, const Layout& layout,
               PointCloud& cloud, const Progress& progress) {
    size_t tokensPerLine = 0;
    // A field takes as many tokens as its COUNT, so counts of 1, 1, 1, 3 and 1 put the first
    // tokens at 0, 1, 2, 3 and 6, with 7 tokens a line.
    std::vector<size_t> firstToken(header.fields.size());
    for (size_t i = 0; i < header.fields.size(); ++i) {
        firstToken[i] = tokensPerLine;
        tokensPerLine += header.fields[i].count;
    }
    LineCursor lines(data, size);
    std::string_view line;
    // Goes over the header again instead of starting at the data, so that line numbers in errors
    // count from the top of the file.
    while (lines.position() < header.dataStart && lines.next(line)) {}
    // The shortest line for a point, three digits with two blanks and a line end, takes 6 bytes.
    // The file's size thus limits what is reserved, however many points the header declares.
    cloud.points.reserve(std::min<uint64_t>(header.points, (size - header.dataStart) / 6));
    std::vector<std::string_view> tokens;
    for (uint64_t i = 0; i < header.points; ++i) {
        // Blank lines between points are skipped but still count in the line numbers.
        do {
            if (!lines.next(line))
                throw ReadError::atLine(lines.lineNumber() + 1,
                                        "unexpected end of file: the header declares " +
                                            std::to_string(header.points) +
                                            " points, the file holds " + std::to_string(i));
            splitBlanks(line, tokens);
        } while (tokens.empty());
        uint64_t number = lines.lineNumber();
        // The lookups by `firstToken` below rely on this exact count.
        if (tokens.size() != tokensPerLine)
            throw ReadError::atLine(number, "expected " + std::to_string(tokensPerLine) +
                                                " values, found " + std::to_string(tokens.size()));
        Point point;
        point.x = numberAt(tokens[firstToken[layout.xyz[0]]], number);
        point.y = numberAt(tokens[firstToken[layout.xyz[1]]], number);
        point.z = numberAt(tokens[firstToken[layout.xyz[2]]], number);
        if (layout.color >= 0)
            unpackColor(packedFromText(tokens[firstToken[layout.color]],
                                       header.fields[layout.color], number),
                        layout.bAlpha, point);
        acceptPoint(cloud, point);
        if ((i & 0xffff) == 0xffff) progress.report(double(lines.position()) / double(size));
    }
}

const char* dataName(Data data) {
    switch (data) {
    case Data::Ascii: return "PCD ascii";
    case Data::Binary: return "PCD binary";
    case Data::Compressed: return "PCD binary_compressed";
    }
    return "PCD";
}

} // namespace

// The header is parsed and its fields found before the cloud is touched, so an error in either
// leaves the cloud as it was.
void readPcd(const char* data, size_t size, PointCloud& cloud, const Progress& progress) {
    Header header = parseHeader(data, size);
    Layout layout = findFields(header);
    cloud.format = dataName(header.data);
    cloud.bHasColor = layout.color >= 0;
    cloud.colorSource = cloud.bHasColor ? "file colours" : "";
    // The cloud may already hold points, and the alpha correction at the end must cover only those
    // of this file. One alpha above 0 among them leaves them all as read.
    size_t first = cloud.points.size();
    switch (header.data) {
    case Data::Ascii: readAscii(data, size, header, layout, cloud, progress); break;
    case Data::Binary: readBinary(data, size, header, layout, cloud, progress); break;
    case Data::Compressed: readCompressed(data, size, header, layout, cloud, progress); break;
    }
    // Writers that leave the alpha byte of rgba at 0 everywhere mean opaque points.
    if (layout.bAlpha && std::all_of(cloud.points.begin() + first, cloud.points.end(),
                                     [](const Point& p) { return p.a == 0; }))
        for (auto p = cloud.points.begin() + first; p != cloud.points.end(); ++p) p->a = 1;
}

} // namespace pointcloud
