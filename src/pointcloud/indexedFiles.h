// Large plain LAS and LAZ files opened by a viewer as COPC files are: shown at once by an
// overview (a few of their points, spread evenly over the file), while a COPC index of them is
// built in a folder of indexes; then streamed from that index, and at the next opening of the
// same unchanged file streamed from it at once.
#pragma once

#include "pointcloud/loadedCloud.h"
#include "pointcloud/streamedFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud {

struct IndexingOptions {
    bool bEnabled = false; // plain LAS and LAZ files of more than `threshold` points are indexed
    bool bAlways = false;  // --index: plain LAS and LAZ files of any size are
    uint64_t threshold = 10000000;
    std::string folder;                          // --index-dir; empty: defaultIndexFolder()
    uint64_t limitBytes = uint64_t(20000) << 20; // --index-cache
    uint64_t overviewPoints = 500000;            // an overview's points
};

// An index to build: of `path`, written to `indexPath` with its temporary files in `folder`; its
// overview is the prepared cloud `item`.
struct IndexJob {
    std::string path;
    std::string indexPath;
    std::string folder;
    size_t item = 0;
    uint64_t points = 0; // the file's
};

// What the files to index became: their place in the order of the files read whole, the
// points their overview reads, and whether an index is to be built.
struct OverviewFile {
    std::string path;
    uint64_t wanted = 0;
    bool bIndex = false;
    std::string indexPath, folder;
    uint64_t points = 0;
};

// Takes the plain LAS and LAZ files to index out of `paths` (the files to read whole): a file
// whose index is in the folder becomes a stream of it in `streams` (framed by the file's header,
// as the file read whole would be); any other goes to `overviews`, to be read as an overview
// while its index is built, or, without room for the index, subsampled to fit memory, with a
// line in `notes` saying so. False with "PATH: reason" when a file's header cannot be read.
bool sortIndexedFiles(std::vector<std::string>& paths, const ReadingOptions& options,
                      const IndexingOptions& indexing, std::vector<StreamedFile>& streams,
                      std::vector<OverviewFile>& overviews, std::vector<std::string>& notes,
                      std::string& error);

// Reads the overview of a file into `item`, as readClouds reads a whole file. False with
// "PATH: reason".
bool readOverview(const OverviewFile& file, const ReadingOptions& options, bool bAttributes,
                  LoadedCloud& item, std::string& error);

} // namespace pointcloud
