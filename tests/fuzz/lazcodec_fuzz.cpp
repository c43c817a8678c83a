// Fuzz target: the LAZ encoder and decoder as a pair. The input's first byte chooses one of
// the record layouts the codecs know (compressor, items, versions), the second the chunk size,
// and the rest are the point records themselves, any bytes at all: each chunk is encoded,
// decoded back, and must give the same records, without the decoder reading past the chunk.
#include "pointcloud/laz/chunkDecoder.h"
#include "pointcloud/laz/chunkEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace pointcloud::laz;

struct Layout {
    uint16_t compressor;
    std::vector<LaszipItem> items;
};

// The layouts, in the order seeds.cpp refers to them: those of the shared folder's LAS twins
// first.
const Layout layouts[] = {
    {1, {{ItemType::Point10, 20, 1}}},                              // point-wise, version 1
    {2, {{ItemType::Point10, 20, 2}}},                              // format 0
    {2, {{ItemType::Point10, 20, 2}, {ItemType::GpsTime11, 8, 2}}}, // format 1
    {2, {{ItemType::Point10, 20, 2}, {ItemType::Rgb12, 6, 2}}},     // format 2
    {2, {{ItemType::Point10, 20, 2}, {ItemType::GpsTime11, 8, 2}, {ItemType::Rgb12, 6, 2}}},
    {2,
     {{ItemType::Point10, 20, 2},
      {ItemType::GpsTime11, 8, 2},
      {ItemType::Rgb12, 6, 2},
      {ItemType::Byte, 27, 2}}},                                // extra bytes
    {3, {{ItemType::Point14, 30, 3}}},                          // format 6
    {3, {{ItemType::Point14, 30, 3}, {ItemType::Rgb14, 6, 3}}}, // format 7
    {3,
     {{ItemType::Point14, 30, 3},
      {ItemType::RgbNir14, 8, 3},
      {ItemType::Wavepacket14, 29, 3}}}, // format 10
    {2,
     {{ItemType::Point10, 20, 1},
      {ItemType::GpsTime11, 8, 1},
      {ItemType::Rgb12, 6, 1},
      {ItemType::Byte, 4, 1}}}, // version 1 items
    {1,
     {{ItemType::Point10, 20, 2},
      {ItemType::GpsTime11, 8, 2},
      {ItemType::Wavepacket13, 29, 1}}}, // format 4
    {3, {{ItemType::Point14, 30, 3}, {ItemType::Rgb14, 6, 3}, {ItemType::Byte14, 3, 3}}},
};

void fail(const char* what, size_t chunk) {
    std::fprintf(stderr, "%s in the chunk at record %zu\n", what, chunk);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Layout& layout = layouts[data[0] % (sizeof layouts / sizeof layouts[0])];
    const size_t chunkSize = 1 + data[1];
    LaszipRecord record;
    record.compressor = layout.compressor;
    record.items = layout.items;
    const size_t length = record.recordLength(), count = (size - 2) / length;
    const uint8_t* records = data + 2;
    ChunkEncoder encoder(record);
    ChunkDecoder decoder(record);
    std::vector<uint8_t> chunk, decoded;
    for (size_t first = 0; first < count; first += chunkSize) {
        const size_t n = count - first < chunkSize ? count - first : chunkSize;
        chunk.clear();
        encoder.encode(records + first * length, n, chunk);
        // A buffer of the chunk's own size, so that a read past its end is caught.
        std::vector<uint8_t> exact(chunk);
        decoded.assign(n * length, 0);
        decoder.start({exact.data(), exact.data() + exact.size()}, n, 0);
        decoder.decode(decoded.data(), n);
        if (decoder.overrun()) fail("the decoder ran past the encoded bytes", first);
        if (std::memcmp(decoded.data(), records + first * length, n * length) != 0)
            fail("the records decoded differ from those encoded", first);
    }
    return 0;
}
