// Opening COPC files as streams, and where their points lie in the scene.
#include "pointcloud/streamedFiles.h"

#include "pointcloud/readError.h"

#include <new>

namespace pointcloud {

bool openStreamedSource(std::unique_ptr<base::ByteSource> source, const ReadingOptions& options,
                        std::vector<StreamedFile>& streams, std::string& error) {
    const std::string path = source->name();
    StreamedFile file;
    file.path = path;
    file.up = options.bUpGiven ? options.up : Axis::Z;
    try {
        file.stream =
            std::make_unique<copc::CloudStream>(std::move(source), file.up, uint64_t(64) << 20);
    } catch (const ReadError& problem) {
        error = path + ": " + problem.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = path + ": not enough memory for its hierarchy";
        return false;
    }
    streams.push_back(std::move(file));
    return true;
}

namespace {

// Opens the file as a stream when it is COPC; false with the reason when it is COPC and cannot
// be opened. `bCopc` says which it is.
bool openIfCopc(const std::string& path, const ReadingOptions& options, bool& bCopc,
                std::vector<StreamedFile>& streams, std::string& error) {
    bCopc = false;
    std::unique_ptr<base::ByteSource> source = base::openFileSource(path, error);
    if (!source || !copc::isCopcSource(*source)) {
        error.clear(); // the reading of the whole file says what is wrong, as for any file
        return true;
    }
    bCopc = true;
    return openStreamedSource(std::move(source), options, streams, error);
}

// Opens an object of `remote`, which must be a COPC file; false with the reason when it cannot.
bool openRemote(const std::string& name, const RemoteSources& remote, const ReadingOptions& options,
                std::vector<StreamedFile>& streams, std::string& error) {
    std::unique_ptr<base::ByteSource> source = remote.open(name, error);
    if (!source) return false;
    if (!copc::isCopcSource(*source)) {
        error = source->name() + ": not a COPC file (no COPC info record after a LAS header); "
                                 "files on servers are read only as COPC, by view";
        return false;
    }
    return openStreamedSource(std::move(source), options, streams, error);
}

} // namespace

Bounds StreamedFile::turnedBounds() const {
    // The header's bounds (the octree's data box) when usable, as a LAS or LAZ file read whole
    // is framed by its header's; else the root cube, all that is known without every node.
    if (!givenBounds.bEmpty) return pointcloud::turnedBounds(givenBounds, up);
    const copc::Box box =
        stream->octree().bData ? stream->octree().data : stream->octree().cube({});
    Bounds bounds;
    bounds.add(box.min[0], box.min[1], box.min[2]);
    bounds.add(box.max[0], box.max[1], box.max[2]);
    return pointcloud::turnedBounds(bounds, up);
}

void StreamedFile::sceneMatrix(double matrix[16]) const {
    pointcloud::sceneMatrix(up, framing, matrix);
}

bool openStreamedFiles(std::vector<std::string>& paths, const ReadingOptions& options,
                       const RemoteSources* remote, std::vector<StreamedFile>& streams,
                       std::string& error) {
    std::vector<std::string> whole;
    for (const std::string& path : paths) {
        if (remote && remote->isRemote(path)) {
            if (!openRemote(path, *remote, options, streams, error)) return false;
            continue;
        }
        bool bCopc = false;
        if (!openIfCopc(path, options, bCopc, streams, error)) return false;
        if (!bCopc) whole.push_back(path);
    }
    paths.swap(whole);
    return true;
}

} // namespace pointcloud
