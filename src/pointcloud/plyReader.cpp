// Reads PLY files: ascii, binary_little_endian and binary_big_endian. Only the vertex
// element's coordinates and colours are kept; every other element and property is skipped.
#include "pointcloud/readers.h"

#include "pointcloud/readError.h"
#include "pointcloud/scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pointcloud {
namespace {

enum class Scalar { Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32, Float64 };

struct Property {
    std::string name;
    Scalar type = Scalar::Float32;
    bool bList = false;
    Scalar countType = Scalar::Uint8;
};

struct Element {
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
};

enum class Encoding { Ascii, Little, Big };

struct Header {
    Encoding encoding = Encoding::Ascii;
    std::vector<Element> elements;
    size_t dataStart = 0;
};

// Matching is exact and case-sensitive over both spellings of each type, so "uchar" and "uint8"
// give the same result. On an unknown name it returns false and leaves type untouched; the caller
// turns that into an error carrying the header line.
bool scalarFromName(std::string_view name, Scalar& type) {
    static const struct {
        const char* name;
        Scalar type;
    } names[] = {
        {"char", Scalar::Int8},      {"int8", Scalar::Int8},       {"uchar", Scalar::Uint8},
        {"uint8", Scalar::Uint8},    {"short", Scalar::Int16},     {"int16", Scalar::Int16},
        {"ushort", Scalar::Uint16},  {"uint16", Scalar::Uint16},   {"int", Scalar::Int32},
        {"int32", Scalar::Int32},    {"uint", Scalar::Uint32},     {"uint32", Scalar::Uint32},
        {"float", Scalar::Float32},  {"float32", Scalar::Float32}, {"double", Scalar::Float64},
        {"float64", Scalar::Float64}};
    for (const auto& entry : names)
        if (name == entry.name) {
            type = entry.type;
            return true;
        }
    return false;
}

// These widths decide row strides, property offsets and bounds checks, so they must agree with the
// number of bytes loadScalar reads for the same type. The trailing 0 is reached only by a value
// outside the enum.
size_t scalarSize(Scalar type) {
    switch (type) {
    case Scalar::Int8:
    case Scalar::Uint8: return 1;
    case Scalar::Int16:
    case Scalar::Uint16: return 2;
    case Scalar::Int32:
    case Scalar::Uint32:
    case Scalar::Float32: return 4;
    case Scalar::Float64: return 8;
    }
    return 0;
}

// The value that stands for full intensity when a colour channel has this type.
double colorFullScale(Scalar type) {
    switch (type) {
    case Scalar::Int8: return 127;
    case Scalar::Uint8: return 255;
    case Scalar::Int16: return 32767;
    case Scalar::Uint16: return 65535;
    case Scalar::Int32: return 2147483647.0;
    case Scalar::Uint32: return 4294967295.0;
    case Scalar::Float32:
    case Scalar::Float64: return 1;
    }
    return 1;
}

// Everything is widened to double, which holds each 32-bit integer exactly, so list lengths
// survive the trip as well as coordinates. There is no bounds check here: the caller must already
// know that scalarSize(type) bytes are readable at p.
double loadScalar(const char* p, Scalar type, bool bSwap) {
    switch (type) {
    // The casts matter because the signedness of plain char varies by platform. The byte 0xC8 must
    // read as -56 here and as 200 for Uint8.
    case Scalar::Int8: return double(int8_t(*p));
    case Scalar::Uint8: return double(uint8_t(*p));
    case Scalar::Int16: return loadValue<int16_t>(p, bSwap);
    case Scalar::Uint16: return loadValue<uint16_t>(p, bSwap);
    case Scalar::Int32: return loadValue<int32_t>(p, bSwap);
    case Scalar::Uint32: return loadValue<uint32_t>(p, bSwap);
    case Scalar::Float32: return loadValue<float>(p, bSwap);
    case Scalar::Float64: return loadValue<double>(p, bSwap);
    }
    return 0;
}

// The word count picks the form: five words with "list" second, as in "property list uchar int
// indices", or three words for a scalar. The property is appended only after its types are
// recognised, and its position in the element is its position in every data row.
void parseProperty(const std::vector<std::string_view>& words, uint64_t line, Element& element) {
    Property property;
    if (words.size() == 5 && words[1] == "list") {
        property.bList = true;
        if (!scalarFromName(words[2], property.countType) ||
            !scalarFromName(words[3], property.type))
            throw ReadError::atLine(line, "unknown list type in 'property list " +
                                              std::string(words[2]) + " " + std::string(words[3]) +
                                              "'");
        // A length has to convert to a whole item count in walkRow. Signed integer types are
        // accepted here, which is why walkRow has to check for negative lengths itself.
        if (property.countType == Scalar::Float32 || property.countType == Scalar::Float64)
            throw ReadError::atLine(line, "list length type " + quoted(words[2]) +
                                              " is not an integer type");
        property.name = std::string(words[4]);
    } else if (words.size() == 3) {
        if (!scalarFromName(words[1], property.type))
            throw ReadError::atLine(line, "unknown property type " + quoted(words[1]));
        property.name = std::string(words[2]);
    } else {
        throw ReadError::atLine(line, "malformed property line");
    }
    element.properties.push_back(property);
}

// Works line by line, with each property line attaching to the element declared last, so the order
// of lines in the header defines the layout of the data. The names are copied into strings, so the
// returned Header does not point into the file buffer.
Header parseHeader(const char* data, size_t size) {
    Header header;
    LineCursor lines(data, size);
    std::string_view line;
    std::vector<std::string_view> words;
    lines.next(line); // "ply", checked by detection
    bool bFormat = false;
    for (;;) {
        if (!lines.next(line)) throw ReadError("", "header has no end_header line");
        uint64_t number = lines.lineNumber();
        splitBlanks(line, words);
        // Blank lines and remarks may appear anywhere before end_header, but any keyword not
        // handled below is an error rather than being ignored.
        if (words.empty() || words[0] == "comment" || words[0] == "obj_info") continue;
        if (words[0] == "end_header") break;
        if (words[0] == "format") {
            // The third word, the format version, must be present but its value is not examined.
            if (words.size() < 3) throw ReadError::atLine(number, "malformed format line");
            if (words[1] == "ascii")
                header.encoding = Encoding::Ascii;
            else if (words[1] == "binary_little_endian")
                header.encoding = Encoding::Little;
            else if (words[1] == "binary_big_endian")
                header.encoding = Encoding::Big;
            else
                throw ReadError::atLine(number, "unknown PLY format " + quoted(words[1]));
            bFormat = true;
        } else if (words[0] == "element") {
            Element element;
            if (words.size() != 3 || !parseUnsigned(words[2], element.count))
                throw ReadError::atLine(number, "malformed element line");
            element.name = std::string(words[1]);
            header.elements.push_back(element);
        } else if (words[0] == "property") {
            if (header.elements.empty())
                throw ReadError::atLine(number, "property before any element");
            parseProperty(words, number, header.elements.back());
        } else {
            throw ReadError::atLine(number, "unknown header keyword " + quoted(words[0]));
        }
    }
    // The format line may stand anywhere in the header, so its absence can only be judged once
    // end_header has been seen.
    if (!bFormat) throw ReadError("", "header has no format line");
    // The cursor has just consumed the end_header line, so its position is the first data byte,
    // for binary and ascii alike.
    header.dataStart = lines.position();
    return header;
}

// Where the fields the importer keeps sit among a vertex's properties (-1 when absent).
struct VertexLayout {
    // Values are positions in Element::properties, not byte offsets. Other code relies on slots
    // 0-2 being coordinates, 3-5 colours and 6 alpha.
    int index[7] = {-1, -1, -1, -1, -1, -1, -1}; // x y z red green blue alpha
    bool bColor = false;
};

// Requires x, y and z as scalar properties and throws otherwise. When a field occurs twice, for
// example as both "red" and "diffuse_red", the later property wins because it overwrites the
// index.
VertexLayout findVertexFields(const Element& vertex) {
    static const char* const names[7][2] = {{"x", "x"},
                                            {"y", "y"},
                                            {"z", "z"},
                                            {"red", "diffuse_red"},
                                            {"green", "diffuse_green"},
                                            {"blue", "diffuse_blue"},
                                            {"alpha", "diffuse_alpha"}};
    VertexLayout layout;
    for (int i = 0; i < int(vertex.properties.size()); ++i) {
        const Property& property = vertex.properties[i];
        // A list has no single value to load, so a list named "x" does not count as the
        // coordinate.
        if (property.bList) continue;
        for (int f = 0; f < 7; ++f)
            if (property.name == names[f][0] || property.name == names[f][1]) layout.index[f] = i;
    }
    for (int f = 0; f < 3; ++f)
        if (layout.index[f] < 0)
            throw ReadError("",
                            std::string("vertex element has no '") + names[f][0] + "' property");
    // Colour is all or nothing: red and green without blue leaves bColor false, and alpha alone
    // does not make a cloud coloured. Alpha stays optional when the three are present.
    layout.bColor = layout.index[3] >= 0 && layout.index[4] >= 0 && layout.index[5] >= 0;
    return layout;
}

// Scales by the declared type before unitChannel sees the value: a Uint8 128 becomes about 0.502,
// while a Float32 0.5 is divided by 1 and stays 0.5.
float toChannel(double value, Scalar type) { return unitChannel(value / colorFullScale(type)); }

// Builds a point from the values of the kept fields, in the order of VertexLayout.
Point makePoint(const double* values, const VertexLayout& layout, const Element& vertex) {
    Point point;
    point.x = values[0];
    point.y = values[1];
    point.z = values[2];
    if (layout.bColor) {
        float* channels[4] = {&point.r, &point.g, &point.b, &point.a};
        // Field f maps to channel f - 3. A missing alpha is skipped, so the point keeps the value
        // it was constructed with.
        for (int f = 3; f < 7; ++f)
            if (layout.index[f] >= 0)
                *channels[f - 3] = toChannel(values[f], vertex.properties[layout.index[f]].type);
    }
    return point;
}

// ---- binary ----

struct BinaryCursor {
    const char* data;
    size_t size;
    // Must never exceed size: the bounds checks compute size - pos in unsigned arithmetic, which
    // would wrap to a huge number otherwise.
    size_t pos;
    bool bSwap;

