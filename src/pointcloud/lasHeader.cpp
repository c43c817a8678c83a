// The LAS public header block, read and checked.
#include "pointcloud/lasHeader.h"

#include "pointcloud/readError.h"
#include "pointcloud/scan.h"

#include <cmath>
#include <string>

namespace pointcloud {
namespace {

// Byte offsets of the public header block's fields.
enum HeaderOffset : size_t {
    versionMajorAt = 24,
    versionMinorAt = 25,
    headerSizeAt = 94,
    pointOffsetAt = 96,
    recordCountAt = 100,
    pointFormatAt = 104,
    recordLengthAt = 105,
    legacyCountAt = 107,
    scaleAt = 131,  // three doubles: x, y, z
    offsetAt = 155, // three doubles: x, y, z
    boundsAt = 179, // six doubles: max x, min x, max y, min y, max z, min z
    count64At = 247,
};

// Reads a value stored little-endian, whatever the host's byte order. It checks no bounds, so
// parseLasHeader compares sizes before the reads that depend on them.
template <class T>
T field(const char* data, size_t at) {
    return loadValue<T>(data + at, !hostIsLittleEndian());
}

} // namespace

// Indexed by the header's format number, with the columns in LasFormatInfo's order: format 3 has
// 34-byte records, RGB at 28, the class in the low five bits of byte 15 and the GPS time at 20.
const LasFormatInfo lasFormats[11] = {
    {20, 0, 15, 0x1f, 0, false},   {28, 0, 15, 0x1f, 20, false}, {26, 20, 15, 0x1f, 0, false},
    {34, 28, 15, 0x1f, 20, false}, {57, 0, 15, 0x1f, 20, false}, {63, 28, 15, 0x1f, 20, false},
    {30, 0, 16, 0xff, 22, true},   {36, 30, 16, 0xff, 22, true}, {38, 30, 16, 0xff, 22, true},
    {59, 0, 16, 0xff, 22, true},   {67, 30, 16, 0xff, 22, true}};

LasHeader parseLasHeader(const char* data, size_t size) {
    // The bounds end at 179 + 48 = 227, so this one check covers each read below except that of
    // the 64-bit count.
    if (size < lasMinimumHeaderSize)
        throw ReadError::atByte(size, "truncated header: a LAS header needs at least 227 bytes");
    LasHeader header;
    unsigned major = uint8_t(data[versionMajorAt]);
    header.minor = uint8_t(data[versionMinorAt]);
    if (major != 1 || header.minor > 4)
        throw ReadError::atByte(versionMajorAt, "unsupported LAS version " + std::to_string(major) +
                                                    "." + std::to_string(header.minor));
    const size_t headerSize = header.headerSize = field<uint16_t>(data, headerSizeAt);
    // A header no larger than the data lets the 64-bit count be read below once the header is
    // known to have 1.4's size.
    if (headerSize < lasMinimumHeaderSize || headerSize > size)
        throw ReadError::atByte(headerSizeAt,
                                "impossible header size " + std::to_string(headerSize));
    // LAZ marks its compressed records with the format's top bits.
    unsigned formatByte = uint8_t(data[pointFormatAt]);
    // A format byte of 131 (0x83) gives compressed records of format 3.
    header.bCompressed = (formatByte & 0xc0) != 0;
    header.format = formatByte & 0x3f;
    if (header.format > 10)
        throw ReadError::atByte(pointFormatAt,
                                "unknown point data format " + std::to_string(header.format));
    header.recordLength = field<uint16_t>(data, recordLengthAt);
    // Longer records pass, as a file may add bytes of its own to each. Readers therefore step by
    // recordLength and use the format's offsets only within a record.
    if (header.recordLength < lasFormats[header.format].length)
        throw ReadError::atByte(recordLengthAt,
                                "point record length " + std::to_string(header.recordLength) +
                                    " is shorter than format " + std::to_string(header.format) +
                                    " needs (" + std::to_string(lasFormats[header.format].length) +
                                    ")");
    header.recordCount = field<uint32_t>(data, recordCountAt);
    header.pointOffset = field<uint32_t>(data, pointOffsetAt);
    if (header.pointOffset < headerSize)
        throw ReadError::atByte(pointOffsetAt, "the point data offset " +
                                                   std::to_string(header.pointOffset) +
                                                   " lies inside the header");
    header.count = field<uint32_t>(data, legacyCountAt);
    // From 1.4 on the 64-bit count is authoritative; the legacy one may be 0.
    if (header.minor >= 4 && headerSize >= lasHeader14Size) {
        uint64_t count64 = field<uint64_t>(data, count64At);
        // A zero here leaves the legacy count standing for formats 0 to 5; for formats 6 and up it
        // means that the file has no points.
        if (count64 != 0 || header.format >= 6) header.count = count64;
    }
    for (int i = 0; i < 3; ++i) {
        header.scale[i] = field<double>(data, scaleAt + 8 * i);
        header.offset[i] = field<double>(data, offsetAt + 8 * i);
        // NaN and infinity are refused along with a zero scale. A negative scale passes, so code
        // that needs a step size takes its absolute value.
        if (!(header.scale[i] != 0 && std::isfinite(header.scale[i])) ||
            !std::isfinite(header.offset[i]))
            throw ReadError::atByte(scaleAt + 8 * i, "invalid coordinate scale or offset");
        // The maximum comes before the minimum: for y they are at 195 and 203. Nothing is refused
        // here for odd bounds; hasUsableBounds judges them later.
        header.max[i] = field<double>(data, boundsAt + 16 * i);
        header.min[i] = field<double>(data, boundsAt + 16 * i + 8);
    }
    return header;
}

// NaN fails the finite test, while a minimum equal to its maximum passes, so a flat or
// single-point cloud keeps its bounds.
bool hasUsableBounds(const LasHeader& header) {
    if (header.count == 0) return false;
    for (int i = 0; i < 3; ++i)
        if (!(std::isfinite(header.min[i]) && std::isfinite(header.max[i]) &&
              header.min[i] <= header.max[i]))
            return false;
    return true;
}

} // namespace pointcloud
