// COPC files that a viewer streams by view instead of reading them whole. A file is COPC by the
// info record after its header, whatever its name.
#pragma once

#include "pointcloud/copc/cloudStream.h"
#include "pointcloud/readingOptions.h"

#include <memory>
#include <string>
#include <vector>

namespace pointcloud {

struct StreamedFile {
    std::string path; // or its URL, without the query string
    std::unique_ptr<copc::CloudStream> stream;
    Axis up = Axis::Z;
    Framing framing;
    // A plain file streamed from its index: the bounds its own header gives (in the file's
    // coordinates), which frame it as the file read whole is framed, instead of the index's.
    Bounds givenBounds;

    // Where the file's points lie once turned up: the header's bounds (the root cube when the
    // header has no usable ones), turned. Its framing comes from these.
    Bounds turnedBounds() const;
    // The matrix from the file's coordinates to the scene's.
    void sceneMatrix(double matrix[16]) const;
};

// Objects that are not files on disk, such as files on web servers, named by their URLs. The
// program that reads them gives the pipeline a way to open them; they are read only as streams.
class RemoteSources {
public:
    virtual ~RemoteSources() = default;
    // Whether `name` names such an object rather than a path on disk.
    virtual bool isRemote(const std::string& name) const = 0;
    // Opens it; null with the reason, naming it, in `error`.
    virtual std::unique_ptr<base::ByteSource> open(const std::string& name,
                                                   std::string& error) const = 0;
};

// Opens a COPC file of `source` as a stream into `streams`; false with "NAME: reason".
bool openStreamedSource(std::unique_ptr<base::ByteSource> source, const ReadingOptions& options,
                        std::vector<StreamedFile>& streams, std::string& error);

// Opens the COPC files among `paths` as streams (their head and root page read) and takes them
// out of `paths`, which keeps the files to read whole. Names that `remote` (when given) knows
// are opened through it and must be COPC files. On failure returns false with "PATH: reason"
// in `error`.
bool openStreamedFiles(std::vector<std::string>& paths, const ReadingOptions& options,
                       const RemoteSources* remote, std::vector<StreamedFile>& streams,
                       std::string& error);

} // namespace pointcloud
