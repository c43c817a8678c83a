// Reading and preparing point-cloud files for the viewer: progress, colour fields, subsampling,
// the up axis, colours, framing and spacing.
#include "pointcloud/loadedCloud.h"

#include "pointcloud/e57/e57Reader.h"
#include "pointcloud/progressBar.h"
#include "pointcloud/readError.h"
#include "pointcloud/readers.h"
#include "pointcloud/sceneFolder.h"
#include "pointcloud/sceneWriter.h"
#include "pointcloud/spacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sys/stat.h> // Required for: stat()
#include <unistd.h>   // Required for: isatty()

namespace pointcloud {
namespace {

bool isLargeFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_size >= (16 << 20);
}

// Shows a progress bar while a large file is read, when asked to and on a terminal.
struct ProgressDisplay {
    ProgressBar bar;
    Progress progress;

    ProgressDisplay(const std::string& path, bool bProgress) : bar{nameFromPath(path)} {
        if (bProgress && isatty(2) && isLargeFile(path)) {
            progress.function = &ProgressBar::update;
            progress.context = &bar;
        }
    }
    ~ProgressDisplay() { bar.finish(); }
};

std::string fieldWanted(const ReadingOptions& options) {
    return options.colorBy != "height" ? options.colorBy : "";
}

bool readCloud(const std::string& path, const ReadingOptions& options, bool bProgress,
               bool bAttributes, LoadedCloud& result, std::string& error) {
    result.path = path;
    result.cloud.bWantAttributes = bAttributes;
    result.name = nameFromPath(path);
    result.cloud.fieldWanted = fieldWanted(options);
    const ProgressDisplay display(path, bProgress);
    return readPointCloudFile(path, result.cloud, error, display.progress);
}

// Reads a LAS or LAZ file a batch at a time, keeping `wanted` of its points: the k-th kept is
// the point at index floor(k * records / wanted) among those with finite coordinates, which is
// the rule of subsample() when every record has finite coordinates (and the rule of the
// importer's streamed inputs). The bounds of every point read go to `readBounds`.
bool readSpread(LasPointStream& stream, uint64_t wanted, bool bProgress, LoadedCloud& item,
                std::string& error) {
    PointCloud& cloud = item.cloud;
    const uint64_t count = stream.count();
    uint64_t index = 0, taken = 0; // the points seen, and kept
    auto next = [&] {
        return taken < wanted ? uint64_t(static_cast<unsigned __int128>(taken) * count / wanted)
                              : UINT64_MAX;
    };
    uint64_t keep = next();
    auto take = [&](const std::vector<Point>& points, const std::vector<PointAttributes>& a) {
        for (size_t i = 0; i < points.size(); ++i, ++index) {
            item.readBounds.add(points[i].x, points[i].y, points[i].z);
            if (index != keep) continue;
            cloud.points.push_back(points[i]);
            cloud.attributes.push_back(a[i]);
            ++taken;
            keep = next();
        }
    };
    try {
        cloud.points.reserve(wanted);
        cloud.attributes.reserve(wanted);
        const ProgressDisplay display(item.path, bProgress);
        stream.read(cloud, take, display.progress);
    } catch (const ReadError& problem) {
        error = item.path + ": " + problem.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = item.path + ": not enough memory for the points";
        return false;
    }
    stream.colorPoints(cloud.points);
    return true;
}

// With --max-points below a LAS or LAZ file's points, reads only those kept (readSpread), the
// cloud holding what a whole reading gives; `bRead` stays false when the file is not such a
// file, which is then read whole.
bool readLasKept(const std::string& path, const ReadingOptions& options, bool bProgress,
                 LoadedCloud& item, bool& bRead, std::string& error) {
    bRead = false;
    if (!options.maxPoints || !fieldWanted(options).empty() || !isLasFile(path)) return true;
    LasPointStream stream;
    PointCloud& cloud = item.cloud;
    // A file the stream refuses is read whole, which says what is wrong with it.
    if (!stream.open(path, cloud, error) || stream.count() <= options.maxPoints) {
        cloud = PointCloud();
        error.clear();
        return true;
    }
    bRead = true;
    item.path = path;
    item.name = nameFromPath(path);
    cloud.headerBounds = stream.headerBounds();
    if (!cloud.headerBounds.bEmpty)
        for (int axis = 0; axis < 3; ++axis)
            cloud.headerStep[axis] = std::fabs(stream.header().scale[axis]);
    return readSpread(stream, options.maxPoints, bProgress, item, error);
}

// A scan's cloud name: FILE:SCAN, blanks and control characters as '_', made unique in its file.
std::string scanCloudName(const std::string& path, const std::string& scan,
                          std::set<std::string>& taken) {
    std::string name = nameFromPath(path) + ":" + scan;
    for (char& c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == 127) c = '_';
    const std::string stem = name;
    for (int n = 2; taken.count(name); ++n) name = stem + "-" + std::to_string(n);
    taken.insert(name);
    return name;
}

// An E57 file's scans, each a cloud named FILE:SCAN; a file of one scan (or none) is one cloud
// named after the file.
bool readScanClouds(const std::string& path, const ReadingOptions& options, bool bProgress,
                    std::vector<LoadedCloud>& clouds, std::string& error) {
    e57::Options e57Options;
    e57Options.fieldWanted = fieldWanted(options);
    // Only the points kept are held, however large the scans: a field to colour by needs them
    // all, to find its range.
    if (e57Options.fieldWanted.empty()) e57Options.maxPoints = options.maxPoints;
    e57::Contents contents;
    {
        const ProgressDisplay display(path, bProgress);
        if (!e57::readScanFile(path, e57Options, contents, error, display.progress)) return false;
    }
    if (contents.scans.size() <= 1) {
        clouds.emplace_back();
        clouds.back().path = path;
        clouds.back().name = nameFromPath(path);
        if (!contents.scans.empty() && e57Options.maxPoints)
            clouds.back().readBounds = contents.scans[0].readBounds;
        e57::mergeScans(contents, clouds.back().cloud);
        return true;
    }
    std::set<std::string> taken;
    for (e57::Scan& scan : contents.scans) {
        clouds.emplace_back();
        LoadedCloud& item = clouds.back();
        item.path = path;
        item.name = scanCloudName(path, scan.name, taken);
        item.scan = scan.name;
        if (e57Options.maxPoints) item.readBounds = scan.readBounds;
        item.cloud = std::move(scan.cloud);
    }
    if (contents.imageCount)
        clouds[clouds.size() - contents.scans.size()].cloud.notes.push_back(
            std::to_string(contents.imageCount) + " images (images2D) skipped: only points are "
                                                  "shown");
    return true;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// Colours by the field asked for, while every point still has its value.
// A field of intensities becomes the points' intensity attribute, spread over 0 to 65535 from
// its lowest to its highest value, for a viewer that colours by attributes.
void intensityFromField(PointCloud& cloud) {
    float low = 0, high = 0;
    bool bFirst = true;
    for (float v : cloud.fieldValues)
        if (std::isfinite(v)) {
            low = bFirst ? v : std::min(low, v), high = bFirst ? v : std::max(high, v);
            bFirst = false;
        }
    cloud.attributes.resize(cloud.points.size());
    for (size_t i = 0; i < cloud.points.size(); ++i) {
        const float v = cloud.fieldValues[i];
        const double t = high > low && std::isfinite(v) ? (v - low) / (high - low) : 0;
        cloud.attributes[i].intensity = uint16_t(std::lround(t * 65535));
    }
    cloud.attributeFlags |= kIntensity;
}

void colorByField(LoadedCloud& item, const ReadingOptions& options) {
    PointCloud& cloud = item.cloud;
    const bool bFound = cloud.bFieldFound && cloud.fieldValues.size() == cloud.points.size();
    // A viewer that colours by attributes shows intensities itself.
    if (bFound && cloud.bWantAttributes && sameFieldName(options.colorBy, "intensity") &&
        (cloud.attributes.empty() || cloud.attributes.size() == cloud.points.size())) {
        if (!(cloud.attributeFlags & kIntensity)) intensityFromField(cloud);
    } else if (bFound) {
        colorByValues(cloud.points, cloud.fieldValues);
        item.colors = "ramp by " + options.colorBy;
    } else if (!options.colorBy.empty() && options.colorBy != "height") {
        cloud.notes.push_back("no field '" + options.colorBy +
                              "' (fields: " + joined(cloud.fieldNames) + ")");
    }
    std::vector<float>().swap(cloud.fieldValues);
}

// Keeps at most `maxPoints` of the cloud's points (0: all), and their attributes with them.
void subsampleCloud(PointCloud& cloud, uint64_t maxPoints) {
    if (maxPoints && cloud.attributes.size() == cloud.points.size())
        subsample(cloud.points, cloud.attributes, maxPoints);
    else if (maxPoints)
        subsample(cloud.points, maxPoints);
}

// Whether a LAS or LAZ file's header gives its points' bounds: the figures of each side within
// half a step of the stored coordinates (which they are rounded to) of the points' own.
bool headerAgrees(const PointCloud& cloud, const Bounds& points) {
    const Bounds& header = cloud.headerBounds;
    if (header.bEmpty || points.bEmpty) return false;
    for (int i = 0; i < 3; ++i) {
        const double slack =
            cloud.headerStep[i] / 2 +
            1e-12 * std::max({1.0, std::fabs(points.min[i]), std::fabs(points.max[i])});
        if (!(std::fabs(header.min[i] - points.min[i]) <= slack &&
              std::fabs(header.max[i] - points.max[i]) <= slack))
            return false;
    }
    return true;
}

// Subsampling, axes and colours of one cloud, before the clouds are framed. A LAS or LAZ file
// is framed by its header's bounds when they agree with its points', as a COPC file streamed
// is (its points unknown until every node is read): the two frame the same points alike,
// whether read whole or streamed and whatever is subsampled. Otherwise the points' bounds.
void prepareCloud(LoadedCloud& item, const ReadingOptions& options) {
    std::vector<Point>& points = item.cloud.points;
    item.fileBounds = item.readBounds.bEmpty ? boundsOf(points) : item.readBounds;
    // An overview holds only some of the points: the header's bounds are the file's.
    item.bHeaderFramed = item.bOverview ? !item.cloud.headerBounds.bEmpty
                                        : headerAgrees(item.cloud, item.fileBounds);
    if (!item.cloud.headerBounds.bEmpty && !item.fileBounds.bEmpty && !item.bHeaderFramed)
        item.cloud.notes.push_back("the header's bounds are not those of the points; framed by "
                                   "the points' own");
    colorByField(item, options);
    subsampleCloud(item.cloud, options.maxPoints);
    // LAS coordinates are easting, northing and elevation by definition, and E57 scans stand
    // with z up: z up unless told.
    const std::string& format = item.cloud.format;
    const bool bZUp = format.compare(0, 4, "LAS ") == 0 || format == "E57";
    item.up = options.bUpGiven ? options.up : bZUp ? Axis::Z : Axis::Y;
    turnUp(points, item.up);
    if (!item.colors.empty()) return;
    if (item.cloud.bHasColor && options.colorBy != "height") {
        item.colors = item.cloud.colorSource;
    } else if (options.bColor && options.colorBy != "height") {
        colorUniform(points, options.color[0], options.color[1], options.color[2]);
        item.colors = "the --color colour";
    } else {
        colorByHeight(points);
        item.colors = "height ramp";
    }
}

// Frames the clouds and, after them, the clouds known only by their bounds (`others`), whose
// framings go to `otherFramings`; returns the framing's line for the summary, and sets `note` to
// a line for the user when the framing was chosen for them.
std::string frameClouds(std::vector<LoadedCloud>& items, FrameMode mode,
                        const std::vector<Bounds>& others, std::vector<Framing>& otherFramings,
                        std::string& note) {
    if (mode == FrameMode::None) {
        otherFramings.assign(others.size(), Framing());
        return "coordinates kept as in the files";
    }
    std::vector<Bounds> bounds;
    Bounds joint;
    for (const LoadedCloud& item : items)
        bounds.push_back(item.bHeaderFramed ? turnedBounds(item.cloud.headerBounds, item.up)
                                            : boundsOf(item.cloud.points));
    bounds.insert(bounds.end(), others.begin(), others.end());
    for (const Bounds& b : bounds) joint.add(b);
    if (mode == FrameMode::Auto) {
        mode = lieApart(bounds) ? FrameMode::Each : FrameMode::Joint;
        if (mode == FrameMode::Each)
            note = "the files lie too far apart for their size to share a frame (unrelated "
                   "coordinates?): each is framed on its own, side by side along x; --frame "
                   "joint frames them together";
    }
    const std::vector<Framing> framings =
        mode == FrameMode::Each ? frameEach(bounds)
                                : std::vector<Framing>(bounds.size(), frameFor(joint));
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].framing = framings[i];
        framings[i].apply(items[i].cloud.points);
    }
    otherFramings.assign(framings.begin() + long(items.size()), framings.end());
    if (mode == FrameMode::Each) return "framed each cloud on its own, side by side along x";
    const Framing& f = framings.empty() ? Framing() : framings[0];
    char text[256];
    std::snprintf(text, sizeof text,
                  "framed: centre (%.9g, %.9g, %.9g) moved to (%.9g, %.9g, %.9g), scaled by %.9g",
                  f.center[0], f.center[1], f.center[2], f.target[0], f.target[1], f.target[2],
                  f.scale);
    return text;
}

} // namespace

