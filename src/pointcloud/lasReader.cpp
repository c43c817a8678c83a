// Reads LAS 1.0 to 1.4, point formats 0 to 10, uncompressed or compressed (LAZ, and COPC as
// LAZ): scaled coordinates, RGB where the format has it, otherwise intensity (or
// classification) as grey.
#include "pointcloud/readers.h"

#include "pointcloud/lasCoordinateSystem.h"
#include "pointcloud/lasHeader.h"
#include "pointcloud/lasOverview.h"
#include "pointcloud/lasPointStream.h"
#include "pointcloud/laz/chunkDecoder.h"
#include "pointcloud/laz/chunkTable.h"
#include "pointcloud/laz/lazDecoder.h"
#include "pointcloud/readError.h"
#include "pointcloud/scan.h"

#include "base/byteSource.h"
#include "base/cores.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

namespace pointcloud {
namespace {

// No bounds are checked here. Offsets within a record hold because parseLasHeader refuses a
// recordLength shorter than the format needs.
template <class T>
T field(const char* data, size_t at) {
    return loadValue<T>(data + at, !hostIsLittleEndian());
}

// Decides how the points are coloured: RGB when the format has it and any colour is set,
// otherwise grey from intensity, otherwise grey from classification; none when all of those
// are 0.
using Coloring = LasColoring;

// The largest colour, intensity and class values of the records seen so far.
struct ColorMaxima {
    unsigned rgb = 0, intensity = 0, classification = 0;

