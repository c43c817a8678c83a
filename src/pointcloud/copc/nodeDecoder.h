// Decoding a COPC node: its chunk of compressed LAS records into the points the viewer draws,
// with their colours and attributes. Plain data in, plain data out: it runs on worker threads,
// one decoder each.
#pragma once

#include "pointcloud/copc/copcHead.h"
#include "pointcloud/copc/nodePoints.h"
#include "pointcloud/copc/octree.h"
#include "pointcloud/laz/chunkDecoder.h"
#include "pointcloud/processing.h"

#include <cstdint>
#include <vector>

namespace pointcloud::copc {

// Where the points' colours come from, decided once for the whole file.
struct PointColoring {
    enum Kind { Rgb, Intensity, Height } kind = Height;
    double fullScale = 65535; // the value that is full colour, for RGB and intensity
    // Height: the ramp from blue at `low` to red at `high` of the height the viewer shows,
    // `heightRow` · (x, y, z) of the file's coordinates.
    double heightRow[3] = {0, 0, 1};
    double low = 0, high = 1;
};

// Decides the colouring from some of the file's records (a node's): RGB when the format has it
// and any colour is not black (8-bit values when none passes 255), else intensity as grey when
// any is not 0, else a height ramp over the header's bounds, up being `up`.
PointColoring chooseColoring(const CopcHead& head, const std::vector<uint8_t>& records, Axis up);

// What every node of a file is decoded with.
struct NodeFormat {
    CopcHead head;
    Octree octree;
    PointColoring coloring;
};

class NodeDecoder {
public:
    explicit NodeDecoder(const NodeFormat& format);

    // Decodes the chunk of the node `key` (`size` bytes that start at byte `offset` of the
    // file) into `count` LAS records; raises ReadError when the chunk is damaged: its decoding
    // does not end at its end, or a point lies outside the node's cube (by more than half a
    // step of the coordinates, which rounding gives).
    const std::vector<uint8_t>& decodeRecords(const NodeKey& key, const uint8_t* chunk, size_t size,
                                              uint64_t count, uint64_t offset);
    // The same, into the points of the node `key`.
    NodePoints decode(const NodeKey& key, const uint8_t* chunk, size_t size, uint64_t count,
                      uint64_t offset);
    // The records decoded last as the points of the node `key`.
    NodePoints pointsOf(const NodeKey& key) const;

private:
    void checkInside(const NodeKey& key, uint64_t offset) const;
    void toVertex(const uint8_t* record, const double origin[3], PointVertex& vertex) const;
    void colorOf(const uint8_t* record, const double file[3], uint8_t color[4]) const;

    const NodeFormat& format_;
    laz::ChunkDecoder chunk_;
    std::vector<uint8_t> records_;
};

} // namespace pointcloud::copc
