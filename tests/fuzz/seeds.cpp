// Writes the seed corpus of every fuzz target, small files of our own making, into
// OUTDIR/NAME/: well-formed files of each format and variant that the readers know, so that
// fuzzing starts from inputs that reach deep into each reader.
#include "bytes.h"
#include "copcBuilder.h"
#include "e57Writer.h"

#include <lzf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h> // Required for: mkdir()
#include <vector>

namespace {

std::string root;
int written = 0;

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    std::string folder = root + "/" + target;
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(file);
    ++written;
}

// A point cloud seed goes to its reader's target and to the detection target.
void cloud(const std::string& target, const std::string& name, const std::string& bytes) {
    seed(target, name, bytes);
    seed("detect", target + "-" + name, bytes);
}

const float points[3][3] = {{0.5f, -1.25f, 2}, {-3.5f, 0.125f, 1.75f}, {1, 2, -0.5f}};
const uint8_t colors[3][4] = {{255, 128, 0, 255}, {10, 20, 30, 200}, {0, 0, 255, 0}};

void plySeeds() {
    cloud("ply", "ascii",
          "ply\nformat ascii 1.0\ncomment seed\nelement vertex 3\n"
          "property float x\nproperty float y\nproperty float z\n"
          "property uchar red\nproperty uchar green\nproperty uchar blue\n"
          "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
          "0.5 -1.25 2 255 128 0\n-3.5 0.125 1.75 10 20 30\n1 2 -0.5 0 0 255\n"
          "3 0 1 2\n");
    for (bool bBig : {false, true}) {
        Bytes out(bBig);
        out.text(std::string("ply\nformat ") +
                 (bBig ? "binary_big_endian" : "binary_little_endian") +
                 " 1.0\nelement material 1\nproperty list uchar ushort ids\n"
                 "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                 "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                 "property uchar alpha\nend_header\n");
        out.put<uint8_t>(2).put<uint16_t>(1).put<uint16_t>(2);
        for (int i = 0; i < 3; ++i) {
            for (float v : points[i]) out.put<float>(v);
            for (uint8_t c : colors[i]) out.put<uint8_t>(c);
        }
        cloud("ply", bBig ? "big" : "little", out.data);
    }
    Bytes mixed;
    mixed.text("ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty double x\n"
               "property list uchar int n\nproperty short y\nproperty int z\n"
               "property float diffuse_red\nproperty float diffuse_green\n"
               "property float diffuse_blue\nend_header\n");
    for (int i = 0; i < 2; ++i) {
        mixed.put<double>(points[i][0]).put<uint8_t>(1).put<int32_t>(7);
        mixed.put<int16_t>(int16_t(i)).put<int32_t>(-i);
        for (int c = 0; c < 3; ++c) mixed.put<float>(colors[i][c] / 255.0f);
    }
    cloud("ply", "mixed", mixed.data);
}

std::string pcdHeader(const std::string& fields, const std::string& data) {
    return "# .PCD v0.7\nVERSION 0.7\nFIELDS " + fields +
           "\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\nWIDTH 3\nHEIGHT 1\n"
           "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 3\nDATA " +
           data + "\n";
}

uint32_t packed(int i) {
    return uint32_t(colors[i][3]) << 24 | uint32_t(colors[i][0]) << 16 |
           uint32_t(colors[i][1]) << 8 | colors[i][2];
}

