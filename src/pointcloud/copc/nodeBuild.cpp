// The node build's work queue: splits of spilled nodes, subtrees built in memory, chunks
// encoded, on worker threads; the calling thread reports progress and watches for
// interruptions.
#include "pointcloud/copc/nodeBuild.h"

#include "pointcloud/copc/nodeOrder.h"
#include "pointcloud/copc/nodeSplitter.h"
#include "pointcloud/laz/chunkEncoder.h"
#include "pointcloud/writeError.h"

#include "base/interruption.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h> // Required for: open()
#include <functional>
#include <thread>
#include <unistd.h> // Required for: pread(), write(), close(), unlink()

namespace pointcloud::copc {
namespace {

void checkInterruption() {
    if (base::interrupted()) throw WriteError("interrupted");
}

// A subtree built in memory: its records, the builder's order and nodes, and how many nodes
// are still to be encoded.
struct Subtree {
    std::vector<uint8_t> records;
    std::vector<uint32_t> order;
    std::vector<OctreeNode> nodes;
    std::atomic<size_t> left{0};
};

// A node to encode: one of a subtree's, or one whose records a split kept.
struct EncodeJob {
    std::shared_ptr<Subtree> tree;
    size_t node = 0;
    VoxelKey key;
    std::vector<uint8_t> records;
};

class NodeWork {
public:
    NodeWork(const NodeBuildSettings& settings, SpillSpace& space, ChunkStore& store)
        : s_(settings), space_(space), store_(store),
          recordLength_(settings.laszip.recordLength()) {}

    void run(std::vector<NodeInput> parts, std::vector<NodeRecords> complete) {
        for (NodeInput& part : parts) pending_.push_back(std::move(part));
        for (NodeRecords& node : complete) {
            EncodeJob job;
            job.key = node.key;
            job.records.swap(node.records);
            encodes_.push_back(std::move(job));
        }
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < std::max(s_.threads, 1u); ++t)
            workers.emplace_back([this] { work(); });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!bDone_ && !error_) {
                if (base::interrupted()) fail(std::make_exception_ptr(WriteError("interrupted")));
                lock.unlock();
                s_.progress.report(double(encoded_) /
                                   double(std::max<uint64_t>(s_.totalPoints, 1)));
                lock.lock();
                changed_.wait_for(lock, std::chrono::milliseconds(100));
            }
        }
        for (std::thread& worker : workers) worker.join();
        if (error_) std::rethrow_exception(error_);
        s_.progress.report(1);
    }

private:
    void work();
    void encode(EncodeJob& job, laz::ChunkEncoder& encoder, std::vector<uint8_t>& records,
                std::vector<uint8_t>& scratch, std::vector<uint8_t>& bytes);
    void split(NodeInput& points);
    void build(NodeInput& points);
    void fail(std::exception_ptr error) {
        if (!error_) error_ = error;
        changed_.notify_all();
    }

    const NodeBuildSettings& s_;
    SpillSpace& space_;
    ChunkStore& store_;
    size_t recordLength_;

    std::mutex mutex_; // over everything below
    std::condition_variable changed_;
    std::vector<NodeInput> pending_;
    std::deque<EncodeJob> encodes_;
    unsigned active_ = 0;  // subtrees in memory and splits under way
    unsigned running_ = 0; // jobs of any kind under way
    bool bDone_ = false;
    std::exception_ptr error_;
    std::atomic<uint64_t> encoded_{0};
};

void NodeWork::work() {
    laz::ChunkEncoder encoder(s_.laszip);
    std::vector<uint8_t> records, scratch, bytes;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!error_ && !bDone_) {
        if (!encodes_.empty()) {
            EncodeJob job = std::move(encodes_.front());
            encodes_.pop_front();
            ++running_;
            lock.unlock();
            std::exception_ptr error;
            try {
                encode(job, encoder, records, scratch, bytes);
            } catch (...) {
                error = std::current_exception();
            }
            const bool bTreeDone = job.tree && --job.tree->left == 0;
            job = EncodeJob(); // the subtree's memory goes with its last job
            lock.lock();
            if (error) fail(error);
            if (bTreeDone) --active_;
            --running_;
            changed_.notify_all();
        } else if (!pending_.empty() && active_ < std::max(s_.threads, 1u)) {
            // The largest first, so that splits, which feed the others, start early.
            auto largest = std::max_element(
                pending_.begin(), pending_.end(),
                [](const NodeInput& a, const NodeInput& b) { return a.count < b.count; });
            NodeInput points = std::move(*largest);
            pending_.erase(largest);
            ++active_;
            ++running_;
            lock.unlock();
            const bool bSplit = !points.spills.empty() && points.count > s_.taskPoints &&
                                !isLeaf(points.key, points.count, s_.maxLeafPoints);
            std::exception_ptr error;
            try {
                checkInterruption();
                bSplit ? split(points) : build(points);
            } catch (...) {
                error = std::current_exception();
            }
            points = NodeInput();
            lock.lock();
            if (error) fail(error);
            if (bSplit || error) --active_;
            --running_;
            changed_.notify_all();
        } else if (pending_.empty() && encodes_.empty() && running_ == 0) {
            bDone_ = true;
            changed_.notify_all();
        } else {
            changed_.wait(lock);
        }
    }
}

