// The clouds' points packed as LAS 1.4 records and handed to the COPC or the LAZ writer.
#include "pointcloud/pointFileOutput.h"

#include "pointcloud/coordinateSystem.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/lazWriter.h"
#include "pointcloud/progressBar.h"
#include "pointcloud/writeError.h"

#include "base/interruption.h"

#include <algorithm>
#include <cmath>
#include <unistd.h> // Required for: isatty()

namespace pointcloud {
namespace {

// The one coordinate system of the inputs that give one; false with a message when two differ.
bool sharedCoordinateSystem(const std::vector<LoadedCloud>& items, std::string& wkt,
                            std::vector<std::string>& notes, std::string& error) {
    const LoadedCloud* owner = nullptr;
    for (const LoadedCloud& item : items) {
        if (item.cloud.wkt.empty()) continue;
        if (!owner) {
            owner = &item;
            wkt = item.cloud.wkt;
        } else if (!sameCoordinateSystem(wkt, item.cloud.wkt)) {
            error = "will not write " + owner->path + " and " + item.path +
                    " into one file: their coordinate systems differ";
            return false;
        }
    }
    if (owner)
        for (const LoadedCloud& item : items)
            if (item.cloud.wkt.empty())
                notes.push_back(item.path +
                                " gives no coordinate system: its points are taken "
                                "to be in that of " +
                                owner->path);
    return true;
}

Bounds jointBounds(const std::vector<LoadedCloud>& items) {
    Bounds bounds;
    for (const LoadedCloud& item : items) bounds.add(boundsOf(item.cloud.points));
    return bounds;
}

// Whether the bounds' coordinates fit the 32-bit integers of records with this scale and offset.
bool fits(const Quantizer& q, const Bounds& bounds) {
    int32_t xyz[3];
    return q.quantize(bounds.min, xyz) && q.quantize(bounds.max, xyz);
}

// A scale of a power of ten that gives the extent a hundred million steps, and an offset at the
// middle of the bounds, a whole number of steps from 0.
Quantizer fittedQuantizer(const Bounds& bounds) {
    Quantizer q;
    double extent = 0;
    for (int c = 0; c < 3; ++c) extent = std::max(extent, bounds.max[c] - bounds.min[c]);
    const double scale = extent > 0 && std::isfinite(extent)
                             ? std::pow(10.0, std::ceil(std::log10(extent * 1e-8)))
                             : 0.001;
    for (int c = 0; c < 3; ++c) {
        q.scale[c] = scale;
        q.offset[c] = std::round((bounds.min[c] + bounds.max[c]) / 2 / scale) * scale;
    }
    return q;
}

// The LAS inputs' scale and offset when they share them; else the finest scale of theirs and
// the first one's offset, or else an offset in the middle when that leaves points out of reach;
// without LAS inputs, a fitted one.
Quantizer chooseQuantizer(const std::vector<LoadedCloud>& items, const Bounds& bounds,
                          std::vector<std::string>& notes) {
    const PointCloud* first = nullptr;
    bool bShared = true;
    Quantizer q;
    for (const LoadedCloud& item : items) {
        const PointCloud& cloud = item.cloud;
        if (!cloud.bStoredCoordinates) continue;
        for (int c = 0; c < 3; ++c) {
            if (first && (cloud.storedScale[c] != q.scale[c] ||
                          cloud.storedOffset[c] != first->storedOffset[c]))
                bShared = false;
            q.scale[c] = first ? std::min(q.scale[c], cloud.storedScale[c]) : cloud.storedScale[c];
            if (!first) q.offset[c] = cloud.storedOffset[c];
        }
        if (!first) first = &cloud;
    }
    if (!first) return fittedQuantizer(bounds);
    if (!bShared)
        notes.push_back("the inputs store coordinates with different scales or offsets: written "
                        "with the finest scale");
    if (fits(q, bounds)) return q;
    for (int c = 0; c < 3; ++c)
        q.offset[c] = std::round((bounds.min[c] + bounds.max[c]) / 2 / q.scale[c]) * q.scale[c];
    return fits(q, bounds) ? q : fittedQuantizer(bounds);
}

// Format 8 when an input has near-infrared, 7 when one has colours, else 6.
unsigned chooseFormat(const std::vector<LoadedCloud>& items) {
    bool bColor = false, bNir = false;
    for (const LoadedCloud& item : items) {
        const PointCloud& cloud = item.cloud;
        const bool bAttributes = cloud.attributes.size() == cloud.points.size();
        bNir = bNir || (bAttributes && (cloud.attributeFlags & kNir));
        bColor = bColor ||
                 (cloud.bStoredCoordinates ? (cloud.attributeFlags & kRgb) != 0 : cloud.bHasColor);
    }
    return bNir ? 8 : bColor ? 7 : 6;
}

// GPS times are adjusted standard time when every input with times says so.
bool adjustedGpsTime(const std::vector<LoadedCloud>& items) {
    bool bAny = false, bAll = true;
    for (const LoadedCloud& item : items) {
        if (!(item.cloud.attributeFlags & kGpsTime) || item.cloud.attributes.empty()) continue;
        bAny = true;
        bAll = bAll && item.cloud.bAdjustedGpsTime;
    }
    return bAny && bAll;
}

uint16_t channel16(float value) { return uint16_t(std::lround(unitChannel(value) * 65535.0)); }

// Shows one bar for the whole writing: the points handed over first, then what finish() does.
struct WritingProgress {
    ProgressBar bar;
    Progress progress;
    double handedShare; // the share of the bar the handing over takes