void pcdSeeds() {
    std::string ascii = pcdHeader("x y z rgb", "ascii");
    for (int i = 0; i < 3; ++i)
        ascii += std::to_string(points[i][0]) + " " + std::to_string(points[i][1]) + " " +
                 std::to_string(points[i][2]) + " " + std::to_string(packed(i)) + "\n";
    cloud("pcd", "ascii", ascii);
    Bytes binary;
    binary.text(pcdHeader("x y z rgba", "binary"));
    for (int i = 0; i < 3; ++i) {
        for (float v : points[i]) binary.put<float>(v);
        binary.put<uint32_t>(packed(i));
    }
    cloud("pcd", "binary", binary.data);
    Bytes raw; // field-major
    for (int f = 0; f < 4; ++f)
        for (int i = 0; i < 3; ++i) {
            if (f < 3)
                raw.put<float>(points[i][f]);
            else
                raw.put<uint32_t>(packed(i));
        }
    // Repeated so that LZF finds back-references as well as literals.
    raw.text(raw.data);
    std::string header = "VERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\n"
                         "COUNT 1 1 1 1\nWIDTH 6\nHEIGHT 1\nPOINTS 6\nDATA binary_compressed\n";
    std::vector<char> squeezed(raw.data.size() * 2 + 64);
    unsigned length = lzf_compress(raw.data.data(), unsigned(raw.data.size()), squeezed.data(),
                                   unsigned(squeezed.size()));
    Bytes compressed;
    compressed.text(header).put<uint32_t>(length).put<uint32_t>(uint32_t(raw.data.size()));
    compressed.text(std::string(squeezed.data(), length));
    cloud("pcd", "compressed", compressed.data);
    cloud("pcd", "mixed",
          "VERSION .5\nFIELDS normal z x y tag\nSIZE 4 8 2 1 1\n"
          "TYPE F F I U U\nCOUNT 3 1 1 1 2\nWIDTH 2\nHEIGHT 1\nDATA ascii\n"
          "0 0 1 2.5 -3 4 5 6\n1 0 0 -1 7 8 9 10\n");
}

