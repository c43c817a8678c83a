// The COPC checker: header, records, hierarchy, chunks and points, in that order; a problem
// that leaves nothing further to check stops it.
#include "pointcloud/copc/copcChecker.h"

#include "pointcloud/copc/octreeBuilder.h"
#include "pointcloud/lasWriting.h"
#include "pointcloud/laz/chunkDecoder.h"
#include "pointcloud/laz/chunkTable.h"
#include "pointcloud/laz/laszipRecord.h"
#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/readError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace pointcloud::copc {
namespace {

using laz::load16;
using laz::load32;
using laz::load64;
using laz::loadDouble;

// Thrown by stop() and caught in run(). It carries no data because stop() has already put the
// reason into the result's list of problems.
struct Stop {}; // a problem after which nothing more can be checked

// The header's fields the rules concern.
struct Header {
    unsigned format = 0;
    size_t recordLength = 0;
    uint32_t pointOffset = 0, vlrCount = 0, evlrCount = 0;
    uint64_t evlrStart = 0, count = 0;
    // Index 0 counts first returns, so return r is at byReturn[r - 1].
    uint64_t byReturn[15] = {};
    Quantizer quantizer;
    double min[3] = {}, max[3] = {};
};

// A run of bytes of the file.
struct Region {
    uint64_t begin = 0, end = 0;
    // Whether `size` bytes from `at` lie in the region. The size is compared with what is left
    // after `at`, not added to it, so a huge size from the file cannot wrap round. With a region
    // of 100 to 200, holds(180, 20) is true and holds(180, 21) is false.
    bool holds(uint64_t at, uint64_t size) const {
        return at >= begin && at <= end && size <= end - at;
    }
};

// Reads a fixed-width, NUL-padded field. A field that fills its whole width has no terminator;
// find() then returns the end and the text is all `size` characters.
std::string text(const uint8_t* p, size_t size) {
    const size_t length = size_t(std::find(p, p + size, 0) - p);
    return std::string(reinterpret_cast<const char*>(p), length);
}

class Checker {
public:
    explicit Checker(base::ByteSource& source) : source_(source) {}

    // Meant to run once per object: it moves the result out, and the members keep what they have
    // gathered. After a Stop the result still holds the problems and facts found up to then. Only
    // Stop is caught here, so the steps turn the ReadErrors of the laz functions into stops
    // themselves.
    CopcCheck run() {
        try {
            readHeader();
            readRecords();
            findHierarchy();
            readPages();
            checkTree();
            checkChunks();
            decodeNodes();
            checkSummary();
        } catch (const Stop&) {}
        return std::move(result_);
    }

private:
    void problem(const std::string& what) { result_.problems.push_back(what); }
    [[noreturn]] void stop(const std::string& what) {
        problem(what);
        throw Stop();
    }