    // May be called for one run of records after another, as the maxima only grow. Every record
    // counts, even one whose point is later left out for its coordinates.
    void add(const char* records, uint64_t count, const LasHeader& header) {
        const LasFormatInfo& info = lasFormats[header.format];
        for (uint64_t i = 0; i < count; ++i) {
            const char* record = records + i * header.recordLength;
            // An offset of 0 stands for a format without colour; reading there would take the x
            // coordinate for a colour.
            if (info.rgbAt)
                for (int c = 0; c < 3; ++c)
                    rgb = std::max<unsigned>(rgb, field<uint16_t>(record, info.rgbAt + 2 * c));
            intensity = std::max<unsigned>(intensity, field<uint16_t>(record, 12));
            classification =
                std::max<unsigned>(classification, uint8_t(record[info.classAt]) & info.classMask);
        }
    }
};

// Needs the maxima of all the records to be coloured, since both the choice and the scale depend
// on the largest value. Each branch requires a maximum above 0, so fullScale is never 0 as a
// divisor.
Coloring chooseColoring(const ColorMaxima& maxima, const LasHeader& header) {
    Coloring coloring;
    const bool bRgb = lasFormats[header.format].rgbAt != 0;
    coloring.bBlankRgb = bRgb && maxima.rgb == 0;
    // 8-bit colours stored in the 16-bit fields are common; they are scaled as 8-bit.
    if (bRgb && maxima.rgb > 0) {
        coloring.kind = Coloring::Rgb;
        // A largest value of 200 is divided by 255, while one of 256 or more shows that the full
        // 16 bits are used and is divided by 65535.
        coloring.fullScale = maxima.rgb <= 255 ? 255 : 65535;
    } else if (maxima.intensity > 0) {
        coloring.kind = Coloring::Intensity;
        // The largest intensity seen becomes white and the others are shades in proportion: with a
        // maximum of 2000, an intensity of 500 gives a grey of 0.25.
        coloring.fullScale = maxima.intensity;
    } else if (maxima.classification > 0) {
        coloring.kind = Coloring::Class;
        coloring.fullScale = maxima.classification;
    }
    return coloring;
}

const char* coloringName(Coloring::Kind kind, double fullScale) {
    switch (kind) {
    case Coloring::Rgb: return fullScale == 255 ? "file colours (8-bit values)" : "file colours";
    case Coloring::Intensity: return "intensity as grey";
    case Coloring::Class: return "classification as grey";
    case Coloring::None: break;
    }
    return "";
}

// Tells the cloud where its colours come from, for the summary.
void describeColoring(const Coloring& coloring, const LasHeader& header, PointCloud& cloud) {
    // A file with blank RGB may still be coloured from intensity or class, so the note about black
    // colours is added whatever kind was chosen, but not for a file without points.
    cloud.bHasColor = coloring.kind != Coloring::None;
    cloud.colorSource = coloringName(coloring.kind, coloring.fullScale);
    if (coloring.bBlankRgb && header.count > 0)
        cloud.notes.push_back("every point's RGB colour is black (0, 0, 0): the colours are not "
                              "used");
}

// A point's coordinates, and the raw values its colour is made from: the colour, or else
// intensity and class.
// A point with its raw colour values: RGB (0 without), and in alpha the intensity and the class
// as intensity * 256 + class, which a float holds exactly.
Point rawPoint(const char* record, const LasHeader& header) {
    Point point;
    // Coordinates are stored as 32-bit integers: 123456 with a scale of 0.01 and an offset of
    // 500000 gives 501234.56.
    point.x = field<int32_t>(record, 0) * header.scale[0] + header.offset[0];
    point.y = field<int32_t>(record, 4) * header.scale[1] + header.offset[1];
    point.z = field<int32_t>(record, 8) * header.scale[2] + header.offset[2];
    const LasFormatInfo& info = lasFormats[header.format];
    point.r = point.g = point.b = 0;
    if (info.rgbAt) {
        point.r = field<uint16_t>(record, info.rgbAt);
        point.g = field<uint16_t>(record, info.rgbAt + 2);
        point.b = field<uint16_t>(record, info.rgbAt + 4);
    }
    const unsigned classification = uint8_t(record[info.classAt]) & info.classMask;
    // Intensity 300 with class 5 packs to 76805. The largest value, 65535 * 256 + 255 = 16777215,
    // is below 2^24, up to which a float represents each whole number.
    point.a = float(field<uint16_t>(record, 12) * 256u + classification);
    return point;
}

// Turns the raw values of rawPoint into the colour the chosen colouring gives.
void applyColoring(Point& point, const Coloring& coloring) {
    // The packed value must be taken out before alpha becomes 1. For the same reason a point can
    // be coloured only once: a second call would unpack that 1 as intensity 0 and class 1.
    const unsigned packed = unsigned(point.a);
    point.a = 1;
    // Stays at 1 when no colouring was chosen, so such points come out white.
    float grey = 1;
    switch (coloring.kind) {
    case Coloring::Rgb:
        point.r = float(point.r / coloring.fullScale);
        point.g = float(point.g / coloring.fullScale);
        point.b = float(point.b / coloring.fullScale);
        return;
    // The shift drops the class and leaves the intensity: 76805 >> 8 is 300, and the mask in the
    // next case gives 5.
    case Coloring::Intensity: grey = float((packed >> 8) / coloring.fullScale); break;
    case Coloring::Class: grey = float((packed & 0xff) / coloring.fullScale); break;
    case Coloring::None: break;
    }
    point.r = point.g = point.b = grey;
}

// The attributes of a record of the header's format.
PointAttributes recordAttributes(const char* record, const LasHeader& header) {
    const LasFormatInfo& info = lasFormats[header.format];
    PointAttributes a;
    a.intensity = field<uint16_t>(record, 12);
    const uint8_t returns = uint8_t(record[14]);
    // The two layouts differ from byte 14 on. The extended one gives four bits each to the return
    // number and count, so 0x32 is return 2 of 3, a whole byte to the class and 16 bits to the
    // scan angle.
    if (info.bExtended) {
        a.returnNumber = returns & 0x0f;
        a.returnCount = returns >> 4;
        const uint8_t flags = uint8_t(record[15]);
        a.classFlags = flags & 0x0f;
        a.scannerChannel = (flags >> 4) & 3;
        a.bScanDirection = (flags & 0x40) != 0;
        a.bEdgeOfFlightLine = (flags & 0x80) != 0;
        a.classification = uint8_t(record[16]);
        a.userData = uint8_t(record[17]);
        a.scanAngle = field<int16_t>(record, 18);
        a.pointSourceId = field<uint16_t>(record, 20);
    } else {
        // Here number and count have three bits each: 0x1a is return 2 of 3. The class shares its
        // byte with the flags, and the angle is a signed byte of degrees: -90 becomes -15000, and
        // even 127 gives 21166, which fits 16 bits.
        a.returnNumber = returns & 0x07;
        a.returnCount = (returns >> 3) & 0x07;
        a.bScanDirection = (returns & 0x40) != 0;
        a.bEdgeOfFlightLine = (returns & 0x80) != 0;
        const uint8_t classByte = uint8_t(record[15]);
        a.classification = classByte & 0x1f;
        a.classFlags = classByte >> 5; // synthetic, key-point, withheld
        // The angle rank in whole degrees, as 0.006-degree steps.
        a.scanAngle = int16_t(int8_t(record[16]) * 1000 / 6);
        a.userData = uint8_t(record[17]);
        a.pointSourceId = field<uint16_t>(record, 18);
    }
    // An offset of 0 means that the format lacks the field, which then keeps its default.
    // attributeFlagsOf tests the same conditions, and the two must change together, or the flags
    // would promise values that were not read.
    if (info.gpsAt) a.gpsTime = field<double>(record, info.gpsAt);
    if (info.rgbAt) {
        a.red = field<uint16_t>(record, info.rgbAt);
        a.green = field<uint16_t>(record, info.rgbAt + 2);
        a.blue = field<uint16_t>(record, info.rgbAt + 4);
        // In these two formats near infrared directly follows the RGB values, which take bytes 30
        // to 35.
        if (header.format == 8 || header.format == 10) a.nir = field<uint16_t>(record, 36);
    }
    return a;
}

// The attributes a format gives.
unsigned attributeFlagsOf(const LasHeader& header) {
    const LasFormatInfo& info = lasFormats[header.format];
    // These are filled for each format; the flags added below depend on the format's offsets, as
    // in recordAttributes.
    unsigned flags = kIntensity | kClassification | kReturns | kScan | kSource;
    if (info.gpsAt) flags |= kGpsTime;
    if (info.rgbAt) flags |= kRgb;
    if (header.format == 8 || header.format == 10) flags |= kNir;
    return flags;
}

void accept(PointCloud& cloud, const Point& point, const char* record, const LasHeader& header,
            bool bIntensity) {
    // acceptPoint may leave a point out, so the size before tells whether it was kept. Attributes
    // are added only then, which keeps them one for one with the points.
    const size_t before = cloud.points.size();
    if (bIntensity)
        acceptPoint(cloud, point, float(field<uint16_t>(record, 12)));
    else
        acceptPoint(cloud, point);
    if (cloud.bWantAttributes && cloud.points.size() > before)
        cloud.attributes.push_back(recordAttributes(record, header));
}

// Refuses uncompressed point data that the file is too short to hold.
void checkRecordsFit(size_t size, const LasHeader& header) {
    // The offset is compared first because size - pointOffset would wrap if it lay past the end.
    // Once this check passes, records can be addressed by index without further tests.
    if (header.pointOffset > size ||
        !fits(header.count, header.recordLength, size - header.pointOffset))
        throw ReadError::atByte(header.pointOffset,
                                "truncated data: the header declares " +
                                    std::to_string(header.count) + " points of " +
                                    std::to_string(header.recordLength) +
                                    " bytes from this offset, more than the file holds");
}

void readRecords(const char* data, size_t size, const LasHeader& header, PointCloud& cloud,
                 const Progress& progress) {
    // Must come before any record is touched and before the reserve below, which trusts the
    // header's count.
    checkRecordsFit(size, header);
    const char* points = data + header.pointOffset;
    ColorMaxima maxima;
    // A first pass over all the records finds the maxima, so that the second can colour each point
    // as it is read.
    maxima.add(points, header.count, header);
    const Coloring coloring = chooseColoring(maxima, header);
    describeColoring(coloring, header, cloud);
    const bool bIntensity = cloud.wantsField("intensity");
    if (cloud.bWantAttributes) cloud.attributeFlags = attributeFlagsOf(header);
    // Room is added to what the cloud already holds, as points are appended to it.
    cloud.points.reserve(cloud.points.size() + header.count);
    for (uint64_t i = 0; i < header.count; ++i) {
        const char* record = points + i * header.recordLength;
        Point point = rawPoint(record, header);
        applyColoring(point, coloring);
        accept(cloud, point, record, header, bIntensity);
        // Reports once every 65536 records, first after record 65535, to keep the cost of
        // reporting out of the loop.
        if ((i & 0xffff) == 0xffff) progress.report(double(i) / double(header.count));
    }
}

// COPC files are LAZ whose first record says "copc".
bool isCopc(const char* data, size_t size, const LasHeader& header) {
    // The user ID starts two bytes into the first record. Five bytes are compared so that the
    // terminating zero counts too and a longer name starting with "copc" does not match.
    return header.headerSize + 8 <= size &&
           std::memcmp(data + header.headerSize + 2, "copc", 5) == 0;
}

// The format's name for the summary, as a whole reading gives it.
std::string formatName(const char* data, size_t size, const LasHeader& header,
                       const laz::LaszipRecord* laszip) {
    // A null laszip stands for uncompressed data and leaves the name at, say, "LAS 1.2 point
    // format 3".
    const std::string name =
        "LAS 1." + std::to_string(header.minor) + " point format " + std::to_string(header.format);
    if (!laszip) return name;
    // "LAS " first: the importer treats every LAS cloud alike (z is height).
    return name + (isCopc(data, size, header) ? " (COPC: " : " (") + "LAZ, " +
           laz::compressorName(*laszip) + ")";
}

// The decoder hands over records a chunk at a time; the colouring needs every record, so each
// point keeps its raw colour values until the last chunk has been read.
void readCompressedRecords(const char* data, size_t size, const LasHeader& header,
                           PointCloud& cloud, const Progress& progress) {
    const laz::LaszipRecord laszip = laz::readLaszipRecord(
        data, size, {header.headerSize, header.pointOffset, header.recordCount}, header.format,
        header.recordLength);
    cloud.format = formatName(data, size, header, &laszip);
    // Points already in the cloud have their final colours; the colouring at the end starts here
    // so as not to apply to them.
    const size_t first = cloud.points.size();
    const bool bIntensity = cloud.wantsField("intensity");
    if (cloud.bWantAttributes) cloud.attributeFlags = attributeFlagsOf(header);
    ColorMaxima maxima;
    uint64_t done = 0;
    auto sink = [&](const uint8_t* records, size_t count) {
        // The decoder checks the count against the chunks before it hands over a record.
        if (done == 0) cloud.points.reserve(first + header.count);
        const char* bytes = reinterpret_cast<const char*>(records);
        maxima.add(bytes, count, header);
        for (size_t i = 0; i < count; ++i) {
            const char* record = bytes + i * header.recordLength;
            // The point goes in with its raw colour values, unlike in readRecords, because
            // decoding a second time just for the maxima would be costly.
            accept(cloud, rawPoint(record, header), record, header, bIntensity);
        }
        done += count;
        progress.report(double(done) / double(header.count));
    };
    laz::decodeLaz(data, size, laszip, header.pointOffset, header.count, sink);
    // Only now has every record been through the sink, so the maxima are complete and the stored
    // raw values can be turned into colours.
    const Coloring coloring = chooseColoring(maxima, header);
    describeColoring(coloring, header, cloud);
    for (size_t i = first; i < cloud.points.size(); ++i) applyColoring(cloud.points[i], coloring);
}

// How the file stores coordinates, and in which system, for a cloud that wants attributes.
void keepStorage(const char* data, size_t size, const LasHeader& header, PointCloud& cloud) {
    // Callers must set bWantAttributes before this call, or the scale, offset and coordinate
    // system are silently not kept.
    if (!cloud.bWantAttributes) return;
    cloud.bStoredCoordinates = true;
    for (int axis = 0; axis < 3; ++axis) {
        cloud.storedScale[axis] = header.scale[axis];
        cloud.storedOffset[axis] = header.offset[axis];
    }
    cloud.wkt = lasCoordinateSystem(data, size, header, cloud.notes);
    cloud.bAdjustedGpsTime = (uint8_t(data[6]) & 1) != 0; // the global encoding's first bit
}

// Points taken a batch at a time: each record counted and kept as a whole reading keeps it,
// the batch handed over when full and at the end.
class Batches {
public:
    // The cloud, header and callback are held by reference and must outlive this object. The cloud
    // receives only the counts; the points gather in batch_.
    Batches(PointCloud& cloud, const LasHeader& header, const LasPointStream::Take& take)
        : cloud_(cloud), header_(header), take_(take) {
        batch_.bWantAttributes = true;
        batch_.points.reserve(kBatch);
        batch_.attributes.reserve(kBatch);
    }
    void add(const char* records, size_t count) {
        // The maxima take in the whole run before any of it is handed over, skipped points
        // included, as in a whole reading.
        maxima.add(records, count, header_);
        for (size_t i = 0; i < count; ++i) {
            const char* record = records + i * header_.recordLength;
            acceptPoint(batch_, rawPoint(record, header_), recordAttributes(record, header_));
            // Only kept points fill a batch. At most one is added per turn, so the test for
            // equality cannot miss the limit.
            if (batch_.points.size() == kBatch) flush();
        }
    }
    // Also has to be called after the last record, or a part-filled batch would be lost along with
    // its counts.
    void flush() {
        cloud_.pointsRead += batch_.pointsRead;
        cloud_.pointsSkipped += batch_.pointsSkipped;
        // Zeroed once added to the cloud, so that the next flush does not count the same points
        // again.
        batch_.pointsRead = batch_.pointsSkipped = 0;
        // The vectors are cleared as soon as the callback returns, so it must copy or move on what
        // it wants to keep. Clearing leaves their storage reserved for the next batch.
        if (!batch_.points.empty()) take_(batch_.points, batch_.attributes);
        batch_.points.clear();
        batch_.attributes.clear();
    }

