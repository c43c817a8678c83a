// Loading a COPC file's nodes and pages on worker threads: the most wanted first, a bounded
// number in flight, the ranges that several requests need asked for in one read. Workers read
// through the byte source and decode into plain arrays; the main thread says what it wants and
// collects what is done.
#pragma once

#include "base/byteSource.h"
#include "pointcloud/copc/nodeDecoder.h"
#include "pointcloud/copc/nodePoints.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pointcloud::copc {

struct LoadRequest {
    NodeKey key;
    bool bPage = false; // the node's hierarchy page, not its points
    uint64_t offset = 0, size = 0;
    uint64_t count = 0; // points
};

struct LoadResult {
    LoadRequest request;
    std::shared_ptr<const NodePoints> points; // a node's points
    std::vector<uint8_t> page;                // a page's bytes
    std::string error;                        // why it could not be loaded; empty when it was
    bool bCancelled = false;                  // not read, since it was no longer wanted
    bool bSourceLost = false;                 // the source can no longer be read at all
    bool bUnanswered = false;                 // the source gave no answer: try again later
};

class NodeLoader {
public:
    // `threads` workers (0: one a core, or one for each read the source serves at once when
    // that is more), at most `maxInFlight` requests in their hands.
    NodeLoader(base::ByteSource& source, const NodeFormat& format, unsigned threads = 0,
               size_t maxInFlight = 0);
    ~NodeLoader();
    NodeLoader(const NodeLoader&) = delete;
    NodeLoader& operator=(const NodeLoader&) = delete;

    // What is wanted now, the most wanted first: it replaces the queue, so that a request no
    // longer wanted is dropped before its turn. Requests in flight are not asked for again; a
    // read not started yet of one no longer wanted is cancelled.
    void want(const std::vector<LoadRequest>& requests);
    // The requests done since the last call, loaded or failed.
    std::vector<LoadResult> collect();

    size_t inFlight() const;
    size_t queued() const;
    unsigned threads() const { return unsigned(workers_.size()); }

private:
    void work();
    // Takes the next requests off the queue (the lock held): one, or a few when the queue
    // holds enough for every worker.
    std::vector<LoadRequest> takeBatch();
    // The most wanted request, and those queued whose bytes lie within `gap` of the batch's,
    // for a source that reads near ranges together.
    std::vector<LoadRequest> takeNearBatch(uint64_t gap);
    // Puts a request taken off the queue in the batch and in the workers' hands.
    void take(const LoadRequest& request, std::vector<LoadRequest>& batch);
    void load(NodeDecoder& decoder, const std::vector<LoadRequest>& batch);
    LoadResult finish(NodeDecoder& decoder, const LoadRequest& request, base::RangeRead& range);

    base::ByteSource& source_;
    const NodeFormat& format_;
    size_t maxInFlight_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<LoadRequest> queue_;
    // Requests in the workers' hands or done and not collected, with their cancel switches.
    std::unordered_map<NodePart, std::shared_ptr<std::atomic<bool>>, NodePartHash> busy_;
    size_t inFlight_ = 0;
    std::vector<LoadResult> done_;
    bool bStop_ = false;
    std::vector<std::thread> workers_;
};

} // namespace pointcloud::copc
