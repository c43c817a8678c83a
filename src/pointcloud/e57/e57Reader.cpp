// The E57 reader: the file header, the XML section, a map of each scan's bytestreams, then the
// records decoded in ranges by a pool of threads while the calling thread reports progress.
#include "pointcloud/e57/e57Reader.h"

#include "base/cores.h"
#include "base/hugePages.h"
#include "pointcloud/e57/layout.h"
#include "pointcloud/e57/pagedFile.h"
#include "pointcloud/e57/scanDecoder.h"
#include "pointcloud/e57/streamMap.h"
#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/readError.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace pointcloud::e57 {
namespace {

// Records a thread decodes at a time: enough to make the gathering cheap, few enough that the
// cores share a scan's work and the progress bar moves.
constexpr uint64_t rangeRecords = 65536;

struct FileHeader {
    uint64_t xmlLogical = 0, xmlLength = 0;
};

// Reads 48 bytes and checks the signature, major version, file length and page size before the XML
// section's place is used. Each error names the byte where the failing header field starts.
FileHeader readFileHeader(const PagedFile& file) {
    uint8_t bytes[48];
    file.read(0, sizeof bytes, bytes);
    if (std::memcmp(bytes, "ASTM-E57", 8) != 0)
        throw ReadError::atByte(0, "not an E57 file (no ASTM-E57 signature)");
    const uint32_t major = laz::load32(bytes + 8), minor = laz::load32(bytes + 12);
    if (major != 1)
        throw ReadError::atByte(8, "unsupported E57 version " + std::to_string(major) + "." +
                                       std::to_string(minor));
    const uint64_t length = laz::load64(bytes + 16);
    // A file cut short or with bytes added at its end fails here, before any offset in it is
    // followed.
    if (length != file.physicalSize())
        throw ReadError::atByte(16, "the header gives the file's length as " +
                                        std::to_string(length) + " bytes, but it has " +
                                        std::to_string(file.physicalSize()));
    if (laz::load64(bytes + 40) != PagedFile::pageSize)
        throw ReadError::atByte(40,
                                "unsupported page size " + std::to_string(laz::load64(bytes + 40)));
    FileHeader header;
    // The header holds a physical offset; logicalOf turns it into the logical one that file.read
    // and logicalSize work in.
    header.xmlLogical = file.logicalOf(laz::load64(bytes + 24), "the XML section");
    header.xmlLength = laz::load64(bytes + 32);
    // Comparing with what is left after the start, instead of adding start and length, keeps a
    // huge length from wrapping past 64 bits and passing the test.
    if (header.xmlLength == 0 || header.xmlLength > file.logicalSize() - header.xmlLogical)
        throw ReadError::atByte(32, "the XML section (" + std::to_string(header.xmlLength) +
                                        " bytes) runs past the end of the file");
    return header;
}

FileLayout readFileLayout(const PagedFile& file) {
    // The header check has already held xmlLength to the file's logical size, so a damaged length
    // cannot ask for a larger buffer here.
    const FileHeader header = readFileHeader(file);
    std::vector<char> xml(size_t(header.xmlLength));
    file.read(header.xmlLogical, header.xmlLength, reinterpret_cast<uint8_t*>(xml.data()));
    return readLayout(xml.data(), xml.size(), header.xmlLogical);
}

// A scan being read: its layout, decoder, map and what its ranges have added up to.
struct ScanWork {
    // Neither pointer owns: the layout belongs to the FileLayout and the scan to the Contents in
    // readScans. Both must stay in place until the scan is finished.
    const ScanLayout* layout = nullptr;
    Scan* scan = nullptr;
    std::unique_ptr<ScanDecoder> decoder;
    std::unique_ptr<StreamMap> streams;
    RangeCounts counts;
    uint64_t maxPoints = 0; // 0: every point
};

// A range of at most rangeRecords records of a scan.
struct Range {
    ScanWork* work;
    uint64_t first, last;
};

// A range's points, decoded and not yet added to its scan.
struct Decoded {
    // prepare is given the range's full record count, but deliver takes only the first counts.kept
    // entries.
    ScanPoints points;
    RangeCounts counts;
};

std::string labelOf(const ScanLayout& layout) { return "scan " + std::to_string(layout.index); }

// Builds the decoder, then the stream map, then measures the ranges the decoder reports as
// unknown, and last reserves room for the points. The order matters: the map needs the decoder's
// neededBytes, and measureRange needs the map. This runs on the calling thread before decodeAll,
// so measuring is over when threads share the decoder.
void mapScan(const PagedFile& file, ScanWork& work) {
    // The count is checked by division, which cannot overflow: 1,020,000 logical bytes admit up to
    // 8,160,007 records, and one more is refused.
    const ScanLayout& layout = *work.layout;
    // A record takes at least a bit, however its fields are packed.
    if (layout.recordCount / 8 > file.logicalSize())
        throw ReadError::atByte(layout.elementByte,
                                labelOf(layout) + ": its record count " +
                                    std::to_string(layout.recordCount) +
                                    " is larger than the file's bytes can hold");
    work.decoder = std::make_unique<ScanDecoder>(layout, work.scan->cloud);
    work.streams = std::make_unique<StreamMap>(file, layout.sectionOffset,
                                               work.decoder->neededBytes(), labelOf(layout));
    for (int role : work.decoder->unknownRanges()) work.decoder->measureRange(role, *work.streams);
    // The walk found the bytes of every record: the count is real.
    Scan& scan = *work.scan;
    const ScanDecoder& decoder = *work.decoder;
    // Under maxPoints only the points to be kept get room, though every record is still decoded.
    const size_t count =
        size_t(work.maxPoints ? std::min<uint64_t>(layout.recordCount, work.maxPoints)
                              : layout.recordCount);
    base::reserveHuge(scan.cloud.points, count);
    if (decoder.hasField()) base::reserveHuge(scan.cloud.fieldValues, count);
    if (decoder.hasRows()) base::reserveHuge(scan.rows, count);
    if (decoder.hasColumns()) base::reserveHuge(scan.columns, count);
}

// Puts its results in `out` alone. The scan's cloud and counts change later, in deliver on one
// thread, so ranges of one scan can be decoded at the same time.
void decodeRange(const Range& range, Decoded& out) {
    const ScanDecoder& decoder = *range.work->decoder;
    decoder.prepare(out.points, size_t(range.last - range.first));
    out.counts = decoder.decode(*range.work->streams, range.first, range.last, out.points);
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from, uint64_t count) {
    // `from` may be longer than `count`; entries past the kept ones are not points and must stay
    // behind.
    to.insert(to.end(), from.begin(), from.begin() + std::ptrdiff_t(count));
}

// Adds the points of a decoded range that its scan keeps: under maxPoints, those at
// floor(k * records / maxPoints) among the points kept so far and now.
void deliverSpread(const Range& range, const Decoded& decoded) {
    Scan& scan = *range.work->scan;
    const uint64_t records = range.work->layout->recordCount;
    // `wanted` never exceeds the record count, so successive targets differ by at least one and
    // none is passed over. With 10 records and maxPoints 4 the targets are 0, 2, 5 and 7; if only
    // 6 points survive the skipping, target 7 is never reached and 3 points are kept.
    const uint64_t wanted = std::min(range.work->maxPoints, records);
    // The kept points of earlier ranges, so that before + i numbers a point across the whole scan.
    const uint64_t before = range.work->counts.kept;
    for (uint64_t i = 0; i < decoded.counts.kept; ++i) {
        const Point& point = decoded.points.points[size_t(i)];
        scan.readBounds.add(point.x, point.y, point.z);
        // The number taken so far is the k of the next target. Once it reaches `wanted` nothing
        // more is added. The product is formed in 128 bits because taken * records can exceed 64.
        const uint64_t taken = scan.cloud.points.size();
        if (taken >= wanted ||
            before + i != uint64_t(static_cast<unsigned __int128>(taken) * records / wanted))
            continue;
        // Value, row and column are pushed only together with their point, so the same index in
        // each array means the same point.
        scan.cloud.points.push_back(point);
        if (!decoded.points.values.empty())
            scan.cloud.fieldValues.push_back(decoded.points.values[i]);
        if (!decoded.points.rows.empty()) scan.rows.push_back(decoded.points.rows[i]);
        if (!decoded.points.columns.empty()) scan.columns.push_back(decoded.points.columns[i]);
    }
}

// Adds a decoded range's kept points to its scan.
void deliver(const Range& range, const Decoded& decoded) {
    // Ranges of a scan must arrive in file order and from one thread: the arrays are appended to
    // without a lock, and deliverSpread numbers points by the counts so far.
    Scan& scan = *range.work->scan;
    const uint64_t kept = decoded.counts.kept;
    if (range.work->maxPoints) {
        deliverSpread(range, decoded);
    } else {
        append(scan.cloud.points, decoded.points.points, kept);
        if (!decoded.points.values.empty())
            append(scan.cloud.fieldValues, decoded.points.values, kept);
        if (!decoded.points.rows.empty()) append(scan.rows, decoded.points.rows, kept);
        if (!decoded.points.columns.empty()) append(scan.columns, decoded.points.columns, kept);
    }
    RangeCounts& counts = range.work->counts;
    // Raised only after deliverSpread has read it, and by every valid point, including those
    // maxPoints left out: the next range's numbering depends on it.
    counts.kept += kept;
    counts.invalid += decoded.counts.invalid;
    counts.nonFinite += decoded.counts.nonFinite;
}

// Workers take the ranges in turn and decode each into a slot of a ring; the calling thread
// adds the slots to their scans in file order and reports progress. A worker waits while its
// slot still holds a range not yet added; the first error stops the workers and is raised by
// the calling thread.
class OrderedDecoding {
public:
    // Two slots a thread let workers run ahead while an earlier range is being added, and bound
    // the memory: 8 threads hold at most 16 ranges, or 1,048,576 records. `ranges` is held by
    // reference and must outlive this object.
    OrderedDecoding(const std::vector<Range>& ranges, unsigned threads)
        : ranges_(ranges), slots_(2 * size_t(threads)) {
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    }

