// Encoding chunks on worker threads.
#include "pointcloud/laz/lazEncoder.h"

#include "base/cores.h"
#include "pointcloud/laz/chunkEncoder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace pointcloud::laz {

void encodeChunks(const LaszipRecord& record, size_t count, unsigned threads,
                  const ChunkRecords& records, const ChunkBytes& bytes) {
    if (threads == 0) threads = base::usableCores();
    threads = unsigned(std::max<size_t>(1, std::min<size_t>(threads, count)));
    std::atomic<size_t> next{0};
    std::atomic<bool> bStop{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto work = [&] {
        ChunkEncoder encoder(record);
        std::vector<uint8_t> in, out;
        for (size_t i = next++; i < count && !bStop; i = next++) {
            try {
                in.clear();
                records(i, in);
                out.clear();
                encoder.encode(in.data(), in.size() / encoder.recordLength(), out);
                bytes(i, out);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error) error = std::current_exception();
                bStop = true;
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    if (error) std::rethrow_exception(error);
}

} // namespace pointcloud::laz
