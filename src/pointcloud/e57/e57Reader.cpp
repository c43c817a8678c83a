// The E57 reader: the file header, the XML section, a map of each scan's bytestreams, then the
// records decoded in ranges by a pool of threads while the calling thread reports progress.
#include "pointcloud/e57/e57Reader.h"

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
#include <thread>

namespace pointcloud::e57 {
namespace {

// Records a thread decodes at a time: enough to make the gathering cheap, few enough that the
// cores share a scan's work and the progress bar moves.
constexpr uint64_t rangeRecords = 65536;

struct FileHeader {
    uint64_t xmlLogical = 0, xmlLength = 0;
};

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
    if (length != file.physicalSize())
        throw ReadError::atByte(16, "the header gives the file's length as " +
                                        std::to_string(length) + " bytes, but it has " +
                                        std::to_string(file.physicalSize()));
    if (laz::load64(bytes + 40) != PagedFile::pageSize)
        throw ReadError::atByte(40,
                                "unsupported page size " + std::to_string(laz::load64(bytes + 40)));
    FileHeader header;
    header.xmlLogical = file.logicalOf(laz::load64(bytes + 24), "the XML section");
    header.xmlLength = laz::load64(bytes + 32);
    if (header.xmlLength == 0 || header.xmlLength > file.logicalSize() - header.xmlLogical)
        throw ReadError::atByte(32, "the XML section (" + std::to_string(header.xmlLength) +
                                        " bytes) runs past the end of the file");
    return header;
}

FileLayout readFileLayout(const PagedFile& file) {
    const FileHeader header = readFileHeader(file);
    std::vector<char> xml(size_t(header.xmlLength));
    file.read(header.xmlLogical, header.xmlLength, reinterpret_cast<uint8_t*>(xml.data()));
    return readLayout(xml.data(), xml.size(), header.xmlLogical);
}

// A scan being read: its layout, decoder, map and the arrays the ranges fill.
struct ScanWork {
    const ScanLayout* layout = nullptr;
    Scan* scan = nullptr;
    std::unique_ptr<ScanDecoder> decoder;
    std::unique_ptr<StreamMap> streams;
    ScanPoints points;
    std::vector<RangeCounts> ranges; // one a range of rangeRecords records
};

struct Range {
    ScanWork* work;
    size_t index;
};

std::string labelOf(const ScanLayout& layout) { return "scan " + std::to_string(layout.index); }

void mapScan(const PagedFile& file, ScanWork& work) {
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
    work.decoder->prepare(work.points);
    work.ranges.resize(size_t((layout.recordCount + rangeRecords - 1) / rangeRecords));
}

uint64_t decodeRange(const Range& range) {
    ScanWork& work = *range.work;
    const uint64_t first = range.index * rangeRecords;
    const uint64_t last = std::min(first + rangeRecords, work.layout->recordCount);
    work.ranges[range.index] = work.decoder->decode(*work.streams, first, last, work.points);
    return last - first;
}

// Runs the ranges on `threads` threads; the calling thread reports progress meanwhile. The
// first error stops the others and is raised here.
void runRanges(const std::vector<Range>& ranges, unsigned threads, uint64_t total,
               const Progress& progress) {
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> done{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::exception_ptr failure;
    unsigned running = threads;
    auto work = [&] {
        for (size_t i; (i = next++) < ranges.size();) {
            try {
                done += decodeRange(ranges[i]);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) failure = std::current_exception();
                next = ranges.size();
            }
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        changed.notify_all();
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            changed.wait(lock);
            progress.report(double(done.load()) / double(total));
        }
    }
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
}

void decodeAll(std::vector<ScanWork>& works, const Options& options, const Progress& progress) {
    std::vector<Range> ranges;
    uint64_t total = 0;
    for (ScanWork& work : works) {
        for (size_t i = 0; i < work.ranges.size(); ++i) ranges.push_back({&work, i});
        total += work.layout->recordCount;
    }
    unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
    threads = unsigned(std::min<size_t>(std::max(1u, threads), ranges.size()));
    if (threads <= 1) {
        uint64_t done = 0;
        for (const Range& range : ranges) {
            done += decodeRange(range);
            progress.report(double(done) / double(total));
        }
    } else {
        runRanges(ranges, threads, total, progress);
    }
}

// Moves each range's kept points down behind the previous range's, and fills in the scan.
void finishScan(ScanWork& work) {
    ScanPoints& points = work.points;
    uint64_t kept = 0, invalid = 0, nonFinite = 0;
    for (size_t i = 0; i < work.ranges.size(); ++i) {
        const RangeCounts& counts = work.ranges[i];
        const size_t from = size_t(i * rangeRecords), to = size_t(kept), n = size_t(counts.kept);
        if (from != to) {
            std::copy_n(points.points.begin() + from, n, points.points.begin() + to);
            if (!points.values.empty())
                std::copy_n(points.values.begin() + from, n, points.values.begin() + to);
            if (!points.rows.empty())
                std::copy_n(points.rows.begin() + from, n, points.rows.begin() + to);
            if (!points.columns.empty())
                std::copy_n(points.columns.begin() + from, n, points.columns.begin() + to);
        }
        kept += counts.kept, invalid += counts.invalid, nonFinite += counts.nonFinite;
    }
    Scan& scan = *work.scan;
    PointCloud& cloud = scan.cloud;
    cloud.format = "E57";
    points.points.resize(size_t(kept));
    cloud.points = std::move(points.points);
    if (work.decoder->hasField()) {
        points.values.resize(size_t(kept));
        cloud.fieldValues = std::move(points.values);
    }
    points.rows.resize(points.rows.empty() ? 0 : size_t(kept));
    points.columns.resize(points.columns.empty() ? 0 : size_t(kept));
    scan.rows = std::move(points.rows);
    scan.columns = std::move(points.columns);
    cloud.pointsRead = work.layout->recordCount;
    cloud.pointsSkipped = invalid + nonFinite;
    cloud.bHasColor = work.decoder->hasColor() || work.decoder->hasIntensity();
    cloud.colorSource = work.decoder->hasColor()       ? "file colours"
                        : work.decoder->hasIntensity() ? "intensity as grey"
                                                       : "";
    if (invalid == 1) cloud.notes.push_back("1 point marked invalid was skipped");
    if (invalid > 1)
        cloud.notes.push_back(std::to_string(invalid) + " points marked invalid were skipped");
}

} // namespace

