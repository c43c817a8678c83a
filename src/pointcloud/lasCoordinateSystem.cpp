// The records of a LAS file walked for its coordinate system.
#include "pointcloud/lasCoordinateSystem.h"

#include "pointcloud/coordinateSystem.h"
#include "pointcloud/laz/littleEndian.h"

#include <cstring>

namespace pointcloud {
namespace {

constexpr uint16_t wktRecord = 2112, geoKeyRecord = 34735;

// What the records hold of a coordinate system.
struct Found {
    std::string wkt;
    std::vector<uint8_t> geoKeys;
    bool bGeoKeys = false;
    bool bDamaged = false;
};

// Looks at one record: its user ID at `at` + 2, its record ID after it, its payload of `length`
// bytes at `payload`.
void look(const char* data, size_t at, size_t payload, uint64_t length, Found& found) {
    const char* user = data + at + 2;
    if (std::strncmp(user, "LASF_Projection", 16) != 0) return;
    const uint16_t id = laz::load16(reinterpret_cast<const uint8_t*>(data + at + 18));
    const char* bytes = data + payload;
    if (id == wktRecord && found.wkt.empty()) {
        found.wkt.assign(bytes, size_t(length));
        found.wkt.resize(std::strlen(found.wkt.c_str())); // up to its terminating zero
    } else if (id == geoKeyRecord && !found.bGeoKeys) {
        found.geoKeys.assign(bytes, bytes + length);
        found.bGeoKeys = true;
    }
}

// Walks `count` records from `at`, each a header of `headerSize` bytes whose payload length is
// at `lengthAt` (`bWide`: 64 bits, else 16), then its payload.
void walk(const char* data, size_t size, uint64_t at, uint64_t count, size_t headerSize,
          size_t lengthAt, bool bWide, Found& found) {
    for (uint64_t i = 0; i < count; ++i) {
        if (at > size || size - at < headerSize) {
            found.bDamaged = true;
            return;
        }
        const uint8_t* head = reinterpret_cast<const uint8_t*>(data + at);
        const uint64_t length = bWide ? laz::load64(head + lengthAt) : laz::load16(head + lengthAt);
        if (length > size - at - headerSize) {
            found.bDamaged = true;
            return;
        }
        look(data, size_t(at), size_t(at + headerSize), length, found);
        at += headerSize + length;
    }
}

} // namespace

std::string lasCoordinateSystem(const char* data, size_t size, const LasHeader& header,
                                std::vector<std::string>& notes) {
    Found found;
    walk(data, size, header.headerSize, header.recordCount, 54, 20, false, found);
    if (header.minor >= 4 && header.headerSize >= lasHeader14Size && size >= lasHeader14Size) {
        const uint8_t* h = reinterpret_cast<const uint8_t*>(data);
        walk(data, size, laz::load64(h + 235), laz::load32(h + 243), 60, 20, true, found);
    }
    if (found.bDamaged)
        notes.push_back("a variable length record runs past the end of the file: its "
                        "coordinate system may be missing");
    if (!found.wkt.empty() || !found.bGeoKeys) return found.wkt;
    GeoKeyCodes codes;
    std::string problem;
    if (!readGeoKeys(found.geoKeys.data(), found.geoKeys.size(), codes, problem)) {
        notes.push_back("coordinate system left out: " + problem);
        return "";
    }
    const std::string wkt = wktOfGeoKeys(codes, problem);
    if (!problem.empty())
        notes.push_back((wkt.empty() ? "coordinate system left out: " : "coordinate system: ") +
                        problem);
    return wkt;
}

} // namespace pointcloud
