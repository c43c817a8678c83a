// Point records kept on disk while the octree is built. A spill space is the folder of
// temporary files and the count of the bytes in it; a spill is one sequence of records in that
// folder, appended through a buffer into segment files and read back once, in order, each
// segment removed as soon as it has been read, so that moving records from one spill into
// others never holds much more on disk than the records themselves.
#pragma once

#include "base/temporaryFolder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pointcloud::copc {

class SpillSpace {
public:
    // The folder is made in `parent` on the first spill; its segments hold about
    // `segmentBytes`, its spills buffer about `bufferBytes` before writing.
    SpillSpace(std::string parent, std::string name, size_t segmentBytes, size_t bufferBytes);

    // A new file's path (the folder made if need be); raises WriteError when it cannot be made.
    std::string newPath(const char* stem);
    const std::string& folder() const { return folder_.path(); }
    size_t segmentBytes() const { return segmentBytes_; }
    size_t bufferBytes() const { return bufferBytes_; }

    void added(uint64_t bytes);
    void removed(uint64_t bytes) { used_ -= bytes; }
    uint64_t peakBytes() const { return peak_; }       // the most bytes the folder held at once
    uint64_t writtenBytes() const { return written_; } // every byte written to it

private:
    std::string parent_, name_;
    size_t segmentBytes_, bufferBytes_;
    base::TemporaryFolder folder_;
    std::mutex mutex_; // over making the folder
    std::atomic<uint64_t> used_{0}, peak_{0}, written_{0};
};

class Spill {
public:
    Spill(SpillSpace& space, size_t recordLength);
    ~Spill(); // removes the segments still on disk
    Spill(const Spill&) = delete;
    Spill& operator=(const Spill&) = delete;

    // Appends `count` records; raises WriteError when the disk takes no more.
    void append(const uint8_t* records, size_t count);
    void appendOne(const uint8_t* record) {
        if (used_ + recordLength_ > buffer_.size()) return append(record, 1);
        std::memcpy(buffer_.data() + used_, record, recordLength_);
        used_ += recordLength_;
        ++count_;
    }
    // Writes what is buffered and closes the last segment.
    void close();
    uint64_t count() const { return count_; }

    // Reads the records back in order, `pieceRecords` or fewer at a time, each piece given to
    // `take`; every segment is removed once read. The spill is empty afterwards.
    void consume(size_t pieceRecords, const std::function<void(const uint8_t*, size_t)>& take);

private:
    void flush();
    void write(const uint8_t* bytes, size_t size);
    void closeSegment();
    [[noreturn]] void fail(const char* what, int errorNumber);

    SpillSpace& space_;
    size_t recordLength_;
    std::vector<uint8_t> buffer_; // sized when the first records come
    size_t used_ = 0;             // bytes of the buffer that hold records
    std::vector<std::string> segments_;
    int fd_ = -1;               // the segment being written
    uint64_t segmentBytes_ = 0; // in the segment being written
    uint64_t diskBytes_ = 0;    // in the segments on disk
    uint64_t count_ = 0;
};

} // namespace pointcloud::copc