// Gives a node's records in the order they came, a piece at a time (its records and their
// count); its spills are removed as they are read.
void readPoints(NodeInput& points, size_t recordLength, size_t pieceRecords,
                const std::function<void(const uint8_t*, size_t)>& take) {
    if (!points.records.empty()) take(points.records.data(), points.records.size() / recordLength);
    std::vector<uint8_t>().swap(points.records);
    for (std::unique_ptr<Spill>& spill : points.spills) {
        spill->consume(pieceRecords, take);
        spill.reset();
    }
}

// Reads the node's points once: the first point in each cell of the node's grid is kept, the
// others go to the spills of the children they fall in.
void NodeWork::split(NodeInput& points) {
    NodeSplitter splitter(s_.root, s_.quantizer, points.key, recordLength_, space_);
    readPoints(points, recordLength_, s_.pieceRecords, [&](const uint8_t* records, size_t count) {
        checkInterruption();
        splitter.add(records, count);
    });
    splitter.finish();
    std::lock_guard<std::mutex> lock(mutex_);
    EncodeJob job;
    job.key = points.key;
    job.records.swap(splitter.kept);
    encodes_.push_back(std::move(job));
    for (int octant = 0; octant < 8; ++octant)
        if (splitter.children[octant]) {
            NodeInput child;
            child.key = points.key.child(octant);
            child.count = splitter.counts[octant];
            child.spills.push_back(std::move(splitter.children[octant]));
            pending_.push_back(std::move(child));
        }
}

// Reads the node's points into memory and builds its subtree there; its nodes wait to be
// encoded.
void NodeWork::build(NodeInput& points) {
    auto tree = std::make_shared<Subtree>();
    if (points.spills.empty()) {
        tree->records.swap(points.records);
    } else {
        tree->records.reserve(points.count * recordLength_);
        readPoints(
            points, recordLength_, s_.pieceRecords, [&](const uint8_t* records, size_t count) {
                tree->records.insert(tree->records.end(), records, records + count * recordLength_);
            });
    }
    const size_t count = tree->records.size() / recordLength_;
    if (count > UINT32_MAX) throw WriteError("too many points for one subtree");
    tree->nodes = buildOctree(s_.root, points.key, tree->records.data(), count, recordLength_,
                              s_.quantizer, s_.maxLeafPoints, tree->order);
    tree->left = tree->nodes.size();
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < tree->nodes.size(); ++i) {
        EncodeJob job;
        job.tree = tree;
        job.node = i;
        job.key = tree->nodes[i].key;
        encodes_.push_back(std::move(job));
    }
}

// Encodes a node's points, in the order orderNodeRecords gives them, as one chunk.
void NodeWork::encode(EncodeJob& job, laz::ChunkEncoder& encoder, std::vector<uint8_t>& records,
                      std::vector<uint8_t>& scratch, std::vector<uint8_t>& bytes) {
    checkInterruption();
    if (job.tree) {
        const OctreeNode& node = job.tree->nodes[job.node];
        records.resize((node.end - node.begin) * recordLength_);
        for (size_t k = node.begin; k < node.end; ++k)
            std::memcpy(records.data() + (k - node.begin) * recordLength_,
                        job.tree->records.data() + size_t(job.tree->order[k]) * recordLength_,
                        recordLength_);
    } else {
        records.swap(job.records);
    }
    const size_t count = records.size() / recordLength_;
    if (count > size_t(INT32_MAX))
        throw WriteError("node " + job.key.text() + " holds too many points");
    orderNodeRecords(records.data(), count, recordLength_, scratch);
    bytes.clear();
    encoder.encode(records.data(), count, bytes);
    store_.put(job.key, uint32_t(count), bytes);
    encoded_ += count;
}

} // namespace

ChunkStore::~ChunkStore() {
    if (fd_ >= 0) {
        ::close(fd_);
        unlink(path_.c_str());
        space_->removed(fileBytes_);
    }
}

void ChunkStore::put(const VoxelKey& key, uint32_t points, std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!space_) {
        nodes_.push_back({key, points, memory_.size(), bytes.size()});
        memory_.emplace_back().swap(bytes);
        return;
    }
    if (fd_ < 0) {
        path_ = space_->newPath("chunks");
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw WriteError(space_->folder() +
                             ": cannot create a file for encoded points: " + std::strerror(errno));
    }
    nodes_.push_back({key, points, fileBytes_, bytes.size()});
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw WriteError(space_->folder() + ": cannot write encoded points: " +
                             std::strerror(n < 0 ? errno : ENOSPC));
        done += size_t(n);
        fileBytes_ += uint64_t(n);
        space_->added(uint64_t(n));
    }
}

void ChunkStore::take(const Stored& node, std::vector<uint8_t>& bytes) {
    if (!space_) {
        bytes.clear();
        bytes.swap(memory_[node.at]);
        return;
    }
    bytes.resize(node.size);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pread(fd_, bytes.data() + done, bytes.size() - done, off_t(node.at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw WriteError(space_->folder() +
                             ": cannot read encoded points: " + std::strerror(n < 0 ? errno : EIO));
        done += size_t(n);
    }
}

void buildNodes(const NodeBuildSettings& settings, std::vector<NodeInput> parts,
                std::vector<NodeRecords> complete, SpillSpace& space, ChunkStore& store) {
    NodeWork(settings, space, store).run(std::move(parts), std::move(complete));
}

} // namespace pointcloud::copc
