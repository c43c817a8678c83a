// A COPC file streamed by view: opening, the frame's choice and loads, the cache.
#include "pointcloud/copc/cloudStream.h"

#include "pointcloud/readError.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace pointcloud::copc {
namespace {

// Opens a point cloud file and, frame by frame, hands out the loaded nodes that a view should
// draw. The constructor reads the head and the root page, settles the colouring, and only then
// starts the loader. Each frame takes in the workers' results, chooses nodes, requests those not
// loaded, lists what can be drawn and trims the cache. Pages and nodes share one cache, told apart
// by a flag in the key, so a page that leaves it must leave the hierarchy too. A node or page that
// fails to load becomes a line in problems_.
NodeFormat formatOf(base::ByteSource& source) {
    NodeFormat format;
    format.head = readCopcHead(source);
    format.octree = octreeOf(format.head);
    return format;
}

FileFacts factsOf(const CopcHead& head) {
    return {head.fileSize, head.las.pointOffset, head.las.count};
}

// The nodes of the root page with points, coarse to fine: the first that decodes decides the
// colouring.
std::vector<NodeKey> firstNodes(const Hierarchy& hierarchy) {
    std::vector<NodeKey> keys, level{NodeKey::root()};
    // The count is tested between levels, not inside one, so the list can end up longer than 8: a
    // root and 6 children with points make 7, and the whole third level is still added.
    for (int depth = 0; depth < 3 && keys.size() < 8 && !level.empty(); ++depth) {
        std::vector<NodeKey> next;
        for (const NodeKey& key : level) {
            const Hierarchy::Node* node = hierarchy.find(key);
            // A page entry is passed over because its nodes are in a page not read yet. An empty
            // node adds no key, but its children are still looked up.
            if (!node || node->kind == Hierarchy::Kind::Page) continue;
            if (node->kind == Hierarchy::Kind::Points) keys.push_back(key);
            for (int octant = 0; octant < 8; ++octant) next.push_back(key.child(octant));
        }
        level.swap(next);
    }
    return keys;
}

// How many points of a node's memory, on the CPU and in a buffer object, fit in `bytes`.
uint64_t pointsIn(uint64_t bytes) { return bytes / (2 * sizeof(PointVertex)); }
// The memory that many points take, on the CPU and in a buffer object: pointsIn's inverse.
uint64_t bytesOf(uint64_t points) { return points * 2 * sizeof(PointVertex); }

} // namespace

// The members are set up in the order the class declares them, so source_ already owns the source
// when formatOf reads through it; the parameter has been moved from by then.
CloudStream::CloudStream(std::unique_ptr<base::ByteSource> source, Axis up, uint64_t cacheBytes,
                         unsigned threads)
    : source_(std::move(source)), format_(formatOf(*source_)), hierarchy_(factsOf(format_.head)),
      cache_(cacheBytes), memoryLimit_(cacheBytes) {
    readRootPage();
    chooseColoring(up);
    // Created last, since it is given format_, whose colouring chooseColoring has just set.
    // Nothing writes format_ after this.
    loader_ = std::make_unique<NodeLoader>(*source_, format_, threads);
}

CloudStream::~CloudStream() = default;

void CloudStream::readRootPage() {
    const CopcInfo& info = format_.head.info;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!base::readRange(*source_, info.rootPageOffset, info.rootPageSize, bytes, error))
        throw ReadError::atByte(info.rootPageOffset, "the root hierarchy page: " + error);
    hierarchy_.addRootPage(info.rootPageOffset, bytes, problems_);
    const Hierarchy::Node* root = hierarchy_.find(NodeKey::root());
    // A root without points is accepted as long as the page lists other nodes, because points may
    // begin at a finer level.
    if (hierarchy_.nodeCount() <= 1 && (!root || root->kind == Hierarchy::Kind::Empty))
        throw ReadError::atByte(info.rootPageOffset,
                                "the root hierarchy page lists no node that can be read" +
                                    (problems_.empty() ? "" : " (" + problems_.front() + ")"));
    // A page is cached without a value: its entries live in the hierarchy, and the cache only
    // accounts for their bytes and their last use.
    cache_.put({NodeKey::root(), true}, nullptr, hierarchy_.pageBytes(NodeKey::root()));
}

