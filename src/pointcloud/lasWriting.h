// What the LAZ and COPC writers share: their options, the summary of the points written that
// the header carries, and the LAS 1.4 header and (extended) variable length records as bytes.
#pragma once

#include "pointcloud/pointRecord14.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud {

struct LasWriteOptions {
    unsigned pointFormat = 6;      // 6, 7 with colour, 8 with colour and near-infrared
    Quantizer quantizer;           // the scale and offset of the records given
    std::string wkt;               // the coordinate system as OGC WKT; empty: none
    bool bAdjustedGpsTime = false; // GPS times are adjusted standard time, not week time
    std::string software = "Vellumin Data Viewer";
    unsigned threads = 0; // compressing threads; 0: one per core
};

// The points of a file as its header describes them: how many, how many of each return,
// their bounds (as stored integers) and the range of their GPS times.
struct PointSummary {
    uint64_t count = 0;
    uint64_t byReturn[15] = {};
    int32_t min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
    double gpsMin = 0, gpsMax = 0; // of the finite times; 0 and 0 without any
    bool bTimes = false;           // a finite time has been added

    // Adds `count` records of format 6, 7 or 8 of `length` bytes each.
    void add(const uint8_t* records, size_t count, size_t length);
    void add(const PointSummary& other);
};

// Where a file's parts lie, for its header.
struct Las14Layout {
    uint32_t pointOffset = 0;
    uint32_t vlrCount = 0;
    uint64_t evlrStart = 0;
    uint32_t evlrCount = 0;
};

constexpr size_t las14HeaderSize = 375;
constexpr size_t vlrHeaderSize = 54;
constexpr size_t evlrHeaderSize = 60;

// Appends the 375-byte header of a LAS 1.4 file of compressed point records: the 64-bit counts
// only (the legacy 32-bit ones are 0, as formats 6 to 8 want), the WKT bit set.
void appendLas14Header(const LasWriteOptions& options, const PointSummary& points,
                       const Las14Layout& layout, std::vector<uint8_t>& out);

// Appends a variable length record, or an extended one, with its payload.
void appendVlr(const std::string& userId, uint16_t recordId, const std::string& description,
               const std::vector<uint8_t>& payload, std::vector<uint8_t>& out);
void appendEvlrHeader(const std::string& userId, uint16_t recordId, uint64_t payloadSize,
                      const std::string& description, std::vector<uint8_t>& out);

// The coordinate system's record: the WKT with its terminating zero.
void appendWktVlr(const std::string& wkt, std::vector<uint8_t>& out);
constexpr uint16_t wktRecordId = 2112;

// Checks the options a writer is given: a raised WriteError says what is wrong.
void checkWriteOptions(const LasWriteOptions& options);

} // namespace pointcloud
