// The LAS 1.4 header and variable length records, written.
#include "pointcloud/lasWriting.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/writeError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace pointcloud {
namespace {

using laz::load32;
using laz::loadDouble;
using laz::store16;
using laz::store32;
using laz::store64;
using laz::storeDouble;

// Copies text into a fixed field of `size` bytes, cut short and padded with zeros.
void storeText(uint8_t* p, const std::string& text, size_t size) {
    // Writes the text's own bytes only. The padding is the zeros already there from the callers'
    // resize, so the field must be zeroed beforehand. A text that fills the field gets no
    // terminating zero.
    std::memcpy(p, text.data(), std::min(text.size(), size));
}

// Byte offsets of the header's fields.
enum : size_t {
    globalEncodingAt = 6,
    versionAt = 24,
    systemAt = 26,
    softwareAt = 58,
    dayAt = 90,
    headerSizeAt = 94,
    pointOffsetAt = 96,
    vlrCountAt = 100,
    formatAt = 104,
    recordLengthAt = 105,
    scaleAt = 131,
    offsetAt = 155,
    boundsAt = 179, // max x, min x, max y, min y, max z, min z
    evlrStartAt = 235,
    evlrCountAt = 243,
    countAt = 247,
    byReturnAt = 255,
};

// Masks, not bit positions: bits 0 and 4 of the global encoding.
constexpr uint16_t adjustedGpsTimeBit = 1, wktBit = 16;

// Today's day of the year (from 1) and year, as the header dates a file.
void storeCreationDate(uint8_t* p) {
    // UTC keeps the date independent of the machine's time zone. tm_yday counts from 0 and tm_year
    // from 1900, so 1 January is stored as 1 and a tm_year of 124 as 2024.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    store16(p, uint16_t(utc.tm_yday + 1));
    store16(p + 2, uint16_t(utc.tm_year + 1900));
}

void storeBounds(uint8_t* p, const LasWriteOptions& options, const PointSummary& points) {
    for (int c = 0; c < 3; ++c) {
        // Without points, min and max hold only their initial zeros, so plain 0 is written instead
        // of converting them to coordinates.
        const bool bAny = points.count > 0;
        storeDouble(p + 16 * c, bAny ? options.quantizer.value(points.max[c], c) : 0);
        storeDouble(p + 16 * c + 8, bAny ? options.quantizer.value(points.min[c], c) : 0);
    }
}

} // namespace

void PointSummary::add(const uint8_t* records, size_t n, size_t length) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* record = records + i * length;
        const double time = loadDouble(record + record14GpsTimeAt);
        for (int c = 0; c < 3; ++c) {
            // The sign matters for the comparisons: 0xffffffff has to count as -1, not as the
            // largest value.
            const int32_t v = int32_t(load32(record + 4 * c));
            // The first record replaces the initial zeros. Otherwise coordinates from 500 to 900
            // would get a minimum of 0.
            min[c] = count == 0 ? v : std::min(min[c], v);
            max[c] = count == 0 ? v : std::max(max[c], v);
        }
        // Times that are not numbers (in a damaged file) have no place in the range.
        if (std::isfinite(time)) {
            // Tested by bTimes, not count, as the first records may have had no finite time.
            gpsMin = bTimes ? std::min(gpsMin, time) : time;
            gpsMax = bTimes ? std::max(gpsMax, time) : time;
            bTimes = true;
        }
        // The low four bits give 0 to 15. A byte of 0x32 is return 2 and raises byReturn[1].
        // Return 0 has no slot and enters only the total, so the byReturn counts can add up to
        // less than count.
        const unsigned returnNumber = record[record14ReturnsAt] & 0x0f;
        if (returnNumber >= 1) ++byReturn[returnNumber - 1];
        ++count;
    }
}

// Merges a summary gathered separately. An empty one is skipped, or its zeros would widen the
// bounds. count is raised last because the bounds above still need to know whether this summary
// was empty.
void PointSummary::add(const PointSummary& other) {
    if (other.count == 0) return;
    for (int c = 0; c < 3; ++c) {
        min[c] = count == 0 ? other.min[c] : std::min(min[c], other.min[c]);
        max[c] = count == 0 ? other.max[c] : std::max(max[c], other.max[c]);
    }
    if (other.bTimes) {
        gpsMin = bTimes ? std::min(gpsMin, other.gpsMin) : other.gpsMin;
        gpsMax = bTimes ? std::max(gpsMax, other.gpsMax) : other.gpsMax;
        bTimes = true;
    }
    for (int r = 0; r < 15; ++r) byReturn[r] += other.byReturn[r];
    count += other.count;
}

