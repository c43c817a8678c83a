// Packing and unpacking point records of formats 6, 7 and 8.
#include "pointcloud/pointRecord14.h"

#include "pointcloud/laz/littleEndian.h"

#include <cmath>
#include <cstring>

namespace pointcloud {
namespace {

using laz::load16;
using laz::load32;
using laz::loadDouble;
using laz::store16;
using laz::store32;
using laz::storeDouble;

// Byte 15: class flags in the low four bits, then the scanner channel, the scan direction and
// the edge of the flight line.
uint8_t flagsByte(const PointAttributes& a) {
    return uint8_t((a.classFlags & 0x0f) | ((a.scannerChannel & 3) << 4) |
                   (a.bScanDirection ? 0x40 : 0) | (a.bEdgeOfFlightLine ? 0x80 : 0));
}

} // namespace

size_t record14Length(unsigned format) { return format == 8 ? 38 : format == 7 ? 36 : 30; }

void packRecord14(unsigned format, const int32_t xyz[3], const PointAttributes& a, uint8_t* out) {
    for (int c = 0; c < 3; ++c) store32(out + 4 * c, uint32_t(xyz[c]));
    store16(out + 12, a.intensity);
    out[record14ReturnsAt] = uint8_t((a.returnNumber & 0x0f) | (a.returnCount << 4));
    out[record14FlagsAt] = flagsByte(a);
    out[record14ClassAt] = a.classification;
    out[17] = a.userData;
    store16(out + record14ScanAngleAt, uint16_t(a.scanAngle));
    store16(out + 20, a.pointSourceId);
    storeDouble(out + record14GpsTimeAt, a.gpsTime);
    if (format < 7) return;
    store16(out + record14RgbAt, a.red);
    store16(out + record14RgbAt + 2, a.green);
    store16(out + record14RgbAt + 4, a.blue);
    if (format == 8) store16(out + record14NirAt, a.nir);
}

void unpackRecord14(unsigned format, const uint8_t* in, int32_t xyz[3], PointAttributes& a) {
    for (int c = 0; c < 3; ++c) xyz[c] = int32_t(load32(in + 4 * c));
    a.intensity = load16(in + 12);
    a.returnNumber = in[record14ReturnsAt] & 0x0f;
    a.returnCount = in[record14ReturnsAt] >> 4;
    const uint8_t flags = in[record14FlagsAt];
    a.classFlags = flags & 0x0f;
    a.scannerChannel = (flags >> 4) & 3;
    a.bScanDirection = (flags & 0x40) != 0;
    a.bEdgeOfFlightLine = (flags & 0x80) != 0;
    a.classification = in[record14ClassAt];
    a.userData = in[17];
    a.scanAngle = int16_t(load16(in + record14ScanAngleAt));
    a.pointSourceId = load16(in + 20);
    a.gpsTime = loadDouble(in + record14GpsTimeAt);
    a.red = a.green = a.blue = a.nir = 0;
    if (format < 7) return;
    a.red = load16(in + record14RgbAt);
    a.green = load16(in + record14RgbAt + 2);
    a.blue = load16(in + record14RgbAt + 4);
    if (format == 8) a.nir = load16(in + record14NirAt);
}

bool Quantizer::quantize(const double point[3], int32_t xyz[3]) const {
    for (int c = 0; c < 3; ++c) {
        const double stored = std::round((point[c] - offset[c]) / scale[c]);
        if (!(stored >= -2147483648.0 && stored <= 2147483647.0)) return false;
        xyz[c] = int32_t(stored);
    }
    return true;
}

} // namespace pointcloud
