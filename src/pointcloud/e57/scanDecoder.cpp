// Decoding a scan's records a batch at a time: each field in use gathered from its bytestream
// and decoded into a column, then the columns made into points.
#include "pointcloud/e57/scanDecoder.h"

#include "base/hugePages.h"
#include "pointcloud/readError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pointcloud::e57 {
namespace {

// Records decoded at a time: a few columns of them stay in the cache.
constexpr uint64_t batchRecords = 4096;

// Indexed by Role, so the order must match the enum. The last entry fills the place of wanted,
// which findRoles assigns through the cloud and not by this table.
const char* const roleNames[ScanDecoder::roleCount] = {"cartesianX",
                                                       "cartesianY",
                                                       "cartesianZ",
                                                       "sphericalRange",
                                                       "sphericalAzimuth",
                                                       "sphericalElevation",
                                                       "cartesianInvalidState",
                                                       "sphericalInvalidState",
                                                       "colorRed",
                                                       "colorGreen",
                                                       "colorBlue",
                                                       "isColorInvalid",
                                                       "intensity",
                                                       "isIntensityInvalid",
                                                       "rowIndex",
                                                       "columnIndex",
                                                       ""};

// Whether the prototype gives the field's range, rather than leaving the widest one.
bool declaresRange(const Field& field) {
    // The two extremes of int64_t together count as no range given; narrowing either one is enough
    // to count as declared.
    if (field.kind != FieldKind::Float)
        return field.minimum != std::numeric_limits<int64_t>::min() ||
               field.maximum != std::numeric_limits<int64_t>::max();
    const double widest = field.bSingle ? double(std::numeric_limits<float>::max())
                                        : std::numeric_limits<double>::max();
    return field.floatMinimum > -widest || field.floatMaximum < widest;
}

// A flag column's value for record i: absent columns say no.
bool flagged(const double* column, size_t i) { return column && column[i] != 0; }

// Clamps before converting, because casting a double outside uint32_t's range is undefined. NaN
// fails both comparisons and gives 0, as do negative values.
uint32_t indexValue(double value) {
    return value >= 4294967295.0 ? 4294967295u : value > 0 ? uint32_t(value) : 0u;
}

} // namespace

// Working buffers of one decode call, reused from batch to batch. The pointers in of, one for each
// role, lead into values and are null for roles the scan lacks; two roles may share a column.
struct ScanDecoder::Columns {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<double>> values; // for each field in use
    const double* of[roleCount] = {};
};

// The order matters: setScale looks up the field of a role, so findRoles must have filled roles_
// first. The layout is kept by reference and must outlive the decoder.
ScanDecoder::ScanDecoder(const ScanLayout& layout, PointCloud& cloud) : layout_(layout) {
    for (const Field& field : layout.fields) codecs_.emplace_back(field);
    layout.pose.matrix(rotation_);
    findRoles(cloud);
    setScale(red, layout.red);
    setScale(green, layout.green);
    setScale(blue, layout.blue);
    setScale(intensity, layout.intensity);
}

// Fills roles_ with the index of the field that plays each part, or -1. The rest of the class asks
// roles_ what the scan has, so the checks at the end settle what later code may assume.
void ScanDecoder::findRoles(PointCloud& cloud) {
    std::fill(roles_, roles_ + roleCount, -1);
    for (size_t i = 0; i < layout_.fields.size(); ++i) {
        const std::string& name = layout_.fields[i].name;
        int role = 0;
        while (role < wanted && name != roleNames[role]) ++role;
        // When two fields have the same name, the first keeps the role.
        if (role < wanted && roles_[role] < 0) roles_[role] = int(i);
        // A name that matched nothing leaves role at wanted, which is also above elevation, so
        // unknown fields are offered too, while coordinates are not. A field such as intensity can
        // hold its own role and wanted at once.
        if (role > elevation && cloud.wantsField(name)) roles_[wanted] = int(i);
    }
    // Cartesian coordinates win when a scan has both complete sets.
    const bool bCartesian = roles_[x] >= 0 && roles_[y] >= 0 && roles_[z] >= 0;
    bSpherical_ =
        !bCartesian && roles_[range] >= 0 && roles_[azimuth] >= 0 && roles_[elevation] >= 0;
    if (!bCartesian && !bSpherical_)
        throw ReadError::atByte(layout_.elementByte,
                                "scan " + std::to_string(layout_.index) +
                                    " has neither cartesianX, cartesianY and cartesianZ nor "
                                    "sphericalRange, sphericalAzimuth and sphericalElevation");
    // Colour is all or nothing, which lets hasColor and paint test red alone. The wanted role is
    // left as it is, so a lone channel can still supply the values asked for.
    if (roles_[red] < 0 || roles_[green] < 0 || roles_[blue] < 0)
        roles_[red] = roles_[green] = roles_[blue] = roles_[colorInvalid] = -1;
}

