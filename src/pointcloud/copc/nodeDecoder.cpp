// COPC nodes decoded into points: positions relative to the node's centre, colours, attributes.
#include "pointcloud/copc/nodeDecoder.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/readError.h"
#include "pointcloud/spacing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pointcloud::copc {
namespace {

// The points of a node whose neighbours measure its surface spacing: enough for a steady
// median, few enough that a node of 200,000 points takes a few milliseconds more.
constexpr size_t kSpacingSamples = 1024;

// Where formats 6 to 8 keep their fields.
enum RecordOffset : size_t {
    intensityAt = 12,
    returnsAt = 14,
    classAt = 16,
    gpsTimeAt = 22,
    rgbAt = 30,
};

double gpsTimeOf(const uint8_t* record) {
    const uint64_t bits = laz::load64(record + gpsTimeAt);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool hasRgb(const CopcHead& head) { return head.las.format == 7 || head.las.format == 8; }

uint8_t channel(double value) { return uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

// A float as near the value as floats go (a file's numbers may lie beyond their range).
float nearestFloat(double value) {
    const double most = std::numeric_limits<float>::max();
    return std::isnan(value) ? 0.0f : float(std::clamp(value, -most, most));
}

} // namespace

PointColoring chooseColoring(const CopcHead& head, const std::vector<uint8_t>& records, Axis up) {
    PointColoring coloring;
    unsigned rgb = 0, intensity = 0;
    const size_t length = head.las.recordLength;
    for (size_t at = 0; at + length <= records.size(); at += length) {
        const uint8_t* record = records.data() + at;
        if (hasRgb(head))
            for (int c = 0; c < 3; ++c)
                rgb = std::max<unsigned>(rgb, laz::load16(record + rgbAt + 2 * c));
        intensity = std::max<unsigned>(intensity, laz::load16(record + intensityAt));
    }
    if (rgb > 0) {
        coloring.kind = PointColoring::Rgb;
        coloring.fullScale = rgb <= 255 ? 255 : 65535;
    } else if (intensity > 0) {
        coloring.kind = PointColoring::Intensity;
        coloring.fullScale = intensity;
    } else {
        double turn[16];
        sceneMatrix(up, Framing(), turn);
        for (int i = 0; i < 3; ++i) coloring.heightRow[i] = turn[4 * i + 1];
        double ends[2] = {0, 0};
        for (int end = 0; end < 2; ++end)
            for (int i = 0; i < 3; ++i) {
                const double* side =
                    (coloring.heightRow[i] > 0) == (end == 1) ? head.las.max : head.las.min;
                ends[end] += coloring.heightRow[i] * side[i];
            }
        coloring.low = ends[0];
        coloring.high = ends[1];
    }
    return coloring;
}

NodeDecoder::NodeDecoder(const NodeFormat& format) : format_(format), chunk_(format.head.laszip) {}

const std::vector<uint8_t>& NodeDecoder::decodeRecords(const NodeKey& key, const uint8_t* chunk,
                                                       size_t size, uint64_t count,
                                                       uint64_t offset) {
    records_.resize(size_t(count) * chunk_.recordLength());
    if (count == 0) return records_;
    chunk_.start({chunk, chunk + size}, count, offset);
    chunk_.decode(records_.data(), size_t(count));
    if (chunk_.overrun())
        throw ReadError::atByte(offset, "the node decodes past its " + std::to_string(size) +
                                            " bytes: the compressed data is damaged");
    if (chunk_.endedEarly())
        throw ReadError::atByte(offset, "the node's decoding ends before its " +
                                            std::to_string(size) +
                                            " bytes do: the compressed data is damaged");
    checkInside(key, offset);
    return records_;
}

void NodeDecoder::checkInside(const NodeKey& key, uint64_t offset) const {
    const LasHeader& las = format_.head.las;
    const Box cube = format_.octree.cube(key);
    double low[3], high[3];
    for (int i = 0; i < 3; ++i) {
        const double slack = std::fabs(las.scale[i]) / 2;
        low[i] = cube.min[i] - slack;
        high[i] = cube.max[i] + slack;
    }
    const size_t length = chunk_.recordLength();
    for (size_t at = 0, n = 0; at + length <= records_.size(); at += length, ++n)
        for (int i = 0; i < 3; ++i) {
            const double v =
                int32_t(laz::load32(records_.data() + at + 4 * i)) * las.scale[i] + las.offset[i];
            if (v >= low[i] && v <= high[i]) continue;
            throw ReadError::atByte(offset, "point " + std::to_string(n) +
                                                " lies outside the node's cube: the node is "
                                                "damaged");
        }
}

NodePoints NodeDecoder::decode(const NodeKey& key, const uint8_t* chunk, size_t size,
                               uint64_t count, uint64_t offset) {
    decodeRecords(key, chunk, size, count, offset);
    return pointsOf(key);
}

NodePoints NodeDecoder::pointsOf(const NodeKey& key) const {
    NodePoints points;
    points.key = key;
    format_.octree.cube(key).centre(points.origin);
    points.vertices.resize(records_.size() / chunk_.recordLength());
    const size_t length = chunk_.recordLength();
    for (size_t i = 0; i < points.vertices.size(); ++i)
        toVertex(records_.data() + i * length, points.origin, points.vertices[i]);
    // Measured here, on the worker, from a sample of the points: the sprites that close the
    // node's surface are sized by it, as those of a file read whole by its points' spacing.
    static_assert(sizeof(PointVertex) % sizeof(float) == 0, "vertices are whole floats");
    const Spacing spacing = measureSpacing(
        points.vertices.empty() ? nullptr : points.vertices[0].position, points.vertices.size(),
        sizeof(PointVertex) / sizeof(float), kSpacingSamples);
    if (spacing.surface > 0) points.surfaceDensity = 1 / (spacing.surface * spacing.surface);
    return points;
}

void NodeDecoder::toVertex(const uint8_t* record, const double origin[3],
                           PointVertex& vertex) const {
    const LasHeader& las = format_.head.las;
    double file[3];
    for (int i = 0; i < 3; ++i) {
        file[i] = int32_t(laz::load32(record + 4 * i)) * las.scale[i] + las.offset[i];
        vertex.position[i] = nearestFloat(file[i] - origin[i]);
    }
    colorOf(record, file, vertex.color);
    vertex.intensity = laz::load16(record + intensityAt);
    vertex.classification = record[classAt];
    vertex.returns = record[returnsAt];
    vertex.gpsTime = nearestFloat(gpsTimeOf(record) - format_.head.info.gpsTimeMin);
}

void NodeDecoder::colorOf(const uint8_t* record, const double file[3], uint8_t color[4]) const {
    const PointColoring& coloring = format_.coloring;
    color[3] = 255;
    switch (coloring.kind) {
    case PointColoring::Rgb:
        for (int c = 0; c < 3; ++c)
            color[c] = channel(laz::load16(record + rgbAt + 2 * c) / coloring.fullScale);
        return;
    case PointColoring::Intensity:
        color[0] = color[1] = color[2] =
            channel(laz::load16(record + intensityAt) / coloring.fullScale);
        return;
    case PointColoring::Height: {
        const double height = coloring.heightRow[0] * file[0] + coloring.heightRow[1] * file[1] +
                              coloring.heightRow[2] * file[2];
        const double range = coloring.high - coloring.low;
        float rgb[3];
        rampColor(range > 0 ? (height - coloring.low) / range : 0.5, rgb[0], rgb[1], rgb[2]);
        for (int c = 0; c < 3; ++c) color[c] = channel(rgb[c]);
        return;
    }
    }
}

} // namespace pointcloud::copc