// A LAS file of the three points: version 1.`minor`, the given point format.
std::string las(int minor, int format) {
    const int lengths[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    const int rgbAt[11] = {0, 0, 20, 28, 0, 28, 0, 30, 30, 0, 30};
    const int headerSize = minor >= 4 ? 375 : minor == 3 ? 235 : 227;
    Bytes out;
    out.text("LASF").zeros(20).put<uint8_t>(1).put<uint8_t>(uint8_t(minor)).zeros(68);
    out.put<uint16_t>(uint16_t(headerSize)).put<uint32_t>(uint32_t(headerSize)).put<uint32_t>(0);
    out.put<uint8_t>(uint8_t(format)).put<uint16_t>(uint16_t(lengths[format]));
    out.put<uint32_t>(format >= 6 ? 0 : 3).zeros(20);
    for (int i = 0; i < 3; ++i) out.put<double>(0.001);
    for (int i = 0; i < 3; ++i) out.put<double>(i * 10.0);
    out.zeros(48); // bounds
    if (minor >= 3) out.put<uint64_t>(0);
    if (minor >= 4) out.put<uint64_t>(0).put<uint32_t>(0).put<uint64_t>(3).zeros(120);
    for (int i = 0; i < 3; ++i) {
        Bytes record;
        for (int c = 0; c < 3; ++c) record.put<int32_t>(int32_t(points[i][c] * 1000));
        record.put<uint16_t>(uint16_t(100 * (i + 1))).zeros(size_t(lengths[format] - 14));
        record.data[size_t(format >= 6 ? 16 : 15)] = char(i + 1); // classification
        if (rgbAt[format]) {
            Bytes rgb;
            for (int c = 0; c < 3; ++c) rgb.put<uint16_t>(uint16_t(colors[i][c] * 257));
            record.data.replace(size_t(rgbAt[format]), 6, rgb.data);
        }
        out.text(record.data);
    }
    return out.data;
}

void lasSeeds() {
    cloud("las", "v10-format0", las(0, 0));
    cloud("las", "v12-format3", las(2, 3));
    cloud("las", "v13-format5", las(3, 5));
    cloud("las", "v14-format6", las(4, 6));
    cloud("las", "v14-format10", las(4, 10));
}

void textSeeds() {
    cloud("text", "xyz", "0.5 -1.25 2\n-3.5 0.125 1.75\n1 2 -0.5\n");
    cloud("text", "csv", "x,y,z,r,g,b,a\r\n0.5,-1.25,2,1,0.5,0,1\r\n-3.5,0.125,1.75,0,0,1,0.5\r\n");
    cloud("text", "semicolon",
          "# decimal commas\n0,5;-1,25;2;255;128;0\n-3,5;0,125;1,75;10;20;30\n");
    cloud("text", "pts", "2\n0.5 -1.25 2 42 255 128 0\n1 2 -0.5 7 0 0 255\n");
    cloud("text", "tabs", "// comment\n\n1e3\t-2.5E-1\tnan\n4\t5\t6\n");
}

void valueTextSeeds() {
    const char* const texts[] = {
        "1.5 -2 3e2",  "  0.000001", "-0x1p3",   "nan inf -infinity", "1e400 1e-400",
        "0x10 010 -7", "4294967296", "My Actor", "12345678.9 .5 5.",  "+.5e+2"};
    int n = 0;
    for (const char* text : texts) seed("valuetext", "v" + std::to_string(n++), text);
}

// Scene files: a written one, and one of each construct the XML reading knows.
void sceneSeeds() {
    seed("scene", "written",
         "<?xml version=\"1.0\" ?>\n<scene>\n    <Actor name=\"a\">14ParticleSystem\n"
         "        <NAME>string a</NAME>\n        <particle>\n            <location>vec4f "
         "0.500000 2.000000 -1.000000 1.000000</location>\n            <color>vec4f 1.000000 "
         "0.250000 0.000000 1.000000</color>\n            <birth>float 3.000000</birth>\n"
         "        </particle>\n    </Actor>\n</scene>\n");
    seed("scene", "constructs",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE s><s a='1' b=2><!--c--><Actor>"
         "5Actor<NAME><![CDATA[string x]]></NAME><MESH>string &amp;&#65;&#x42;&bogus;</MESH>"
         "</Actor><Other/><?pi?></s>trailing");
    seed("scene", "bom-crlf",
         "\xEF\xBB\xBF<s>\r\n<Actor>\r\n5Actor\r<NAME>string a\xC3\xA9"
         "</NAME></Actor>\r\n</s>\r\n");
    seed("scene", "legacy",
         "<?xml version='1.0' encoding='ISO-8859-1'?>\n<s><Actor>5Actor\xC3"
         "</Actor></s>");
}

// A Targa file of 2 x 2 pixels of the given type and depth.
std::string targa(int type, int bits, bool bColorMap) {
    Bytes out;
    out.put<uint8_t>(3).put<uint8_t>(bColorMap ? 1 : 0).put<uint8_t>(uint8_t(type));
    out.put<uint16_t>(0).put<uint16_t>(bColorMap ? 2 : 0).put<uint8_t>(bColorMap ? 24 : 0);
    out.put<uint16_t>(0).put<uint16_t>(0).put<uint16_t>(2).put<uint16_t>(2);
    out.put<uint8_t>(uint8_t(bits)).put<uint8_t>(bits == 32 ? 0x28 : 0x20).text("abc");
    if (bColorMap) out.text("\xff\x00\x00\x00\xff\x00");
    const int bytes = (bits + 7) / 8;
    if (type >= 8) { // one run of 2 pixels, then 2 raw pixels
        out.put<uint8_t>(0x81).text(std::string(size_t(bytes), '\x40'));
        out.put<uint8_t>(0x01).text(std::string(size_t(2 * bytes), '\x7f'));
    } else {
        for (int i = 0; i < 4 * bytes; ++i) out.put<uint8_t>(uint8_t(i * 37));
    }
    return out.data;
}

void textureSeeds() {
    seed("targa", "true32", targa(2, 32, false));
    seed("targa", "true24", targa(2, 24, false));
    seed("targa", "rle32", targa(10, 32, false));
    seed("targa", "mapped", targa(1, 8, true));
    seed("targa", "grey-rle", targa(11, 8, false));
    seed("raw", "four", std::string("\x06") + std::string(40, '\x33'));
    seed("raw", "short", std::string("\x12") + "abcdef");
    seed("raw", "empty", std::string("\x01"));
}

// The LAZ target's inputs: a kind (see laz_fuzz.cpp), a point count and point data. The
// shared folder's files give real point data, cut to the inputs' size, with the chunk table
// offset pointing at itself (no table) so that the chunks are walked.
std::string fileBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

void lazSeeds() {
    const char* files[] = {"point-version-1-point-wise",
                           "point10",
                           "point-time",
                           "point-color",
                           "point-time-color",
                           "extra-bytes",
                           "1_4_w_evlr",
                           "simple.copc",
                           "fullwave"};
    for (uint8_t kind = 0; kind < 9; ++kind) {
        const std::string laz =
            fileBytes(std::string(VELLUMIN_LAZ_DATA_DIR) + "/" + files[kind] + ".laz");
        if (laz.size() < 227) continue;
        uint32_t pointOffset;
        std::memcpy(&pointOffset, laz.data() + 96, 4);
        std::string data = laz.substr(pointOffset, 4000);
        uint16_t count = 40;
        if (kind > 0) {
            const uint64_t self = pointOffset;
            std::memcpy(&data[0], &self, 8);
        }
        // Layered chunks state their own count; the header's must agree.
        if (kind >= 6)
            std::memcpy(&count,
                        laz.data() + pointOffset + 8 +
                            (kind == 6   ? 30
                             : kind == 7 ? 36
                                         : 67),
                        2);
        std::string input(1, char(kind));
        input += char(count & 0xff);
        input += char(count >> 8);
        seed("laz", files[kind], input + data);
    }
    // The kinds without a file of their own start from a few zero chunks.
    for (uint8_t kind = 9; kind < 12; ++kind)
        seed("laz", "kind" + std::to_string(kind),
             std::string(1, char(kind)) + "\x05" + std::string(300, '\0'));
}

// The LAZ codec target's inputs: a layout (see lazcodec_fuzz.cpp), a chunk size and point
// records: those of the shared folder's LAS twins where a layout matches one, else a ramp.
void lazCodecSeeds() {
    const char* twins[] = {"point-version-1-point-wise", "point10",     "point-time", "point-color",
                           "point-time-color",           "extra-bytes", "1_4_w_evlr"};
    for (uint8_t layout = 0; layout < 12; ++layout) {
        std::string records;
        if (layout < 7) {
            const std::string las =
                fileBytes(std::string(VELLUMIN_LAZ_DATA_DIR) + "/" + twins[layout] + ".las");
            if (las.size() < 227) continue;
            uint32_t pointOffset;
            std::memcpy(&pointOffset, las.data() + 96, 4);
            records = las.substr(pointOffset, 3000);
        } else
            for (int i = 0; i < 2000; ++i) records += char(i * 7 / 64);
        seed("lazcodec", "layout" + std::to_string(layout),
             std::string(1, char(layout)) + char(layout % 2 ? 40 : 255) + records);
    }
}

// E57 files of one or two pages: cartesian floats with colours and intensity; spherical scaled
// integers with invalid states and a pose; two scans and an image; small packets with an empty
// and an index packet.
void e57Seeds() {
    using namespace e57test;
    ScanLayout plain;
    plain.name = "plain";
    plain.fields = {{floatField("cartesianX", true), {0.5, -3.5, 1}},
                    {floatField("cartesianY", true), {-1.25, 0.125, 2}},
                    {floatField("cartesianZ"), {2, 1.75, -0.5}},
                    {integerField("colorRed", 0, 255), {255, 10, 0}},
                    {integerField("colorGreen", 0, 255), {128, 20, 0}},
                    {integerField("colorBlue", 0, 255), {0, 30, 255}},
                    {integerField("intensity", 0, 4095), {7, 4000, 100}},
                    {integerField("rowIndex", 0, 3), {0, 1, 2}}};
    ScanLayout spherical;
    spherical.bPose = true;
    spherical.rotation[0] = spherical.rotation[3] = 0.70710678118654752;
    spherical.translation[0] = 10;
    spherical.fields = {{scaledField("sphericalRange", 0, 100000, 0.001), {1, 2.5, 3}},
                        {scaledField("sphericalAzimuth", -31416, 31416, 1e-4), {0, 1, -2}},
                        {floatField("sphericalElevation", true), {0, 0.5, -0.5}},
                        {integerField("sphericalInvalidState", 0, 2), {0, 1, 0}},
                        {floatField("intensity"), {0.5, 0.25, 1}}};
    cloud("e57", "plain", writeScans({plain}).bytes);
    cloud("e57", "spherical", writeScans({spherical}).bytes);
    E57Layout two;
    two.scans = {plain, spherical};
    two.images = 1;
    cloud("e57", "two-scans", writeE57(two).bytes);
    E57Layout packets;
    packets.scans = {plain};
    packets.packetBytes = 48;
    packets.bEmptyPacket = packets.bIndexPacket = true;
    cloud("e57", "small-packets", writeE57(packets).bytes);
}

// Framing files as the importer writes them, and lines that come close.
void framingSeeds() {
    seed("framing", "written",
         "# How each cloud was framed\n# NAME UP CENTRE_X CENTRE_Y CENTRE_Z SCALE TARGET_X "
         "TARGET_Y TARGET_Z\ntile z 636590.49 463.385 -849216.55 0.0038167978 6.4 4.8 0\n"
         "bunny y -0.0268 0.0953 0.0089 31.8 6.4 4.8 0\n");
    seed("framing", "odd", "a -x 1e308 -1e-308 0 1e-300 0 0 0\nb y 1 2 3\n");
}

// Answers of servers, as their header lines come: after a redirect, a range, errors.
void answerSeeds() {
    seed("answer", "range",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-262143/586000000\r\n"
         "ETag: \"6761a2f3-22ed6280\"\r\nLast-Modified: Tue, 17 Dec 2024 10:00:00 GMT\r\n"
         "Content-Length: 262144\r\n\r\n");
    seed("answer", "redirected",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: /b\r\n\r\nHTTP/2 200\r\n"
         "content-length: 12\r\netag: W/\"x\"\r\n\r\n");
    seed("answer", "unsatisfiable",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\n");
    seed("answer", "ranges",
         "bytes 5-5/6\nbytes 10-19/*\nbytes 0-18446744073709551614/18446744073709551615\n");
}

// COPC files built whole, with pages of their own, and bare hierarchies whose pages point to
// each other within the input.
void copcHierarchySeeds() {
    CopcBuilder builder(7);
    for (int level = 0; level <= 2; ++level)
        for (int x = 0; x < (1 << level); ++x)
            for (int y = 0; y < (1 << level); ++y)
                builder.node({level, x, y, 0}, builder.centreOf({level, x, y, 0}));
    builder.empty({1, 1, 1, 1}).node({2, 3, 3, 3}, builder.centreOf({2, 3, 3, 3}));
    builder.page({1, 0, 0, 0}).page({2, 1, 1, 0}).page({1, 1, 1, 1});
    seed("copc_hierarchy", "paged", builder.build());
    CopcBuilder lone(6);
    lone.node({0, 0, 0, 0}, lone.centreOf({0, 0, 0, 0}));
    seed("copc_hierarchy", "lone", lone.build());
    auto entry = [](Bytes& out, int32_t level, int32_t x, int32_t y, int32_t z, uint64_t offset,
                    int32_t size, int32_t count) {
        out.put<int32_t>(level).put<int32_t>(x).put<int32_t>(y).put<int32_t>(z);
        out.put<uint64_t>(offset).put<int32_t>(size).put<int32_t>(count);
    };
    // A root page of four entries, a page of the first child at 128 and one below it at 192.
    Bytes pages;
    entry(pages, 0, 0, 0, 0, 300, 40, 3);
    entry(pages, 1, 0, 0, 0, 128, 64, -1);
    entry(pages, 1, 1, 0, 0, 0, 0, 0);
    entry(pages, 2, 2, 0, 0, 340, 20, 1);
    entry(pages, 1, 0, 0, 0, 360, 10, 2);
    entry(pages, 2, 1, 1, 1, 192, 32, -1);
    entry(pages, 2, 1, 1, 1, 370, 10, 1);
    pages.zeros(200);
    seed("copc_hierarchy", "pages", pages.data);
}

// The COPC writer target's inputs: a point format (0: 6, 1: 7, 2: 8), a leaf size (with the top
// bit: through the temporary files) and point records: those of the shared folder's LAS 1.4
// file of format 6, and a ramp for each format.
void copcWriterSeeds() {
    const std::string las = fileBytes(std::string(VELLUMIN_LAZ_DATA_DIR) + "/1_4_w_evlr.las");
    if (las.size() >= 375) {
        uint32_t pointOffset;
        std::memcpy(&pointOffset, las.data() + 96, 4);
        seed("copcwriter", "evlr", std::string("\0\x08", 2) + las.substr(pointOffset, 3000));
        seed("copcwriter", "evlr-spilled",
             std::string("\0\x84", 2) + las.substr(pointOffset, 3000));
    }
    for (uint8_t format = 0; format < 3; ++format) {
        std::string records;
        for (int i = 0; i < 3000; ++i) records += char(i * 13 / 40);
        seed("copcwriter", "ramp" + std::to_string(format),
             std::string(1, char(format)) + char(format == 1 ? 0x83 : 5) + records);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    root = argv[1];
    mkdir(root.c_str(), 0755);
    plySeeds();
    pcdSeeds();
    lasSeeds();
    lazSeeds();
    lazCodecSeeds();
    e57Seeds();
    textSeeds();
    valueTextSeeds();
    textureSeeds();
    sceneSeeds();
    framingSeeds();
    answerSeeds();
    copcHierarchySeeds();
    copcWriterSeeds();
    std::printf("fuzz_seeds: %d seeds in %s\n", written, root.c_str());
    return 0;
}
