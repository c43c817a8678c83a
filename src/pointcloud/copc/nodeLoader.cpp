// The loader's queue and its workers.
#include "pointcloud/copc/nodeLoader.h"

#include "base/cores.h"
#include "pointcloud/readError.h"

#include <algorithm>
#include <new>

namespace pointcloud::copc {
namespace {

NodePart idOf(const LoadRequest& request) { return {request.key, request.bPage}; }

// A worker takes at most this many requests, and this many bytes, at once.
constexpr size_t kBatchRequests = 4;
constexpr uint64_t kBatchBytes = uint64_t(4) << 20;
// From a source that reads near ranges together, a worker takes at most this many at once.
constexpr size_t kNearBatchRequests = 16;

// Whether the request's bytes lie within `gap` of [from, to).
bool isNear(const LoadRequest& request, uint64_t from, uint64_t to, uint64_t gap) {
    return request.offset <= to + gap && request.offset + request.size + gap >= from;
}

} // namespace

NodeLoader::NodeLoader(base::ByteSource& source, const NodeFormat& format, unsigned threads,
                       size_t maxInFlight)
    : source_(source), format_(format) {
    // A source that serves more reads at once than there are cores gets a worker for each.
    if (threads == 0) threads = std::max(base::usableCores(), source.parallelReads());
    maxInFlight_ = maxInFlight ? maxInFlight : 4 * size_t(threads);
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
}

NodeLoader::~NodeLoader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bStop_ = true;
        for (auto& entry : busy_) entry.second->store(true);
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void NodeLoader::want(const std::vector<LoadRequest>& requests) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    std::unordered_map<NodePart, bool, NodePartHash> wanted;
    for (const LoadRequest& request : requests) {
        const NodePart id = idOf(request);
        if (!wanted.emplace(id, true).second) continue;
        if (!busy_.count(id)) queue_.push_back(request);
    }
    for (auto& entry : busy_)
        if (!wanted.count(entry.first)) entry.second->store(true);
    changed_.notify_all();
}

std::vector<LoadResult> NodeLoader::collect() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LoadResult> results;
    results.swap(done_);
    for (const LoadResult& result : results) busy_.erase(idOf(result.request));
    return results;
}

size_t NodeLoader::inFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inFlight_;
}

size_t NodeLoader::queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void NodeLoader::work() {
    NodeDecoder decoder(format_);
    for (;;) {
        std::vector<LoadRequest> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock,
                          [&] { return bStop_ || (!queue_.empty() && inFlight_ < maxInFlight_); });
            if (bStop_) return;
            batch = takeBatch();
        }
        load(decoder, batch);
    }
}

std::vector<LoadRequest> NodeLoader::takeBatch() {
    if (source_.nearGap() > 0) return takeNearBatch(source_.nearGap());
    // With little queued, each worker takes one, so that all of them have work.
    const size_t most = queue_.size() >= kBatchRequests * workers_.size() ? kBatchRequests : 1;
    std::vector<LoadRequest> batch;
    uint64_t bytes = 0;
    while (!queue_.empty() && batch.size() < most && inFlight_ < maxInFlight_ &&
           (batch.empty() || bytes + queue_.front().size <= kBatchBytes)) {
        bytes += queue_.front().size;
        take(queue_.front(), batch);
        queue_.pop_front();
    }
    return batch;
}

std::vector<LoadRequest> NodeLoader::takeNearBatch(uint64_t gap) {
    std::vector<LoadRequest> batch;
    uint64_t from = queue_.front().offset, to = from, bytes = 0;
    for (auto it = queue_.begin();
         it != queue_.end() && batch.size() < kNearBatchRequests && inFlight_ < maxInFlight_;) {
        const bool bTake =
            batch.empty() || (isNear(*it, from, to, gap) && bytes + it->size <= kBatchBytes);
        if (!bTake) {
            ++it;
            continue;
        }
        from = std::min(from, it->offset);
        to = std::max(to, it->offset + it->size);
        bytes += it->size;
        take(*it, batch);
        // A request that joins may bring earlier ones within reach: look again from the front.
        it = queue_.erase(it);
        if (batch.size() > 1) it = queue_.begin();
    }
    return batch;
}

void NodeLoader::take(const LoadRequest& request, std::vector<LoadRequest>& batch) {
    batch.push_back(request);
    busy_[idOf(request)] = std::make_shared<std::atomic<bool>>(false);
    ++inFlight_;
}

void NodeLoader::load(NodeDecoder& decoder, const std::vector<LoadRequest>& batch) {
    std::vector<base::RangeRead> ranges(batch.size());
    std::vector<base::RangeRead*> asked;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < batch.size(); ++i) {
            ranges[i].offset = batch[i].offset;
            ranges[i].length = batch[i].size;
            ranges[i].cancelled = busy_[idOf(batch[i])];
            asked.push_back(&ranges[i]);
        }
    }
    // One read for the whole batch: a source may fetch nearby ranges together.
    source_.read(asked);
    for (size_t i = 0; i < batch.size(); ++i) {
        LoadResult result = finish(decoder, batch[i], ranges[i]);
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(std::move(result));
        --inFlight_;
    }
    changed_.notify_all();
}

LoadResult NodeLoader::finish(NodeDecoder& decoder, const LoadRequest& request,
                              base::RangeRead& range) {
    LoadResult result;
    result.request = request;
    result.bSourceLost = range.bSourceLost;
    result.bUnanswered = range.bUnanswered;
    if (!range.ok()) {
        result.bCancelled = range.isCancelled();
        result.error = range.error.empty() ? "cannot read" : range.error;
        return result;
    }
    if (request.bPage) {
        result.page = std::move(range.bytes);
        return result;
    }
    try {
        result.points = std::make_shared<const NodePoints>(decoder.decode(
            request.key, range.bytes.data(), range.bytes.size(), request.count, request.offset));
    } catch (const ReadError& problem) {
        result.error = problem.what();
    } catch (const std::bad_alloc&) {
        result.error = "not enough memory for its points";
    }
    return result;
}

} // namespace pointcloud::copc