bool readClouds(const std::vector<std::string>& paths, const ReadingOptions& options,
                bool bProgress, bool bAttributes, std::vector<LoadedCloud>& clouds,
                std::string& error, bool bStreamLas) {
    clouds.clear();
    // A field to colour by is looked for among the points, which a stream does not read yet.
    const bool bStream = bStreamLas && (options.colorBy.empty() || options.colorBy == "height");
    for (const std::string& path : paths) {
        if (!options.bMergeScans && e57::isE57File(path)) {
            if (!readScanClouds(path, options, bProgress, clouds, error)) return false;
            continue;
        }
        if (bStream && isLasFile(path)) {
            clouds.emplace_back();
            LoadedCloud& item = clouds.back();
            item.path = path;
            item.name = nameFromPath(path);
            item.pointStream = std::make_shared<LasPointStream>();
            if (!item.pointStream->open(path, item.cloud, error)) return false;
            item.fileBounds = item.pointStream->headerBounds();
            continue;
        }
        clouds.emplace_back();
        bool bRead = false;
        if (bAttributes && !readLasKept(path, options, bProgress, clouds.back(), bRead, error))
            return false;
        if (!bRead && !readCloud(path, options, bProgress, bAttributes, clouds.back(), error))
            return false;
    }
    return true;
}

