// COPC files streamed by view, built in memory: opening reads the head, the root page and one
// node; frames load what the view wants on worker threads, pages only when reached; the loader
// drops what is no longer wanted, and takes near ranges together for a source that reads them
// so; bad nodes are left out with a line and the rest still shows; a damaged head or root page
// refuses the file.
#include "pointcloud/copc/cloudStream.h"

#include "base/memorySource.h"
#include "cameraView.h"
#include "copcBuilder.h"
#include "madeUpScan.h"
#include "pointcloud/copc/copcWriter.h"
#include "pointcloud/readError.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace pointcloud::copc;
using Key = CopcBuilder::Key;

std::unique_ptr<base::ByteSource> source(const std::string& file) {
    return base::openMemorySource("test.copc.laz", std::vector<uint8_t>(file.begin(), file.end()));
}

// A cube of half size 8 with a node of one point at the centre of each node down to `depth`;
// the page of 1-0-0-0 on its own, and the page of 2-0-0-0 below it.
CopcBuilder pagedOctree(int depth = 2) {
    CopcBuilder builder;
    for (int level = 0; level <= depth; ++level)
        for (int x = 0; x < (1 << level); ++x)
            for (int y = 0; y < (1 << level); ++y)
                for (int z = 0; z < (1 << level); ++z) {
                    const Key key{level, x, y, z};
                    CopcBuilder::Point point = builder.centreOf(key);
                    point.intensity = uint16_t(100 * level + 1);
                    builder.node(key, point);
                }
    builder.page({1, 0, 0, 0}).page({2, 0, 0, 0});
    return builder;
}

pointcloud::copc::NodeView overall() {
    const double eye[3] = {0, 0, 30}, target[3] = {0, 0, 0};
    return viewFrom(eye, target);
}

// Frames until nothing is missing and nothing in flight; false after ten seconds.
bool settle(CloudStream& stream, const NodeView& view, StreamFrame& frame,
            ChoiceLimits limits = {0.01}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        stream.frame(view, limits, frame);
        if (frame.bSettled) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::set<std::string> keysOf(const StreamFrame& frame) {
    std::set<std::string> keys;
    for (const auto& node : frame.nodes) keys.insert(node->key.text());
    return keys;
}

} // namespace

