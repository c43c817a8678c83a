// Spills of point records: segment files written and read with plain system calls.
#include "pointcloud/copc/pointSpill.h"

#include "pointcloud/writeError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>  // Required for: open(), fallocate()
#include <unistd.h> // Required for: read(), write(), close(), unlink()
#include <utility>

namespace pointcloud::copc {
namespace {

// A file descriptor closed when it goes out of scope.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The records in a run of them that fills whole blocks of the disk (4 KiB, as file systems
// allocate them), when `bytes` can hold one; else 1. Spills write and read back such runs, so
// a segment holds whole blocks but for its end, and a piece read back and given back (a
// punched hole) frees all the blocks it took: a hole through part of a block frees nothing.
size_t blockRunRecords(size_t recordLength, size_t bytes) {
    constexpr size_t block = 4096;
    size_t a = recordLength, b = block;
    while (b != 0) a = std::exchange(b, a % b);
    const size_t run = block / a; // records of the least multiple of both
    return bytes >= run * recordLength ? run : 1;
}

} // namespace

SpillSpace::SpillSpace(std::string parent, std::string name, size_t segmentBytes,
                       size_t bufferBytes)
    : parent_(std::move(parent)), name_(std::move(name)), segmentBytes_(segmentBytes),
      bufferBytes_(bufferBytes) {}

std::string SpillSpace::newPath(const char* stem) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!folder_.exists()) {
        std::string error;
        if (!folder_.create(parent_, name_, error)) throw WriteError(error);
    }
    return folder_.newPath(stem);
}

void SpillSpace::added(uint64_t bytes) {
    written_ += bytes;
    const uint64_t now = used_ += bytes;
    uint64_t seen = peak_;
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {}
}

Spill::Spill(SpillSpace& space, size_t recordLength) : space_(space), recordLength_(recordLength) {}

Spill::~Spill() {
    if (fd_ >= 0) ::close(fd_);
    for (const std::string& segment : segments_) unlink(segment.c_str());
    space_.removed(diskBytes_);
}

void Spill::fail(const char* what, int errorNumber) {
    throw WriteError(space_.folder() + ": cannot " + what +
                     " temporary points: " + std::strerror(errorNumber));
}

void Spill::append(const uint8_t* records, size_t count) {
    if (count == 0) return; // `records` may then be null
    if (buffer_.empty()) {
        const size_t fitting = std::max(space_.bufferBytes() / recordLength_, size_t(1));
        const size_t run = blockRunRecords(recordLength_, space_.bufferBytes());
        buffer_.resize(fitting / run * run * recordLength_);
    }
    // Through the buffer, whatever the count, so that every write but a spill's last is of
    // whole blocks.
    for (size_t bytes = count * recordLength_; bytes > 0;) {
        if (used_ == buffer_.size()) flush();
        const size_t n = std::min(bytes, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, records, n);
        used_ += n;
        records += n;
        bytes -= n;
    }
    count_ += count;
}

void Spill::flush() {
    write(buffer_.data(), used_);
    used_ = 0;
}

void Spill::write(const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    if (fd_ < 0) {
        segments_.push_back(space_.newPath("points"));
        fd_ = ::open(segments_.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) fail("create a file for", errno);
        segmentBytes_ = 0;
    }
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("write", n < 0 ? errno : ENOSPC);
        done += size_t(n);
        segmentBytes_ += uint64_t(n);
        diskBytes_ += uint64_t(n);
        space_.added(uint64_t(n));
    }
    if (segmentBytes_ >= space_.segmentBytes()) closeSegment();
}

void Spill::closeSegment() {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) fail("write", errno);
}

void Spill::close() {
    flush();
    std::vector<uint8_t>().swap(buffer_); // a spill waiting to be read holds no memory
    closeSegment();
}

void Spill::consume(size_t pieceRecords, const std::function<void(const uint8_t*, size_t)>& take) {
    close();
    const size_t run = blockRunRecords(recordLength_, pieceRecords * recordLength_);
    std::vector<uint8_t> piece(std::max<size_t>(pieceRecords / run * run, 1) * recordLength_);
    for (size_t s = 0; s < segments_.size(); ++s) {
        uint64_t read = 0, freed = 0;
        {
            const OpenFile file{::open(segments_[s].c_str(), O_RDWR | O_CLOEXEC)};
            if (file.fd < 0) fail("read", errno);
            for (size_t have = 0;;) {
                const ssize_t n = ::read(file.fd, piece.data() + have, piece.size() - have);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) fail("read", errno);
                have += size_t(n);
                read += uint64_t(n);
                if (n == 0 || have == piece.size()) {
                    if (have % recordLength_ != 0) fail("read", EIO);
                    if (have > 0) take(piece.data(), have / recordLength_);
                    // The piece's disk space is given back at once where the file system can.
                    if (have > 0 && fallocate(file.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                              off_t(read - have), off_t(have)) == 0) {
                        space_.removed(have);
                        diskBytes_ -= have;
                        freed += have;
                    }
                    if (n == 0) break;
                    have = 0;
                }
            }
        }
        unlink(segments_[s].c_str());
        space_.removed(read - freed);
        diskBytes_ -= read - freed;
        segments_[s].clear();
    }
    segments_.clear();
    count_ = 0;
}

} // namespace pointcloud::copc