bool checkColorField(const ReadingOptions& options, const std::vector<LoadedCloud>& clouds,
                     std::string& error) {
    if (options.colorBy.empty() || options.colorBy == "height") return true;
    for (const LoadedCloud& item : clouds)
        if (item.cloud.bFieldFound) return true;
    error = "no input has a field '" + options.colorBy + "'";
    for (const LoadedCloud& item : clouds)
        error += "; fields of " + item.path + ": " + joined(item.cloud.fieldNames);
    return false;
}

std::string prepareClouds(std::vector<LoadedCloud>& clouds, const ReadingOptions& options,
                          std::string& note, const std::vector<Bounds>& others,
                          std::vector<Framing>* otherFramings) {
    for (LoadedCloud& item : clouds) prepareCloud(item, options);
    std::vector<Framing> framings;
    const std::string report = frameClouds(clouds, options.frame, others, framings, note);
    if (otherFramings) *otherFramings = framings;
    return report;
}

scene::CloudFraming framingOf(const LoadedCloud& cloud) {
    scene::CloudFraming framing;
    framing.name = cloud.name;
    framing.up = axisName(cloud.up);
    framing.scale = cloud.framing.scale;
    for (int i = 0; i < 3; ++i) {
        framing.centre[i] = cloud.framing.center[i];
        framing.target[i] = cloud.framing.target[i];
    }
    return framing;
}

