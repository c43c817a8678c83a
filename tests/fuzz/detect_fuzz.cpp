// Fuzz target: format detection on arbitrary bytes, then the reader it picks, through the
// importer's entry point.
#include "pointcloud/readers.h"

#include <cstdlib>
#include <cstring>

namespace {

bool startsWith(const uint8_t* data, size_t size, const char* prefix) {
    size_t length = std::strlen(prefix);
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* copy = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, data, size);
    pointcloud::Format format = pointcloud::detectFormat(copy, size);
    if (format == pointcloud::Format::Ply && !startsWith(data, size, "ply")) std::abort();
    if (format == pointcloud::Format::Las && !startsWith(data, size, "LASF")) std::abort();
    if (format == pointcloud::Format::Text && std::memchr(data, 0, size < 65536 ? size : 65536))
        std::abort();
    pointcloud::PointCloud cloud;
    std::string error;
    bool bRead = pointcloud::readPointCloud("f", copy, size, cloud, error);
    // Every failure names the file and says what is wrong.
    if (!bRead && (error.rfind("f: ", 0) != 0 || error.size() <= 3)) std::abort();
    if (bRead && format == pointcloud::Format::Unknown) std::abort();
    std::free(copy);
    return 0;
}
