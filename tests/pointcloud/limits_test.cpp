// Hostile headers: a small file announcing billions of points is refused at once, and no
// reader allocates more than a small multiple of the file's real size on the way.
#include "allocationWatch.h"
#include "bytes.h"
#include "e57Writer.h"
#include "pointcloud/readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A LAS 1.4 header (375 bytes), point format 0, with the given legacy and 64-bit counts, and
// `records` point records of 20 bytes.
std::string lasHeader(uint32_t legacy, uint64_t count64, int records) {
    // Field positions matter because the expected errors quote byte offsets: the fields before the
    // scale factors add up to 131 bytes, scales, offsets and bounds bring that to 227, and the
    // 64-bit count stands at 247. The last 120 zero bytes end the header at 375, where the points
    // start.
    Bytes out;
    out.text("LASF").text(std::string(20, '\0')).put<uint8_t>(1).put<uint8_t>(4);
    out.text(std::string(68, '\0')).put<uint16_t>(375).put<uint32_t>(375).put<uint32_t>(0);
    out.put<uint8_t>(0).put<uint16_t>(20).put<uint32_t>(legacy).text(std::string(20, '\0'));
    for (int i = 0; i < 3; ++i) out.put<double>(0.01);
    out.text(std::string(72, '\0')); // offsets and bounds
    out.text(std::string(20, '\0')); // waveform and EVLR fields up to the 64-bit count
    out.put<uint64_t>(count64).text(std::string(120, '\0'));
    out.text(std::string(size_t(records) * 20, '\x01'));
    return out.data;
}

// `counts` is zero or more whole header lines, each with its own newline, and `data` is the word
// after DATA. The text's length is part of the expected errors: with "POINTS 4000000000" and
// "binary" it is 89 bytes, the offset at which the points are reported missing.
std::string pcd(const std::string& counts, const std::string& data) {
    return "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\n" + counts + "DATA " +
           data + "\n";
}

const std::string plyBinary = "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\n"
                              "property float x\nproperty float y\nproperty float z\nend_header\n";

// An E57 file of one point whose XML says `to` where it said `from`; `where` is the byte of the
// element `element` names.
std::string e57With(const std::string& from, const std::string& to, const std::string& element,
                    uint64_t& where, uint64_t& packet) {
    e57test::ScanLayout scan;
    for (const char* name : {"cartesianX", "cartesianY", "cartesianZ"})
        scan.fields.push_back({e57test::floatField(name), {1.5}});
    e57test::E57Layout layout;
    layout.scans = {scan};
    std::string xml;
    // The callback runs inside writeE57 and keeps the edited text, since the element has to be
    // located after the replacement. Only the first match of `from` is replaced, and a text
    // without it makes replace throw.
    layout.editXml = [&](std::string& text) {
        text.replace(text.find(from), from.size(), to);
        xml = text;
    };
    // A page is 1024 bytes with 1020 of content, so the XML's physical offset is first made
    // logical (1030 becomes 1020 + 6 = 1026). The position in the text can only be added there, as
    // the XML may cross a page end; the sum is then turned back into a physical offset. The + 1
    // steps over the "<".
    const e57test::Written written = e57test::writeE57(layout);
    where = e57test::physicalOf(written.xmlOffset / 1024 * 1020 + written.xmlOffset % 1024 +
                                xml.find("<" + element) + 1);
    packet = written.firstPackets.at(0);
    return written.bytes;
}

struct HostileCase {
    const char* label;
    std::string bytes;
    std::string message; // what the error says after "f: "
};

