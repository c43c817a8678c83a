// Opening files on web servers.
#include "app/httpFiles.h"

#include "net/url.h"

#include <cstdio>

bool HttpFiles::isRemote(const std::string& name) const { return net::isHttpUrl(name); }

std::unique_ptr<base::ByteSource> HttpFiles::open(const std::string& name,
                                                  std::string& error) const {
    std::unique_ptr<net::HttpSource> source = net::HttpSource::open(name, options_, error);
    if (source && !source->note().empty())
        std::printf("%s: %s\n", source->name().c_str(), source->note().c_str());
    return source;
}
