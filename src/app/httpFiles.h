// Files on web servers, named by http:// and https:// URLs, opened for the viewer's streams
// through the network library.
#pragma once

#include "net/httpSource.h"
#include "pointcloud/streamedFiles.h"

class HttpFiles : public pointcloud::RemoteSources {
public:
    explicit HttpFiles(const net::HttpOptions& options) : options_(options) {}

    bool isRemote(const std::string& name) const override;
    // Opens the URL by reading its head; a note on how it is read goes to standard output.
    std::unique_ptr<base::ByteSource> open(const std::string& name,
                                           std::string& error) const override;

private:
    net::HttpOptions options_;
};
