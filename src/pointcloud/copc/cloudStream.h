// A COPC file streamed by view: the head and the root page read when it opens, then every frame
// the nodes the view wants, loaded on worker threads into a cache of bounded memory, the least
// recently used evicted. No GL: the viewer's actor draws what a frame hands it.
#pragma once

#include "base/byteSource.h"
#include "pointcloud/copc/hierarchy.h"
#include "pointcloud/copc/lruCache.h"
#include "pointcloud/copc/nodeChoice.h"
#include "pointcloud/copc/nodeDecoder.h"
#include "pointcloud/copc/nodeLoader.h"

#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace pointcloud::copc {

// What one frame draws.
struct StreamFrame {
    // The nodes to draw, each after its parent (a node whose parent is not in yet waits, so
    // that the coarser points stay until the finer ones can join them).
    std::vector<std::shared_ptr<const NodePoints>> nodes;
    // For each node, where its nearest ancestor with points is among them; -1 for none.
    std::vector<int> parents;
    uint64_t points = 0;         // in those nodes
    size_t missing = 0;          // nodes and pages wanted and not loaded yet
    bool bSettled = false;       // nothing missing, nothing in flight
    bool bBudgetReached = false; // the choice stopped at its number of points
    // The memory limit, not the point budget, stopped the choice: the view wants more points
    // than the cache holds. Then `neededBytes` is the memory of the points the choice would
    // have taken without it (of the hierarchy read so far, so the view may need more).
    bool bCacheFull = false;
    uint64_t neededBytes = 0;
};

struct StreamStats {
    size_t nodesLoaded = 0; // in the cache
    size_t inFlight = 0;    // in the workers' hands
    size_t queued = 0;      // waiting for a worker
    uint64_t cacheBytes = 0;
    uint64_t bytesRead = 0; // from the source, since it opened
    uint64_t requests = 0;
    bool bRemote = false; // the source is a server's, its bytes fetched over the network
};

class CloudStream {
public:
    // Opens the file: reads its head and its root page, and decodes its first node, whose
    // colours decide how every node is coloured (`up` is the file's up, for a height ramp when
    // it has no colours). Raises ReadError when the head or the root page is damaged. Problems
    // with other entries of the root page wait in takeProblems().
    CloudStream(std::unique_ptr<base::ByteSource> source, Axis up, uint64_t cacheBytes,
                unsigned threads = 0);
    ~CloudStream();
    CloudStream(const CloudStream&) = delete;
    CloudStream& operator=(const CloudStream&) = delete;

    const std::string& name() const { return source_->name(); }
    const CopcHead& head() const { return format_.head; }
    const Octree& octree() const { return format_.octree; }
    const PointColoring& coloring() const { return format_.coloring; }
    const Hierarchy& hierarchy() const { return hierarchy_; }

    // One frame: takes in what the workers have done, chooses the nodes the view wants (at
    // most `limits.maxPoints`, and no more than half the cache holds), asks for those not
    // loaded, and says what to draw, and whether the cache's size cut the choice.
    void frame(const NodeView& view, ChoiceLimits limits, StreamFrame& out);
    // The memory the stream may use in all, in bytes: its cache, and `elsewhere` that its
    // nodes take outside it (in buffer objects).
    void setMemoryLimit(uint64_t bytes, uint64_t elsewhere = 0) {
        memoryLimit_ = bytes;
        cache_.setLimit(bytes > elsewhere ? bytes - elsewhere : 0);
    }
    uint64_t memoryLimit() const { return memoryLimit_; }

    // The lines about nodes and pages left out since the last call, each "node KEY: why"; and
    // when the source stops answering and answers again.
    std::vector<std::string> takeProblems();
    // How long the stream waits before asking a source that gave no answer again.
    void setRetryPause(double seconds) { retryPause_ = seconds; }
    // Whether the source has stopped answering: what it would load waits.
    bool waitingForSource() const { return bUnanswered_; }
    StreamStats stats() const;

private:
    using Cache = LruCache<NodePart, std::shared_ptr<const NodePoints>, NodePartHash>;

    void readRootPage();
    void chooseColoring(Axis up);
    void takeResults();
    void takeResult(LoadResult& result);
    // Whether the stream waits before asking a source that gave no answer again.
    bool isPausing() const;
    // The source gave no answer to a read: said once, and the stream pauses before it asks
    // again.
    void noteUnanswered(const std::string& error);
    void trimCache();
    // Marks the pages of the chosen nodes as used, so that they stay.
    void touchPages(const Choice& choice);
    std::vector<LoadRequest> requestsFor(const Choice& choice, StreamFrame& out);
    void drawable(const Choice& choice, StreamFrame& out);

    std::unique_ptr<base::ByteSource> source_;
    NodeFormat format_;
    Hierarchy hierarchy_;
    Cache cache_;
    uint64_t memoryLimit_;
    std::unordered_set<NodeKey, NodeKeyHash> bad_; // nodes that could not be loaded
    std::vector<std::string> problems_;
    bool bSourceLost_ = false;
    // A source that gave no answer: since when, and how long to wait before asking again.
    bool bUnanswered_ = false;
    std::chrono::steady_clock::time_point unansweredAt_;
    double retryPause_ = 5;
    std::unique_ptr<NodeLoader> loader_; // last: its workers stop before the rest goes
};

} // namespace pointcloud::copc
