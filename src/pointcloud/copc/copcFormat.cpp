// The COPC info record and hierarchy entries as bytes.
#include "pointcloud/copc/copcFormat.h"

#include "pointcloud/laz/littleEndian.h"

#include <cstring>

namespace pointcloud::copc {
namespace {

using laz::load32;
using laz::load64;
using laz::loadDouble;
using laz::store32;
using laz::store64;
using laz::storeDouble;

// Offsets in the info record; the rest of its 160 bytes is reserved and zero.
enum : size_t {
    centerAt = 0,
    halfSizeAt = 24,
    spacingAt = 32,
    rootOffsetAt = 40,
    rootSizeAt = 48,
    gpsMinAt = 56,
    gpsMaxAt = 64,
};

} // namespace

std::string VoxelKey::text() const {
    return std::to_string(level) + "-" + std::to_string(x) + "-" + std::to_string(y) + "-" +
           std::to_string(z);
}

void appendInfo(const Info& info, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + infoSize, 0);
    uint8_t* p = out.data() + at;
    for (int c = 0; c < 3; ++c) storeDouble(p + centerAt + 8 * c, info.center[c]);
    storeDouble(p + halfSizeAt, info.halfSize);
    storeDouble(p + spacingAt, info.spacing);
    store64(p + rootOffsetAt, info.rootPageOffset);
    store64(p + rootSizeAt, info.rootPageSize);
    storeDouble(p + gpsMinAt, info.gpsMin);
    storeDouble(p + gpsMaxAt, info.gpsMax);
}

Info parseInfo(const uint8_t* p) {
    Info info;
    for (int c = 0; c < 3; ++c) info.center[c] = loadDouble(p + centerAt + 8 * c);
    info.halfSize = loadDouble(p + halfSizeAt);
    info.spacing = loadDouble(p + spacingAt);
    info.rootPageOffset = load64(p + rootOffsetAt);
    info.rootPageSize = load64(p + rootSizeAt);
    info.gpsMin = loadDouble(p + gpsMinAt);
    info.gpsMax = loadDouble(p + gpsMaxAt);
    return info;
}

void appendEntry(const VoxelEntry& entry, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + voxelEntrySize);
    uint8_t* p = out.data() + at;
    store32(p, uint32_t(entry.key.level));
    store32(p + 4, uint32_t(entry.key.x));
    store32(p + 8, uint32_t(entry.key.y));
    store32(p + 12, uint32_t(entry.key.z));
    store64(p + 16, entry.offset);
    store32(p + 24, uint32_t(entry.byteSize));
    store32(p + 28, uint32_t(entry.pointCount));
}

VoxelEntry parseEntry(const uint8_t* p) {
    VoxelEntry entry;
    entry.key = {int32_t(load32(p)), int32_t(load32(p + 4)), int32_t(load32(p + 8)),
                 int32_t(load32(p + 12))};
    entry.offset = load64(p + 16);
    entry.byteSize = int32_t(load32(p + 24));
    entry.pointCount = int32_t(load32(p + 28));
    return entry;
}

} // namespace pointcloud::copc