    // Also runs when deliverAll throws. Workers waiting for a slot wake and leave, one in the
    // midst of decoding finishes its range first, and all are joined before the slots they write
    // to are destroyed.
    ~OrderedDecoding() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bStop_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    void deliverAll(uint64_t total, const Progress& progress) {
        uint64_t done = 0;
        for (size_t i = 0; i < ranges_.size(); ++i) {
            Slot& slot = slots_[i % slots_.size()];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Waits for range i itself, not for whichever is finished first; this keeps the
                // points in file order.
                changed_.wait(lock, [&] { return slot.bReady; });
            }
            // The worker filled the slot before setting bReady under the mutex, so its contents
            // can be read here without the lock.
            if (slot.error) std::rethrow_exception(slot.error);
            deliver(ranges_[i], slot.decoded);
            done += ranges_[i].last - ranges_[i].first;
            progress.report(double(done) / double(total));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Clearing bReady and raising delivered_ in one locked step hands the slot to
                // range i + slots_.size(). Were bReady left set, the loop would take the old
                // contents for that later range.
                slot.bReady = false;
                ++delivered_;
            }
            changed_.notify_all();
        }
    }

private:
    struct Slot {
        Decoded decoded;
        std::exception_ptr error;
        bool bReady = false;
    };

    void work() {
        for (;;) {
            // The atomic counter gives each range to exactly one worker, in rising order.
            const size_t i = next_++;
            if (i >= ranges_.size()) return;
            Slot& slot = slots_[i % slots_.size()];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Range i shares its slot with range i - slots_.size(), which must be delivered
                // first: with 8 slots, range 8 waits until delivered_ is 1. The range the calling
                // thread waits for always passes this test, so the two sides cannot block each
                // other.
                changed_.wait(lock, [&] { return bStop_ || i < delivered_ + slots_.size(); });
                if (bStop_) return;
            }
            try {
                decodeRange(ranges_[i], slot.decoded);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is stored
                // for deliverAll, which raises it when the range's turn comes. Of several failures
                // the earliest in file order is therefore the one reported.
                slot.error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.bReady = true;
            }
            changed_.notify_all();
        }
    }

    const std::vector<Range>& ranges_;
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::atomic<size_t> next_{0};
    // delivered_, bStop_ and the slots' bReady are guarded by mutex_. Workers and the calling
    // thread wait on the same condition variable for different things, hence notify_all.
    size_t delivered_ = 0;
    bool bStop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

