// A whole file mapped read-only, so that large inputs cost no copy, guarded against the file
// shrinking while it is mapped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace base {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the regular file `path`; a file that cannot be mapped is read instead. With
    // `bZeroPadded` the bytes are followed by at least four zero bytes, so that a text reads as
    // NUL-terminated. On failure returns false and says why in `error` ("cannot open: ...",
    // "cannot read: ...").
    bool open(const std::string& path, std::string& error, bool bZeroPadded = false);

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    // Hands back the whole pages before `p`; touched again, they are read from the file again.
    void releaseBefore(const char* p);
    // Hands back the whole pages from `from` to `to`, of a mapped file; safe to call from threads
    // that each read a range of their own.
    void release(const char* from, const char* to) const;
    // Whether another program cut the file short while it was mapped: the missing part then
    // reads as zero bytes instead of ending the process with SIGBUS.
    bool shrank() const;

    // Unmaps the file; data() is then empty.
    void close();

private:
    const char* data_ = nullptr; // set by open()
    size_t size_ = 0;
    char* map_ = nullptr;
    size_t mapLength_ = 0;
    size_t released_ = 0;
    std::vector<char> copy_; // the file's bytes when it could not be mapped
};

} // namespace base
