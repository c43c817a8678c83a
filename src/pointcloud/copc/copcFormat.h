// The parts of a COPC file beyond plain LAZ, as the writer writes them and the checker reads
// them: the info record that comes first among the variable length records (the octree's root
// cube, its spacing, where the root hierarchy page is, the range of GPS times), and the
// hierarchy's entries, 32 bytes each, that say where each node's chunk is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud::copc {

constexpr const char* userId = "copc";
constexpr uint16_t infoRecordId = 1;
constexpr uint16_t hierarchyRecordId = 1000;
constexpr size_t infoSize = 160;
constexpr size_t voxelEntrySize = 32;

// Cells along an edge of the grid with which a node samples its points: a node keeps at most
// one point a cell, so the points of a level lie about a cell apart.
constexpr int gridBits = 7;
constexpr int gridCells = 1 << gridBits;

struct Info {
    double center[3] = {0, 0, 0};
    double halfSize = 0; // half the root cube's edge
    double spacing = 0;  // the root's cell size; each level halves it
    uint64_t rootPageOffset = 0, rootPageSize = 0;
    double gpsMin = 0, gpsMax = 0;
};

void appendInfo(const Info& info, std::vector<uint8_t>& out);
Info parseInfo(const uint8_t* payload);

// A node of the octree: its level (the root is 0) and its place along x, y and z among the
// 2^level nodes of that level.
struct VoxelKey {
    int32_t level = 0, x = 0, y = 0, z = 0;

    // Octant bits: 1 is +x, 2 is +y, 4 is +z.
    VoxelKey child(int octant) const {
        return {level + 1, 2 * x + (octant & 1), 2 * y + ((octant >> 1) & 1),
                2 * z + ((octant >> 2) & 1)};
    }
    VoxelKey parent() const { return {level - 1, x >> 1, y >> 1, z >> 1}; }
    VoxelKey ancestorAt(int32_t ancestorLevel) const {
        const int shift = level - ancestorLevel;
        return {ancestorLevel, x >> shift, y >> shift, z >> shift};
    }
    bool operator==(const VoxelKey& o) const {
        return level == o.level && x == o.x && y == o.y && z == o.z;
    }
    bool operator<(const VoxelKey& o) const {
        if (level != o.level) return level < o.level;
        if (z != o.z) return z < o.z;
        if (y != o.y) return y < o.y;
        return x < o.x;
    }
    std::string text() const; // "LEVEL-X-Y-Z"
};

// One entry of a hierarchy page as the writer and the checker know it: a node's chunk (offset
// and size in the file, point count), or, with a point count of -1, the page that holds the
// node's entry and those below it. (The streaming reader has its own, copc/hierarchy.h: the
// names differ, so that both may be part of one program.)
struct VoxelEntry {
    VoxelKey key;
    uint64_t offset = 0;
    int32_t byteSize = 0;
    int32_t pointCount = 0;
};

void appendEntry(const VoxelEntry& entry, std::vector<uint8_t>& out);
VoxelEntry parseEntry(const uint8_t* p);

} // namespace pointcloud::copc