    ColorMaxima maxima;

private:
    static constexpr size_t kBatch = size_t(1) << 16;
    PointCloud& cloud_;
    const LasHeader& header_;
    const LasPointStream::Take& take_;
    PointCloud batch_;
};

// Decodes the chosen chunks whole, on every core; the records of each go to its own slot.
std::vector<std::vector<uint8_t>> decodeChunks(const char* data, const laz::LaszipRecord& laszip,
                                               const laz::ChunkPlan& plan,
                                               const std::vector<size_t>& picks) {
    // Both vectors get their full size before a thread starts. Each index is then written by a
    // single thread, so no lock is needed.
    std::vector<std::vector<uint8_t>> slots(picks.size());
    std::vector<std::exception_ptr> errors(picks.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // One decoder per thread, started anew for each chunk, since decoding changes its state.
        laz::ChunkDecoder decoder(laszip);
        // The atomic counter gives each pick to exactly one thread; a thread that finishes early
        // simply takes the next, which evens out chunks of unequal size.
        for (size_t i = next++; i < picks.size(); i = next++) {
            const laz::Chunk& chunk = plan.chunks[picks[i]];
            try {
                slots[i].resize(chunk.count * decoder.recordLength());
                // The slot stays empty and the decoder is not started on a chunk without points.
                if (chunk.count == 0) continue;
                const auto* bytes = reinterpret_cast<const uint8_t*>(data) + chunk.offset;
                decoder.start({bytes, bytes + chunk.size}, chunk.count, chunk.offset);
                decoder.decode(slots[i].data(), size_t(chunk.count));
                // Damaged data may decode without an error yet run beyond the chunk's bytes, which
                // shows only after its last record.
                if (decoder.overrun())
                    throw ReadError::atByte(chunk.offset, "chunk " + std::to_string(picks[i]) +
                                                              " decodes past its end: the "
                                                              "compressed data is damaged");
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // under the pick's index and raised again by the calling thread after the joins.
                errors[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    // No more threads than picks: with 8 cores and 3 picks, two are started and the caller is the
    // third. Without picks none is started and work() returns at once.
    const unsigned threads = std::min<unsigned>(base::usableCores(), unsigned(picks.size()));
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    // Searched in pick order, so with several damaged chunks the one reported does not depend on
    // which thread failed first.
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    return slots;
}

// Records of an overview: kept, with the colour maxima of what is kept.
struct OverviewRecords {
    std::vector<uint8_t> bytes;
    // Must be set to the header's record length before add() or count(); while it is 0, count()
    // gives 0 instead of dividing by it.
    size_t length = 0;
    void add(const char* record) { bytes.insert(bytes.end(), record, record + length); }
    size_t count() const { return length ? bytes.size() / length : 0; }
};

// Copies every so many records of uncompressed point data, on every core: each thread a run of
// the records wanted, the pages it read past told to `readPast`.
void copyStrided(const char* points, const LasHeader& header, uint64_t wanted,
                 OverviewRecords& kept,
                 const std::function<void(const char*, const char*)>& readPast) {
    // Needs `wanted` to be at least 1, since overviewRecord divides by it, and at most the
    // header's count. For 4 of 10 records it picks 0, 2, 5 and 7.
    const size_t length = header.recordLength;
    kept.bytes.resize(size_t(wanted) * length);
    // One thread for each 65536 records wanted, plus one, up to the number of cores: 500000
    // records use at most 8.
    const unsigned threads = unsigned(std::min<uint64_t>(base::usableCores(), wanted / 65536 + 1));
    auto copyRun = [&](unsigned t) {
        // The runs meet without gap or overlap: 10 records over 3 threads split into 0 to 2, 3 to
        // 5 and 6 to 9.
        const uint64_t first = wanted * t / threads, last = wanted * (t + 1) / threads;
        const char* from = points + overviewRecord(first, header.count, wanted) * length;
        for (uint64_t k = first; k < last; ++k) {
            const char* record = points + overviewRecord(k, header.count, wanted) * length;
            // Record k has a fixed place in the result, so the threads never write to the same
            // bytes and the file's order is kept.
            std::memcpy(kept.bytes.data() + k * length, record, length);
            // Told every 4096 records copied. The span ends where the current record begins, and
            // that record opens the next span. Several threads may call readPast at the same time,
            // so it has to allow for that.
            if (readPast && (k & 0xfff) == 0xfff) {
                readPast(from, record);
                from = record;
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(copyRun, t);
    copyRun(0);
    for (std::thread& worker : workers) worker.join();
}

// The overview's records of compressed point data: whole chunks spread over the file, or, when
// only decoding finds the chunks, every record decoded and an even share kept.
void overviewOfCompressed(const char* data, size_t size, const LasHeader& header, uint64_t wanted,
                          PointCloud& cloud, OverviewRecords& kept) {
    const laz::LaszipRecord laszip = laz::readLaszipRecord(
        data, size, {header.headerSize, header.pointOffset, header.recordCount}, header.format,
        header.recordLength);
    cloud.format = formatName(data, size, header, &laszip);
    const laz::ChunkPlan plan =
        laz::planChunks(data, size, laszip, header.pointOffset, header.count);
    if (plan.bFoundByDecoding) {
        // `index` counts the records decoded, `k` those kept, and `keep` is the index of the next
        // to keep. For 4 of 10 records it moves through 0, 2, 5 and 7, then to UINT64_MAX, which
        // no record reaches.
        uint64_t index = 0, k = 0, keep = 0;
        auto sink = [&](const uint8_t* records, size_t count) {
            for (size_t i = 0; i < count; ++i, ++index) {
                if (index != keep) continue;
                kept.add(reinterpret_cast<const char*>(records) + i * header.recordLength);
                // As `wanted` is at most the count, each pick lies after the one before, so a
                // single pass in file order finds them all.
                keep = ++k < wanted ? overviewRecord(k, header.count, wanted) : UINT64_MAX;
            }
        };
        laz::decodeLaz(data, size, laszip, header.pointOffset, header.count, sink);
        return;
    }
    std::vector<uint64_t> counts;
    for (const laz::Chunk& chunk : plan.chunks) counts.push_back(chunk.count);
    // Whole chunks are taken, so more points than wanted may come back: for 120000 points from 10
    // chunks of 50000, chunks 1, 5 and 8 are picked and give 150000.
    const std::vector<size_t> picks = overviewChunks(counts, wanted);
    for (const std::vector<uint8_t>& slot : decodeChunks(data, laszip, plan, picks))
        kept.bytes.insert(kept.bytes.end(), slot.begin(), slot.end());
}

} // namespace

// Gathers the chosen records first, then colours and accepts them as a whole reading would. The
// maxima come from the kept records alone, so shades of grey may differ a little from those of the
// whole file.
void readLasOverview(const char* data, size_t size, PointCloud& cloud, uint64_t wanted,
                     const std::function<void(const char*, const char*)>& readPast) {
    const LasHeader header = parseLasHeader(data, size);
    keepStorage(data, size, header, cloud);
    if (hasUsableBounds(header)) {
        cloud.headerBounds.add(header.min[0], header.min[1], header.min[2]);
        cloud.headerBounds.add(header.max[0], header.max[1], header.max[2]);
        // The step is a size, while a header's scale may be negative.
        for (int axis = 0; axis < 3; ++axis) cloud.headerStep[axis] = std::fabs(header.scale[axis]);
    }
    // Keeps the picks distinct when the file has fewer points than asked for, and makes `wanted` 0
    // for a file without points.
    wanted = std::min(wanted, header.count);
    OverviewRecords kept;
    kept.length = header.recordLength;
    if (header.bCompressed) {
        overviewOfCompressed(data, size, header, wanted, cloud, kept);
    } else {
        checkRecordsFit(size, header);
        cloud.format = formatName(data, size, header, nullptr);
        // Skipped at 0, by which copyStrided would otherwise divide.
        if (wanted) copyStrided(data + header.pointOffset, header, wanted, kept, readPast);
    }
    const char* records = reinterpret_cast<const char*>(kept.bytes.data());
    const size_t count = kept.count();
    ColorMaxima maxima;
    maxima.add(records, count, header);
    const Coloring coloring = chooseColoring(maxima, header);
    describeColoring(coloring, header, cloud);
    const bool bIntensity = cloud.wantsField("intensity");
    if (cloud.bWantAttributes) cloud.attributeFlags = attributeFlagsOf(header);
    cloud.points.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char* record = records + i * header.recordLength;
        Point point = rawPoint(record, header);
        applyColoring(point, coloring);
        accept(cloud, point, record, header, bIntensity);
    }
}

bool isLasFile(const std::string& path) { return base::fileStartsWith(path, "LASF"); }

// Must succeed before read(), which relies on the header and the compression record kept here, and
// on the check that uncompressed records fit.
bool LasPointStream::open(const std::string& path, PointCloud& cloud, std::string& error) {
    if (!file_.open(path, error)) {
        error = path + ": " + error;
        return false;
    }
    try {
        header_ = parseLasHeader(file_.data(), file_.size());
        if (header_.bCompressed) {
            laszip_ = laz::readLaszipRecord(
                file_.data(), file_.size(),
                {header_.headerSize, header_.pointOffset, header_.recordCount}, header_.format,
                header_.recordLength);
            cloud.format = formatName(file_.data(), file_.size(), header_, &laszip_);
        } else {
            checkRecordsFit(file_.size(), header_);
            cloud.format = formatName(file_.data(), file_.size(), header_, nullptr);
        }
        // Set before keepStorage, which otherwise returns without keeping anything.
        cloud.bWantAttributes = true;
        keepStorage(file_.data(), file_.size(), header_, cloud);
        cloud.attributeFlags = attributeFlagsOf(header_);
    } catch (const ReadError& problem) {
        error = path + ": " + problem.what();
        return false;
    }
    return true;
}

// Returns bounds with nothing added when the header's are not usable, so a caller must be ready
// for that.
Bounds LasPointStream::headerBounds() const {
    Bounds bounds;
    if (hasUsableBounds(header_)) {
        bounds.add(header_.min[0], header_.min[1], header_.min[2]);
        bounds.add(header_.max[0], header_.max[1], header_.max[2]);
    }
    return bounds;
}

// Points are handed over with raw colour values, because the colouring is known only after the
// last record; colorPoints() can be used on them once this returns.
void LasPointStream::read(PointCloud& cloud, const Take& take, const Progress& progress) {
    Batches batches(cloud, header_, take);
    const char* data = file_.data();
    if (header_.bCompressed) {
        uint64_t done = 0;
        const uint64_t span = file_.size() - header_.pointOffset;
        auto sink = [&](const uint8_t* records, size_t count) {
            batches.add(reinterpret_cast<const char*>(records), count);
            done += count;
            progress.report(double(done) / double(header_.count));
            // Chunks come in order, so what lies well before the share read so far has been
            // decoded; a page given back too early is only read again.
            const double share = double(done) / double(header_.count);
            // Chunks compress unevenly, so the position is estimated with a tenth held back.
            // Halfway through 4096 MiB of data this gives about 1843 MiB, and pages are given back
            // up to 64 MiB before that.
            const uint64_t behind = uint64_t(share * 0.9 * double(span));
            // Without this test the unsigned subtraction could wrap early in the file.
            if (behind > (uint64_t(64) << 20))
                file_.releaseBefore(data + header_.pointOffset + behind - (uint64_t(64) << 20));
        };
        laz::decodeLaz(data, file_.size(), laszip_, header_.pointOffset, header_.count, sink);
    } else {
        const char* points = data + header_.pointOffset;
        const uint64_t step = uint64_t(1) << 16;
        for (uint64_t first = 0; first < header_.count; first += step) {
            // The last step is shorter: 150000 records are read as 65536, 65536 and 18928.
            const uint64_t count = std::min(step, header_.count - first);
            batches.add(points + first * header_.recordLength, size_t(count));
            // The pages can go even if the batch is not yet full, since it holds decoded copies
            // and no pointers into the file.
            file_.releaseBefore(points + (first + count) * header_.recordLength);
            progress.report(double(first + count) / double(header_.count));
        }
    }
    // Hands over the remaining points and completes the counts before the colouring is settled.
    batches.flush();
    coloring_ = chooseColoring(batches.maxima, header_);
    describeColoring(coloring_, header_, cloud);
    // Tested after the reading, so points have already been handed over when this is raised; a
    // writer should not treat its output as complete.
    if (file_.shrank())
        throw ReadError("", "the file was cut short by another program while it was read");
}

// For points as read() handed them over, each once; before read() has finished, the default
// colouring would turn them white.
void LasPointStream::colorPoints(std::vector<Point>& points) const {
    for (Point& point : points) applyColoring(point, coloring_);
}

void readLas(const char* data, size_t size, PointCloud& cloud, const Progress& progress) {
    // The header comes first, as everything below relies on its checks. The storage and bounds are
    // recorded before the points, and the two branches differ only in how the records are reached
    // and when they are coloured.
    LasHeader header = parseLasHeader(data, size);
    keepStorage(data, size, header, cloud);
    if (hasUsableBounds(header)) {
        cloud.headerBounds.add(header.min[0], header.min[1], header.min[2]);
        cloud.headerBounds.add(header.max[0], header.max[1], header.max[2]);
        for (int axis = 0; axis < 3; ++axis) cloud.headerStep[axis] = std::fabs(header.scale[axis]);
    }
    if (header.bCompressed) {
        readCompressedRecords(data, size, header, cloud, progress);
        return;
    }
    cloud.format = formatName(data, size, header, nullptr);
    readRecords(data, size, header, cloud, progress);
}

} // namespace pointcloud
