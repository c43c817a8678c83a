// The clouds' points packed as LAS 1.4 records and handed to the COPC or the LAZ writer.
#include "pointcloud/pointFileOutput.h"

#include "pointcloud/coordinateSystem.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/lazWriter.h"
#include "pointcloud/progressBar.h"
#include "pointcloud/readError.h"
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

// A streamed cloud's bounds are its header's until it has been read.
Bounds jointBounds(const std::vector<LoadedCloud>& items) {
    Bounds bounds;
    for (const LoadedCloud& item : items)
        bounds.add(item.pointStream ? item.fileBounds : boundsOf(item.cloud.points));
    return bounds;
}

// The points a cloud hands over: those it holds, or those its stream will give (at most its
// --max-points).
uint64_t pointsToWrite(const LoadedCloud& item) {
    if (!item.pointStream) return item.cloud.points.size();
    const uint64_t count = item.pointStream->count();
    return item.maxPoints ? std::min(count, item.maxPoints) : count;
}

// Whether a cloud has attributes for every point: a stream's points always come with theirs.
bool hasAttributes(const LoadedCloud& item) {
    return item.pointStream || item.cloud.attributes.size() == item.cloud.points.size();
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
        bNir = bNir || (hasAttributes(item) && (cloud.attributeFlags & kNir));
        bColor = bColor ||
                 (cloud.bStoredCoordinates ? (cloud.attributeFlags & kRgb) != 0 : cloud.bHasColor);
    }
    return bNir ? 8 : bColor ? 7 : 6;
}

// GPS times are adjusted standard time when every input with times says so.
bool adjustedGpsTime(const std::vector<LoadedCloud>& items) {
    bool bAny = false, bAll = true;
    for (const LoadedCloud& item : items) {
        if (!(item.cloud.attributeFlags & kGpsTime) || !hasAttributes(item) ||
            pointsToWrite(item) == 0)
            continue;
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
    bool bBar;
    Progress outer; // told the same shares

    WritingProgress(const std::string& path, uint64_t points, bool bProgress, double share,
                    const Progress& told = Progress())
        : bar{"writing " + path}, handedShare(share),
          bBar(bProgress && isatty(2) && points >= (uint64_t(1) << 19)), outer(told) {
        if (bBar || outer.function) {
            progress.function = &WritingProgress::finishing;
            progress.context = this;
        }
    }
    ~WritingProgress() { bar.finish(); }
    void show(double share) {
        if (bBar) ProgressBar::update(share, &bar);
        outer.report(share);
    }
    void handed(double fraction) { show(fraction * handedShare); }
    static void finishing(double fraction, void* context) {
        auto* self = static_cast<WritingProgress*>(context);
        self->show(self->handedShare + fraction * (1 - self->handedShare));
    }
};

// Packs points into records, a batch at a time, and hands them to the writer.
template <class Writer>
class Packer {
public:
    Packer(Writer& writer, const LasWriteOptions& options, WritingProgress& shown, uint64_t total)
        : writer_(writer), options_(options), shown_(shown), total_(total),
          length_(record14Length(options.pointFormat)), batch_(kBatchRecords * length_) {}

    void add(const LoadedCloud& item, const Point& p, PointAttributes a) {
        // LAS files give their colours as attributes; other files' are the points' own.
        if (!item.cloud.bStoredCoordinates)
            a.red = channel16(p.r), a.green = channel16(p.g), a.blue = channel16(p.b);
        const double at[3] = {p.x, p.y, p.z};
        int32_t xyz[3];
        if (!options_.quantizer.quantize(at, xyz))
            throw WriteError(item.path + ": a point lies beyond the reach of the file's 32-bit "
                                         "coordinates");
        packRecord14(options_.pointFormat, xyz, a, batch_.data() + inBatch_ * length_);
        if (++inBatch_ == kBatchRecords) flush();
    }
    void flush() {
        if (inBatch_ == 0) return;
        writer_.add(batch_.data(), inBatch_);
        handed_ += inBatch_;
        inBatch_ = 0;
        shown_.handed(double(handed_) / double(total_));
    }
    uint64_t handed() const { return handed_ + inBatch_; }

private:
    static constexpr size_t kBatchRecords = size_t(1) << 16;
    Writer& writer_;
    const LasWriteOptions& options_;
    WritingProgress& shown_;
    uint64_t total_;
    size_t length_;
    std::vector<uint8_t> batch_;
    size_t inBatch_ = 0;
    uint64_t handed_ = 0;
};

// Hands a streamed cloud's points to the packer as its stream reads them, evenly spread down
// to its --max-points as a cloud read whole is subsampled; then says where its colours came
// from and where its points lie.
template <class Writer>
void handOverStream(Packer<Writer>& packer, LoadedCloud& item) {
    const uint64_t count = item.pointStream->count(), wanted = pointsToWrite(item);
    uint64_t index = 0, taken = 0; // the points seen, and kept
    // The next point to keep: the k-th of `wanted` spread evenly over `count`.
    auto next = [&] {
        return taken < wanted ? uint64_t(static_cast<unsigned __int128>(taken) * count / wanted)
                              : UINT64_MAX;
    };
    uint64_t keep = next();
    Bounds bounds;
    auto take = [&](const std::vector<Point>& points, const std::vector<PointAttributes>& a) {
        for (size_t i = 0; i < points.size(); ++i, ++index) {
            const Point& p = points[i];
            bounds.add(p.x, p.y, p.z); // of every point read, as for a cloud read whole
            if (index != keep) continue;
            packer.add(item, p, a[i]);
            ++taken;
            keep = next();
        }
    };
    try {
        item.pointStream->read(item.cloud, take);
    } catch (const ReadError& problem) {
        throw ReadError("", item.path + ": " + problem.what()); // the input at fault, named
    }
    item.fileBounds = bounds;
    item.colors = item.cloud.bHasColor ? item.cloud.colorSource : "none";
    item.pointStream.reset(); // the file is closed
}

// Hands every cloud's points over, a cloud at a time; each cloud's points are freed once handed
// over. The points of each cloud go to `perCloud`.
template <class Writer>
void handOver(Writer& writer, std::vector<LoadedCloud>& items, const LasWriteOptions& options,
              WritingProgress& shown, uint64_t total, std::vector<uint64_t>& perCloud) {
    Packer<Writer> packer(writer, options, shown, total);
    for (LoadedCloud& item : items) {
        const uint64_t before = packer.handed();
        PointCloud& cloud = item.cloud;
        if (item.pointStream) {
            handOverStream(packer, item);
        } else {
            const bool bAttributes = cloud.attributes.size() == cloud.points.size();
            for (size_t i = 0; i < cloud.points.size(); ++i)
                packer.add(item, cloud.points[i],
                           bAttributes ? cloud.attributes[i] : PointAttributes());
        }
        packer.flush();
        perCloud.push_back(packer.handed() - before);
        std::vector<Point>().swap(cloud.points);
        std::vector<PointAttributes>().swap(cloud.attributes);
    }
}

std::string octreeText(const copc::CopcSummary& summary) {
    return std::to_string(summary.nodes) + (summary.nodes == 1 ? " node" : " nodes") +
           " in levels 0 to " + std::to_string(summary.depth);
}

} // namespace