namespace {

// A file of points is z up, as LAS files are: with --up naming another axis, a cloud read whole
// is turned so that that axis becomes z (a y-up PLY stands upright). LAS and LAZ inputs, read
// as they are written, are z up already and keep their axes.
bool standUp(LoadedCloud& item, const ReadingOptions& options) {
    if (!options.bUpGiven || options.up == Axis::Z) return false;
    if (item.pointStream) {
        item.cloud.notes.push_back(std::string("--up ") + axisName(options.up) +
                                   " is not applied to a LAS or LAZ input, whose z is up");
        return false;
    }
    turnUp(item.cloud.points, options.up); // the axis up is y now; y up becomes z up
    for (Point& p : item.cloud.points) {
        const double y = p.y;
        p.y = -p.z;
        p.z = y;
    }
    item.cloud.notes.push_back(std::string("turned so that its ") + axisName(options.up) +
                               " is up, the file's z");
    return true;
}

} // namespace

std::string keepFileCoordinates(std::vector<LoadedCloud>& clouds, const ReadingOptions& options) {
    bool bTurned = false;
    for (LoadedCloud& item : clouds) {
        bTurned = standUp(item, options) || bTurned;
        if (item.pointStream) {
            item.maxPoints = options.maxPoints; // and the colours are known once it is read
            continue;
        }
        item.fileBounds = boundsOf(item.cloud.points);
        subsampleCloud(item.cloud, options.maxPoints);
        item.colors = item.cloud.bHasColor ? item.cloud.colorSource : "none";
    }
    return bTurned ? "coordinates kept as in the files, turned up"
                   : "coordinates kept as in the files";
}

void measureSpacings(std::vector<LoadedCloud>& clouds) {
    for (LoadedCloud& item : clouds) {
        const Spacing spacing = measureSpacing(item.cloud.points);
        item.spacing = spacing.nearest;
        item.spriteWidth = spacing.surface * spriteWidthPerSurfaceSpacing;
    }
}

} // namespace pointcloud
