// Made-up scans for the writers' tests: point records of formats 6 to 8 in rows over a wavy
// surface with the odd tree, the same on every run. Header-only; link vellumin_pointcloud.
#pragma once

#include "pointcloud/lasWriting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace madeup {

using namespace pointcloud;

// A small deterministic generator, so every run writes the same points.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 1) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return double(state_ >> 11) / double(1ull << 53);
    }

private:
    uint64_t state_;
};

inline LasWriteOptions optionsFor(unsigned format, const std::string& wkt = "") {
    LasWriteOptions options;
    options.pointFormat = format;
    options.quantizer.scale[0] = options.quantizer.scale[1] = options.quantizer.scale[2] = 0.01;
    options.quantizer.offset[0] = 500000;
    options.quantizer.offset[1] = 5000000;
    options.wkt = wkt;
    options.threads = 2;
    return options;
}

// A scan in rows over a wavy surface, some pulses with up to three returns off trees: times
// rise pulse by pulse, with the odd pulse missing; colours and intensity follow the place.
inline std::vector<uint8_t> scanRecords(const LasWriteOptions& options, size_t count,
                                        uint64_t seed) {
    Random random(seed);
    const size_t length = record14Length(options.pointFormat);
    std::vector<uint8_t> records(count * length);
    double time = 1000;
    for (size_t i = 0; i < count;) {
        const double x = double(i % 250) * 0.4, y = double(i / 250) * 0.4;
        const unsigned returns = random.next() < 0.2 ? 1 + unsigned(random.next() * 3) : 1;
        time += random.next() < 0.05 ? 2e-5 : 1e-5;
        for (unsigned r = 1; r <= returns && i < count; ++r, ++i) {
            const double ground = 10 * std::sin(x / 30) * std::cos(y / 25);
            const double p[3] = {options.quantizer.offset[0] + x + random.next() * 0.05,
                                 options.quantizer.offset[1] + y,
                                 ground + (r < returns ? 3 + 8 * random.next() : 0)};
            int32_t xyz[3];
            EXPECT_TRUE(options.quantizer.quantize(p, xyz));
            PointAttributes a;
            a.gpsTime = time;
            a.returnNumber = uint8_t(r);
            a.returnCount = uint8_t(returns);
            a.intensity = uint16_t(400 + 300 * std::sin(x / 7));
            a.classification = r < returns ? 5 : 2;
            a.scanAngle = int16_t(x * 10 - 500);
            a.pointSourceId = 7;
            a.red = uint16_t(30000 + 20000 * std::sin(y / 11));
            a.green = uint16_t(30000 + 20000 * std::cos(x / 13));
            a.blue = 12000;
            a.nir = uint16_t(a.intensity * 40);
            packRecord14(options.pointFormat, xyz, a, records.data() + i * length);
        }
    }
    return records;
}

// `count` copies of one point.
inline std::vector<uint8_t> samePoint(const LasWriteOptions& options, size_t count) {
    const size_t length = record14Length(options.pointFormat);
    std::vector<uint8_t> records(count * length);
    const int32_t xyz[3] = {1234, -5678, 90};
    PointAttributes a;
    for (size_t i = 0; i < count; ++i) {
        a.gpsTime = 5 + double(i);
        packRecord14(options.pointFormat, xyz, a, records.data() + i * length);
    }
    return records;
}

// A plain LAS 1.4 file of the records: the header the writers write, its mark of compressed
// records cleared, then the records.
inline std::string plainLas(const LasWriteOptions& options, const std::vector<uint8_t>& records) {
    const size_t length = record14Length(options.pointFormat);
    PointSummary summary;
    summary.add(records.data(), records.size() / length, length);
    Las14Layout layout;
    layout.pointOffset = las14HeaderSize;
    std::vector<uint8_t> out;
    appendLas14Header(options, summary, layout, out);
    out[104] &= 0x7f; // the point format's byte
    out.insert(out.end(), records.begin(), records.end());
    return std::string(out.begin(), out.end());
}

} // namespace madeup
