// Byte sources: where a reader's bytes live, a file on disk or an object on a server. A reader
// asks a source for ranges and never knows which kind it has.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace base {

// One range of a source, asked for by a reader and filled by ByteSource::read.
struct RangeRead {
    uint64_t offset = 0;
    uint64_t length = 0;
    std::vector<uint8_t> bytes; // the range's bytes, once read
    std::string error;          // why it could not be read; empty when it was
    // Set when the source can no longer be read at all (the object changed on its server):
    // whoever reads it stops, instead of mixing bytes of two versions.
    bool bSourceLost = false;
    // Set when the source gave no answer (a server that cannot be reached, that cut the
    // connection or stayed silent, however often it was tried): the range may be read later.
    bool bUnanswered = false;
    // Set by the asker, from any thread, when the range is no longer wanted; a source may then
    // leave it unread (its error is then "cancelled").
    std::shared_ptr<std::atomic<bool>> cancelled;

    bool ok() const { return error.empty() && bytes.size() == length; }
    bool isCancelled() const { return cancelled && cancelled->load(); }
};

// What a source has done so far.
struct SourceStats {
    uint64_t bytesRead = 0; // bytes that came from the disk or over the network
    uint64_t requests = 0;  // reads of the file or requests to the server
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The source's name in messages: its path, or its URL without the query string.
    virtual const std::string& name() const = 0;
    // Its length in bytes.
    virtual uint64_t size() const = 0;
    // Reads every range of `ranges`; ranges asked for together may be read in one request.
    // Blocks until each is read or has failed (its `error` says why); safe to call from several
    // threads at once. Returns whether every range was read.
    virtual bool read(const std::vector<RangeRead*>& ranges) = 0;
    virtual SourceStats stats() const = 0;

    // How readers get the most from the source. Reads that may run at once (a server's
    // connections); 0 when reading from more threads gains nothing over one a core.
    virtual unsigned parallelReads() const { return 0; }
    // Ranges at most this many bytes apart are best asked for together, in one read (a server
    // answers them in one request); 0 when asking for them apart costs nothing more.
    virtual uint64_t nearGap() const { return 0; }
    // Whether the bytes come over a network rather than from a disk.
    virtual bool isRemote() const { return false; }
};

// A source that reads the ranges asked for one after another, and counts them: a file, or bytes
// in memory.
class RangeByRangeSource : public ByteSource {
public:
    bool read(const std::vector<RangeRead*>& ranges) override;
    SourceStats stats() const override { return {bytesRead_.load(), requests_.load()}; }

protected:
    // Fills the range, whose place within the source is checked; false with its error set
    // when it cannot.
    virtual bool fill(RangeRead& range) = 0;
    // Counts a read of the source, and the bytes it gave.
    void countRead() { ++requests_; }
    void countBytes(uint64_t bytes) { bytesRead_ += bytes; }

private:
    std::atomic<uint64_t> bytesRead_{0}, requests_{0};
};

// Starts reading a range of a source of `size` bytes: clears it, and returns false with its
// error set when it is cancelled or lies beyond the end.
bool startRange(RangeRead& range, uint64_t size);

// Reads one range into `bytes`; on failure returns false with the reason in `error`.
bool readRange(ByteSource& source, uint64_t offset, uint64_t length, std::vector<uint8_t>& bytes,
               std::string& error);

// A file on disk as a byte source; null with the reason in `error` when it cannot be opened.
std::unique_ptr<ByteSource> openFileSource(const std::string& path, std::string& error);

// Whether the file at `path` can be read and its first bytes are `signature` (a format's magic).
bool fileStartsWith(const std::string& path, const std::string& signature);

} // namespace base
