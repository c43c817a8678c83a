// Files on disk as byte sources, read with pread so that several threads read at once.
#include "base/byteSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>    // Required for: open()
#include <sys/stat.h> // Required for: fstat()
#include <unistd.h>   // Required for: pread(), close()

namespace base {
namespace {

class FileSource : public RangeByRangeSource {
public:
    FileSource(std::string path, int fd, uint64_t size)
        : path_(std::move(path)), fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    const std::string& name() const override { return path_; }
    uint64_t size() const override { return size_; }

private:
    bool fill(RangeRead& range) override {
        range.bytes.resize(size_t(range.length));
        countRead();
        for (uint64_t done = 0; done < range.length;) {
            const ssize_t n = ::pread(fd_, range.bytes.data() + done, size_t(range.length - done),
                                      off_t(range.offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                range.error = n < 0 ? std::string("cannot read: ") + std::strerror(errno)
                                    : "cannot read: the file is shorter than it was";
                range.bytes.clear();
                return false;
            }
            done += uint64_t(n);
            countBytes(uint64_t(n));
        }
        return true;
    }

    std::string path_;
    int fd_;
    uint64_t size_;
};

} // namespace

bool RangeByRangeSource::read(const std::vector<RangeRead*>& ranges) {
    bool bAll = true;
    for (RangeRead* range : ranges) bAll = startRange(*range, size()) && fill(*range) && bAll;
    return bAll;
}

bool startRange(RangeRead& range, uint64_t size) {
    range.bytes.clear();
    range.error.clear();
    if (range.isCancelled()) {
        range.error = "cancelled";
        return false;
    }
    if (range.offset > size || range.length > size - range.offset) {
        range.error = "bytes " + std::to_string(range.offset) + " to " +
                      std::to_string(range.offset + range.length) + " lie beyond the end (" +
                      std::to_string(size) + " bytes)";
        return false;
    }
    return true;
}

bool readRange(ByteSource& source, uint64_t offset, uint64_t length, std::vector<uint8_t>& bytes,
               std::string& error) {
    RangeRead range;
    range.offset = offset;
    range.length = length;
    if (!source.read({&range})) {
        error = range.error.empty() ? "cannot read" : range.error;
        return false;
    }
    bytes = std::move(range.bytes);
    return true;
}

std::unique_ptr<ByteSource> openFileSource(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = fstat(fd, &info) != 0 ? std::string("cannot open: ") + std::strerror(errno)
                                      : "cannot open: not a regular file";
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(path, fd, uint64_t(info.st_size));
}

bool fileStartsWith(const std::string& path, const std::string& signature) {
    std::string error;
    const std::unique_ptr<ByteSource> source = openFileSource(path, error);
    std::vector<uint8_t> bytes;
    return source && readRange(*source, 0, signature.size(), bytes, error) &&
           std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

} // namespace base
