// The LAS public header block: the fields that reading LAS, LAZ and COPC files needs, checked,
// and the layout of the point data record formats 0 to 10.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pointcloud {

// Where a point data record format keeps what the readers take from it.
struct LasFormatInfo {
    size_t length;     // the standard record length
    size_t rgbAt;      // offset of red, green, blue; 0 when the format has no colour
    size_t classAt;    // offset of the classification byte
    uint8_t classMask; // bits of that byte that hold the class
    size_t gpsAt;      // offset of the GPS time; 0 when the format has none
    bool bExtended;    // formats 6 to 10: four bits each for the return number and count
};

// The point data record formats 0 to 10.
extern const LasFormatInfo lasFormats[11];

struct LasHeader {
    unsigned minor = 0;
    unsigned format = 0;
    bool bCompressed = false;
    size_t headerSize = 0;
    size_t recordLength = 0;
    uint64_t pointOffset = 0;
    uint64_t count = 0;
    uint32_t recordCount = 0; // variable length records between the header and the points
    double scale[3], offset[3];
    double min[3], max[3]; // the bounds of the points, as the header gives them
};

// The size of a LAS 1.4 header, and the least any LAS header has.
constexpr size_t lasHeader14Size = 375;
constexpr size_t lasMinimumHeaderSize = 227;

// Reads and checks the header at the start of `data`; raises ReadError naming the field at
// fault.
LasHeader parseLasHeader(const char* data, size_t size);

// Whether the header's bounds can stand for the points': the file has points, and the bounds
// are finite with each minimum at most its maximum. A COPC file's streamed points are framed by
// them, and so are the points of a LAS or LAZ file read whole when they agree with them.
bool hasUsableBounds(const LasHeader& header);

} // namespace pointcloud
