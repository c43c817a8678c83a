// From point-cloud files to clouds ready for the viewer, the one way every program takes: the
// viewer's installed data found, the files read, the colour field checked, the clouds prepared,
// framed and measured; then each made into a scene cloud with sprites sized to its spacing.
#pragma once

#include "pointcloud/indexedFiles.h"
#include "pointcloud/loadedCloud.h"
#include "pointcloud/sceneFolder.h"
#include "pointcloud/sceneWriter.h"
#include "pointcloud/streamedFiles.h"

#include <string>
#include <vector>

namespace pointcloud {

// What a program asks of the pipeline.
struct PipelineOptions {
    bool bProgress = true; // progress bars for large files, on a terminal
    // The clouds will be drawn: find the viewer's installed data (shaders, sprite) and measure
    // each cloud's spacing, which sizes its sprites.
    bool bForDrawing = true;
    // COPC files stay streams, read by view as they are drawn, instead of being read whole.
    bool bStreamCopc = false;
    // Keep the points' attributes (intensity, class, returns, GPS time) where files have them.
    bool bAttributes = false;
    // The points keep the files' own coordinates and colours, neither turned nor framed nor
    // coloured for the viewer: they are written to a file of points. LAS and LAZ files are then
    // read as they are written, not whole (LoadedCloud::pointStream).
    bool bFileCoordinates = false;
    // Opens names that are not files on disk (URLs), which are streamed; none when null.
    const RemoteSources* remote = nullptr;
    // Large plain LAS and LAZ files shown by an overview while they are indexed (with
    // bStreamCopc), or streamed from their index.
    IndexingOptions indexing;
};

struct PreparedClouds {
    std::vector<LoadedCloud> items;    // one a cloud read whole, in input order
    std::vector<StreamedFile> streams; // one a COPC file streamed, framed with the others
    std::string framingReport;         // how they were framed, for the summary
    std::string framingNote;           // a line for the user when the framing was chosen for them
    std::string dataDir;               // the installed shaders and sprite (when drawn) ...
    FolderData data;                   // ... and their contents
    double readSeconds = 0;            // the time the reading took
    std::vector<IndexJob> indexJobs;   // the indexes to build, of clouds shown by an overview
    // Lines for the user on the files indexed, streamed from their index or not indexed (shown
    // on standard output before the reading when the pipeline shows its progress).
    std::vector<std::string> indexNotes;
};

// Reads and prepares the files: each read (a large one with a progress bar), or opened as a
// stream when it is COPC and the pipeline streams, the field of --color-by checked, every cloud
// coloured, subsampled, turned and framed, and measured when it will be drawn. On failure returns
// false with "PATH: reason" (or what else is wrong) in `error`.
bool prepareFiles(const std::vector<std::string>& paths, const ReadingOptions& options,
                  const PipelineOptions& pipeline, PreparedClouds& clouds, std::string& error);

// Moves framed clouds along +x so that they stand beside `others` (a scene's clouds, in scene
// coordinates), a tenth of the wider extent apart; their framings move with them. False when
// there is nothing to stand beside.
bool placeBeside(std::vector<LoadedCloud>& items, const Bounds& others);

// The particle vertex shader of a cloud: sprites `spriteWidth` wide when it is known (not 0),
// otherwise the data's own distance rule.
std::string cloudVertexShader(double spriteWidth, const FolderData& data);

// The scene cloud of a prepared cloud: under its name, standing at the centre of its points. Frees
// the cloud's points, which the particles hold now.
SceneCloud takeSceneCloud(LoadedCloud& item);

// The framings of the clouds, as a scene keeps them beside itself.
std::vector<scene::CloudFraming> framingsOf(const std::vector<LoadedCloud>& items);

} // namespace pointcloud