TEST(CopcStream, ReadsPagesOnlyWhenTheViewReachesThem) {
    CloudStream stream(source(pagedOctree().build()), pointcloud::Axis::Z, 64 << 20, 2);
    EXPECT_TRUE(stream.takeProblems().empty());
    // Open: the head, the root page, and the root node for the colours.
    EXPECT_EQ(stream.stats().requests, 3u);
    EXPECT_EQ(stream.stats().nodesLoaded, 1u);
    ASSERT_TRUE(stream.hierarchy().find({1, 0, 0, 0}));
    EXPECT_EQ(stream.hierarchy().find({1, 0, 0, 0})->kind, Hierarchy::Kind::Page);
    EXPECT_FALSE(stream.hierarchy().find({2, 0, 0, 0}));
    EXPECT_EQ(stream.coloring().kind, PointColoring::Intensity);

    StreamFrame frame;
    ASSERT_TRUE(settle(stream, overall(), frame));
    EXPECT_EQ(frame.nodes.size(), 1u + 8 + 64);
    EXPECT_EQ(frame.points, 73u);
    EXPECT_EQ(stream.hierarchy().pagesRead(), 3u);
    EXPECT_TRUE(stream.takeProblems().empty());
    // Each node after its parent, and its point where the builder put it.
    std::set<std::string> seen;
    for (const auto& node : frame.nodes) {
        if (node->key.level > 0) {
            EXPECT_TRUE(seen.count(node->key.parent().text()));
        }
        seen.insert(node->key.text());
        ASSERT_EQ(node->vertices.size(), 1u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(node->vertices[0].position[i], 0, 1e-3);
        EXPECT_EQ(node->vertices[0].intensity, 100 * node->key.level + 1);
        EXPECT_EQ(node->vertices[0].returns, 0x11);
    }
}

TEST(CopcStream, NeedsNoPageOfNodesOutOfView) {
    CloudStream stream(source(pagedOctree().build()), pointcloud::Axis::Z, 64 << 20, 2);
    // From inside the +x half, looking along +x: the pages of 1-0-0-0 and below (the -x half)
    // are never read.
    const double eye[3] = {4, 0, 0}, target[3] = {30, 0, 0};
    NodeView view = viewFrom(eye, target);
    StreamFrame frame;
    ASSERT_TRUE(settle(stream, view, frame));
    EXPECT_EQ(stream.hierarchy().pagesRead(), 1u);
    EXPECT_FALSE(stream.hierarchy().find({2, 0, 0, 0}));
    for (const auto& node : frame.nodes)
        if (node->key.level > 0) {
            EXPECT_EQ(node->key.x >> (node->key.level - 1), 1) << node->key.text();
        }
}

TEST(CopcStream, LeavesOutADamagedNodeWithALineAndShowsTheRest) {
    CopcBuilder builder = pagedOctree(2);
    // A chunk that says it holds 5 points where the hierarchy gives 1.
    Bytes chunk;
    chunk.zeros(30).put<uint32_t>(5).zeros(36);
    builder.node({1, 1, 0, 0}, chunk.data, 1);
    CloudStream stream(source(builder.build()), pointcloud::Axis::Z, 64 << 20, 2);
    StreamFrame frame;
    ASSERT_TRUE(settle(stream, overall(), frame));
    const std::vector<std::string> problems = stream.takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("node 1-1-0-0: byte ", 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find("holds 5 points"), std::string::npos) << problems[0];
    const std::set<std::string> keys = keysOf(frame);
    EXPECT_EQ(keys.size(), 72u);
    EXPECT_FALSE(keys.count("1-1-0-0"));
    EXPECT_TRUE(keys.count("2-2-0-0")) << "the nodes below a damaged one still show";
}

// A node of the project's writer with 200 bytes of its chunk flipped, at its start, middle or
// end: its decoding no longer ends at its chunk's end (or its points leave its cube), so it is
// left out with one line that names it, and every other node shows.
TEST(CopcStream, LeavesOutANodeWithFlippedBytesAndShowsTheRest) {
    ScratchFolder scratch;
    const pointcloud::LasWriteOptions options = madeup::optionsFor(7);
    const std::vector<uint8_t> records = madeup::scanRecords(options, 20000, 3);
    CopcOptions copcOptions;
    copcOptions.maxLeafPoints = 2000;
    CopcWriter writer("scan.copc.laz", options, copcOptions);
    writer.add(records.data(), 20000);
    writer.finish();
    const std::string good = readFile("scan.copc.laz");
    CloudStream whole(source(good), pointcloud::Axis::Z, 64 << 20, 2);
    // The whole cube in view, from above.
    const Box cube = whole.octree().cube(NodeKey::root());
    double target[3], eye[3];
    cube.centre(target);
    std::copy(target, target + 3, eye);
    eye[2] += 3 * (cube.max[2] - cube.min[2]);
    const NodeView view = viewFrom(eye, target);
    StreamFrame all;
    ASSERT_TRUE(settle(whole, view, all));
    ASSERT_TRUE(whole.takeProblems().empty());
    // The largest node below the root that the view draws.
    NodeKey damaged = NodeKey::root();
    const Hierarchy::Node* node = nullptr;
    for (const auto& points : all.nodes) {
        const Hierarchy::Node* entry = whole.hierarchy().find(points->key);
        if (points->key.level > 0 && (!node || entry->byteSize > node->byteSize))
            damaged = points->key, node = entry;
    }
    ASSERT_TRUE(node && node->byteSize > 600)
        << all.nodes.size() << " nodes, the largest of " << (node ? node->byteSize : 0);
    std::set<std::string> rest = keysOf(all);
    rest.erase(damaged.text());
    const uint64_t size = uint64_t(node->byteSize);
    for (const uint64_t from : {uint64_t(100), size / 2 - 100, size - 200}) {
        std::string file = good;
        for (uint64_t i = 0; i < 200; ++i) file[size_t(node->offset + from + i)] ^= char(0x5a);
        CloudStream stream(source(file), pointcloud::Axis::Z, 64 << 20, 2);
        StreamFrame frame;
        ASSERT_TRUE(settle(stream, view, frame));
        const std::vector<std::string> problems = stream.takeProblems();
        ASSERT_EQ(problems.size(), 1u) << "bytes from " << from;
        EXPECT_EQ(problems[0].rfind("node " + damaged.text() + ": byte " +
                                        std::to_string(node->offset) + ": ",
                                    0),
                  0u)
            << problems[0];
        EXPECT_NE(problems[0].find("damaged"), std::string::npos) << problems[0];
        EXPECT_EQ(keysOf(frame), rest) << "bytes from " << from;
    }
}

// A node whose point lies outside its cube is damaged; one within half a step of the
// coordinates (0.001 here) of a face is not.
TEST(CopcStream, LeavesOutANodeWhosePointsLieOutsideItsCube) {
    const struct {
        const char* name;
        double beyond; // past the high x face of 1-0-0-0, at x = 0
        bool bDamaged;
    } cases[] = {
        {"on the face", 0, false},
        {"within half a step", 0.0004, false},
        {"two steps out", 0.002, true},
        {"in another node", 4, true},
    };
    for (const auto& c : cases) {
        CopcBuilder builder;
        builder.node({0, 0, 0, 0}, builder.centreOf({0, 0, 0, 0}));
        for (int octant = 1; octant < 8; ++octant) {
            const Key key{1, octant & 1, (octant >> 1) & 1, octant >> 2};
            builder.node(key, builder.centreOf(key));
        }
        CopcBuilder::Point point = builder.centreOf({1, 0, 0, 0});
        point.x = c.beyond;
        point.intensity = 7;
        builder.node({1, 0, 0, 0}, point);
        CloudStream stream(source(builder.build()), pointcloud::Axis::Z, 64 << 20, 2);
        StreamFrame frame;
        ASSERT_TRUE(settle(stream, overall(), frame)) << c.name;
        const std::vector<std::string> problems = stream.takeProblems();
        EXPECT_EQ(keysOf(frame).count("1-0-0-0"), c.bDamaged ? 0u : 1u) << c.name;
        ASSERT_EQ(problems.size(), c.bDamaged ? 1u : 0u)
            << c.name << ": " << (problems.empty() ? "" : problems[0]);
        if (!c.bDamaged) continue;
        EXPECT_EQ(problems[0].rfind("node 1-0-0-0: byte ", 0), 0u) << problems[0];
        EXPECT_NE(problems[0].find("point 0 lies outside the node's cube"), std::string::npos)
            << problems[0];
    }
}

TEST(CopcStream, LeavesOutBadEntriesOfPagesReadLater) {
    CopcBuilder builder = pagedOctree(2);
    std::map<Key, size_t> entryAt;
    std::string file = builder.build(&entryAt);
    // In the page of 1-0-0-0: a node whose points would lie beyond the end of the file.
    const int64_t far = int64_t(file.size()) + 100;
    std::memcpy(&file[entryAt[{2, 1, 0, 0}] + 16], &far, 8);
    CloudStream stream(source(file), pointcloud::Axis::Z, 64 << 20, 2);
    EXPECT_TRUE(stream.takeProblems().empty()) << "the page is not read yet";
    StreamFrame frame;
    ASSERT_TRUE(settle(stream, overall(), frame));
    const std::vector<std::string> problems = stream.takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("node 2-1-0-0: its points at bytes ", 0), 0u) << problems[0];
    EXPECT_EQ(frame.nodes.size(), 72u);
}

