// Point-cloud files read and prepared for the viewer: read, subsampled, turned to the viewer's
// up, coloured, framed for its camera, measured and centred; the same way in every program.
#pragma once

#include "pointcloud/lasPointStream.h"
#include "pointcloud/pointCloud.h"
#include "pointcloud/processing.h"
#include "pointcloud/readingOptions.h"
#include "scene/framing.h"

#include <memory>
#include <string>
#include <vector>

namespace pointcloud {

struct LoadedCloud {
    std::string path;
    std::string name; // in the scene: the file's name, or FILE:SCAN for one of its E57 scans
    std::string scan; // the E57 scan it holds, when a file's scans are clouds of their own
    PointCloud cloud;
    Bounds fileBounds;  // in the file's own coordinates
    std::string colors; // where the colours came from, for the summary
    // How the file's coordinates became the scene's: turned so that `up` is the viewer's +y,
    // then framed.
    Axis up = Axis::Y;
    Framing framing;
    // Framed by the header's bounds (cloud.headerBounds), which agree with its points' bounds,
    // rather than by the bounds of the points as kept.
    bool bHeaderFramed = false;
    // An overview of a larger file (indexedFiles.h): a few of its points, framed by its header's
    // bounds as the whole file would be.
    bool bOverview = false;
    double spacing = 0; // between neighbouring points as framed; 0 when not measured
    // The width of the sprites that close its surface, in the units it is framed in; 0 when not
    // measured.
    double spriteWidth = 0;
    // A LAS or LAZ file bound for a file of points is not read whole: its points come from this
    // stream as they are written, `cloud` holding all but the points (and `fileBounds` the
    // header's bounds until then). Null for clouds read whole.
    std::shared_ptr<LasPointStream> pointStream;
    uint64_t maxPoints = 0; // with a stream: the most points it hands over, evenly spread
    // Of every point read, when the reading kept only some of them (a LAS or LAZ file of more
    // points than --max-points); empty otherwise, the points' own bounds then being the file's.
    Bounds readBounds;
};

// Reads the files in order into `clouds`, a cloud a file, except that each scan of an E57 file
// of several scans is a cloud of its own (unless --merge-scans), with the points' attributes
// when `bAttributes` is set and the file has them; a large file shows a progress bar on
// standard error when `bProgress` is set and standard error is a terminal. With
// `bStreamLas`, LAS and LAZ files are only opened and checked, their points left to a stream
// (LoadedCloud::pointStream). With --max-points, a LAS or LAZ file of more points whose
// attributes are wanted is read a batch at a time, keeping only the points its subsampling keeps
// (see readSpread in loadedCloud.cpp), so that memory follows the points kept, not the file; a
// field to colour by still has its file read whole. On failure returns false with
// "PATH: reason" in `error`.
bool readClouds(const std::vector<std::string>& paths, const ReadingOptions& options,
                bool bProgress, bool bAttributes, std::vector<LoadedCloud>& clouds,
                std::string& error, bool bStreamLas = false);

// With --color-by FIELD, at least one cloud must have that field; otherwise returns false with
// a message that lists the fields each file has.
bool checkColorField(const ReadingOptions& options, const std::vector<LoadedCloud>& clouds,
                     std::string& error);

// Colours, subsamples and turns each cloud, then frames them all, and with them the clouds
// known only by their bounds as turned (`others`, streamed files), whose framings go to
// `otherFramings`; returns the framing's line for the summary. `note` is set to a line for the
// user when the clouds lie too far apart to share a frame and are framed each on its own.
std::string prepareClouds(std::vector<LoadedCloud>& clouds, const ReadingOptions& options,
                          std::string& note, const std::vector<Bounds>& others = {},
                          std::vector<Framing>* otherFramings = nullptr);

// Subsamples each cloud (with its attributes) and leaves its points as the file gave them,
// unturned, unframed, in the file's colours; returns the line for the summary.
std::string keepFileCoordinates(std::vector<LoadedCloud>& clouds, const ReadingOptions& options);

// Measures each cloud's spacing and the width of its sprites.
void measureSpacings(std::vector<LoadedCloud>& clouds);

// How the cloud's file coordinates became the scene's, under its name: what a viewer needs to
// show points in the file's coordinates.
scene::CloudFraming framingOf(const LoadedCloud& cloud);

} // namespace pointcloud
