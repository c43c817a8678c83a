// Large plain files: their headers looked at, their indexes found or planned, their overviews
// read.
#include "pointcloud/indexedFiles.h"

#include "pointcloud/indexCache.h"
#include "pointcloud/lasHeader.h"
#include "pointcloud/lasPointStream.h"
#include "pointcloud/readError.h"
#include "pointcloud/readers.h"
#include "pointcloud/sceneWriter.h"

#include "base/mappedFile.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <unistd.h> // Required for: sysconf()

namespace pointcloud {
namespace {

// The points an overview may hold when it is all that is shown: what a quarter of the
// machine's memory holds at about 128 bytes a point, read whole and drawn.
uint64_t pointsFittingMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    const uint64_t bytes =
        pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : uint64_t(4) << 30;
    return bytes / 4 / 128;
}

// About what the index of the file takes on disk, and what its writing spills beside it.
void estimateIndex(const LasHeader& header, uint64_t fileBytes, uint64_t& bytes,
                   uint64_t& scratch) {
    bytes = header.bCompressed ? fileBytes + fileBytes / 5 : header.count * 16;
    const uint64_t records = header.count * 38, inMemory = uint64_t(640) << 20;
    scratch = records > inMemory ? records : 0;
}

// The header of a plain LAS or LAZ file, or false when it is not one (a file read as any other).
bool plainLasHeader(const std::string& path, LasHeader& header, uint64_t& fileBytes,
                    std::string& error) {
    if (!isLasFile(path)) return false;
    base::MappedFile file;
    if (!file.open(path, error)) {
        error.clear(); // the reading of the whole file says what is wrong
        return false;
    }
    try {
        header = parseLasHeader(file.data(), file.size());
    } catch (const ReadError&) {
        return false; // the same
    }
    fileBytes = file.size();
    return true;
}

// Opens the file's index as a stream named after the file and framed by its header; false
// when the index is damaged, which is then removed.
bool streamIndex(const std::string& path, const std::string& indexPath, const LasHeader& header,
                 const ReadingOptions& options, std::vector<StreamedFile>& streams) {
    std::string error;
    std::unique_ptr<base::ByteSource> source = base::openFileSource(indexPath, error);
    if (!source || !openStreamedSource(std::move(source), options, streams, error)) {
        std::fprintf(stderr, "vellumin: %s: its index is damaged (%s); indexing it again\n",
                     path.c_str(), error.c_str());
        unlink(indexPath.c_str());
        return false;
    }
    StreamedFile& file = streams.back();
    file.path = path;
    if (hasUsableBounds(header)) {
        file.givenBounds.add(header.min[0], header.min[1], header.min[2]);
        file.givenBounds.add(header.max[0], header.max[1], header.max[2]);
    }
    return true;
}

std::string countText(uint64_t n) {
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return digits;
}

} // namespace

bool sortIndexedFiles(std::vector<std::string>& paths, const ReadingOptions& options,
                      const IndexingOptions& indexing, std::vector<StreamedFile>& streams,
                      std::vector<OverviewFile>& overviews, std::vector<std::string>& notes,
                      std::string& error) {
    if (!indexing.bEnabled) return true;
    const IndexCache cache(indexing.folder.empty() ? defaultIndexFolder() : indexing.folder,
                           indexing.limitBytes);
    std::vector<std::string> whole;
    for (const std::string& path : paths) {
        LasHeader header;
        uint64_t fileBytes = 0;
        IndexKey key;
        if (!plainLasHeader(path, header, fileBytes, error) ||
            !(indexing.bAlways || header.count > indexing.threshold)) {
            whole.push_back(path);
            continue;
        }
        if (!indexKeyOf(path, key, error)) return false;
        std::string reason;
        const bool bReady = cache.prepare(reason);
        if (bReady && cache.find(key) &&
            streamIndex(path, cache.pathOf(key), header, options, streams)) {
            notes.push_back(path + ": streamed from its index in " + cache.folder());
            continue;
        }
        OverviewFile file;
        file.path = path;
        file.points = header.count;
        uint64_t bytes = 0, scratch = 0;
        estimateIndex(header, fileBytes, bytes, scratch);
        file.bIndex = bReady && cache.makeRoom(bytes, scratch, reason);
        file.wanted = file.bIndex ? std::min(indexing.overviewPoints, header.count)
                                  : std::min(pointsFittingMemory(), header.count);
        if (file.bIndex) {
            file.indexPath = cache.pathOf(key);
            file.folder = cache.folder();
            notes.push_back(path + ": showing " + countText(file.wanted) + " of its " +
                            countText(header.count) +
                            " points, evenly spread, while its index is "
                            "built in " +
                            cache.folder());
        } else {
            notes.push_back(path + ": cannot index it (" + reason + "): showing " +
                            countText(file.wanted) + " of its " + countText(header.count) +
                            " points, evenly spread");
        }
        overviews.push_back(file);
        whole.push_back(path);
    }
    paths.swap(whole);
    return true;
}

bool readOverview(const OverviewFile& file, const ReadingOptions& options, bool bAttributes,
                  LoadedCloud& item, std::string& error) {
    item.path = file.path;
    item.name = nameFromPath(file.path);
    item.bOverview = true;
    item.cloud.bWantAttributes = bAttributes;
    item.cloud.fieldWanted = options.colorBy != "height" ? options.colorBy : "";
    base::MappedFile mapped;
    if (!mapped.open(file.path, error)) {
        error = file.path + ": " + error;
        return false;
    }
    try {
        // The pages read are given back behind the reading, which may touch every page.
        readLasOverview(mapped.data(), mapped.size(), item.cloud, file.wanted,
                        [&](const char* from, const char* to) { mapped.release(from, to); });
    } catch (const ReadError& problem) {
        error = file.path + ": " + problem.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = file.path + ": not enough memory for its overview";
        return false;
    }
    return true;
}

} // namespace pointcloud