TEST(CopcStream, RefusesADamagedHeadOrRootPage) {
    const std::string good = pagedOctree(1).build();
    struct Case {
        const char* name;
        size_t at;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"not COPC", 377, "copd", "not a COPC file: no COPC info record after the LAS header"},
        {"format 1", 104, std::string(1, char(0x81)),
         "byte 104: COPC points are of format 6, 7 or 8, not 1"},
        {"no size", CopcBuilder::infoAt + 24, std::string(8, '\0'),
         "byte 453: the octree's size is not a positive number"},
        {"root page beyond the end", CopcBuilder::infoAt + 40, std::string(7, '\x7f'),
         "byte 469: the root hierarchy page lies beyond the end of the file"},
        {"root page of part of an entry", CopcBuilder::infoAt + 48,
         std::string("\x21\0\0\0\0\0\0\0", 8),
         "byte 477: the root hierarchy page of 33 bytes is not a whole number of entries"},
    };
    for (const Case& c : cases) {
        std::string file = good;
        file.replace(c.at, c.bytes.size(), c.bytes);
        try {
            CloudStream stream(source(file), pointcloud::Axis::Z, 64 << 20, 1);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const pointcloud::ReadError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }
    // A root page whose every entry is bad.
    std::map<Key, size_t> entryAt;
    CopcBuilder lone;
    lone.node({0, 0, 0, 0}, lone.centreOf({0, 0, 0, 0}));
    std::string file = lone.build(&entryAt);
    file[entryAt[{0, 0, 0, 0}]] = 7; // level 7 with places 0: a node, but not in the root's place
    file[entryAt[{0, 0, 0, 0}] + 4] = char(0xff);
    EXPECT_THROW(CloudStream(source(file), pointcloud::Axis::Z, 64 << 20, 1),
                 pointcloud::ReadError);
}

