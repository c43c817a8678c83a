// The E57 writer of the tests: the logical bytes laid out first (header, sections, XML), then
// cut into pages of 1,020 bytes, each followed by its checksum.
#include "e57Writer.h"

#include "pointcloud/e57/crc32c.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace e57test {
namespace {

// Offsets come in two kinds: logical ones count data bytes alone, physical ones also count the 4
// checksum bytes that end each page. The writer appends at logical positions and converts with
// physicalOf() wherever the format stores a place in the file.
constexpr uint64_t pageData = 1020, pageSize = 1024;

// Appends the low `bytes` bytes of the value, least significant first, and drops the higher ones:
// put(out, 1020, 2) appends FC 03.
void put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
}

// Same byte order as put(), but overwrites bytes that must already exist. It fills in lengths and
// offsets that are known only once the data after them has been laid out.
void set(std::string& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + size_t(i)] = char(value >> (8 * i));
}

// Seventeen significant digits are enough for a reader to get back exactly the same double.
std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The bounds of the integer kinds are written as raw integers, before scale and offset. A float
// field's bounds are left out of the XML.
std::string fieldXml(const Field& f) {
    using pointcloud::e57::FieldKind;
    std::string xml = "<" + f.name;
    if (f.kind == FieldKind::Float) {
        xml +=
            std::string(" type=\"Float\" precision=\"") + (f.bSingle ? "single" : "double") + "\"";
    } else {
        xml += f.kind == FieldKind::Integer ? " type=\"Integer\"" : " type=\"ScaledInteger\"";
        xml += " minimum=\"" + std::to_string(f.minimum) + "\" maximum=\"" +
               std::to_string(f.maximum) + "\"";
        if (f.kind == FieldKind::ScaledInteger)
            xml += " scale=\"" + number(f.scale) + "\" offset=\"" + number(f.offset) + "\"";
    }
    return xml + "/>";
}

std::string floatElement(const char* name, double value) {
    return std::string("<") + name + " type=\"Float\">" + number(value) + "</" + name + ">";
}

std::string poseXml(const ScanLayout& scan) {
    if (!scan.bPose) return "";
    const char* q[4] = {"w", "x", "y", "z"};
    std::string xml = "<pose type=\"Structure\"><rotation type=\"Structure\">";
    for (int i = 0; i < 4; ++i) xml += floatElement(q[i], scan.rotation[i]);
    xml += "</rotation><translation type=\"Structure\">";
    // The names are shared with the rotation, so i + 1 skips "w" and gives x, y, z.
    for (int i = 0; i < 3; ++i) xml += floatElement(q[i + 1], scan.translation[i]);
    return xml + "</translation></pose>";
}

// The data packets of one scan's bytestreams: each takes an equal share of every stream.
void writePackets(std::string& out, const std::vector<std::string>& streams,
                  const E57Layout& layout) {
    const size_t n = streams.size();
    size_t total = 0;
    for (const std::string& s : streams) total += s.size();
    // Room for the header, each stream's share rounded up, and the padding to 4 bytes.
    assert(layout.packetBytes <= 65536 && layout.packetBytes > 6 + 3 * n + 3 &&
           "a packet's length");
    // What is left for stream bytes after the 6-byte header, a 2-byte length for each stream, one
    // byte of rounding for each stream and 3 bytes of padding. With 3 streams and 65536 bytes that
    // is 65518. The assertion above keeps this at 1 or more, so the unsigned subtraction cannot
    // wrap and the division below has no zero divisor.
    const size_t capacity = layout.packetBytes - 6 - 2 * n - n - 3;
    // Rounded up, and at least one packet even when the streams hold no bytes at all.
    const size_t packets = std::max<size_t>(1, (total + capacity - 1) / capacity);
    std::vector<size_t> taken(n, 0);
    for (size_t p = 0; p < packets; ++p) {
        const size_t start = out.size();
        // Type 1, flags 0, a length still to come, then the number of streams. The length is set
        // after padding and stored minus one, which lets a packet of 65536 bytes fit the 16-bit
        // field.
        put(out, 1, 1), put(out, 0, 1), put(out, 0, 2), put(out, n, 2);
        std::vector<size_t> lengths(n);
        for (size_t s = 0; s < n; ++s) {
            // Rounded up, so the early packets take full shares and the last ones what remains: 10
            // bytes over 4 packets go as 3, 3, 3, 1, and 5 bytes as 2, 2, 1, 0. Shares ignore
            // value boundaries, so a value may begin in one packet and end in the next.
            const size_t share = (streams[s].size() + packets - 1) / packets;
            lengths[s] = std::min(share, streams[s].size() - taken[s]);
            put(out, lengths[s], 2);
        }
        for (size_t s = 0; s < n; ++s) {
            out += streams[s].substr(taken[s], lengths[s]);
            taken[s] += lengths[s];
        }
        while ((out.size() - start) % 4) out += '\0';
        set(out, start + 2, out.size() - start - 1, 2);
        // Type 2 with a stored length of 3, meaning 4 bytes. The explicit size keeps the zero
        // bytes of the literal. When there is just one data packet, this one follows it.
        if (p == 0 && layout.bEmptyPacket) out += std::string("\x02\x00\x03\x00", 4);
    }
}

