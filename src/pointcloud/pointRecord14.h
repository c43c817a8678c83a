// The point records that the LAZ and COPC writers write: LAS 1.4 point formats 6 (no colour),
// 7 (colour) and 8 (colour and near-infrared), packed from a point's integer coordinates and
// attributes and unpacked again.
#pragma once

#include "pointcloud/pointCloud.h"

#include <cstddef>
#include <cstdint>

namespace pointcloud {

// The record length of point format 6, 7 or 8.
size_t record14Length(unsigned format);

// Byte offsets of the fields every format of the three shares.
enum Record14Offset : size_t {
    record14ReturnsAt = 14,
    record14FlagsAt = 15,
    record14ClassAt = 16,
    record14ScanAngleAt = 18,
    record14GpsTimeAt = 22,
    record14RgbAt = 30,
    record14NirAt = 36,
};

// Writes the record of format `format` (6, 7 or 8) into `out`.
void packRecord14(unsigned format, const int32_t xyz[3], const PointAttributes& attributes,
                  uint8_t* out);
// Reads a record of format `format` back.
void unpackRecord14(unsigned format, const uint8_t* record, int32_t xyz[3],
                    PointAttributes& attributes);

// How coordinates become the integers a record stores: (value - offset) / scale, rounded.
struct Quantizer {
    double scale[3] = {0.001, 0.001, 0.001};
    double offset[3] = {0, 0, 0};

    // Whether the point's integers fit a record's 32 bits.
    bool quantize(const double point[3], int32_t xyz[3]) const;
    double value(int32_t stored, int axis) const { return stored * scale[axis] + offset[axis]; }
};

} // namespace pointcloud
