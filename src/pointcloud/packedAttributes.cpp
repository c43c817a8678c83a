// Points' attributes in and out of the unused fields of their particles.
#include "pointcloud/packedAttributes.h"

#include <algorithm>
#include <cmath>

namespace pointcloud {

// Squeezes a point's attributes into two floats and takes them out again. The span must come from
// the whole cloud first, since packAttributes stores a time as a step within it, and the same span
// is needed to turn a step back into a time. Times that are not finite stay out of the span and
// are packed as step 0.
GpsSpan gpsSpanOf(const std::vector<PointAttributes>& attributes) {
    GpsSpan span;
    bool bFirst = true;
    for (const PointAttributes& a : attributes) {
        if (!std::isfinite(a.gpsTime)) continue;
        span.low = bFirst ? a.gpsTime : std::min(span.low, a.gpsTime);
        span.high = bFirst ? a.gpsTime : std::max(span.high, a.gpsTime);
        bFirst = false;
    }
    return span;
}

void packAttributes(const PointAttributes& a, const GpsSpan& span, scene::Particle& p) {
    double step = 0;
    // In a span from 100 to 200, 150 becomes 32767.5, rounded to 32768. An empty span keeps step 0
    // and avoids dividing by zero.
    if (span.high > span.low && std::isfinite(a.gpsTime))
        step = std::clamp(std::round((a.gpsTime - span.low) / (span.high - span.low) * 65535.0),
                          0.0, 65535.0);
    // Four bits each: return 2 of 3 gives 2 + 48 = 50.
    const unsigned returns =
        std::min<unsigned>(a.returnNumber, 15) + 16 * std::min<unsigned>(a.returnCount, 15);
    p.location.w = float(step + 65536.0 * returns);
    p.birth = float(double(a.intensity) + 65536.0 * a.classification);
}

UnpackedAttributes unpackAttributes(const scene::Particle& p) {
    UnpackedAttributes a;
    const uint32_t w = uint32_t(std::max(0.0f, p.location.w));
    const uint32_t birth = uint32_t(std::max(0.0f, p.birth));
    a.gpsStep = uint16_t(w & 0xffff);
    a.returnNumber = uint8_t((w >> 16) & 15);
    a.returnCount = uint8_t((w >> 20) & 15);
    a.intensity = uint16_t(birth & 0xffff);
    a.classification = uint8_t((birth >> 16) & 0xff);
    return a;
}

} // namespace pointcloud