TEST(ImportLimits, HugeCountsInSmallFilesAreRefusedWithoutLargeAllocations) {
    Bytes compressed;
    // The claimed size equals 333333333 points of 12 bytes, so it agrees with the header and only
    // its ratio to the 100 compressed bytes gives it away.
    compressed.text(pcd("WIDTH 333333333\nHEIGHT 1\n", "binary_compressed"))
        .put<uint32_t>(100)
        .put<uint32_t>(3999999996u)
        .text(std::string(100, '\x1f'));
    uint64_t scanByte = 0, packet = 0;
    const std::string e57Claim =
        e57With("recordCount=\"1\"", "recordCount=\"4000000000\"", "vectorChild", scanByte, packet);
    // 100 records get past the check that stops 4000000000, so the shortage shows up per
    // bytestream: 100 doubles need 800 bytes and one is stored. This call overwrites `scanByte`
    // and `packet`, and the table uses this `scanByte` for e57Claim too, so the element must start
    // at the same byte in both files.
    const std::string e57Short =
        e57With("recordCount=\"1\"", "recordCount=\"100\"", "vectorChild", scanByte, packet);
    std::string e57Xml = e57Short;
    // Bytes 32 to 39 hold the XML length, lowest byte first. The pages are sealed after this edit
    // because each ends in a checksum of its content.
    for (int i = 0; i < 8; ++i) e57Xml[size_t(32 + i)] = char(uint64_t(4000000000) >> (8 * i));
    e57test::sealPages(e57Xml);
    // Two cases aim at wrapping products: 2^62 points of 20 bytes and 2^32 x 2^32 both come to
    // exactly 0 in 64 bits, which would look like an empty cloud. In the PLY list case each zero
    // byte is an empty list, so 1000 rows parse after the 165-byte header before the data ends at
    // byte 1165.
    const HostileCase cases[] = {
        {"PLY binary", plyBinary + std::string(1000, '\x01'),
         "byte 124: truncated data: the header declares 4000000000 vertices of 12 bytes, but "
         "only 1000 bytes follow"},
        {"PLY ascii",
         "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\n"
         "property float y\nproperty float z\nend_header\n1 2 3\n4 5 6\n",
         "line 10: unexpected end of file: the header declares 4000000000 'vertex' rows, the "
         "file holds 2"},
        {"PLY list rows",
         "ply\nformat binary_little_endian 1.0\nelement face 4000000000\n"
         "property list uchar int v\nelement vertex 1\nproperty float x\n"
         "property float y\nproperty float z\nend_header\n" +
             std::string(1000, '\0'),
         "byte 1165: truncated data: element 'face' ends past the end of the file"},
        {"LAS legacy count", lasHeader(4000000000u, 0, 30),
         "byte 375: truncated data: the header declares 4000000000 points of 20 bytes from "
         "this offset, more than the file holds"},
        {"LAS 64-bit count", lasHeader(0, uint64_t(1) << 62, 30),
         "byte 375: truncated data: the header declares 4611686018427387904 points of 20 bytes "
         "from this offset, more than the file holds"},
        {"PCD binary", pcd("POINTS 4000000000\n", "binary") + std::string(1000, '\x01'),
         "byte 89: truncated data: the header declares 4000000000 points of 12 bytes, but only "
         "1000 bytes follow"},
        {"PCD ascii", pcd("POINTS 4000000000\n", "ascii") + "1 2 3\n4 5 6\n",
         "line 10: unexpected end of file: the header declares 4000000000 points, the file "
         "holds 2"},
        {"PCD compressed", compressed.data,
         "byte 111: the uncompressed size 3999999996 cannot come from 100 compressed bytes"},
        {"PCD width x height", pcd("WIDTH 4294967296\nHEIGHT 4294967296\n", "binary"),
         "WIDTH x HEIGHT is too large"},
        {"E57 record count", e57Claim,
         "byte " + std::to_string(scanByte) +
             ": scan 0: its record count 4000000000 is larger than the file's bytes can hold"},
        // The packet's header, three lengths and a double of each coordinate.
        {"E57 record count within the file", e57Short,
         "byte " + std::to_string(packet + 6 + 6 + 24) +
             ": scan 0: its record count is larger than its bytes can hold: bytestream 0 needs "
             "800 bytes, its section holds 8"},
        {"E57 XML length", e57Xml,
         "byte 32: the XML section (4000000000 bytes) runs past the end of the file"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The fixed allocation bound below means something only for small inputs. A larger one
        // ends the whole test, not just its case.
        ASSERT_LT(c.bytes.size(), 2000u);
        pointcloud::PointCloud cloud;
        std::string error;
        // Reset last, so that building the inputs does not count towards the reader's largest
        // allocation.
        resetLargestAllocation();
        EXPECT_FALSE(pointcloud::readPointCloud("f", c.bytes.data(), c.bytes.size(), cloud, error));
        EXPECT_EQ(error, "f: " + c.message);
        // A few dozen bytes a byte of input at most: a point takes 40.
        EXPECT_LT(largestAllocation(), 64 * 1024u);
    }
}

} // namespace
