// The libE57Format side of the E57 benchmark, built by e57_bench against a copy of libE57Format
// outside this repository (never part of the project's build): reads every scan of a file
// through libE57Format's simple reader, with or without its checksum checks, and prints either
// the time and a summary of the points, or the summary alone.
// Usage: libe57_tool read FILE RUNS [nocrc] | libe57_tool summary FILE
#include "E57SimpleReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// What the points come to: those kept (valid, pose applied), their bounds and a sum of their
// coordinates and colours, to compare with our reading.
struct Summary {
    // While this is zero no point has been added, which is how add() knows to set `first`.
    uint64_t kept = 0;
    double first[3] = {0, 0, 0}, last[3] = {0, 0, 0};
    double low[3], high[3];
    double sum = 0;
    Summary() {
        // Infinities the wrong way round let the first point replace both bounds without a special
        // case. With no points they stay, and print as inf and -inf.
        std::fill(low, low + 3, std::numeric_limits<double>::infinity());
        std::fill(high, high + 3, -std::numeric_limits<double>::infinity());
    }
    // Takes a point already in file coordinates. The sum is accumulated in double, so its last
    // digits depend on the order in which points arrive.
    void add(const double p[3], double colourSum) {
        if (kept == 0) std::copy(p, p + 3, first);
        std::copy(p, p + 3, last);
        for (int i = 0; i < 3; ++i)
            low[i] = std::min(low[i], p[i]), high[i] = std::max(high[i], p[i]);
        sum += p[0] + p[1] + p[2] + colourSum;
        ++kept;
    }
};

// Expands q into a row-major rotation matrix, which holds only for a unit quaternion. `in` and
// `out` must be different arrays, since out[0] is written before in[0] is read for the other rows.
// With w = z = 0.7071, a quarter turn about z, (1, 0, 0) becomes (0, 1, 0).
void rotate(const e57::Quaternion& q, const double in[3], double out[3]) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 3; ++i)
        out[i] = m[3 * i] * in[0] + m[3 * i + 1] * in[1] + m[3 * i + 2] * in[2];
}

// Maps value from low..high to 0..1 and clamps it: 51 in 0..255 gives 0.2. Limits that span
// nothing give 1, which also avoids dividing by zero.
double scaled(double value, double low, double high) {
    return high > low ? std::min(1.0, std::max(0.0, (value - low) / (high - low))) : 1.0;
}