void appendLas14Header(const LasWriteOptions& options, const PointSummary& points,
                       const Las14Layout& layout, std::vector<uint8_t>& out) {
    // Field offsets count from where this header begins, which need not be the start of out.
    // Fields not stored below keep the zeros from resize.
    const size_t at = out.size();
    out.resize(at + las14HeaderSize, 0);
    uint8_t* h = out.data() + at;
    std::memcpy(h, "LASF", 4);
    // The WKT bit is set even when options.wkt is empty: the value is 16, or 17 with adjusted GPS
    // time.
    store16(h + globalEncodingAt, wktBit | (options.bAdjustedGpsTime ? adjustedGpsTimeBit : 0));
    h[versionAt] = 1;
    h[versionAt + 1] = 4;
    storeText(h + systemAt, "OTHER", 32);
    storeText(h + softwareAt, options.software, 32);
    storeCreationDate(h + dayAt);
    store16(h + headerSizeAt, las14HeaderSize);
    store32(h + pointOffsetAt, layout.pointOffset);
    store32(h + vlrCountAt, layout.vlrCount);
    h[formatAt] = uint8_t(options.pointFormat | 0x80); // the top bit marks compressed records
    store16(h + recordLengthAt, uint16_t(record14Length(options.pointFormat)));
    for (int c = 0; c < 3; ++c) {
        storeDouble(h + scaleAt + 8 * c, options.quantizer.scale[c]);
        storeDouble(h + offsetAt + 8 * c, options.quantizer.offset[c]);
    }
    storeBounds(h + boundsAt, options, points);
    store64(h + evlrStartAt, layout.evlrStart);
    store32(h + evlrCountAt, layout.evlrCount);
    store64(h + countAt, points.count);
    // Fifteen 8-byte counts from byte 255 end at 375, exactly the header's size.
    for (int r = 0; r < 15; ++r) store64(h + byReturnAt + 8 * r, points.byReturn[r]);
}

// The length field has 16 bits, so the caller must keep the payload to 65535 bytes. The payload
// must not be out itself, which grows here.
void appendVlr(const std::string& userId, uint16_t recordId, const std::string& description,
               const std::vector<uint8_t>& payload, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + vlrHeaderSize, 0);
    uint8_t* p = out.data() + at;
    storeText(p + 2, userId, 16);
    store16(p + 18, recordId);
    store16(p + 20, uint16_t(payload.size()));
    storeText(p + 22, description, 32);
    out.insert(out.end(), payload.begin(), payload.end());
}

// Appends the header alone; the caller has to follow it with payloadSize bytes. The 64-bit length
// puts the description at 28, not at 22 as in the short record.
void appendEvlrHeader(const std::string& userId, uint16_t recordId, uint64_t payloadSize,
                      const std::string& description, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + evlrHeaderSize, 0);
    uint8_t* p = out.data() + at;
    storeText(p + 2, userId, 16);
    store16(p + 18, recordId);
    store64(p + 20, payloadSize);
    storeText(p + 28, description, 32);
}

void appendWktVlr(const std::string& wkt, std::vector<uint8_t>& out) {
    std::vector<uint8_t> payload(wkt.begin(), wkt.end());
    payload.push_back(0);
    appendVlr("LASF_Projection", wktRecordId, "OGC coordinate system WKT", payload, out);
}

void checkWriteOptions(const LasWriteOptions& options) {
    if (options.pointFormat < 6 || options.pointFormat > 8)
        throw WriteError("point format " + std::to_string(options.pointFormat) +
                         " cannot be written (6, 7 and 8 can)");
    // Written as a negated comparison so that a NaN scale, for which every comparison is false, is
    // refused too.
    for (int c = 0; c < 3; ++c)
        if (!(options.quantizer.scale[c] > 0 && std::isfinite(options.quantizer.scale[c])) ||
            !std::isfinite(options.quantizer.offset[c]))
            throw WriteError("the coordinates' scale must be positive and finite, their offset "
                             "finite");
    // The added 1 is the terminating zero from appendWktVlr: 65534 bytes of WKT still fit, 65535
    // do not.
    if (options.wkt.size() + 1 > 0xffff)
        throw WriteError("the coordinate system's WKT is longer than a record can hold (" +
                         std::to_string(options.wkt.size()) + " bytes)");
}

} // namespace pointcloud