void ScanDecoder::setScale(int role, double low, double high) {
    // A single value (or none) maps to full brightness.
    if (!(high > low)) low = high - 1;
    // With limits 0 to 255 the factor is 1/255, and a value of 51 becomes 0.2. For a single value
    // 5, low is 4 and the factor 1, so 5 gives 1.
    scales_[role].low = low;
    scales_[role].factor = 1 / (high - low);
}

// Takes the scan's limits first, then the range declared by the field itself. If neither is
// usable, a factor of 0 marks the role for unknownRanges to report.
void ScanDecoder::setScale(int role, const Limits& limits) {
    if (roles_[role] < 0) return;
    const Field& field = layout_.fields[size_t(roles_[role])];
    if (limits.bKnown)
        setScale(role, limits.minimum, limits.maximum);
    else if (declaresRange(field) && field.highest() > field.lowest())
        setScale(role, field.lowest(), field.highest());
    else
        scales_[role].factor = 0; // measured from the values: measureRange
}

std::vector<int> ScanDecoder::unknownRanges() const {
    std::vector<int> unknown;
    for (int role : {red, green, blue, intensity})
        if (roles_[role] >= 0 && scales_[role].factor == 0) unknown.push_back(role);
    return unknown;
}

// Reads the field's whole column once to find its smallest and largest finite values. The role
// must be present, and this has to come before decode, which scales with the result.
void ScanDecoder::measureRange(int role, const StreamMap& streams) {
    const size_t field = size_t(roles_[role]);
    const unsigned width = codecs_[field].width();
    double low = std::numeric_limits<double>::infinity(), high = -low;
    std::vector<uint8_t> bytes;
    std::vector<double> values(batchRecords);
    for (uint64_t at = 0; at < layout_.recordCount; at += batchRecords) {
        const uint64_t n = std::min(batchRecords, layout_.recordCount - at);
        // Batches start at multiples of 4096 records, so each begins on a whole byte at any bit
        // width. The end is rounded up because the last batch may stop inside a byte.
        const uint64_t begin = at * width / 8, end = ((at + n) * width + 7) / 8;
        bytes.resize(size_t(end - begin));
        streams.gather(field, begin, end, bytes.data());
        codecs_[field].decode(bytes.data(), bytes.size(), at * width - begin * 8, size_t(n),
                              values.data());
        for (size_t i = 0; i < n; ++i)
            if (std::isfinite(values[i]))
                low = std::min(low, values[i]), high = std::max(high, values[i]);
    }
    // A column with no finite value falls back to the range 0 to 1.
    setScale(role, std::isfinite(low) ? low : 0, std::isfinite(high) ? high : 1);
}

std::vector<uint64_t> ScanDecoder::neededBytes() const {
    std::vector<uint64_t> needed;
    const uint64_t count = layout_.recordCount;
    for (const FieldCodec& codec : codecs_) {
        const uint64_t width = codec.width();
        // A count no file could hold saturates; the section's length refuses it.
        const bool bFits =
            width == 0 || count <= (std::numeric_limits<uint64_t>::max() - 7) / width;
        // Rounds bits up to whole bytes: 10 records of 12 bits are 120 bits, 15 bytes; 11 records
        // are 132 bits, 17 bytes.
        needed.push_back(bFits ? (count * width + 7) / 8 : std::numeric_limits<uint64_t>::max());
    }
    return needed;
}

void ScanDecoder::prepare(ScanPoints& out, size_t count) const {
    // Arrays a scan does not have stay empty, whatever range of another scan they held.
    base::reserveHuge(out.points, count);
    // Sized for every record, since assemble writes by index and does not grow the arrays. Records
    // left out leave unused entries at the end, so the kept count tells how many are filled.
    out.points.resize(count);
    out.values.resize(hasField() ? count : 0);
    out.rows.resize(hasRows() ? count : 0);
    out.columns.resize(hasColumns() ? count : 0);
}