void decodeAll(std::vector<ScanWork>& works, const Options& options, const Progress& progress) {
    // Ranges of all scans go into one list, so threads pass from one scan to the next without a
    // pause. A scan of 150,000 records gives ranges starting at 0, 65,536 and 131,072, the last
    // one shorter. They point into `works`, which must not be resized meanwhile.
    std::vector<Range> ranges;
    uint64_t total = 0;
    for (ScanWork& work : works) {
        const uint64_t count = work.layout->recordCount;
        for (uint64_t first = 0; first < count; first += rangeRecords)
            ranges.push_back({&work, first, std::min(first + rangeRecords, count)});
        total += count;
    }
    unsigned threads = options.threads ? options.threads : base::usableCores();
    // No more threads than ranges. Without any records this gives 0, which takes the
    // single-threaded branch, where the loop does nothing and never divides by a total of 0.
    threads = unsigned(std::min<size_t>(std::max(1u, threads), ranges.size()));
    if (threads <= 1) {
        Decoded decoded;
        uint64_t done = 0;
        for (const Range& range : ranges) {
            decodeRange(range, decoded);
            deliver(range, decoded);
            done += range.last - range.first;
            progress.report(double(done) / double(total));
        }
        return;
    }
    OrderedDecoding decoding(ranges, threads);
    decoding.deliverAll(total, progress);
}

