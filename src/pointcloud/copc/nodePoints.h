// A node's points as the viewer keeps and draws them: plain arrays, made on a worker thread
// and handed to the main thread.
#pragma once

#include "pointcloud/copc/nodeKey.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pointcloud::copc {

// One point: its position and colour, and the attributes the file has, in 24 bytes. This is
// also the vertex layout the buffer objects hold.
struct PointVertex {
    float position[3]; // relative to the node's origin, in the file's units
    uint8_t color[4];  // red, green, blue, alpha
    uint16_t intensity;
    uint8_t classification;
    uint8_t returns; // the return number in the low four bits, the number of returns above
    float gpsTime;   // seconds after the file's first GPS time
};

static_assert(sizeof(PointVertex) == 24, "a point vertex is 24 bytes");

struct NodePoints {
    NodeKey key;
    double origin[3] = {0, 0, 0}; // the node's centre, in the file's coordinates
    std::vector<PointVertex> vertices;
    // Points per unit of surface, from the node's own points: 1 / s^2, s the side of the square
    // of surface each has (Spacing::surface); 0 when they are too few to tell.
    double surfaceDensity = 0;

    // The memory the node takes.
    uint64_t bytes() const {
        return sizeof(NodePoints) + uint64_t(vertices.capacity()) * sizeof(PointVertex);
    }
};

} // namespace pointcloud::copc