    // Returns the start of the requested bytes and moves past them. Comparing against size - pos
    // instead of testing pos + bytes keeps a very large request from wrapping around and passing.
    const char* take(size_t bytes, const char* what) {
        if (bytes > size - pos)
            throw ReadError::atByte(pos, std::string("truncated data: ") + what +
                                             " ends past the end of the file");
        const char* p = data + pos;
        pos += bytes;
        return p;
    }
};

// Steps over one row of an element with list properties, noting where each property starts.
void walkRow(BinaryCursor& cursor, const Element& element, std::vector<size_t>* offsets) {
    std::string what = "element '" + element.name + "'";
    for (size_t i = 0; i < element.properties.size(); ++i) {
        const Property& property = element.properties[i];
        // Records absolute positions in the file, unlike the row-relative offsets built in
        // readBinaryVertices. The vector must already have one entry per property.
        if (offsets) (*offsets)[i] = cursor.pos;
        if (!property.bList) {
            cursor.take(scalarSize(property.type), what.c_str());
            continue;
        }
        // A list is stored as its length followed by that many items: with a uchar length of 3 and
        // int items it takes 1 + 3 * 4 = 13 bytes.
        double count = loadScalar(cursor.take(scalarSize(property.countType), what.c_str()),
                                  property.countType, cursor.bSwap);
        if (count < 0) throw ReadError::atByte(cursor.pos, "negative list length in " + what);
        uint64_t items = uint64_t(count);
        // Checked before the multiplication below, since a 32-bit length times an 8-byte item can
        // overflow a 32-bit size_t.
        if (!fits(items, scalarSize(property.type), cursor.size - cursor.pos))
            throw ReadError::atByte(cursor.pos, "truncated data: a list of " + what +
                                                    " ends past the end of the file");
        cursor.pos += items * scalarSize(property.type);
    }
}

bool hasLists(const Element& element) {
    return std::any_of(element.properties.begin(), element.properties.end(),
                       [](const Property& p) { return p.bList; });
}

// Meaningful only when hasLists is false; for a list it would add the size of a single item and
// ignore the length field.
size_t fixedRowSize(const Element& element) {
    size_t size = 0;
    for (const Property& p : element.properties) size += scalarSize(p.type);
    return size;
}

void skipBinaryElement(BinaryCursor& cursor, const Element& element) {
    // Without lists all rows have equal size, so the whole element is checked once and jumped
    // over.
    if (!hasLists(element)) {
        size_t row = fixedRowSize(element);
        if (!fits(element.count, row, cursor.size - cursor.pos))
            throw ReadError::atByte(
                cursor.pos, "truncated data: the header declares " + std::to_string(element.count) +
                                " '" + element.name + "' rows of " + std::to_string(row) +
                                " bytes, more than the file holds");
        cursor.pos += element.count * row;
        return;
    }
    // A row's length depends on the list lengths inside it, so the next row can only be found by
    // walking this one.
    for (uint64_t r = 0; r < element.count; ++r) walkRow(cursor, element, nullptr);
}

// The layout of most scans (float coordinates, uchar or no colours, file in the machine's
// byte order) read without per-field dispatch: the bulk of large imports takes this path.
bool readCommonVertices(BinaryCursor& cursor, const Element& vertex, const VertexLayout& layout,
                        const std::vector<size_t>& offsets, size_t row, PointCloud& cloud,
                        const Progress& progress) {
    // Each return of false happens before the cursor or the cloud is changed, so the caller can
    // fall through to the general loop and start from the same state.
    if (cursor.bSwap) return false;
    for (int f = 0; f < 3; ++f)
        if (vertex.properties[layout.index[f]].type != Scalar::Float32) return false;
    const bool bAlpha = layout.bColor && layout.index[6] >= 0;
    // Without colours the loop does not run. With them it covers three channels, or four when
    // alpha exists, so an absent field's index of -1 is never used as a subscript.
    for (int f = 3; layout.bColor && f < (bAlpha ? 7 : 6); ++f)
        if (vertex.properties[layout.index[f]].type != Scalar::Uint8) return false;
    size_t at[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int f = 0; f < 7; ++f)
        if (layout.index[f] >= 0) at[f] = offsets[layout.index[f]];
    const size_t first = cloud.points.size();
    // The caller has checked that vertex.count rows really fit in the file, so a false count in
    // the header cannot cause an oversized reservation or a read past the end.
    cloud.points.reserve(first + vertex.count);
    const char* record = cursor.data + cursor.pos;
    for (uint64_t v = 0; v < vertex.count; ++v, record += row) {
        float xyz[3];
        // Copied rather than read through a float pointer because rows need not be aligned: three
        // floats and three uchar colours make 15 bytes, so the second row starts at an odd offset.
        for (int f = 0; f < 3; ++f) std::memcpy(&xyz[f], record + at[f], 4);
        // Points with a NaN or infinite coordinate are dropped here, before emplace_back, and show
        // up afterwards only as the gap between rows read and points kept.
        if (!(std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]))) continue;
        Point& out = cloud.points.emplace_back();
        out.x = xyz[0];
        out.y = xyz[1];
        out.z = xyz[2];
        if (layout.bColor) {
            out.r = uint8_t(record[at[3]]) * (1.0f / 255.0f);
            out.g = uint8_t(record[at[4]]) * (1.0f / 255.0f);
            out.b = uint8_t(record[at[5]]) * (1.0f / 255.0f);
            out.a = bAlpha ? uint8_t(record[at[6]]) * (1.0f / 255.0f) : 1.0f;
        }
        if ((v & 0xffff) == 0xffff) progress.report(double(v) / double(vertex.count));
    }
    // Subtracting first leaves out points already in the cloud. With 100 rows of which 97 were
    // added, pointsRead grows by 100 and pointsSkipped by 3.
    const size_t kept = cloud.points.size() - first;
    cloud.pointsRead += vertex.count;
    cloud.pointsSkipped += vertex.count - kept;
    cursor.pos += vertex.count * row;
    return true;
}

