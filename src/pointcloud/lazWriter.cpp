// Plain LAZ 1.4 output, chunk by chunk.
#include "pointcloud/lazWriter.h"

#include "pointcloud/laz/lazEncoder.h"
#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/writeError.h"

#include "base/cores.h"
#include "base/interruption.h"

#include <algorithm>
#include <cerrno>

namespace pointcloud {
namespace {

// Chunks encoded together, for each thread.
constexpr size_t chunksPerThread = 2;

// Zero asks for as many threads as there are usable cores.
unsigned threadCount(unsigned wanted) { return wanted ? wanted : base::usableCores(); }

} // namespace

LazWriter::LazWriter(const std::string& path, const LasWriteOptions& options, uint32_t chunkPoints)
    : path_(path), options_(options), laszip_(laz::layeredRecord(options.pointFormat, chunkPoints)),
      recordLength_(record14Length(options.pointFormat)) {
    // Checked before open(), so options that raise an error here leave the file unopened.
    checkWriteOptions(options);
    std::string error;
    if (!file_.open(path, error)) throw WriteError(error);
    writeHead();
}

// The header (written again at the end, with the counts), the LASzip record, the coordinate
// system, and the place of the chunk table's offset.
void LazWriter::writeHead() {
    std::vector<uint8_t> vlrs, payload;
    laz::appendLaszipRecord(laszip_, payload);
    appendVlr("laszip encoded", 22204, "LAZ compression", payload, vlrs);
    if (!options_.wkt.empty()) appendWktVlr(options_.wkt, vlrs);
    // Counts the header and the records after it, but not the 8 bytes appended below: finish()
    // seeks here to fill those in.
    pointOffset_ = uint32_t(las14HeaderSize + vlrs.size());
    std::vector<uint8_t> head;
    // One record, or two with a coordinate system; the number must match what was appended to vlrs
    // above.
    appendLas14Header(options_, summary_, {pointOffset_, options_.wkt.empty() ? 1u : 2u, 0, 0},
                      head);
    head.insert(head.end(), vlrs.begin(), vlrs.end());
    head.resize(head.size() + 8, 0);
    write(head);
}

void LazWriter::write(const std::vector<uint8_t>& bytes) {
    if (!file_.write(bytes.data(), bytes.size())) {
        std::string error;
        file_.commit("the LAZ file", error);
        throw WriteError(error);
    }
    // Doubles as the file position from which chunk and table offsets are taken, so sequential
    // output has to go through here.
    written_ += bytes.size();
}

void LazWriter::add(const uint8_t* records, size_t count) {
    if (base::interrupted()) throw WriteError(path_ + ": interrupted");
    summary_.add(records, count, recordLength_);
    buffered_.insert(buffered_.end(), records, records + count * recordLength_);
    encodeBuffered(false);
}

// Encodes the buffered full chunks once there are enough for every thread (all of them, and
// the last partial one, with `bAll`), and writes them in order.
void LazWriter::encodeBuffered(bool bAll) {
    const size_t chunkBytes = size_t(laszip_.chunkSize) * recordLength_;
    const unsigned threads = threadCount(options_.threads);
    // With 8 threads and chunks of 50000 records of 30 bytes, encoding waits for 16 chunks, or
    // 24000000 bytes.
    if (!bAll && buffered_.size() < chunksPerThread * threads * chunkBytes) return;
    const size_t full = buffered_.size() / chunkBytes;
    // Rounds up with bAll: 120000 buffered points in chunks of 50000 give 3 chunks, the last of
    // 20000, where full is 2. An empty buffer gives 0.
    const size_t n = bAll ? (buffered_.size() + chunkBytes - 1) / chunkBytes : full;
    std::vector<std::vector<uint8_t>> encoded(n);
    laz::encodeChunks(
        laszip_, n, threads,
        [&](size_t i, std::vector<uint8_t>& records) {
            const size_t begin = i * chunkBytes;
            const size_t end = std::min(buffered_.size(), begin + chunkBytes);
            records.assign(buffered_.begin() + long(begin), buffered_.begin() + long(end));
        },
        [&](size_t i, std::vector<uint8_t>& bytes) { encoded[i].swap(bytes); });
    // Results were stored by chunk index, so the file keeps the order of the points whichever
    // chunk was encoded first.
    for (size_t i = 0; i < n; ++i) {
        const size_t points =
            std::min(buffered_.size() - i * chunkBytes, chunkBytes) / recordLength_;
        // Must come before write(), which moves written_ past this chunk.
        chunks_.push_back({written_, encoded[i].size(), points});
        write(encoded[i]);
    }
    // The partial chunk left over moves to the front for the next call; with bAll, n * chunkBytes
    // can exceed the buffer, hence the min.
    buffered_.erase(buffered_.begin(),
                    buffered_.begin() + long(std::min(n * chunkBytes, buffered_.size())));
}

void LazWriter::finish() {
    encodeBuffered(true);
    // Taken after the last chunk and before the table itself is written.
    const uint64_t tableAt = written_;
    std::vector<uint8_t> table;
    laz::appendChunkTable(chunks_, false, table);
    write(table);
    std::vector<uint8_t> head;
    // The same offset and record count as in writeHead(), but summary_ now covers every point
    // added.
    appendLas14Header(options_, summary_, {pointOffset_, options_.wkt.empty() ? 1u : 2u, 0, 0},
                      head);
    uint8_t offset[8];
    laz::store64(offset, tableAt);
    // Overwrites the header in place, then skips the records behind it to the 8 reserved bytes.
    // The chain stops at the first failure, so errno belongs to that step.
    if (std::fseek(file_.file(), 0, SEEK_SET) != 0 ||
        std::fwrite(head.data(), 1, head.size(), file_.file()) != head.size() ||
        std::fseek(file_.file(), long(pointOffset_), SEEK_SET) != 0 ||
        std::fwrite(offset, 1, 8, file_.file()) != 8)
        file_.fail(errno);
    std::string error;
    if (!file_.commit("the LAZ file", error)) throw WriteError(error);
}

} // namespace pointcloud