void readScan(e57::Reader& reader, int64_t index, Summary& summary) {
    e57::Data3D header;
    reader.ReadData3D(index, header);
    const size_t count = size_t(header.pointCount);
    e57::Data3DPointsDouble buffers(header);
    // The chunk is the whole scan, so memory grows with the scan's point count; an empty scan
    // still asks for one.
    const size_t chunk = std::max<size_t>(count, 1);
    e57::CompressedVectorReader vectors = reader.SetUpData3DPointsData(index, chunk, buffers);
    const e57::ColorLimits& c = header.colorLimits;
    const e57::IntensityLimits& l = header.intensityLimits;
    const bool bSpherical = !header.pointFields.cartesianXField;
    double q[4] = {header.pose.rotation.w, header.pose.rotation.x, header.pose.rotation.y,
                   header.pose.rotation.z};
    // rotate() needs unit length: (1, 0, 0, 1) used as it stands would give -1 as the first matrix
    // entry, where the normalised 0.7071 gives 0.
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const e57::Quaternion unit{q[0] / length, q[1] / length, q[2] / length, q[3] / length};
    // Each read refills the buffers from index 0 and returns how many points it put there; 0 ends
    // the scan.
    for (size_t n; (n = vectors.read()) > 0;) {
        for (size_t i = 0; i < n; ++i) {
            const int8_t* state =
                bSpherical ? buffers.sphericalInvalidState : buffers.cartesianInvalidState;
            // Any nonzero state drops the point, including one whose direction alone is valid.
            if (state && state[i] != 0) continue;
            double p[3];
            if (bSpherical) {
                // Angles are in radians, with elevation measured up from the xy plane: range 2 at
                // elevation pi/2 lands on (0, 0, 2).
                const double r = buffers.sphericalRange[i], a = buffers.sphericalAzimuth[i],
                             e = buffers.sphericalElevation[i];
                p[0] = r * std::cos(e) * std::cos(a), p[1] = r * std::cos(e) * std::sin(a);
                p[2] = r * std::sin(e);
            } else {
                p[0] = buffers.cartesianX[i], p[1] = buffers.cartesianY[i],
                p[2] = buffers.cartesianZ[i];
            }
            double r[3];
            rotate(unit, p, r);
            // The translation follows the rotation; the other order would turn the offset too.
            r[0] += header.pose.translation.x, r[1] += header.pose.translation.y;
            r[2] += header.pose.translation.z;
            // A single NaN would spoil the sum for the whole file, so such points are left out of
            // the count as well.
            if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2])) continue;
            double colours = 0;
            // Colour wins over intensity, which serves when colour is absent or invalid for this
            // point. Intensity counts three times, as a grey with equal channels: 0.5 adds 1.5.
            // With neither, the point adds 0.
            if (buffers.colorRed && !(buffers.isColorInvalid && buffers.isColorInvalid[i]))
                colours = scaled(buffers.colorRed[i], c.colorRedMinimum, c.colorRedMaximum) +
                          scaled(buffers.colorGreen[i], c.colorGreenMinimum, c.colorGreenMaximum) +
                          scaled(buffers.colorBlue[i], c.colorBlueMinimum, c.colorBlueMaximum);
            else if (buffers.intensity &&
                     !(buffers.isIntensityInvalid && buffers.isIntensityInvalid[i]))
                colours = 3 * scaled(buffers.intensity[i], l.intensityMinimum, l.intensityMaximum);
            summary.add(r, colours);
        }
    }
    vectors.close();
}

// Opens the file anew on each call, so every timed run includes the opening. One summary runs
// through the scans in index order, which decides the first and last points.
Summary readAll(const std::string& path, bool bCrc) {
    e57::ReaderOptions options;
    options.checksumPolicy = bCrc ? e57::ChecksumAll : e57::ChecksumNone;
    e57::Reader reader(path, options);
    Summary summary;
    for (int64_t i = 0; i < reader.GetData3DCount(); ++i) readScan(reader, i, summary);
    return summary;
}

void print(const Summary& s) {
    // 17 significant digits let a double be read back exactly, so outputs can be compared without
    // rounding loss.
    std::printf(
        "%llu %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n",
        static_cast<unsigned long long>(s.kept), s.first[0], s.first[1], s.first[2], s.last[0],
        s.last[1], s.last[2], s.low[0], s.low[1], s.low[2], s.high[0], s.high[1], s.high[2], s.sum);
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "summary") == 0) {
            print(readAll(argv[2], true));
            return 0;
        }
        if (argc >= 4 && std::strcmp(argv[1], "read") == 0) {
            // Checksums stay on unless the fourth argument is exactly "nocrc".
            const bool bCrc = !(argc > 4 && std::strcmp(argv[4], "nocrc") == 0);
            double best = 1e300;
            Summary summary;
            for (int run = 0; run < std::atoi(argv[3]); ++run) {
                const auto start = std::chrono::steady_clock::now();
                summary = readAll(argv[2], bCrc);
                // The fastest run is kept, as the one least disturbed by other work on the
                // machine.
                best = std::min(
                    best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                              .count());
            }
            // The time goes in front on the same line, so what follows has the same layout as the
            // summary mode's output.
            std::printf("%.6f ", best);
            print(summary);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "libe57_tool: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: libe57_tool read FILE RUNS [nocrc] | libe57_tool summary FILE\n");
    return 2;
}
