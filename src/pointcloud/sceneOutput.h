// Prepared clouds written as a scene: a complete scene folder (the scene, the data files, a
// vertex shader a cloud with sprites sized to its spacing, the framings), or a scene file alone.
#pragma once

#include "pointcloud/cloudPipeline.h"
#include "pointcloud/pointFileOutput.h"
#include "pointcloud/sceneWriter.h"

#include <string>
#include <vector>

namespace pointcloud {

// Where a scene goes, decided before anything is read.
struct SceneOutput {
    std::string path;        // the folder or the file as given; empty: the working folder
    bool bFolder = true;     // a complete folder, or the scene file alone
    std::string scenePath;   // the scene file
    TargetScene target;      // the scene appended to, when there is one
    bool bPointFile = false; // a file of points (its name ends in .laz) instead of a scene
    PointFileKind pointKind = PointFileKind::Copc; // COPC for .copc.laz, else plain LAZ
    PointFileSpace pointSpace; // where and in how much memory a COPC file is written
    bool bReplaces = false;    // a file of points replaces a LAS or LAZ file that is there
};

// Plans the output `path` (empty for the working folder): a file of points when it names a
// .copc.laz or .laz file, a scene file when it names an .xml file, else a folder; the scene read
// when `bAppend` and it exists. Returns false with a message when a folder is meant but a file
// is there, when a file of points would replace something that is not a LAS or LAZ file or is
// to be appended to, or when the scene to append to cannot be read.
bool planOutput(const std::string& path, bool bAppend, SceneOutput& output, std::string& error);

// Whether the output would be written over one of the inputs (the same file, whatever links
// lead to it); false with "will not write over PATH: it is one of the inputs" when so.
bool outputSparesInputs(const SceneOutput& output, const std::vector<std::string>& inputs,
                        std::string& error);

// What the pipeline is asked for to make that output: clouds to draw for a folder, the files'
// coordinates and attributes for a file of points; progress bars when `bProgress`.
PipelineOptions pipelineFor(const SceneOutput& output, bool bProgress);

// What was written, for the summary.
struct WrittenScene {
    std::vector<size_t> particles;    // a cloud's particles, in input order
    std::vector<double> spriteWidths; // a cloud's sprite width in a folder; 0: the data's rule
    bool bPlacedBeside = false;       // the clouds stand beside the scene's own
    WrittenPoints points;             // a file of points: what it holds
};

// Writes the prepared clouds (their points are freed as they become particles): in a folder
// the data files, a vertex shader for each cloud of known spacing, the scene and the framings;
// clouds appended to a folder's scene stand beside those it has (unless the coordinates are
// kept), each cloud keeping its own sprites. A file of points gets every cloud's points
// (pointFileOutput.h), with a progress bar when `bProgress`. Every file is written through a
// temporary file; on failure returns false with a message and the old output is as it was.
bool writeSceneOutput(const SceneOutput& output, PreparedClouds& clouds, FrameMode frame,
                      WrittenScene& written, std::string& error, bool bProgress = false);

} // namespace pointcloud
