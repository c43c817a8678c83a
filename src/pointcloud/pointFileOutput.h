// Prepared clouds written as one file of points, a COPC file or a plain LAZ 1.4 file, in the
// files' own coordinates. LAS and LAZ inputs keep their scale and offset, their coordinate
// system and every attribute; other inputs get a scale fitted to their extent and their colours
// as 16-bit values. Several inputs go into the one file: they must give the same coordinate
// system, or none (their points are then taken to be in the others'); inputs that store
// coordinates differently are written at the finest scale among them.
#pragma once

#include "pointcloud/loadedCloud.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud {

enum class PointFileKind { Copc, Laz };

// What was written, for the summary.
struct WrittenPoints {
    uint64_t points = 0;
    std::vector<uint64_t> perCloud; // the points of each cloud, in order
    bool bReadAsWritten = false;    // some inputs were read as they were written (streams)
    std::string description;        // the kind of file, its point format, its octree
    std::vector<std::string> notes; // how the inputs were made to share the file
};

// Where and in how much memory a COPC file is written.
struct PointFileSpace {
    std::string temporaryFolder; // for the points beyond memory; empty: the output's folder
    size_t memoryLimit = 0;      // for the points, in bytes; 0: the COPC writer's own
    Progress progress;           // told the share of the writing done, besides any bar
};

// Writes the clouds' points (freed as they are written; those of a cloud with a point stream
// read from it meanwhile) to `path` through a temporary file, a COPC file within `space`;
// a large file shows a progress bar on a terminal when `bProgress` is set. On failure (inputs in
// different coordinate systems, a full disk, an interruption) returns false with a message, and
// whatever was at `path` stays as it was.
bool writePointFile(const std::string& path, PointFileKind kind, const PointFileSpace& space,
                    std::vector<LoadedCloud>& items, bool bProgress, WrittenPoints& written,
                    std::string& error);

} // namespace pointcloud
