// The key of a node of a COPC file's octree: its level (the root is 0) and its place among the
// nodes of that level along x, y and z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>

namespace pointcloud::copc {

// The deepest level a key may have: far deeper than any octree written (each level halves the
// node), and shallow enough that every place fits its 32 bits.
constexpr int32_t maxLevel = 30;

struct NodeKey {
    int32_t level = 0, x = 0, y = 0, z = 0;

    static NodeKey root() { return {}; }
    // Octant bits: 1 is +x, 2 is +y, 4 is +z.
    NodeKey child(int octant) const {
        return {level + 1, 2 * x + (octant & 1), 2 * y + ((octant >> 1) & 1),
                2 * z + ((octant >> 2) & 1)};
    }
    NodeKey parent() const { return {level - 1, x >> 1, y >> 1, z >> 1}; }
    // The key of this node's ancestor (or itself) at `ancestorLevel`.
    NodeKey ancestorAt(int32_t ancestorLevel) const {
        const int shift = level - ancestorLevel;
        return {ancestorLevel, x >> shift, y >> shift, z >> shift};
    }
    // Whether the key names a node: a level from 0 to maxLevel, places within it.
    bool isValid() const {
        if (level < 0 || level > maxLevel) return false;
        const int64_t places = int64_t(1) << level;
        return x >= 0 && y >= 0 && z >= 0 && x < places && y < places && z < places;
    }
    // Whether `other` is this node or lies inside it.
    bool holds(const NodeKey& other) const {
        return other.level >= level && other.ancestorAt(level) == *this;
    }
    // "LEVEL-X-Y-Z", as the node is named in messages.
    std::string text() const {
        return std::to_string(level) + "-" + std::to_string(x) + "-" + std::to_string(y) + "-" +
               std::to_string(z);
    }

    bool operator==(const NodeKey& o) const {
        return level == o.level && x == o.x && y == o.y && z == o.z;
    }
    bool operator!=(const NodeKey& o) const { return !(*this == o); }
};

// The order a frame draws its nodes in: by level (so a node comes after its ancestors), then by
// place along x, y and z. Sprites blend with what is drawn before them, so a fixed order makes
// the same nodes the same picture, whatever order they were chosen or loaded in.
inline bool drawnBefore(const NodeKey& a, const NodeKey& b) {
    return std::tie(a.level, a.x, a.y, a.z) < std::tie(b.level, b.x, b.y, b.z);
}

struct NodeKeyHash {
    size_t operator()(const NodeKey& k) const {
        uint64_t h = uint64_t(uint32_t(k.level)) * 0x9e3779b97f4a7c15ull;
        h ^= (uint64_t(uint32_t(k.x)) + 0x632be59bd9b4e019ull + (h << 6) + (h >> 2));
        h ^= (uint64_t(uint32_t(k.y)) + 0x85ebca77c2b2ae63ull + (h << 6) + (h >> 2));
        h ^= (uint64_t(uint32_t(k.z)) + 0xc2b2ae3d27d4eb4full + (h << 6) + (h >> 2));
        return size_t(h);
    }
};

// What is loaded and cached of a node: its points, or its hierarchy page.
struct NodePart {
    NodeKey key;
    bool bPage = false;
    bool operator==(const NodePart& o) const { return key == o.key && bPage == o.bPage; }
};

struct NodePartHash {
    size_t operator()(const NodePart& part) const {
        return NodeKeyHash()(part.key) * 2 + part.bPage;
    }
};

} // namespace pointcloud::copc
