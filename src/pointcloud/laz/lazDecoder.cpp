// Decoding LAZ point data chunk by chunk, in order or in parallel.
#include "pointcloud/laz/lazDecoder.h"

#include "base/cores.h"
#include "pointcloud/laz/chunkDecoder.h"
#include "pointcloud/laz/chunkTable.h"
#include "pointcloud/readError.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace pointcloud::laz {
namespace {

// Records handed over at once when a chunk is decoded in place of the caller.
constexpr size_t batchRecords = 16384;

const uint8_t* bytes(const char* data) { return reinterpret_cast<const uint8_t*>(data); }

ReadError damaged(const Chunk& chunk, size_t index) {
    return ReadError::atByte(chunk.offset, "chunk " + std::to_string(index) + " decodes past its " +
                                               std::to_string(chunk.size) +
                                               " bytes: the compressed data is damaged");
}

// Decodes one chunk whole into `out`.
void decodeChunk(ChunkDecoder& decoder, const char* data, const Chunk& chunk, size_t index,
                 std::vector<uint8_t>& out) {
    out.resize(chunk.count * decoder.recordLength());
    if (chunk.count == 0) return;
    const Span span{bytes(data) + chunk.offset, bytes(data) + chunk.offset + chunk.size};
    decoder.start(span, chunk.count, chunk.offset);
    decoder.decode(out.data(), chunk.count);
    if (decoder.overrun()) throw damaged(chunk, index);
}

// One chunk after another on the calling thread, in batches. Chunks found by decoding start
// where the one before ended.
void decodeInOrder(const char* data, const LaszipRecord& record, ChunkPlan& plan,
                   const RecordSink& sink) {
    ChunkDecoder decoder(record);
    std::vector<uint8_t> batch;
    for (size_t i = 0; i < plan.chunks.size(); ++i) {
        Chunk& chunk = plan.chunks[i];
        if (plan.bFoundByDecoding) chunk.size = plan.dataEnd - chunk.offset;
        if (chunk.count == 0) continue;
        decoder.start({bytes(data) + chunk.offset, bytes(data) + chunk.offset + chunk.size},
                      chunk.count, chunk.offset);
        for (uint64_t done = 0; done < chunk.count;) {
            const size_t n = size_t(std::min<uint64_t>(batchRecords, chunk.count - done));
            batch.resize(n * record.recordLength());
            decoder.decode(batch.data(), n);
            if (decoder.overrun()) throw damaged(chunk, i);
            sink(batch.data(), n);
            done += n;
        }
        if (plan.bFoundByDecoding && i + 1 < plan.chunks.size())
            plan.chunks[i + 1].offset = uint64_t(decoder.codedEnd() - bytes(data));
    }
}

// Workers take chunks in turn and decode each into a slot of a ring; the caller's thread
// hands the slots to the sink in chunk order. A worker waits while its slot still holds a
// chunk the sink has not had.
class ParallelDecoding {
public:
    ParallelDecoding(const char* data, const LaszipRecord& record, const ChunkPlan& plan,
                     unsigned threads)
        : data_(data), record_(record), plan_(plan), slots_(2 * size_t(threads)) {
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    }

    ~ParallelDecoding() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bStop_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    void deliver(const RecordSink& sink) {
        for (size_t i = 0; i < plan_.chunks.size(); ++i) {
            Slot& slot = slots_[i % slots_.size()];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return slot.bReady; });
            }
            if (slot.error) std::rethrow_exception(slot.error);
            if (plan_.chunks[i].count) sink(slot.records.data(), size_t(plan_.chunks[i].count));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.bReady = false;
                ++delivered_;
            }
            changed_.notify_all();
        }
    }

private:
    struct Slot {
        std::vector<uint8_t> records;
        std::exception_ptr error;
        bool bReady = false;
    };

    void work() {
        ChunkDecoder decoder(record_);
        for (;;) {
            const size_t i = next_++;
            if (i >= plan_.chunks.size()) return;
            Slot& slot = slots_[i % slots_.size()];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return bStop_ || i < delivered_ + slots_.size(); });
                if (bStop_) return;
            }
            try {
                decodeChunk(decoder, data_, plan_.chunks[i], i, slot.records);
            } catch (...) {
                slot.error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.bReady = true;
            }
            changed_.notify_all();
        }
    }

    const char* data_;
    const LaszipRecord& record_;
    const ChunkPlan& plan_;
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::atomic<size_t> next_{0};
    size_t delivered_ = 0;
    bool bStop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace

void decodeLaz(const char* data, size_t size, const LaszipRecord& record, uint64_t pointOffset,
               uint64_t count, const RecordSink& sink, unsigned threads) {
    if (pointOffset > size)
        throw ReadError::atByte(pointOffset, "the point data starts past the end of the file");
    if (count == 0) return;
    ChunkPlan plan = planChunks(data, size, record, pointOffset, count);
    if (threads == 0) threads = base::usableCores();
    threads = unsigned(std::min<size_t>(threads, plan.chunks.size()));
    if (plan.bFoundByDecoding || threads <= 1) {
        decodeInOrder(data, record, plan, sink);
        return;
    }
    ParallelDecoding decoding(data, record, plan, threads);
    decoding.deliver(sink);
}

} // namespace pointcloud::laz
