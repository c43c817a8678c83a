// Fuzz target: the LAZ decoder, through the LAS reader. The input's first byte chooses one of
// the kinds of LAZ file the decoder knows (compressor, point format, items), the next two give
// the point count (up to 4095, which keeps each run short), and the rest is the point data
// (chunk table offset, chunks, chunk table) behind a well-formed header and LASzip record, so
// every input reaches the decoders. The same file read as a stream of points must agree with
// the whole reading.
#include "lasStreamFuzz.h"
#include "readerFuzz.h"

#include <string>
#include <vector>

namespace {

struct Item {
    uint16_t type, size, version;
};

struct Kind {
    unsigned format;
    uint16_t compressor;
    uint32_t chunkSize;
    std::vector<Item> items;
};

// The kinds, in the order seeds.cpp refers to them: the shared folder's files first.
const Kind kinds[] = {
    {0, 1, 0, {{6, 20, 1}}},                                       // point-wise, version 1
    {0, 2, 50000, {{6, 20, 2}}},                                   // point10
    {1, 2, 50000, {{6, 20, 2}, {7, 8, 2}}},                        // point-time
    {2, 2, 50000, {{6, 20, 2}, {8, 6, 2}}},                        // point-color
    {3, 2, 50000, {{6, 20, 2}, {7, 8, 2}, {8, 6, 2}}},             // point-time-color
    {3, 2, 50000, {{6, 20, 2}, {7, 8, 2}, {8, 6, 2}, {0, 27, 2}}}, // extra-bytes
    {6, 3, 50000, {{10, 30, 3}}},                                  // 1_4_w_evlr
    {7, 3, 0xffffffffu, {{10, 30, 3}, {11, 6, 3}}},                // simple.copc
    {10, 3, 50000, {{10, 30, 3}, {12, 8, 3}, {13, 29, 3}}},        // fullwave
    {3, 2, 20, {{6, 20, 1}, {7, 8, 1}, {8, 6, 1}, {0, 4, 1}}},     // version 1 items, chunked
    {4, 2, 20, {{6, 20, 2}, {7, 8, 2}, {9, 29, 1}}},               // waveform packets
    {7, 3, 20, {{10, 30, 3}, {11, 6, 3}, {14, 3, 3}}},             // layered extra bytes
};

template <class T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A LAS 1.2 (formats 0 to 5) or 1.4 header, then the LASzip record.
std::string header(const Kind& kind, uint64_t count) {
    const bool b14 = kind.format >= 6;
    const uint16_t headerSize = b14 ? 375 : 227;
    uint16_t recordLength = 0;
    for (const Item& item : kind.items) recordLength += item.size;
    const uint16_t payload = uint16_t(34 + 6 * kind.items.size());
    std::string out = "LASF" + std::string(20, '\0');
    out += char(1);
    out += char(b14 ? 4 : 2);
    out += std::string(68, '\0');
    put<uint16_t>(out, headerSize);
    put<uint32_t>(out, uint32_t(headerSize + 54 + payload));
    put<uint32_t>(out, 1);
    out += char(kind.format | 0x80);
    put<uint16_t>(out, recordLength);
    put<uint32_t>(out, b14 ? 0 : uint32_t(count));
    out += std::string(20, '\0');
    for (int i = 0; i < 3; ++i) put<double>(out, 0.01);
    for (int i = 0; i < 3; ++i) put<double>(out, 0);
    out += std::string(48, '\0');
    if (b14) {
        out += std::string(20, '\0');
        put<uint64_t>(out, count);
        out += std::string(120, '\0');
    }
    out += std::string(2, '\0') + "laszip encoded" + std::string(2, '\0');
    put<uint16_t>(out, 22204);
    put<uint16_t>(out, payload);
    out += std::string(32, '\0');
    put<uint16_t>(out, kind.compressor);
    put<uint16_t>(out, 0);
    out += std::string(8, '\0');
    put<uint32_t>(out, kind.chunkSize);
    put<int64_t>(out, -1);
    put<int64_t>(out, -1);
    put<uint16_t>(out, uint16_t(kind.items.size()));
    for (const Item& item : kind.items) {
        put<uint16_t>(out, item.type);
        put<uint16_t>(out, item.size);
        put<uint16_t>(out, item.version);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const Kind& kind = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
    const uint64_t count = data[1] | ((data[2] & 0x0f) << 8);
    std::string file = header(kind, count);
    file.append(reinterpret_cast<const char*>(data) + 3, size - 3);
    fuzz::runReader(pointcloud::readLas, reinterpret_cast<const uint8_t*>(file.data()),
                    file.size());
    fuzz::compareWithStream(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    return 0;
}