    WritingProgress(const std::string& path, uint64_t points, bool bProgress, double share)
        : bar{"writing " + path}, handedShare(share) {
        if (bProgress && isatty(2) && points >= (uint64_t(1) << 19)) {
            progress.function = &WritingProgress::finishing;
            progress.context = this;
        }
    }
    ~WritingProgress() { bar.finish(); }
    void handed(double fraction) {
        if (progress.function) ProgressBar::update(fraction * handedShare, &bar);
    }
    static void finishing(double fraction, void* context) {
        auto* self = static_cast<WritingProgress*>(context);
        ProgressBar::update(self->handedShare + fraction * (1 - self->handedShare), &self->bar);
    }
};

// Packs every cloud's points into records, a batch at a time, and hands them to the writer;
// each cloud's points are freed once handed over.
template <class Writer>
void handOver(Writer& writer, std::vector<LoadedCloud>& items, const LasWriteOptions& options,
              WritingProgress& shown, uint64_t total) {
    const size_t length = record14Length(options.pointFormat);
    const size_t batchRecords = size_t(1) << 16;
    std::vector<uint8_t> batch(batchRecords * length);
    uint64_t handed = 0;
    for (LoadedCloud& item : items) {
        PointCloud& cloud = item.cloud;
        const bool bAttributes = cloud.attributes.size() == cloud.points.size();
        size_t inBatch = 0;
        for (size_t i = 0; i < cloud.points.size(); ++i) {
            const Point& p = cloud.points[i];
            PointAttributes a = bAttributes ? cloud.attributes[i] : PointAttributes();
            // LAS files give their colours as attributes; other files' are the points' own.
            if (!cloud.bStoredCoordinates)
                a.red = channel16(p.r), a.green = channel16(p.g), a.blue = channel16(p.b);
            const double at[3] = {p.x, p.y, p.z};
            int32_t xyz[3];
            if (!options.quantizer.quantize(at, xyz))
                throw WriteError(item.path + ": a point lies beyond the reach of the file's "
                                             "32-bit coordinates");
            packRecord14(options.pointFormat, xyz, a, batch.data() + inBatch * length);
            if (++inBatch == batchRecords || i + 1 == cloud.points.size()) {
                writer.add(batch.data(), inBatch);
                handed += inBatch;
                inBatch = 0;
                shown.handed(double(handed) / double(total));
            }
        }
        std::vector<Point>().swap(cloud.points);
        std::vector<PointAttributes>().swap(cloud.attributes);
    }
}

std::string octreeText(const copc::CopcSummary& summary) {
    return std::to_string(summary.nodes) + (summary.nodes == 1 ? " node" : " nodes") +
           " in levels 0 to " + std::to_string(summary.depth);
}

} // namespace

bool writePointFile(const std::string& path, PointFileKind kind, std::vector<LoadedCloud>& items,
                    bool bProgress, WrittenPoints& written, std::string& error) {
    uint64_t total = 0;
    for (const LoadedCloud& item : items) total += item.cloud.points.size();
    if (total == 0) {
        error = "no points to write to " + path;
        return false;
    }
    LasWriteOptions options;
    if (!sharedCoordinateSystem(items, options.wkt, written.notes, error)) return false;
    const Bounds bounds = jointBounds(items);
    options.quantizer = chooseQuantizer(items, bounds, written.notes);
    options.pointFormat = chooseFormat(items);
    options.bAdjustedGpsTime = adjustedGpsTime(items);
    const std::string format = "point format " + std::to_string(options.pointFormat);
    const base::InterruptionGuard guard; // an interruption leaves no temporary file
    try {
        if (kind == PointFileKind::Laz) {
            WritingProgress shown(path, total, bProgress, 1.0);
            LazWriter writer(path, options);
            handOver(writer, items, options, shown, total);
            writer.finish();
            written.description = "LAZ 1.4, " + format;
        } else {
            WritingProgress shown(path, total, bProgress, 0.3);
            copc::CopcOptions copcOptions;
            copcOptions.progress = shown.progress;
            copcOptions.bExpectedBounds = !bounds.bEmpty;
            for (int c = 0; c < 3; ++c) {
                copcOptions.expectedMin[c] = bounds.min[c];
                copcOptions.expectedMax[c] = bounds.max[c];
            }
            copc::CopcWriter writer(path, options, copcOptions);
            handOver(writer, items, options, shown, total);
            written.description = "COPC, " + format + ", " + octreeText(writer.finish());
        }
    } catch (const WriteError& failure) {
        // Every message names the file, whichever part of the writers stopped.
        const std::string what = failure.what();
        error = what.rfind(path + ":", 0) == 0 ? what : path + ": " + what;
        return false;
    }
    written.points = total;
    return true;
}

} // namespace pointcloud