Contents readScans(base::ByteSource& source, const Options& options, const Progress& progress) {
    PagedFile file(source, options.bCheckCrc);
    const FileLayout layout = readFileLayout(file);
    Contents contents;
    contents.imageCount = layout.imageCount;
    contents.scans.resize(layout.scans.size());
    std::vector<ScanWork> works(layout.scans.size());
    for (size_t i = 0; i < works.size(); ++i) {
        const ScanLayout& scanLayout = layout.scans[i];
        Scan& scan = contents.scans[i];
        scan.name = scanLayout.name.empty() ? std::to_string(i) : scanLayout.name;
        scan.cloud.fieldWanted = options.fieldWanted;
        works[i].layout = &scanLayout;
        works[i].scan = &scan;
        mapScan(file, works[i]);
    }
    decodeAll(works, options, progress);
    for (ScanWork& work : works) {
        // Pages of fields no point needed are checked too.
        file.check(work.streams->packetsBegin(),
                   work.streams->packetsEnd() - work.streams->packetsBegin());
        finishScan(work);
    }
    contents.pagesChecked = file.pagesChecked();
    return contents;
}

void mergeScans(Contents& contents, PointCloud& cloud) {
    cloud.format = "E57";
    bool bAllColored = !contents.scans.empty();
    for (Scan& scan : contents.scans) {
        PointCloud& part = scan.cloud;
        if (cloud.bFieldFound || part.bFieldFound) {
            // Points of scans without the field count as its lowest value.
            cloud.fieldValues.resize(cloud.points.size(), std::numeric_limits<float>::quiet_NaN());
            if (part.bFieldFound)
                cloud.fieldValues.insert(cloud.fieldValues.end(), part.fieldValues.begin(),
                                         part.fieldValues.end());
            cloud.bFieldFound = true;
        }
        cloud.points.insert(cloud.points.end(), part.points.begin(), part.points.end());
        std::vector<Point>().swap(part.points);
        cloud.pointsRead += part.pointsRead;
        cloud.pointsSkipped += part.pointsSkipped;
        for (const std::string& note : part.notes)
            cloud.notes.push_back(contents.scans.size() > 1 ? "scan " + scan.name + ": " + note
                                                            : note);
        for (const std::string& name : part.fieldNames)
            if (std::find(cloud.fieldNames.begin(), cloud.fieldNames.end(), name) ==
                cloud.fieldNames.end())
                cloud.fieldNames.push_back(name);
        bAllColored = bAllColored && part.bHasColor;
        if (cloud.colorSource.empty() || cloud.colorSource == part.colorSource)
            cloud.colorSource = part.colorSource;
        else
            cloud.colorSource = "file colours and intensity as grey";
    }
    if (cloud.bFieldFound)
        cloud.fieldValues.resize(cloud.points.size(), std::numeric_limits<float>::quiet_NaN());
    cloud.bHasColor = bAllColored;
    if (!bAllColored) cloud.colorSource.clear();
    if (contents.scans.empty()) cloud.notes.push_back("the file holds no 3D scans");
    if (contents.imageCount)
        cloud.notes.push_back(std::to_string(contents.imageCount) +
                              " images (images2D) skipped: only points are shown");
}

} // namespace pointcloud::e57
