// How one scan's point records become points: which fields give the coordinates (cartesian,
// or spherical turned cartesian), the invalid states, colour, intensity, row and column and the
// field asked for; the pose applied; colours and intensity scaled to 0..1. Ranges of records
// are decoded on any thread, each into its own part of the scan's arrays.
#pragma once

#include "pointcloud/e57/fieldCodec.h"
#include "pointcloud/e57/layout.h"
#include "pointcloud/e57/streamMap.h"
#include "pointcloud/pointCloud.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud::e57 {

// The points a range of records keeps, from the start of the arrays on.
struct ScanPoints {
    std::vector<Point> points;
    std::vector<float> values;           // of the field asked for, when the scan has it
    std::vector<uint32_t> rows, columns; // where the scan has row and column indices
};

// What decoding a range of records found.
struct RangeCounts {
    uint64_t kept = 0;
    uint64_t invalid = 0;   // marked invalid by the scan
    uint64_t nonFinite = 0; // with a coordinate that is not a finite number
};

class ScanDecoder {
public:
    // Raises ReadError when the scan's fields give no coordinates. Fields other than the
    // coordinates are offered to `cloud` (its field names, the field asked for).
    ScanDecoder(const ScanLayout& layout, PointCloud& cloud);

    // The bytes each bytestream must hold for the scan's records.
    std::vector<uint64_t> neededBytes() const;

    bool hasColor() const { return roles_[red] >= 0; }
    bool hasIntensity() const { return roles_[intensity] >= 0; }
    bool hasField() const { return roles_[wanted] >= 0; }
    bool hasRows() const { return roles_[row] >= 0; }
    bool hasColumns() const { return roles_[column] >= 0; }
    // The colour channels and intensity whose range the file does not give (0..1 is then
    // made of the values found: measureRange).
    std::vector<int> unknownRanges() const;
    void measureRange(int role, const StreamMap& streams);

    // Sizes the arrays for a range of `records` records.
    void prepare(ScanPoints& out, size_t records) const;
    // Decodes records [first, last) into `out`.
    RangeCounts decode(const StreamMap& streams, uint64_t first, uint64_t last,
                       ScanPoints& out) const;

    enum Role {
        x,
        y,
        z,
        range,
        azimuth,
        elevation,
        cartesianInvalid,
        sphericalInvalid,
        red,
        green,
        blue,
        colorInvalid,
        intensity,
        intensityInvalid,
        row,
        column,
        wanted,
        roleCount
    };

private:
    struct Scale {
        double low = 0, factor = 1;
        float operator()(double value) const { return unitChannel((value - low) * factor); }
    };
    struct Columns;

    void findRoles(PointCloud& cloud);
    void setScale(int role, const Limits& limits);
    void setScale(int role, double low, double high);
    // Decodes the fields in use for records [first, first + count) into `columns`.
    void decodeColumns(const StreamMap& streams, uint64_t first, uint64_t count,
                       Columns& columns) const;
    // Record i's position in the file's coordinates; false when it is not finite.
    bool position(const Columns& columns, size_t i, Point& point) const;
    // Record i's colour: its own, or intensity as grey.
    void paint(const Columns& columns, size_t i, Point& point) const;
    // Makes the points of `count` decoded records, those kept from the start of `out` on.
    void assemble(const Columns& columns, size_t count, ScanPoints& out, RangeCounts& counts) const;

    const ScanLayout& layout_;
    std::vector<FieldCodec> codecs_;
    int roles_[roleCount];
    bool bSpherical_ = false;
    Scale scales_[roleCount];
    double rotation_[9];
};

} // namespace pointcloud::e57