void readBinaryVertices(BinaryCursor& cursor, const Element& vertex, const VertexLayout& layout,
                        PointCloud& cloud, const Progress& progress) {
    const bool bFixed = !hasLists(vertex);
    const size_t row = fixedRowSize(vertex);
    std::vector<size_t> offsets(vertex.properties.size());
    size_t offset = 0;
    // Running sum of sizes: float x, y, z followed by uchar red gives 0, 4, 8, 12. For elements
    // with lists these figures are placeholders that walkRow overwrites on every row.
    for (size_t i = 0; i < vertex.properties.size(); ++i) {
        offsets[i] = offset;
        offset += scalarSize(vertex.properties[i].type);
    }
    // This single check covers all rows, which is what lets both fixed-size loops advance without
    // testing each one.
    if (bFixed && !fits(vertex.count, row, cursor.size - cursor.pos))
        throw ReadError::atByte(
            cursor.pos, "truncated data: the header declares " + std::to_string(vertex.count) +
                            " vertices of " + std::to_string(row) + " bytes, but only " +
                            std::to_string(cursor.size - cursor.pos) + " bytes follow");
    if (bFixed && readCommonVertices(cursor, vertex, layout, offsets, row, cloud, progress)) return;
    if (bFixed) cloud.points.reserve(cloud.points.size() + vertex.count);
    int used[7];
    Scalar types[7];
    // With incomplete colours only the coordinates are loaded. Entries of used and types from
    // fields onwards stay unset and must not be read.
    int fields = layout.bColor ? 7 : 3;
    for (int f = 0; f < fields; ++f) {
        used[f] = layout.index[f];
        if (used[f] >= 0) types[f] = vertex.properties[used[f]].type;
    }
    double values[7] = {0, 0, 0, 0, 0, 0, 0};
    for (uint64_t v = 0; v < vertex.count; ++v) {
        // For fixed rows the address is row start plus relative offset. walkRow supplies absolute
        // offsets instead, so base becomes 0 in that case and the same load expression serves
        // both.
        size_t base = cursor.pos;
        if (bFixed)
            cursor.pos += row;
        else {
            walkRow(cursor, vertex, &offsets);
            base = 0;
        }
        for (int f = 0; f < fields; ++f)
            if (used[f] >= 0)
                values[f] =
                    loadScalar(cursor.data + base + offsets[used[f]], types[f], cursor.bSwap);
        acceptPoint(cloud, makePoint(values, layout, vertex));
        if ((v & 0xffff) == 0xffff) progress.report(double(cursor.pos) / double(cursor.size));
    }
}