void CloudStream::chooseColoring(Axis up) {
    NodeDecoder decoder(format_);
    for (const NodeKey& key : firstNodes(hierarchy_)) {
        const Hierarchy::Node& node = *hierarchy_.find(key);
        base::RangeRead range;
        range.offset = node.offset;
        range.length = node.byteSize;
        if (!source_->read({&range}) && range.bUnanswered) {
            // Not damaged: the node is asked for again once the source answers.
            noteUnanswered(range.error);
            break;
        }
        const std::vector<uint8_t>& chunk = range.bytes;
        try {
            if (!range.ok())
                throw ReadError::atByte(node.offset,
                                        range.error.empty() ? "cannot read" : range.error);
            const std::vector<uint8_t>& records = decoder.decodeRecords(
                key, chunk.data(), chunk.size(), node.pointCount, node.offset);
            format_.coloring = copc::chooseColoring(format_.head, records, up);
            auto points = std::make_shared<const NodePoints>(decoder.pointsOf(key));
            cache_.put({key, false}, points, points->bytes());
            return;
        } catch (const ReadError& problem) {
            problems_.push_back("node " + key.text() + ": " + problem.what());
            bad_.insert(key);
        }
    }
    format_.coloring = copc::chooseColoring(format_.head, {}, up);
}

std::vector<std::string> CloudStream::takeProblems() {
    std::vector<std::string> problems;
    problems.swap(problems_);
    return problems;
}

StreamStats CloudStream::stats() const {
    StreamStats stats;
    // Relies on the cache holding one entry for each page the hierarchy has read, the root page
    // included; the rest are nodes. trimCache keeps the two in step.
    stats.nodesLoaded = cache_.size() - hierarchy_.pagesRead();
    stats.inFlight = loader_->inFlight();
    stats.queued = loader_->queued();
    stats.cacheBytes = cache_.bytes();
    const base::SourceStats source = source_->stats();
    stats.bytesRead = source.bytesRead;
    stats.requests = source.requests;
    stats.bRemote = source_->isRemote();
    return stats;
}

void CloudStream::frame(const NodeView& view, ChoiceLimits limits, StreamFrame& out) {
    out = StreamFrame();
    takeResults();
    cache_.nextRound();
    ChoiceLimits held = limits;
    held.maxPoints = std::min(limits.maxPoints, pointsIn(memoryLimit_));
    const Choice choice = chooseNodes(hierarchy_, format_.octree, view, held);
    out.bBudgetReached = choice.bBudgetReached;
    if (choice.bBudgetReached && held.maxPoints < limits.maxPoints) {
        // The cache cut the choice: what the view would take within the budget alone.
        const Choice wanted = chooseNodes(hierarchy_, format_.octree, view, limits);
        out.bCacheFull = wanted.points > choice.points;
        if (out.bCacheFull) out.neededBytes = bytesOf(wanted.points);
    }
    touchPages(choice);
    const std::vector<LoadRequest> requests = requestsFor(choice, out);
    // A source that gave no answer is asked again once the pause has passed.
    if (!bSourceLost_) loader_->want(isPausing() ? std::vector<LoadRequest>() : requests);
    drawable(choice, out);
    trimCache();
    out.bSettled = out.missing == 0 && loader_->inFlight() == 0;
}

void CloudStream::noteUnanswered(const std::string& error) {
    if (!bUnanswered_) {
        char pause[32];
        std::snprintf(pause, sizeof pause, "%g", retryPause_);
        problems_.push_back("the server stopped answering (" + error + "); retrying every " +
                            pause + " s, and what it would load waits");
    }
    bUnanswered_ = true;
    unansweredAt_ = std::chrono::steady_clock::now();
}

bool CloudStream::isPausing() const {
    return bUnanswered_ && std::chrono::steady_clock::now() - unansweredAt_ <
                               std::chrono::duration<double>(retryPause_);
}

void CloudStream::takeResults() {
    for (LoadResult& result : loader_->collect()) takeResult(result);
}