TEST(CopcStream, HoldsTheCacheLimitWhileTheViewMoves) {
    CloudStream stream(source(pagedOctree(3).build()), pointcloud::Axis::Z, 64 << 20, 2);
    stream.setMemoryLimit(20000);
    StreamFrame frame;
    for (int step = 0; step < 24; ++step) {
        const double angle = step * 0.5;
        const double eye[3] = {12 * std::cos(angle), 1, 12 * std::sin(angle)};
        const double target[3] = {0, 0, 0};
        ASSERT_TRUE(settle(stream, viewFrom(eye, target), frame, {0.05}));
        uint64_t drawn = 0;
        for (const auto& node : frame.nodes) drawn += node->bytes();
        // The pages a frame uses stay too: at most the four.
        EXPECT_LE(stream.stats().cacheBytes, std::max<uint64_t>(20000, drawn) + 4 * 16384)
            << "step " << step;
        EXPECT_GT(frame.nodes.size(), 10u);
    }
    EXPECT_TRUE(stream.takeProblems().empty());
}

TEST(CopcStream, SaysWhenTheCacheRatherThanTheBudgetCutsTheChoice) {
    const std::string file = pagedOctree(3).build();
    // The points of the whole view, and their memory on the CPU and in buffer objects.
    CloudStream whole(source(file), pointcloud::Axis::Z, 64 << 20, 2);
    StreamFrame all;
    ASSERT_TRUE(settle(whole, overall(), all));
    ASSERT_FALSE(all.bCacheFull);
    const uint64_t allBytes = all.points * 2 * sizeof(PointVertex);
    struct Case {
        const char* name;
        uint64_t memory, budget;
        bool bCacheFull;
    } cases[] = {
        {"cache holds the view", 64 << 20, std::numeric_limits<uint64_t>::max(), false},
        {"cache holds a tenth", allBytes / 10, std::numeric_limits<uint64_t>::max(), true},
        {"budget below the cache", allBytes / 2, all.points / 10, false},
        {"cache below the budget", allBytes / 10, all.points / 2, true},
    };
    for (const Case& c : cases) {
        CloudStream stream(source(file), pointcloud::Axis::Z, 64 << 20, 2);
        stream.setMemoryLimit(c.memory);
        StreamFrame frame;
        ChoiceLimits limits{0.01};
        limits.maxPoints = c.budget;
        ASSERT_TRUE(settle(stream, overall(), frame, limits)) << c.name;
        EXPECT_EQ(frame.bCacheFull, c.bCacheFull) << c.name;
        EXPECT_EQ(frame.bBudgetReached, c.memory < allBytes) << c.name;
        if (!c.bCacheFull) {
            EXPECT_EQ(frame.neededBytes, 0u) << c.name;
            continue;
        }
        EXPECT_LT(frame.points * 2 * sizeof(PointVertex), frame.neededBytes) << c.name;
        EXPECT_GT(frame.neededBytes, c.memory) << c.name;
        EXPECT_LE(frame.neededBytes, std::min(allBytes, c.budget * 2 * sizeof(PointVertex)))
            << c.name;
    }
}

namespace {

// A source whose reads wait until the test lets them go, and which records what was read.
class GatedSource : public base::ByteSource {
public:
    explicit GatedSource(std::unique_ptr<base::ByteSource> inner) : inner_(std::move(inner)) {}
    const std::string& name() const override { return inner_->name(); }
    uint64_t size() const override { return inner_->size(); }
    base::SourceStats stats() const override { return inner_->stats(); }
    bool read(const std::vector<base::RangeRead*>& ranges) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return bOpen_; });
        for (base::RangeRead* range : ranges) offsets_.push_back(range->offset);
        lock.unlock();
        return inner_->read(ranges);
    }
    void waitForReaders(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        bOpen_ = true;
        changed_.notify_all();
    }
    std::vector<uint64_t> offsets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return offsets_;
    }

private:
    std::unique_ptr<base::ByteSource> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool bOpen_ = false;
    std::vector<uint64_t> offsets_;
};

} // namespace