// An index packet without entries: 6 bytes of fields and 10 zeros make 16 bytes, stored as 15.
std::string indexPacket() {
    std::string packet;
    put(packet, 0, 1), put(packet, 0, 1), put(packet, 15, 2), put(packet, 0, 2);
    return packet + std::string(10, '\0');
}

struct ScanPlace {
    uint64_t section, firstPacket;
};

ScanPlace writeSection(std::string& out, const ScanLayout& scan, const E57Layout& layout) {
    while (out.size() % 8) out += '\0';
    const size_t start = out.size();
    // Room for the section header, filled in at the end when the packets' places and the total
    // length are known.
    out += std::string(32, '\0');
    std::vector<std::string> streams;
    for (const FieldValues& f : scan.fields) {
        std::vector<uint8_t> bytes;
        uint64_t bits = 0;
        // Encodes the whole column into one bytestream; writePackets() cuts it up afterwards.
        pointcloud::e57::FieldCodec(f.field).encode(f.values.data(), f.values.size(), bytes, bits);
        streams.emplace_back(bytes.begin(), bytes.end());
    }
    const size_t first = out.size();
    // The first field speaks for all, so every field of a scan must hold the same number of
    // values. A scan without records gets no data packet and a data offset of 0.
    const bool bAny = !scan.fields.empty() && !scan.fields[0].values.empty();
    if (bAny) writePackets(out, streams, layout);
    const size_t index = out.size();
    if (layout.bIndexPacket) out += indexPacket();
    // Section type 1. The length set next is in logical bytes and includes this header and the
    // index packet, while the two offsets after it are physical.
    out[start] = 1;
    set(out, start + 8, out.size() - start, 8);
    set(out, start + 16, bAny ? physicalOf(first) : 0, 8);
    set(out, start + 24, layout.bIndexPacket ? physicalOf(index) : 0, 8);
    // Without records, firstPacket is the place where a packet would have begun, not 0 as in the
    // section header.
    return {physicalOf(start), physicalOf(first)};
}

std::string scanXml(const ScanLayout& scan, size_t index, uint64_t section) {
    std::string xml = "<vectorChild type=\"Structure\"><guid type=\"String\"><![CDATA[scan " +
                      std::to_string(index) + "]]></guid>";
    if (!scan.name.empty()) xml += "<name type=\"String\"><![CDATA[" + scan.name + "]]></name>";
    // extraXml goes in unescaped, so it must be well-formed unless the test wants a broken file.
    xml += poseXml(scan) + scan.extraXml;
    const size_t records = scan.fields.empty() ? 0 : scan.fields[0].values.size();
    xml += "<points type=\"CompressedVector\" fileOffset=\"" + std::to_string(section) +
           "\" recordCount=\"" + std::to_string(records) + "\"><prototype type=\"Structure\">";
    for (const FieldValues& f : scan.fields) xml += fieldXml(f.field);
    return xml + "</prototype><codecs type=\"Vector\" allowHeterogeneousChildren=\"1\"/>"
                 "</points></vectorChild>";
}

// Does two things: appends the blob section to `out` and returns the XML that points to it. It
// must therefore run before the XML's own start is fixed.
std::string imageXml(std::string& out, size_t index) {
    const std::string blob = "\xff\xd8 not really a picture \xff\xd9";
    while (out.size() % 8) out += '\0';
    const uint64_t start = out.size();
    // The 16-byte blob header: type 0 with its reserved bytes, then a length that counts the
    // header too. The XML's length below counts the picture's bytes alone.
    put(out, 0, 8), put(out, 16 + blob.size(), 8);
    out += blob;
    return "<vectorChild type=\"Structure\"><name type=\"String\"><![CDATA[image " +
           std::to_string(index) +
           "]]></name><pinholeRepresentation type=\"Structure\"><jpegImage type=\"Blob\" "
           "fileOffset=\"" +
           std::to_string(physicalOf(start)) + "\" length=\"" + std::to_string(blob.size()) +
           "\"/></pinholeRepresentation></vectorChild>";
}