void ScanDecoder::decodeColumns(const StreamMap& streams, uint64_t first, uint64_t count,
                                Columns& columns) const {
    columns.values.resize(codecs_.size());
    // Kept for each batch, so every field in use is decoded afresh for the new records.
    std::vector<bool> bDecoded(codecs_.size(), false);
    for (int role = 0; role < roleCount; ++role) {
        columns.of[role] = nullptr;
        if (roles_[role] < 0) continue;
        // A field playing two parts is decoded once.
        const size_t field = size_t(roles_[role]);
        std::vector<double>& values = columns.values[field];
        columns.of[role] = values.data();
        if (bDecoded[field]) continue;
        bDecoded[field] = true;
        values.resize(batchRecords);
        // Taken again because the resize may have moved the buffer. A second role on the same
        // field gets the right pointer from the assignment above.
        columns.of[role] = values.data();
        const unsigned width = codecs_[field].width();
        // Covers the whole bytes that hold these records, and decode gets the bit offset into the
        // first. For width 3, first 5 and count 2, the bits are 15 to 20: bytes 1 and 2, starting
        // at bit 7.
        const uint64_t begin = first * width / 8, end = ((first + count) * width + 7) / 8;
        columns.bytes.resize(size_t(end - begin));
        streams.gather(field, begin, end, columns.bytes.data());
        codecs_[field].decode(columns.bytes.data(), columns.bytes.size(), first * width - begin * 8,
                              size_t(count), values.data());
    }
}

// Spherical angles are in radians, azimuth turning about z from the x axis and elevation rising
// from the xy plane. The pose rotates first and then translates. Finiteness is tested on the
// result, so a bad value in any input coordinate is caught, though point has been written by then.
bool ScanDecoder::position(const Columns& c, size_t i, Point& point) const {
    const double* const* of = c.of;
    double p[3];
    if (!bSpherical_) {
        p[0] = of[x][i], p[1] = of[y][i], p[2] = of[z][i];
    } else {
        const double r = of[range][i], turn = of[azimuth][i], rise = of[elevation][i];
        p[0] = r * std::cos(rise) * std::cos(turn), p[1] = r * std::cos(rise) * std::sin(turn);
        p[2] = r * std::sin(rise);
    }
    const double* m = rotation_;
    const double* t = layout_.pose.translation;
    point.x = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + t[0];
    point.y = m[3] * p[0] + m[4] * p[1] + m[5] * p[2] + t[1];
    point.z = m[6] * p[0] + m[7] * p[1] + m[8] * p[2] + t[2];
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

// A record whose colour is marked invalid falls back to intensity, then to mid grey. A scan with
// neither colour nor intensity leaves the point's colour untouched.
void ScanDecoder::paint(const Columns& c, size_t i, Point& point) const {
    const double* const* of = c.of;
    if (of[red] && !flagged(of[colorInvalid], i)) {
        point.r = scales_[red](of[red][i]);
        point.g = scales_[green](of[green][i]);
        point.b = scales_[blue](of[blue][i]);
    } else if (of[red] || of[intensity]) {
        // Intensity as grey, mid grey where there is none.
        const bool bGrey = of[intensity] && !flagged(of[intensityInvalid], i);
        point.r = point.g = point.b = bGrey ? scales_[intensity](of[intensity][i]) : 0.5f;
    }
}

// Packs the kept records without gaps: of three records with the middle one invalid, the others go
// to entries 0 and 1. The arrays share one index, so values, rows and columns stay in step with
// points.
void ScanDecoder::assemble(const Columns& c, size_t count, ScanPoints& out,
                           RangeCounts& counts) const {
    const double* const* of = c.of;
    const double* state = of[bSpherical_ ? sphericalInvalid : cartesianInvalid];
    // The intensity asked for has no value where it is marked invalid.
    const double* unknown = roles_[wanted] == roles_[intensity] ? of[intensityInvalid] : nullptr;
    for (size_t i = 0; i < count; ++i) {
        Point point;
        if (flagged(state, i)) {
            ++counts.invalid;
            continue;
        }
        if (!position(c, i, point)) {
            ++counts.nonFinite;
            continue;
        }
        paint(c, i, point);
        // The kept count doubles as the write position and carries on across batches, so decode
        // must pass the same counts each time.
        const size_t at = size_t(counts.kept++);
        out.points[at] = point;
        if (of[wanted])
            out.values[at] = flagged(unknown, i) ? std::numeric_limits<float>::quiet_NaN()
                                                 : float(of[wanted][i]);
        if (of[row]) out.rows[at] = indexValue(of[row][i]);
        if (of[column]) out.columns[at] = indexValue(of[column][i]);
    }
}

// Writes from the start of out, whatever first is, so prepare must have sized out for last - first
// records. Records 0 to 10000 go through as batches of 4096, 4096 and 1808.
RangeCounts ScanDecoder::decode(const StreamMap& streams, uint64_t first, uint64_t last,
                                ScanPoints& out) const {
    RangeCounts counts;
    Columns columns;
    for (uint64_t at = first; at < last; at += batchRecords) {
        const uint64_t n = std::min(batchRecords, last - at);
        decodeColumns(streams, at, n, columns);
        assemble(columns, size_t(n), out, counts);
    }
    return counts;
}

} // namespace pointcloud::e57