TEST(CopcLoader, DropsRequestsNoLongerWantedBeforeTheirTurn) {
    CopcBuilder builder = pagedOctree(1);
    const std::string file = builder.build();
    NodeFormat format;
    {
        auto plain = source(file);
        format.head = readCopcHead(*plain);
        format.octree = octreeOf(format.head);
    }
    CloudStream open(source(file), pointcloud::Axis::Z, 1 << 20, 1); // for the entries
    std::vector<LoadRequest> requests;
    for (int i = 0; i < 8; ++i) {
        const NodeKey key{1, i & 1, (i >> 1) & 1, (i >> 2) & 1};
        const Hierarchy::Node* node = open.hierarchy().find(key);
        ASSERT_TRUE(node);
        if (node->kind != Hierarchy::Kind::Points) continue;
        requests.push_back({key, false, node->offset, node->byteSize, node->pointCount});
    }
    ASSERT_EQ(requests.size(), 7u);
    GatedSource gated(source(file));
    NodeLoader loader(gated, format, 1, 1);
    loader.want(requests);
    gated.waitForReaders(1); // the first is in the worker's hands
    EXPECT_EQ(loader.inFlight(), 1u);
    EXPECT_EQ(loader.queued(), 6u);
    loader.want({requests.back()});
    EXPECT_EQ(loader.queued(), 1u);
    gated.open();
    std::vector<LoadResult> results;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (results.size() < 2 && std::chrono::steady_clock::now() < end) {
        for (LoadResult& result : loader.collect()) results.push_back(std::move(result));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(gated.offsets(),
              (std::vector<uint64_t>{requests.front().offset, requests.back().offset}));
    EXPECT_EQ(results[1].request.key, requests.back().key);
    EXPECT_TRUE(results[1].points);
    EXPECT_TRUE(results[1].error.empty());
}

namespace {

// A source that reads ranges within `gap` of each other best together, as a server does; it
// records the offsets of each read.
class NearSource : public base::ByteSource {
public:
    NearSource(std::unique_ptr<base::ByteSource> inner, uint64_t gap)
        : inner_(std::move(inner)), gap_(gap) {}
    const std::string& name() const override { return inner_->name(); }
    uint64_t size() const override { return inner_->size(); }
    base::SourceStats stats() const override { return inner_->stats(); }
    uint64_t nearGap() const override { return gap_; }
    bool read(const std::vector<base::RangeRead*>& ranges) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reads_.emplace_back();
            for (base::RangeRead* range : ranges) reads_.back().push_back(range->offset);
        }
        return inner_->read(ranges);
    }
    std::vector<std::vector<uint64_t>> reads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

private:
    std::unique_ptr<base::ByteSource> inner_;
    uint64_t gap_;
    std::mutex mutex_;
    std::vector<std::vector<uint64_t>> reads_;
};

} // namespace

TEST(CopcLoader, TakesNearRangesTogetherFromASourceThatReadsThemSo) {
    const std::string file = pagedOctree(1).build();
    CloudStream open(source(file), pointcloud::Axis::Z, 1 << 20, 1); // for the entries
    // The second level's nodes lie one after another; the root page, at the end, lies apart.
    std::vector<LoadRequest> requests;
    for (int i = 7; i >= 0; --i) {
        const NodeKey key{1, i & 1, (i >> 1) & 1, (i >> 2) & 1};
        const Hierarchy::Node* node = open.hierarchy().find(key);
        ASSERT_TRUE(node);
        if (node->kind == Hierarchy::Kind::Points)
            requests.push_back({key, false, node->offset, node->byteSize, node->pointCount});
    }
    const Hierarchy::Node* root = open.hierarchy().find(NodeKey{1, 0, 0, 0});
    ASSERT_TRUE(root && root->kind == Hierarchy::Kind::Page);
    requests.insert(requests.begin() + 1,
                    {NodeKey{1, 0, 0, 0}, true, root->offset, root->byteSize, 0});
    NodeFormat format;
    {
        auto plain = source(file);
        format.head = readCopcHead(*plain);
        format.octree = octreeOf(format.head);
    }
    NearSource near(source(file), 1);
    NodeLoader loader(near, format, 1, 16);
    loader.want(requests);
    std::vector<LoadResult> results;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (results.size() < requests.size() && std::chrono::steady_clock::now() < end) {
        for (LoadResult& result : loader.collect()) results.push_back(std::move(result));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(results.size(), requests.size());
    for (const LoadResult& result : results)
        EXPECT_EQ(result.error, "") << result.request.key.text();
    std::vector<uint64_t> nodes;
    for (const LoadRequest& request : requests)
        if (!request.bPage) nodes.push_back(request.offset);
    std::vector<std::vector<uint64_t>> reads = near.reads();
    ASSERT_EQ(reads.size(), 2u) << "the nodes together, the page apart";
    EXPECT_EQ(reads[0].front(), requests[0].offset) << "the most wanted first";
    std::sort(reads[0].begin(), reads[0].end());
    std::sort(nodes.begin(), nodes.end());
    EXPECT_EQ(reads[0], nodes);
    EXPECT_EQ(reads[1], std::vector<uint64_t>{requests[1].offset});
}
