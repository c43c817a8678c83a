// An object on an HTTP(S) server as a byte source, read with range requests: its head and its
// tail once at the open, at the same time, then the ranges readers ask for, merged where they lie
// close together.
#pragma once

#include "base/byteSource.h"
#include "net/objectVersion.h"
#include "net/retryPolicy.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace net {

class TransferLoop;
struct Request;

struct HttpOptions {
    int maxConnections = 6;         // requests in flight at once to the server, for all its files
    std::string caFile;             // a certificate authority trusted besides the system's
    uint64_t headBytes = 256 << 10; // read at the open and kept
    uint64_t tailBytes = 256 << 10; // the file's last bytes, read with the head and kept
    uint64_t mergeGap = 64 << 10;   // ranges at most this far apart are read in one request
    uint64_t maxRequest = 8 << 20;  // merged requests stay at most this long
    uint64_t wholeLimit = 64 << 20; // a server that ignores ranges is read whole below this
    double connectTimeout = 10;     // seconds
    double stallTimeout = 30;       // seconds without a byte before a try is given up
    RetryPolicy retry;
};

class HttpSource : public base::ByteSource {
public:
    // Opens `url` by reading its head. Null when it cannot, with the reason in `error`, which
    // names the URL without its query string.
    static std::unique_ptr<HttpSource> open(const std::string& url, const HttpOptions& options,
                                            std::string& error);
    ~HttpSource() override;

    const std::string& name() const override { return name_; }
    uint64_t size() const override { return size_; }
    bool read(const std::vector<base::RangeRead*>& ranges) override;
    base::SourceStats stats() const override;
    unsigned parallelReads() const override { return unsigned(options_.maxConnections); }
    uint64_t nearGap() const override { return options_.mergeGap; }
    bool isRemote() const override { return true; }

    // A remark on how the object is read (the whole file, from a server that ignores ranges),
    // or empty.
    const std::string& note() const { return note_; }

private:
    HttpSource(const std::string& url, const HttpOptions& options);
    bool readHead(std::string& error);
    // Keeps the tail read with the head when it is of the same version of the object.
    void keepTail(Request& tail);
    void checkHead(Request& request) const;
    void checkTail(Request& request) const;
    void checkRange(Request& request) const;
    bool answerLocally(base::RangeRead& range) const;
    void fetch(const std::vector<base::RangeRead*>& ranges);
    void deliver(const Request& request, const std::vector<base::RangeRead*>& members);
    void markLost(base::RangeRead& range) const;

    std::string name_;
    HttpOptions options_;
    uint64_t size_ = 0;
    std::vector<uint8_t> head_; // the object's first bytes, kept from the open
    std::vector<uint8_t> tail_; // and its last bytes, from tailStart_ on
    uint64_t tailStart_ = 0;
    ObjectVersion version_;
    std::string note_;
    std::atomic<bool> bLost_{false};
    std::unique_ptr<TransferLoop> loop_;
};

} // namespace net
