// Read-only view of a whole input file, memory-mapped so that large scans cost no copy.
#pragma once

#include <cstddef>
#include <string>

namespace pointcloud {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps `path`; on failure returns false and describes the reason in `error`.
    bool open(const std::string& path, std::string& error);
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    // Whether another program cut the file short while it was mapped: the missing part then
    // read as zero bytes instead of ending the process with SIGBUS.
    bool shrank() const;

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    bool bMapped = false;
};

} // namespace pointcloud