bool writePointFile(const std::string& path, PointFileKind kind, const PointFileSpace& space,
                    std::vector<LoadedCloud>& items, bool bProgress, WrittenPoints& written,
                    std::string& error) {
    uint64_t total = 0;
    for (const LoadedCloud& item : items) {
        total += pointsToWrite(item);
        written.bReadAsWritten = written.bReadAsWritten || item.pointStream;
    }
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
            handOver(writer, items, options, shown, total, written.perCloud);
            writer.finish();
            written.description = "LAZ 1.4, " + format;
        } else {
            WritingProgress shown(path, total, bProgress, 0.3, space.progress);
            copc::CopcOptions copcOptions;
            copcOptions.progress = shown.progress;
            copcOptions.temporaryFolder = space.temporaryFolder;
            if (space.memoryLimit) copcOptions.memoryLimit = space.memoryLimit;
            copcOptions.bExpectedBounds = !bounds.bEmpty;
            for (int c = 0; c < 3; ++c) {
                copcOptions.expectedMin[c] = bounds.min[c];
                copcOptions.expectedMax[c] = bounds.max[c];
            }
            copc::CopcWriter writer(path, options, copcOptions);
            handOver(writer, items, options, shown, total, written.perCloud);
            written.description = "COPC, " + format + ", " + octreeText(writer.finish());
        }
    } catch (const WriteError& failure) {
        // Every message names the file, whichever part of the writers stopped.
        const std::string what = failure.what();
        error = what.rfind(path + ":", 0) == 0 ? what : path + ": " + what;
        return false;
    } catch (const ReadError& failure) {
        error = failure.what(); // an input read as it is written was damaged; it is named
        return false;
    }
    written.points = 0;
    for (uint64_t points : written.perCloud) written.points += points;
    return true;
}

} // namespace pointcloud