    // Does not return when the read fails, so callers use the bytes without a check of their own.
    // `what` completes the message "cannot read ...".
    std::vector<uint8_t> read(uint64_t offset, uint64_t length, const std::string& what) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!base::readRange(source_, offset, length, bytes, error))
            stop("cannot read " + what + ": " + error);
        return bytes;
    }

    void readHeader() {
        // Comes first because the fixed offsets used below reach up to byte 375.
        if (source_.size() < las14HeaderSize)
            stop("the file is shorter than a LAS 1.4 header (" + std::to_string(source_.size()) +
                 " bytes)");
        const std::vector<uint8_t> h = read(0, las14HeaderSize, "the header");
        if (std::memcmp(h.data(), "LASF", 4) != 0) stop("the file does not start with LASF");
        if (h[24] != 1 || h[25] != 4)
            problem("the LAS version is " + std::to_string(h[24]) + "." + std::to_string(h[25]) +
                    ", not 1.4");
        if (load16(h.data() + 94) != las14HeaderSize)
            problem("the header size is " + std::to_string(load16(h.data() + 94)) + ", not 375");
        if (!(load16(h.data() + 6) & 16)) problem("the global encoding's WKT bit is not set");
        // The low six bits are the point format; LAZ sets the top bit to mark compressed records.
        // A byte of 0x87 gives format 7 with the mark set, while a plain 0x07 gives format 7 and
        // the problem below.
        header_.format = h[104] & 0x3f;
        if (header_.format < 6 || header_.format > 8)
            stop("point format " + std::to_string(header_.format) + ", not 6, 7 or 8");
        if (!(h[104] & 0x80)) problem("the point format does not mark compressed records");
        result_.pointFormat = header_.format;
        header_.recordLength = load16(h.data() + 105);
        header_.pointOffset = load32(h.data() + 96);
        header_.vlrCount = load32(h.data() + 100);
        checkLegacyCounts(h.data());
        for (int c = 0; c < 3; ++c) {
            header_.quantizer.scale[c] = loadDouble(h.data() + 131 + 8 * c);
            header_.quantizer.offset[c] = loadDouble(h.data() + 155 + 8 * c);
            // The header stores the bounds as pairs, the maximum before the minimum for each axis,
            // hence the stride of 16. For y (c = 1) the maximum is at 195 and the minimum at 203.
            header_.max[c] = loadDouble(h.data() + 179 + 16 * c);
            header_.min[c] = loadDouble(h.data() + 187 + 16 * c);
        }
        header_.evlrStart = load64(h.data() + 235);
        header_.evlrCount = load32(h.data() + 243);
        header_.count = load64(h.data() + 247);
        // The fifteen 64-bit counts take bytes 255 to 374, the last of the header.
        for (int r = 0; r < 15; ++r) header_.byReturn[r] = load64(h.data() + 255 + 8 * r);
    }

    // The old 32-bit fields, the total at 107 and five counts by return from 111, must be zero for
    // point formats 6 and up. The real counts are the 64-bit ones that readHeader() takes from
    // byte 247 on.
    void checkLegacyCounts(const uint8_t* h) {
        if (load32(h + 107) != 0)
            problem("the legacy point count is " + std::to_string(load32(h + 107)) + ", not 0");
        for (int r = 0; r < 5; ++r)
            if (load32(h + 111 + 4 * r) != 0)
                problem("the legacy count of return " + std::to_string(r + 1) + " is " +
                        std::to_string(load32(h + 111 + 4 * r)) + ", not 0");
    }

    void readRecords() {
        if (header_.pointOffset < las14HeaderSize || header_.pointOffset > source_.size())
            stop("the point data offset " + std::to_string(header_.pointOffset) +
                 " lies outside the file");
        // Read from byte 0 and not from the end of the header, so that an index into front_ is
        // also an offset in the file. readLaszip() relies on this when it passes file offsets
        // along with the buffer.
        front_ = read(0, header_.pointOffset, "the variable length records");
        uint64_t at = las14HeaderSize;
        for (uint32_t i = 0; i < header_.vlrCount; ++i) {
            // Two bounds checks are needed: this one lets the record's header be read, and the one
            // below, once the length is known, its payload. A record that ends exactly at the
            // point data offset passes both.
            if (at + vlrHeaderSize > front_.size())
                stop("variable length record " + std::to_string(i + 1) +
                     " runs past the point data offset");
            const uint8_t* p = front_.data() + at;
            const uint16_t length = load16(p + 20);
            if (at + vlrHeaderSize + length > front_.size())
                stop("variable length record " + std::to_string(i + 1) +
                     " runs past the point data offset");
            record(text(p + 2, 16), load16(p + 18), p + vlrHeaderSize, length, i);
            at += vlrHeaderSize + length;
        }
        // Checked after the whole walk, so an info record in the wrong place is reported as
        // misplaced and still used. The later steps need its root page, cube and GPS range.
        if (!bInfo_) stop("the file has no COPC info record");
        readLaszip();
    }

    // Sorts one record by its user and id; other records pass without remark. `index` counts from
    // 0. With several info records the last one read is the one kept in the result.
    void record(const std::string& user, uint16_t id, const uint8_t* payload, uint16_t length,
                uint32_t index) {
        if (user == userId && id == infoRecordId) {
            if (bInfo_) problem("more than one COPC info record");
            if (index != 0) problem("the COPC info record is not the first record");
            // parseInfo() gets only a pointer, so the length has to be settled before the call.
            if (length != infoSize)
                stop("the COPC info record has " + std::to_string(length) + " bytes, not 160");
            result_.info = parseInfo(payload);
            bInfo_ = true;
        } else if (user == "LASF_Projection" && id == wktRecordId) {
            ++result_.wktRecords;
        } else if (user == "LASF_Projection" && id >= 34735 && id <= 34737) {
            problem("a GeoTIFF coordinate system record, which point formats 6 to 8 do not use");
        }
        // Stands apart from the chain above because it concerns a first record of whatever kind.
        // If the info record comes third, both this problem and the one about its place are
        // reported.
        if (index == 0 && !(user == userId && id == infoRecordId))
            problem("the first record is " + user + " " + std::to_string(id) +
                    ", not the COPC info record");
    }

    // Needs the records walked first: it reads from front_ and judges the number of WKT records.
    // laszip_ is used later to read the chunk table and to set up the decoder, so a record that
    // cannot be read stops the check.
    void readLaszip() {
        try {
            laszip_ =
                laz::readLaszipRecord(reinterpret_cast<const char*>(front_.data()), front_.size(),
                                      {las14HeaderSize, header_.pointOffset, header_.vlrCount},
                                      header_.format, header_.recordLength);
        } catch (const ReadError& error) {
            stop(std::string("the LASzip record: ") + error.what());
        }
        // The nodes hold differing numbers of points, and a fixed chunk size could not describe
        // them.
        if (!laszip_.bVariableChunks())
            problem("the LASzip record's chunk size is " + std::to_string(laszip_.chunkSize) +
                    ", not variable");
        // Only a surplus is a problem here. The count stays in the result, where the caller can
        // see that it is zero.
        if (result_.wktRecords > 1)
            problem(std::to_string(result_.wktRecords) + " coordinate system records, not one");
    }

    // Walks the extended records, where the start of one follows from the length of the one
    // before, to find the hierarchy's payload. It then checks the parts of the info that the page
    // walk and the cubes rest on.
    void findHierarchy() {
        uint64_t at = header_.evlrStart;
        for (uint32_t i = 0; i < header_.evlrCount; ++i) {
            const std::vector<uint8_t> h = read(at, evlrHeaderSize, "an extended record");
            const uint64_t length = load64(h.data() + 20);
            const Region payload{at + evlrHeaderSize, at + evlrHeaderSize + length};
            // The length is tested alone first because the sum in payload.end can wrap. A length
            // of 2^64 - 1 would give an end just below the payload's begin, which could pass the
            // second test.
            if (length > source_.size() || payload.end > source_.size())
                stop("extended record " + std::to_string(i + 1) + " runs past the file's end");
            if (text(h.data() + 2, 16) == userId && load16(h.data() + 18) == hierarchyRecordId) {
                if (hierarchy_.end != 0) problem("more than one COPC hierarchy record");
                hierarchy_ = payload;
            }
            at = payload.end;
        }
        // An end of 0 means that no record was found; a real payload ends after its own header and
        // so beyond 0.
        if (hierarchy_.end == 0) stop("the file has no COPC hierarchy record");
        const Info& info = result_.info;
        // Written as !(x > 0) so that NaN fails too; x <= 0 would be false for NaN and let it
        // through.
        if (!(info.halfSize > 0 && std::isfinite(info.halfSize)) || !(info.spacing > 0))
            stop("the info's half size or spacing is not positive");
        if (!hierarchy_.holds(info.rootPageOffset, info.rootPageSize))
            stop("the root hierarchy page lies outside the hierarchy record");
        // Relative to the cube: a half size of 1000 allows 0.000001. One axis outside is enough
        // for the problem, and the loop then ends so that it is reported once.
        const double tolerance = info.halfSize * 1e-9; // rounding of the cube's faces
        for (int c = 0; c < 3; ++c)
            if (header_.min[c] < info.center[c] - info.halfSize - tolerance ||
                header_.max[c] > info.center[c] + info.halfSize + tolerance) {
                problem("the header's bounds reach outside the octree's root cube");
                break;
            }
    }

    // Visits the pages breadth first. The queue starts with an entry made up from the info record,
    // in the form of an entry that points to a page (point count -1), so the root page takes the
    // same path as the others.
    void readPages() {
        std::deque<VoxelEntry> pending{
            {{}, result_.info.rootPageOffset, int32_t(result_.info.rootPageSize), -1}};
        std::set<uint64_t> seen;
        while (!pending.empty()) {
            const VoxelEntry page = pending.front();
            pending.pop_front();
            // Pages are known by their offset. Without this test, a page that points back to
            // itself or to one above it would keep the loop running for ever.
            if (!seen.insert(page.offset).second) {
                problem("the hierarchy page at byte " + std::to_string(page.offset) +
                        " is reached twice");
                continue;
            }
            if (readPage(page, pending))
                pageRegions_.push_back({page.offset, page.offset + uint64_t(page.byteSize)});
        }
        // Counts the distinct offsets reached, including pages that readPage() refused.
        result_.pages = seen.size();
        checkPagesFillRecord();
    }

    // The pages lie side by side and fill the hierarchy record: no bytes of it unused.
    void checkPagesFillRecord() {
        std::sort(pageRegions_.begin(), pageRegions_.end(),
                  [](const Region& a, const Region& b) { return a.begin < b.begin; });
        uint64_t at = hierarchy_.begin;
        for (const Region& page : pageRegions_) {
            // A gap ends the walk with `at` short of the record's end, which the comparison below
            // reports. In a record of 1000 to 1096, pages 1000 to 1064 and 1064 to 1096 fill it;
            // if the second began at 1080, `at` would stay at 1064.
            if (page.begin != at) break;
            at = page.end;
        }
        if (at != hierarchy_.end)
            problem("the hierarchy pages overlap or leave bytes of the hierarchy record unused");
    }

    // Takes in one page: entries with a point count of 0 or more become nodes, and those with -1
    // are queued in `pending` as further pages. Returns false, having read nothing, when the
    // page's place or size is wrong; its region then does not count towards filling the record.
    bool readPage(const VoxelEntry& page, std::deque<VoxelEntry>& pending) {
        if (page.byteSize <= 0 || page.byteSize % voxelEntrySize != 0 ||
            !hierarchy_.holds(page.offset, uint64_t(page.byteSize))) {
            problem("the hierarchy page of node " + page.key.text() +
                    " is not a whole number of entries inside the hierarchy record");
            return false;
        }
        const std::vector<uint8_t> bytes = read(page.offset, uint64_t(page.byteSize), "a page");
        for (size_t at = 0; at < bytes.size(); at += voxelEntrySize) {
            const VoxelEntry entry = parseEntry(bytes.data() + at);
            // The order of these tests matters: holds() and the later steps work on keys whose
            // level and position are known to be in range. A bad entry is reported and left out,
            // and the rest of the page is still read.
            if (!validKey(entry.key) || entry.pointCount < -1) {
                problem("the hierarchy holds an impossible entry " + entry.key.text());
            } else if (!keys_.insert(entry.key).second) {
                problem("node " + entry.key.text() + " is listed twice");
            } else if (!holds(page.key, entry.key)) {
                problem("node " + entry.key.text() + " lies outside the page of node " +
                        page.key.text());
            } else if (entry.pointCount == -1) {
                pending.push_back(entry);
                // Inserting the key first catches a pointer to a node that is already listed. It
                // is taken out again because otherwise the node's real entry, in the page below,
                // would be reported as listed twice.
                keys_.erase(entry.key); // its own entry is in the page it points to
            } else {
                result_.nodes.push_back(entry);
            }
        }
        return true;
    }

    // A level divides the cube into 2^level places along each axis, so at level 3 the coordinates
    // run from 0 to 7. The level is tested first because shifting by a negative or too large
    // number is undefined.
    static bool validKey(const VoxelKey& key) {
        if (key.level < 0 || key.level > deepestLevel) return false;
        const int64_t places = int64_t(1) << key.level;
        return key.x >= 0 && key.y >= 0 && key.z >= 0 && key.x < places && key.y < places &&
               key.z < places;
    }

    // Whether `key` is `top` or lies below it. The level comparison guards ancestorAt(), which can
    // only look upwards. Level 3 at (2, 1, 5) has the level 1 ancestor (0, 0, 1), each coordinate
    // being shifted right by two. The root holds every valid key.
    static bool holds(const VoxelKey& top, const VoxelKey& key) {
        return key.level >= top.level && key.ancestorAt(top.level) == top;
    }

    // Every node but the root has its parent among the nodes: each is reachable from the root.
    void checkTree() {
        // Includes the nodes without points, which may be the parents that link finer nodes to the
        // root. This step therefore has to run before checkChunks() removes them.
        std::set<VoxelKey> nodes;
        for (const VoxelEntry& node : result_.nodes) nodes.insert(node.key);
        if (!nodes.count(VoxelKey{})) stop("the hierarchy has no root node");
        for (const VoxelEntry& node : result_.nodes) {
            result_.depth = std::max(result_.depth, node.key.level);
            if (node.key.level > 0 && !nodes.count(node.key.parent()))
                problem("node " + node.key.text() + " has no parent node");
        }
    }

    // The chunks of the nodes with points, in file order, fill the point data from just after
    // the chunk table's offset to the chunk table, and the table lists them.
    void checkChunks() {
        std::vector<VoxelEntry>& nodes = result_.nodes;
        // From here on result_.nodes holds only nodes with both points and bytes, and the sort
        // below puts them in file order. checkTable() and decodeNodes() depend on both. The
        // predicate also reports problems; remove_if calls it exactly once per element, so none is
        // repeated.
        nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                                   [&](const VoxelEntry& e) { return emptyNode(e); }),
                    nodes.end());
        std::sort(nodes.begin(), nodes.end(),
                  [](const VoxelEntry& a, const VoxelEntry& b) { return a.offset < b.offset; });
        const std::vector<uint8_t> at = read(header_.pointOffset, 8, "the chunk table offset");
        const uint64_t tableAt = load64(at.data());
        // The point data begins with the 8-byte offset of the chunk table, and the first chunk
        // follows it. With point data at 1000, the first chunk is expected at 1008, and if it has
        // 500 bytes the next at 1508.
        uint64_t expected = header_.pointOffset + 8;
        for (const VoxelEntry& node : nodes) {
            if (node.offset != expected)
                problem("node " + node.key.text() + "'s chunk starts at byte " +
                        std::to_string(node.offset) + ", not where the one before ends (" +
                        std::to_string(expected) + ")");
            // Continues from where the node really is, not from where it was expected, so one gap
            // gives one problem and not one for each node after it.
            expected = node.offset + uint64_t(node.byteSize);
        }
        if (expected != tableAt)
            problem("the chunks end at byte " + std::to_string(expected) +
                    ", not at the chunk table (" + std::to_string(tableAt) + ")");
        checkTable(tableAt);
    }

    // Whether the node has nothing to decode, reporting entries that contradict themselves on the
    // way. A node that claims points but has no bytes also counts as empty, which keeps it out of
    // the decoding. A node without points must have an offset and size of 0.
    bool emptyNode(const VoxelEntry& entry) {
        if (entry.pointCount > 0) {
            if (entry.byteSize <= 0) problem("node " + entry.key.text() + " has no bytes");
            return entry.byteSize <= 0;
        }
        if (entry.byteSize != 0 || entry.offset != 0)
            problem("node " + entry.key.text() + " has no points but a chunk");
        return true;
    }

    void checkTable(uint64_t tableAt) {
        // The table's length is not known before it is read, so everything up to the extended
        // records is handed over, or up to the file's end when they do not come after the table.
        const uint64_t end = header_.evlrStart > tableAt ? header_.evlrStart : source_.size();
        if (tableAt < header_.pointOffset + 8 || tableAt > end) stop("no chunk table");
        const std::vector<uint8_t> bytes = read(tableAt, end - tableAt, "the chunk table");
        std::vector<laz::Chunk> table;
        try {
            table = laz::readChunkTable(bytes.data(), bytes.size(), tableAt,
                                        header_.pointOffset + 8, laszip_);
        } catch (const ReadError& error) {
            stop(std::string("the chunk table: ") + error.what());
        }
        // The sizes are compared first, and the loop runs only while bSame holds, so neither list
        // is indexed past its end. The casts are sound because the nodes left have positive counts
        // and sizes.
        bool bSame = table.size() == result_.nodes.size();
        for (size_t i = 0; bSame && i < table.size(); ++i)
            bSame = table[i].count == uint64_t(result_.nodes[i].pointCount) &&
                    table[i].size == uint64_t(result_.nodes[i].byteSize);
        if (!bSame) problem("the chunk table does not list the nodes' chunks in file order");
    }

    // Decodes the nodes one at a time, so only one chunk and its records are in memory. Every
    // failure stops the check: checkSummary() compares totals, which would mean nothing with a
    // node left out.
    void decodeNodes() {
        const Info& info = result_.info;
        Cube root;
        // The info gives the cube by its centre and half size, and Cube wants its lowest corner
        // and edge: centre 500 and half size 500 become corner 0 and edge 1000.
        root.edge = 2 * info.halfSize;
        for (int c = 0; c < 3; ++c) root.min[c] = info.center[c] - info.halfSize;
        laz::ChunkDecoder decoder(laszip_);
        std::vector<uint8_t> records;
        for (const VoxelEntry& node : result_.nodes) {
            const std::vector<uint8_t> chunk =
                read(node.offset, uint64_t(node.byteSize), "node " + node.key.text());
            records.resize(size_t(node.pointCount) * header_.recordLength);
            try {
                decoder.start({chunk.data(), chunk.data() + chunk.size()},
                              uint64_t(node.pointCount), node.offset);
                decoder.decode(records.data(), size_t(node.pointCount));
            } catch (const ReadError& error) {
                stop("node " + node.key.text() + ": " + error.what());
            }
            // Decoding can yield the right number of records without an error and still not match
            // the chunk's size. These two tests require that it used the chunk's bytes, no more
            // and no fewer.
            if (decoder.overrun()) stop("node " + node.key.text() + " decodes past its chunk");
            if (decoder.endedEarly())
                stop("node " + node.key.text() +
                     " decodes to its last point before its chunk ends");
            // The tolerance comes from the root's half size for nodes of every level, the same as
            // for the header's bounds.
            checkPoints(node, root.node(node.key), records, info.halfSize * 1e-9);
            points_.add(records.data(), size_t(node.pointCount), header_.recordLength);
        }
        result_.points = points_.count;
    }

    // Every point inside its node's cube (within a hair for rounding), and no point of a
    // return beyond its pulse's number of returns.
    void checkPoints(const VoxelEntry& node, const Cube& cube, const std::vector<uint8_t>& records,
                     double tolerance) {
        // Flags gather the findings over all points, so a node gives at most one problem of each
        // kind however many of its points are wrong.
        bool bOutside = false, bReturns = false;
        for (size_t i = 0; i < size_t(node.pointCount); ++i) {
            const uint8_t* record = records.data() + i * header_.recordLength;
            for (int c = 0; c < 3; ++c) {
                // A record starts with x, y and z as signed 32-bit integers; the header's scale
                // and offset turn them into the coordinates that the cube is given in.
                const double v = header_.quantizer.value(int32_t(load32(record + 4 * c)), c);
                bOutside = bOutside || v < cube.min[c] - tolerance ||
                           v > cube.min[c] + cube.edge + tolerance;
            }
            // The low four bits are the return number and the high four the pulse's number of
            // returns. 0x21 is return 1 of 2 and passes; 0x23 would be return 3 of 2.
            const uint8_t returns = record[record14ReturnsAt];
            bReturns = bReturns || (returns & 0x0f) > (returns >> 4);
        }
        if (bOutside) problem("a point of node " + node.key.text() + " lies outside its cube");
        if (bReturns)
            problem("a point of node " + node.key.text() +
                    " has a return number beyond its number of returns");
    }

    // Compares what the header and the info declare with what decodeNodes() gathered in points_,
    // so it is only meaningful once every node has been decoded.
    void checkSummary() {
        if (header_.count != points_.count)
            problem("the header declares " + std::to_string(header_.count) + " points, the " +
                    "nodes hold " + std::to_string(points_.count));
        if (!std::equal(header_.byReturn, header_.byReturn + 15, points_.byReturn))
            problem("the header's counts by return are not those of the points");
        // Without points there are no bounds to compare, so the loop does not run.
        for (int c = 0; c < 3 && points_.count > 0; ++c) {
            // The points' extremes are kept as raw integers and converted here. Half a step of the
            // scale allows for rounding in the header's doubles: a scale of 0.01 allows 0.005.
            const double tolerance = header_.quantizer.scale[c] / 2;
            const double low = header_.quantizer.value(points_.min[c], c);
            const double high = header_.quantizer.value(points_.max[c], c);
            if (std::abs(header_.min[c] - low) > tolerance ||
                std::abs(header_.max[c] - high) > tolerance)
                problem("the header's bounds are not those of the points");
        }
        if (result_.info.gpsMin != points_.gpsMin || result_.info.gpsMax != points_.gpsMax)
            problem("the info's GPS time range is not that of the points");
    }

    base::ByteSource& source_;
    // Its list of nodes changes meaning on the way: all nodes in the order read until checkTree(),
    // then only those with chunks, in file order.
    CopcCheck result_;
    Header header_;
    std::vector<uint8_t> front_; // the header and the variable length records
    bool bInfo_ = false;
    laz::LaszipRecord laszip_;
    // The payload of the hierarchy record; an end of 0 means that it has not been found.
    Region hierarchy_;
    std::vector<Region> pageRegions_;
    // The keys met so far over all pages, to find duplicates.
    std::set<VoxelKey> keys_;
    PointSummary points_;
};

} // namespace

// A new Checker for each call, since its members are not reset between runs.
CopcCheck checkCopc(base::ByteSource& source) { return Checker(source).run(); }

} // namespace pointcloud::copc
