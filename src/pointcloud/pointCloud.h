// One point cloud in memory as every program reads it, independent of any file format.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud {

struct Point {
    double x = 0, y = 0, z = 0;
    float r = 1, g = 1, b = 1, a = 1; // each channel from 0 to 1
};

// A point's LiDAR attributes, as LAS 1.4 point records hold them.
struct PointAttributes {
    double gpsTime = 0;
    uint16_t intensity = 0;
    uint16_t red = 0, green = 0, blue = 0, nir = 0; // 16-bit channels
    uint16_t pointSourceId = 0;
    int16_t scanAngle = 0;                     // in steps of 0.006 degrees
    uint8_t returnNumber = 1, returnCount = 1; // from 1 to 15
    uint8_t classification = 0;
    uint8_t classFlags = 0;     // bits: synthetic, key-point, withheld, overlap
    uint8_t scannerChannel = 0; // from 0 to 3
    uint8_t userData = 0;
    bool bScanDirection = false;
    bool bEdgeOfFlightLine = false;
};

// Which attributes a file gives its points.
enum AttributeFlags : unsigned {
    kIntensity = 1,
    kClassification = 2, // with its flags
    kReturns = 4,
    kGpsTime = 8,
    kRgb = 16,
    kNir = 32,
    kScan = 64,    // scan angle, direction, edge of flight line, scanner channel
    kSource = 128, // point source ID and user data
};

// Axis-aligned bounds of a set of points; empty until the first point is added.
struct Bounds {
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    bool bEmpty = true;

    void add(double x, double y, double z);
    void add(const Bounds& other);
};

struct PointCloud {
    std::string format;         // e.g. "PLY binary_little_endian"
    std::vector<Point> points;  // the points with finite coordinates, in file order
    bool bHasColor = false;     // the file gave the colours (or greys) of the points
    std::string colorSource;    // where the colours came from, for the summary
    uint64_t pointsRead = 0;    // every point record in the file
    uint64_t pointsSkipped = 0; // records dropped: marked invalid, or non-finite coordinates
    uint64_t pointsInvalid = 0; // of those, the records the file marked invalid

    // A scalar field asked for by name before reading (--color-by); a reader whose file has a
    // field of that name fills `fieldValues` with one value per kept point, in point order.
    std::string fieldWanted;
    bool bFieldFound = false;
    std::vector<float> fieldValues;
    std::vector<std::string> fieldNames; // the scalar fields the file offers
    std::vector<std::string> notes;      // remarks on the reading, for the summary

    // Asked for before reading: a reader whose file has attributes sets `attributeFlags` to
    // those it has and fills `attributes` with one record per kept point, in point order.
    bool bWantAttributes = false;
    unsigned attributeFlags = 0;
    std::vector<PointAttributes> attributes;
    // With the attributes, LAS and LAZ files also tell how they stored the coordinates (value =
    // stored integer * scale + offset) and their coordinate system as OGC WKT (empty: none).
    bool bStoredCoordinates = false;
    double storedScale[3] = {1, 1, 1}, storedOffset[3] = {0, 0, 0};
    std::string wkt;
    bool bAdjustedGpsTime = false; // GPS times are adjusted standard time, not week time
    // LAS and LAZ files (COPC ones too): the points' bounds as the header gives them, when it
    // gives usable ones (hasUsableBounds), and the step of the stored coordinates, which those
    // figures are rounded to; empty for other files.
    Bounds headerBounds;
    double headerStep[3] = {0, 0, 0};

    // Whether the file's field `name` is the one asked for; a reader then calls
    // acceptPoint with the field's value.
    bool wantsField(const std::string& name);
};

// Field names compare without regard to case and to a leading "scalar_" (as some tools name
// their fields), so "--color-by intensity" finds "Intensity" and "scalar_Intensity".
bool sameFieldName(const std::string& a, const std::string& b);

Bounds boundsOf(const std::vector<Point>& points);

// Called by the readers now and then with the fraction of the input consumed so far.
using ProgressFn = void (*)(double fraction, void* context);

struct Progress {
    ProgressFn function = nullptr;
    void* context = nullptr;
    void report(double fraction) const {
        if (function) function(fraction, context);
    }
};

} // namespace pointcloud

namespace pointcloud {

// A colour value as a channel from 0 to 1: values beyond either end are clamped, and a NaN
// (which no comparison lets through) becomes 0.
inline float unitChannel(double value) {
    return value >= 1 ? 1.0f : value > 0 ? float(value) : 0.0f;
}

// Counts a point record and keeps it when its coordinates are finite.
inline void acceptPoint(PointCloud& cloud, const Point& point) {
    ++cloud.pointsRead;
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z))
        cloud.points.push_back(point);
    else
        ++cloud.pointsSkipped;
}

// The same for a file whose points have attributes: keeps them with the point when they are
// wanted.
inline void acceptPoint(PointCloud& cloud, const Point& point, const PointAttributes& attributes) {
    ++cloud.pointsRead;
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) {
        cloud.points.push_back(point);
        if (cloud.bWantAttributes) cloud.attributes.push_back(attributes);
    } else {
        ++cloud.pointsSkipped;
    }
}

// The same for a file that has the field asked for: keeps its value with the point.
inline void acceptPoint(PointCloud& cloud, const Point& point, float fieldValue) {
    ++cloud.pointsRead;
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) {
        cloud.points.push_back(point);
        cloud.fieldValues.push_back(fieldValue);
    } else
        ++cloud.pointsSkipped;
}

} // namespace pointcloud