// Fills in what the scan's cloud says about itself.
void finishScan(ScanWork& work) {
    PointCloud& cloud = work.scan->cloud;
    const ScanDecoder& decoder = *work.decoder;
    cloud.format = "E57";
    cloud.pointsRead = work.layout->recordCount;
    // Points left out by maxPoints are not counted as skipped.
    cloud.pointsSkipped = work.counts.invalid + work.counts.nonFinite;
    cloud.pointsInvalid = work.counts.invalid;
    cloud.bHasColor = decoder.hasColor() || decoder.hasIntensity();
    cloud.colorSource = decoder.hasColor()       ? "file colours"
                        : decoder.hasIntensity() ? "intensity as grey"
                                                 : "";
}

// Adds a scan's points, counts, field values, field names and colours to `cloud`, and frees
// them in the scan's cloud `part`.
void appendScan(PointCloud& part, PointCloud& cloud) {
    // Must come before the points are added, since the padding goes up to the old point count: 100
    // points without the field followed by 50 with it give 100 NaNs, then 50 values.
    if (cloud.bFieldFound || part.bFieldFound) {
        // Points of scans without the field count as its lowest value.
        cloud.fieldValues.resize(cloud.points.size(), std::numeric_limits<float>::quiet_NaN());
        cloud.fieldValues.insert(cloud.fieldValues.end(), part.fieldValues.begin(),
                                 part.fieldValues.end());
        cloud.bFieldFound = true;
    }
    // A single scan's points are taken over, not copied.
    if (cloud.points.capacity() == 0)
        cloud.points.swap(part.points);
    else
        cloud.points.insert(cloud.points.end(), part.points.begin(), part.points.end());
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<Point>().swap(part.points);
    std::vector<float>().swap(part.fieldValues);
    cloud.pointsRead += part.pointsRead;
    cloud.pointsSkipped += part.pointsSkipped;
    cloud.pointsInvalid += part.pointsInvalid;
    for (const std::string& name : part.fieldNames)
        if (std::find(cloud.fieldNames.begin(), cloud.fieldNames.end(), name) ==
            cloud.fieldNames.end())
            cloud.fieldNames.push_back(name);
    // A part without colours can produce the mixed label here; mergeScans clears it again unless
    // every scan has colours.
    if (cloud.colorSource.empty() || cloud.colorSource == part.colorSource)
        cloud.colorSource = part.colorSource;
    else
        cloud.colorSource = "file colours and intensity as grey";
}

} // namespace