void CloudStream::takeResult(LoadResult& result) {
    const LoadRequest& request = result.request;
    if (result.bCancelled) return;
    if (result.bSourceLost && !bSourceLost_) {
        bSourceLost_ = true;
        problems_.push_back("loading stopped: " + result.error);
        loader_->want({});
    }
    if (!result.error.empty() && result.bUnanswered) {
        // Not a damaged node: it stays wanted, and is asked for again after a pause.
        noteUnanswered(result.error);
        return;
    }
    // An answer to a request sent after the pause: the source answers again. (Answers to
    // requests sent before it said nothing of how it is now.)
    if (result.error.empty() && bUnanswered_ && !isPausing()) {
        bUnanswered_ = false;
        problems_.push_back("the server answers again");
    }
    if (!result.error.empty()) {
        if (bSourceLost_) return;
        problems_.push_back("node " + request.key.text() + ": " +
                            (request.bPage ? "its hierarchy page: " : "") + result.error);
        if (request.bPage)
            hierarchy_.refusePage(request.key);
        else
            bad_.insert(request.key);
        return;
    }
    if (request.bPage) {
        hierarchy_.addPage(request.key, result.page, problems_);
        cache_.put({request.key, true}, nullptr, hierarchy_.pageBytes(request.key));
    } else {
        cache_.put({request.key, false}, result.points, result.points->bytes());
    }
}

void CloudStream::touchPages(const Choice& choice) {
    cache_.find({NodeKey::root(), true});
    NodeKey last = NodeKey::root();
    for (const NodeKey& key : choice.nodes) {
        const NodeKey page = hierarchy_.find(key)->page;
        // Neighbours in the list often share a page, so the climb is skipped for a repeat.
        // Starting from the root also skips nodes of the root page, which was marked above.
        if (page == last) continue;
        // The page and the pages above it, which led to it.
        for (NodeKey at = page; at.level > 0 && cache_.find({at, true});)
            at = hierarchy_.parentPage(at);
        last = page;
    }
}

std::vector<LoadRequest> CloudStream::requestsFor(const Choice& choice, StreamFrame& out) {
    std::vector<LoadRequest> requests;
    for (const NodeKey& key : choice.pages) {
        const Hierarchy::Node& node = *hierarchy_.find(key);
        requests.push_back({key, true, node.offset, node.byteSize, 0});
    }
    for (const NodeKey& key : choice.nodes) {
        // The lookup also marks a loaded node as used, so it must run for every chosen node, even
        // when nothing needs loading.
        if (cache_.find({key, false}) || bad_.count(key)) continue;
        const Hierarchy::Node& node = *hierarchy_.find(key);
        requests.push_back({key, false, node.offset, node.byteSize, node.pointCount});
    }
    // Once the source is lost nothing more comes: the view is as refined as it gets.
    out.missing = bSourceLost_ ? 0 : requests.size();
    return requests;
}

void CloudStream::drawable(const Choice& choice, StreamFrame& out) {
    // Nodes left out count as drawn, so that the finer nodes below them still show.
    std::unordered_map<NodeKey, int, NodeKeyHash> shown; // where each is in out.nodes; -1: none
    for (const NodeKey& key : choice.nodes) {
        NodeKey above = key;
        const Hierarchy::Node* node = nullptr;
        // Climbs past ancestors without points: for a level 3 node whose level 2 parent is empty,
        // the search goes on to level 1.
        do {
            above = above.parent();
            node = hierarchy_.find(above);
        } while (above.level > 0 && !(node && node->kind == Hierarchy::Kind::Points));
        const bool bAbove = key.level > 0 && node && node->kind == Hierarchy::Kind::Points;
        auto parent = bAbove ? shown.find(above) : shown.end();
        // The ancestor has not been placed, so this node waits. This works only if the choice
        // lists ancestors before their descendants.
        if (bAbove && parent == shown.end()) continue;
        if (bad_.count(key)) {
            shown[key] = -1;
            continue;
        }
        const std::shared_ptr<const NodePoints>* points = cache_.peek({key, false});
        if (!points) continue;
        shown[key] = int(out.nodes.size());
        out.nodes.push_back(*points);
        out.parents.push_back(bAbove ? parent->second : -1);
        out.points += (*points)->vertices.size();
    }
}

void CloudStream::trimCache() {
    for (const NodePart& evicted : cache_.trim()) {
        // Dropping a page can take other pages out of the hierarchy with it. Their cache entries
        // are erased here, while the evicted page's own entry is already gone.
        if (!evicted.bPage) continue;
        for (const NodeKey& page : hierarchy_.dropPage(evicted.key))
            if (page != evicted.key) cache_.erase({page, true});
    }
}

} // namespace pointcloud::copc
