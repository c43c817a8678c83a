// The attributes of a point carried in the particle that draws it: a cloud opened in the viewer
// keeps, in the two fields a particle of a point cloud does not use, its points' intensity,
// class, returns and GPS time, so that they cost no memory beside it. Both fields hold whole
// numbers below 2^24, which a float holds exactly and a vertex shader unpacks exactly:
//   location.w = GPS time step (16 bits: 0 at the cloud's earliest, 65535 at its latest)
//                + 65536 * (return number + 16 * number of returns)
//   birth      = intensity (16 bits) + 65536 * class
#pragma once

#include "pointcloud/pointCloud.h"
#include "scene/reader.h"

#include <cstdint>

namespace pointcloud {

// The GPS times a cloud's steps span.
struct GpsSpan {
    double low = 0, high = 0;
    double timeOf(double step) const { return low + (high - low) * step / 65535.0; }
};

struct UnpackedAttributes {
    uint16_t intensity = 0;
    uint8_t classification = 0;
    uint8_t returnNumber = 0, returnCount = 0;
    uint16_t gpsStep = 0;
};

// The span of the points' GPS times.
GpsSpan gpsSpanOf(const std::vector<PointAttributes>& attributes);

// Puts the attributes into the particle's location.w and birth.
void packAttributes(const PointAttributes& attributes, const GpsSpan& span, scene::Particle& p);

UnpackedAttributes unpackAttributes(const scene::Particle& p);

} // namespace pointcloud