// ---- ascii ----

void readAsciiElement(LineCursor& lines, const Element& element, const VertexLayout* layout,
                      PointCloud* cloud, const Progress& progress, size_t size) {
    // Layout and cloud are both null when an element is merely being skipped. They have to be
    // passed together, because a non-null cloud makes the code below dereference layout.
    std::string_view line;
    std::vector<std::string_view> tokens;
    double values[7] = {0, 0, 0, 0, 0, 0, 0};
    for (uint64_t r = 0; r < element.count; ++r) {
        // Blank lines between rows are passed over and do not count as rows.
        do {
            if (!lines.next(line))
                throw ReadError::atLine(lines.lineNumber() + 1,
                                        "unexpected end of file: the header declares " +
                                            std::to_string(element.count) + " '" + element.name +
                                            "' rows, the file holds " + std::to_string(r));
            splitBlanks(line, tokens);
        } while (tokens.empty());
        const uint64_t number = lines.lineNumber();
        // Index of the next unread token. It runs apart from the property index i because one list
        // property uses up several tokens.
        size_t t = 0;
        for (size_t i = 0; i < element.properties.size(); ++i) {
            const Property& property = element.properties[i];
            if (t >= tokens.size())
                throw ReadError::atLine(number, "too few values for a '" + element.name + "' row");
            if (property.bList) {
                uint64_t items;
                if (!parseUnsigned(tokens[t], items))
                    throw ReadError::atLine(number, quoted(tokens[t]) + " is not a list length");
                // The remaining tokens include the length itself, hence >=: with 3 tokens left, at
                // most 2 items fit. Testing before the addition also keeps a huge length from
                // overflowing t.
                if (items >= tokens.size() - t)
                    throw ReadError::atLine(number,
                                            "too few values for a '" + element.name + "' row");
                t += 1 + items;
                continue;
            }
            // Only tokens of kept fields are converted to numbers; in other scalar columns any
            // text is accepted and merely counted.
            if (layout) {
                for (int f = 0; f < 7; ++f)
                    if (layout->index[f] == int(i)) values[f] = numberAt(tokens[t], number);
            }
            ++t;
        }
        // Every token has to belong to a property: four values in a row of three scalar properties
        // stop at t = 3 and are rejected.
        if (t != tokens.size())
            throw ReadError::atLine(
                number, t > tokens.size() ? "too few values for a '" + element.name + "' row"
                                          : "too many values for a '" + element.name + "' row");
        if (cloud) acceptPoint(*cloud, makePoint(values, *layout, element));
        if ((r & 0xffff) == 0xffff) progress.report(double(lines.position()) / double(size));
    }
}