Contents readScans(base::ByteSource& source, const Options& options, const Progress& progress) {
    PagedFile file(source, options.bCheckCrc);
    const FileLayout layout = readFileLayout(file);
    Contents contents;
    contents.imageCount = layout.imageCount;
    // Both vectors get their final size before pointers to their elements are handed out.
    contents.scans.resize(layout.scans.size());
    std::vector<ScanWork> works(layout.scans.size());
    // All scans are mapped before any record is decoded, so a scan that cannot be mapped ends the
    // reading early.
    for (size_t i = 0; i < works.size(); ++i) {
        const ScanLayout& scanLayout = layout.scans[i];
        Scan& scan = contents.scans[i];
        scan.name = scanLayout.name.empty() ? std::to_string(i) : scanLayout.name;
        scan.cloud.fieldWanted = options.fieldWanted;
        works[i].layout = &scanLayout;
        works[i].scan = &scan;
        works[i].maxPoints = options.maxPoints;
        mapScan(file, works[i]);
    }
    decodeAll(works, options, progress);
    for (ScanWork& work : works) {
        // Pages of fields no point needed are checked too.
        file.check(work.streams->packetsBegin(),
                   work.streams->packetsEnd() - work.streams->packetsBegin());
        finishScan(work);
    }
    // Taken after the checks above, so that their pages are in the count.
    contents.pagesChecked = file.pagesChecked();
    return contents;
}

void mergeScans(Contents& contents, PointCloud& cloud) {
    cloud.format = "E57";
    // Not done for a single scan: reserved capacity would make appendScan copy the points instead
    // of taking them over.
    if (contents.scans.size() > 1) {
        size_t total = cloud.points.size();
        for (const Scan& scan : contents.scans) total += scan.cloud.points.size();
        cloud.points.reserve(total);
    }
    bool bAllColored = !contents.scans.empty();
    for (Scan& scan : contents.scans) {
        appendScan(scan.cloud, cloud);
        bAllColored = bAllColored && scan.cloud.bHasColor;
    }
    // appendScan pads only up to the points before a scan, so the values of trailing scans without
    // the field are filled in here.
    if (cloud.bFieldFound)
        cloud.fieldValues.resize(cloud.points.size(), std::numeric_limits<float>::quiet_NaN());
    cloud.bHasColor = bAllColored;
    if (!bAllColored) cloud.colorSource.clear();
    if (contents.scans.empty()) cloud.notes.push_back("the file holds no 3D scans");
    if (contents.imageCount)
        cloud.notes.push_back(std::to_string(contents.imageCount) +
                              " images (images2D) skipped: only points are shown");
}

bool readScanFile(const std::string& path, const Options& options, Contents& contents,
                  std::string& error, const Progress& progress) {
    const std::unique_ptr<base::ByteSource> source = base::openFileSource(path, error);
    if (!source) {
        // Puts the path before the reason that openFileSource left in `error`.
        error = path + ": " + error;
        return false;
    }
    try {
        // `contents` is assigned only once readScans returns, so a failed read leaves it as it
        // was. Errors raised in workers arrive here too, by way of deliverAll.
        contents = readScans(*source, options, progress);
    } catch (const ReadError& problem) {
        error = path + ": " + problem.what();
        return false;
    } catch (const std::bad_alloc&) {
        error = path + ": not enough memory for the points";
        return false;
    }
    return true;
}

bool isE57File(const std::string& path) { return base::fileStartsWith(path, "ASTM-E57"); }

} // namespace pointcloud::e57
