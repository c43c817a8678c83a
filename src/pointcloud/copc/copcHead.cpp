// Reading and checking a COPC file's head.
#include "pointcloud/copc/copcHead.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/readError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pointcloud::copc {
namespace {

// The info record's header: user "copc" at 377, record 1 at 393, its length at 395.
constexpr size_t userAt = lasHeader14Size + 2;
constexpr size_t recordIdAt = lasHeader14Size + 18;
constexpr size_t recordLengthAt = lasHeader14Size + 20;
constexpr size_t infoAt = lasHeader14Size + 54;
// How much of a file's start is read at once: the header and its records, usually.
constexpr uint64_t headProbe = 65536;

double doubleAt(const uint8_t* at) {
    const uint64_t bits = laz::load64(at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

CopcInfo parseInfo(const uint8_t* at) {
    CopcInfo info;
    for (int i = 0; i < 3; ++i) info.center[i] = doubleAt(at + 8 * i);
    info.halfSize = doubleAt(at + 24);
    info.spacing = doubleAt(at + 32);
    info.rootPageOffset = laz::load64(at + 40);
    info.rootPageSize = laz::load64(at + 48);
    info.gpsTimeMin = doubleAt(at + 56);
    info.gpsTimeMax = doubleAt(at + 64);
    return info;
}

bool positiveFinite(double value) { return std::isfinite(value) && value > 0; }

void checkInfo(const CopcInfo& info, uint64_t fileSize) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(info.center[i]))
            throw ReadError::atByte(infoAt + 8 * i, "the octree's centre is not a number");
    if (!positiveFinite(info.halfSize))
        throw ReadError::atByte(infoAt + 24, "the octree's size is not a positive number");
    if (!positiveFinite(info.spacing))
        throw ReadError::atByte(infoAt + 32, "the points' spacing is not a positive number");
    if (info.rootPageSize == 0 || info.rootPageSize % 32 != 0)
        throw ReadError::atByte(infoAt + 48, "the root hierarchy page of " +
                                                 std::to_string(info.rootPageSize) +
                                                 " bytes is not a whole number of entries");
    if (info.rootPageOffset > fileSize || info.rootPageSize > fileSize - info.rootPageOffset)
        throw ReadError::atByte(infoAt + 40, "the root hierarchy page lies beyond the end of "
                                             "the file");
}

void checkHeader(const LasHeader& las) {
    if (las.format < 6 || las.format > 8)
        throw ReadError::atByte(104, "COPC points are of format 6, 7 or 8, not " +
                                         std::to_string(las.format));
    if (!las.bCompressed) throw ReadError::atByte(104, "COPC points are compressed, these are not");
}

std::vector<uint8_t> readOrThrow(base::ByteSource& source, uint64_t offset, uint64_t length) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!base::readRange(source, offset, length, bytes, error))
        throw ReadError::atByte(offset, error);
    return bytes;
}

} // namespace

bool isCopcHead(const uint8_t* bytes, size_t size) {
    return size >= copcInfoEnd && std::memcmp(bytes, "LASF", 4) == 0 &&
           std::memcmp(bytes + userAt, "copc\0", 5) == 0 && laz::load16(bytes + recordIdAt) == 1 &&
           laz::load16(bytes + recordLengthAt) >= 160;
}

bool isCopcSource(base::ByteSource& source) {
    if (source.size() < copcInfoEnd) return false;
    std::vector<uint8_t> bytes;
    std::string error;
    return base::readRange(source, 0, copcInfoEnd, bytes, error) &&
           isCopcHead(bytes.data(), bytes.size());
}

CopcHead readCopcHead(base::ByteSource& source) {
    CopcHead head;
    head.fileSize = source.size();
    std::vector<uint8_t> bytes = readOrThrow(source, 0, std::min(head.fileSize, headProbe));
    if (!isCopcHead(bytes.data(), bytes.size()))
        throw ReadError("", "not a COPC file: no COPC info record after the LAS header");
    const char* text = reinterpret_cast<const char*>(bytes.data());
    head.las = parseLasHeader(text, bytes.size());
    checkHeader(head.las);
    head.info = parseInfo(bytes.data() + infoAt);
    checkInfo(head.info, head.fileSize);
    if (head.las.pointOffset > head.fileSize)
        throw ReadError::atByte(96, "the point data starts beyond the end of the file");
    if (head.las.pointOffset > bytes.size()) bytes = readOrThrow(source, 0, head.las.pointOffset);
    text = reinterpret_cast<const char*>(bytes.data());
    head.laszip = laz::readLaszipRecord(
        text, bytes.size(), {head.las.headerSize, head.las.pointOffset, head.las.recordCount},
        head.las.format, head.las.recordLength);
    return head;
}

Octree octreeOf(const CopcHead& head) {
    Octree octree;
    for (int i = 0; i < 3; ++i) octree.center[i] = head.info.center[i];
    octree.halfSize = head.info.halfSize;
    octree.spacing = head.info.spacing;
    // The info record gives only the root cube; where the points lie is the LAS header's.
    for (int i = 0; i < 3; ++i) {
        octree.data.min[i] = head.las.min[i];
        octree.data.max[i] = head.las.max[i];
    }
    octree.bData = hasUsableBounds(head.las);
    return octree;
}

} // namespace pointcloud::copc