std::string paged(const std::string& logical) {
    // Rounded up and at least 1: 1021 logical bytes take two pages, a file of 2048 bytes. Zeros
    // fill the last page, and the four bytes added to each page are overwritten by sealPages().
    const size_t pages = std::max<size_t>(1, (logical.size() + pageData - 1) / pageData);
    std::string file;
    for (size_t p = 0; p < pages; ++p) {
        std::string page = logical.substr(p * pageData, pageData);
        page.resize(pageData, '\0');
        file += page + std::string(4, '\0');
    }
    sealPages(file);
    return file;
}

} // namespace

Field floatField(const std::string& name, bool bSingle) {
    Field f;
    f.name = name;
    f.bSingle = bSingle;
    return f;
}

Field integerField(const std::string& name, int64_t minimum, int64_t maximum) {
    Field f;
    f.name = name;
    f.kind = pointcloud::e57::FieldKind::Integer;
    f.minimum = minimum, f.maximum = maximum;
    return f;
}

Field scaledField(const std::string& name, int64_t minimum, int64_t maximum, double scale,
                  double offset) {
    Field f = integerField(name, minimum, maximum);
    f.kind = pointcloud::e57::FieldKind::ScaledInteger;
    f.scale = scale, f.offset = offset;
    return f;
}

// Skips 4 bytes for each full page before the offset: 1019 stays 1019, 1020 becomes 1024 and 2050
// becomes 2058. The result never falls on a checksum.
uint64_t physicalOf(uint64_t logical) { return logical / pageData * pageSize + logical % pageData; }

void sealPages(std::string& file) {
    // Whole pages only; a shorter rest at the end, as in a truncated file, stays as it is.
    for (size_t at = 0; at + pageSize <= file.size(); at += pageSize) {
        const uint32_t crc =
            pointcloud::e57::crc32c(reinterpret_cast<const uint8_t*>(file.data() + at), pageData);
        // The checksum goes most significant byte first, unlike the numbers written by put() and
        // set().
        for (int i = 0; i < 4; ++i) file[at + pageData + size_t(i)] = char(crc >> (24 - 8 * i));
    }
}

Written writeE57(const E57Layout& layout) {
    Written written;
    // Room for the file header, filled in last because it holds the XML's place and the file's
    // length.
    std::string out(48, '\0');
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e57Root type=\"Structure\" "
                      "xmlns=\"http://www.astm.org/COMMIT/E57/2010-e57-v1.0\">"
                      "<formatName type=\"String\"><![CDATA[ASTM E57 3D Imaging Data File]]>"
                      "</formatName><data3D type=\"Vector\" allowHeterogeneousChildren=\"1\">";
    for (size_t i = 0; i < layout.scans.size(); ++i) {
        // Sections are written before the XML is complete because the XML names their physical
        // offsets.
        const ScanPlace place = writeSection(out, layout.scans[i], layout);
        written.sections.push_back(place.section);
        written.firstPackets.push_back(place.firstPacket);
        xml += scanXml(layout.scans[i], i, place.section);
    }
    xml += "</data3D><images2D type=\"Vector\" allowHeterogeneousChildren=\"1\">";
    for (size_t i = 0; i < layout.images; ++i) xml += imageXml(out, i);
    xml += "</images2D></e57Root>\n";
    // Must come before the size is taken, so that the header gives the length of the edited text.
    if (layout.editXml) layout.editXml(xml);
    const uint64_t xmlStart = out.size();
    out += xml;
    // The same rounding as in paged(), so the length in the header matches the file produced.
    const uint64_t pages = std::max<uint64_t>(1, (out.size() + pageData - 1) / pageData);
    out.replace(0, 8, "ASTM-E57");
    set(out, 8, 1, 4);
    set(out, 12, 0, 4);
    set(out, 16, pages * pageSize, 8);
    set(out, 24, physicalOf(xmlStart), 8);
    set(out, 32, xml.size(), 8);
    set(out, 40, pageSize, 8);
    written.xmlOffset = physicalOf(xmlStart);
    written.bytes = paged(out);
    return written;
}

Written writeScans(const std::vector<ScanLayout>& scans) {
    E57Layout layout;
    layout.scans = scans;
    return writeE57(layout);
}

} // namespace e57test