const char* encodingName(Encoding encoding) {
    switch (encoding) {
    case Encoding::Ascii: return "PLY ascii";
    case Encoding::Little: return "PLY binary_little_endian";
    case Encoding::Big: return "PLY binary_big_endian";
    }
    return "PLY";
}

} // namespace

// Parses the header, locates the vertex element, then reads the data in file order. The elements
// ahead of the vertices must be stepped over first, since nothing in the file says where the
// vertex rows start; whatever follows them is not read. Errors are thrown, and the cloud may by
// then hold some of the points.
void readPly(const char* data, size_t size, PointCloud& cloud, const Progress& progress) {
    Header header = parseHeader(data, size);
    cloud.format = encodingName(header.encoding);
    // If several elements are called "vertex", the first one is used.
    auto vertex = std::find_if(header.elements.begin(), header.elements.end(),
                               [](const Element& e) { return e.name == "vertex"; });
    if (vertex == header.elements.end()) throw ReadError("", "header has no vertex element");
    VertexLayout layout = findVertexFields(*vertex);
    cloud.bHasColor = layout.bColor;
    cloud.colorSource = layout.bColor ? "file colours" : "";

    if (header.encoding == Encoding::Ascii) {
        // Re-walk the header lines so that data lines keep their numbers in the file.
        LineCursor numbered(data, size);
        std::string_view line;
        while (numbered.position() < header.dataStart && numbered.next(line)) {}
        // Reserve only what the remaining bytes can hold, at two bytes a value at least.
        uint64_t bound = (size - header.dataStart) / 6;
        // The declared count is not trusted for memory: three coordinates need at least 6 bytes,
        // so 600 remaining bytes reserve at most 100 points even if the header claims a billion.
        cloud.points.reserve(size_t(std::min<uint64_t>(vertex->count, bound)));
        for (auto e = header.elements.begin(); e != vertex; ++e)
            readAsciiElement(numbered, *e, nullptr, nullptr, progress, size);
        readAsciiElement(numbered, *vertex, &layout, &cloud, progress, size);
        return;
    }
    bool bFileLittle = header.encoding == Encoding::Little;
    // Swapping is needed exactly when the file and the machine differ in byte order, so a
    // big-endian file on a big-endian host is read directly.
    BinaryCursor cursor{data, size, header.dataStart, bFileLittle != hostIsLittleEndian()};
    for (auto e = header.elements.begin(); e != vertex; ++e) skipBinaryElement(cursor, *e);
    readBinaryVertices(cursor, *vertex, layout, cloud, progress);
}

} // namespace pointcloud
