// The LAZ encoder against the decoder: records of every item kind and version, made to walk
// each coding path (small and huge steps, times in several sequences, scanner channel
// switches, fields that never change in a chunk), encoded in chunks of several sizes and
// decoded back byte for byte; and the arithmetic coder and integer codec on their own.
#include "pointcloud/laz/chunkDecoder.h"
#include "pointcloud/laz/chunkEncoder.h"
#include "pointcloud/laz/chunkTable.h"
#include "pointcloud/laz/integerCodec.h"
#include "pointcloud/laz/littleEndian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pointcloud::laz;

// A small deterministic generator, so every run codes the same records.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return uint32_t(state_ >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    bool chance(uint32_t percent) { return below(100) < percent; }

private:
    uint64_t state_;
};

// How the records of a test vary: gently (as a scan does), wildly (every bit random), or not
// at all.
enum class Variation { Scan, Noise, Constant };

// Fills the records item by item, each item's fields following the last record's.
class RecordMaker {
public:
    RecordMaker(const LaszipRecord& record, Variation variation, uint64_t seed)
        : record_(record), variation_(variation), random_(seed) {}

    std::vector<uint8_t> make(size_t count) {
        const size_t length = record_.recordLength();
        std::vector<uint8_t> records(count * length);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* record = records.data() + i * length;
            if (i > 0) std::memcpy(record, record - length, length);
            if (variation_ == Variation::Constant && i > 0) continue;
            size_t offset = 0;
            for (const LaszipItem& item : record_.items) {
                vary(item, record + offset, i == 0);
                offset += item.size;
            }
        }
        return records;
    }

private:
    void vary(const LaszipItem& item, uint8_t* p, bool bFirst) {
        if (variation_ == Variation::Noise || bFirst) {
            for (size_t i = 0; i < item.size; ++i) p[i] = uint8_t(random_.next());
            if (variation_ == Variation::Noise) return;
        }
        switch (item.type) {
        case ItemType::Point10: point10(p); break;
        case ItemType::Point14: point14(p); break;
        case ItemType::GpsTime11: gpsTime(p); break;
        case ItemType::Rgb12:
        case ItemType::Rgb14:
        case ItemType::RgbNir14: colour(p, item.size / 2); break;
        case ItemType::Wavepacket13:
        case ItemType::Wavepacket14: wavepacket(p); break;
        case ItemType::Byte:
        case ItemType::Byte14: bytes(p, item.size); break;
        }
    }

    // Coordinate steps mostly small, now and then across the whole 32-bit range.
    void coordinates(uint8_t* p) {
        for (int c = 0; c < 3; ++c) {
            const int32_t step =
                random_.chance(3) ? int32_t(random_.next()) : int32_t(random_.below(2001)) - 1000;
            store32(p + 4 * c, load32(p + 4 * c) + uint32_t(step));
        }
    }

    void point10(uint8_t* p) {
        coordinates(p);
        if (random_.chance(30)) store16(p + 12, uint16_t(random_.next()));
        if (random_.chance(40)) p[14] = uint8_t(random_.next());
        if (random_.chance(10)) p[15] = uint8_t(random_.below(8));
        if (random_.chance(20)) p[16] = uint8_t(p[16] + random_.below(5) - 2);
        if (random_.chance(5)) p[17] = uint8_t(random_.next());
        if (random_.chance(2)) store16(p + 18, uint16_t(random_.next()));
    }

    void point14(uint8_t* p) {
        coordinates(p);
        if (random_.chance(30)) store16(p + 12, uint16_t(random_.next()));
        // Return numbers one up, one down or anywhere; counts of returns now and then.
        const uint32_t r = p[14] & 15;
        const uint32_t moves[4] = {r, (r + 1) % 16, (r + 15) % 16, random_.below(16)};
        const uint32_t n = random_.chance(10) ? random_.below(16) : p[14] >> 4u;
        p[14] = uint8_t(moves[random_.below(4)] | (n << 4));
        if (random_.chance(15)) p[15] = uint8_t((p[15] & 0x30) | (random_.next() & 0xcf));
        if (random_.chance(8)) p[15] = uint8_t((p[15] & 0xcf) | (random_.below(4) << 4));
        if (random_.chance(10)) p[16] = uint8_t(random_.below(40));
        if (random_.chance(5)) p[17] = uint8_t(random_.next());
        if (random_.chance(20)) store16(p + 18, uint16_t(int16_t(random_.below(6001)) - 3000));
        if (random_.chance(2)) store16(p + 20, uint16_t(random_.next()));
        gpsTime(p + 22);
    }

    // Times that step regularly, stand still, jump between flight lines and back, or are any
    // 64 bits at all.
    void gpsTime(uint8_t* p) {
        double time;
        std::memcpy(&time, p, 8);
        const uint32_t kind = random_.below(100);
        if (kind < 50)
            time += 1e-5 * (1 + random_.below(3));
        else if (kind < 60)
            time += 1e-5 * random_.below(2000);
        else if (kind < 64)
            time = -time;
        else if (kind < 68)
            time += 1e6;
        else if (kind < 72)
            time -= 1e6;
        else if (kind < 74) {
            const uint64_t bits = (uint64_t(random_.next()) << 32) | random_.next();
            std::memcpy(&time, &bits, 8);
        }
        std::memcpy(p, &time, 8);
    }

    // Colours that stay, change a little, turn grey, or take any value; 8 or 16 bits.
    void colour(uint8_t* p, size_t channels) {
        const uint32_t kind = random_.below(10);
        for (size_t c = 0; c < channels; ++c) {
            const uint16_t v = load16(p + 2 * c);
            if (kind < 3) continue;
            if (kind < 6) store16(p + 2 * c, uint16_t(v + random_.below(9) - 4));
            if (kind == 6) store16(p + 2 * c, load16(p));
            if (kind == 7) store16(p + 2 * c, uint16_t(random_.below(256)));
            if (kind > 7) store16(p + 2 * c, uint16_t(random_.next()));
        }
    }

    void wavepacket(uint8_t* p) {
        if (random_.chance(20)) p[0] = uint8_t(random_.below(4));
        const uint64_t offset = load64(p + 1);
        const uint32_t kind = random_.below(4);
        if (kind == 1) store64(p + 1, offset + load32(p + 9));
        if (kind == 2) store64(p + 1, offset + random_.below(100000) - 50000);
        if (kind == 3) store64(p + 1, (uint64_t(random_.next()) << 32) | random_.next());
        if (random_.chance(30)) store32(p + 9, random_.below(512));
        for (size_t at = 13; at < 29; at += 4)
            if (random_.chance(50)) store32(p + at, random_.next());
    }

    // The first byte never changes, so its layer stays empty; the others drift.
    void bytes(uint8_t* p, size_t count) {
        for (size_t i = 1; i < count; ++i)
            if (random_.chance(50)) p[i] = uint8_t(p[i] + random_.below(7) - 3);
    }

    const LaszipRecord& record_;
    Variation variation_;
    Random random_;
};

LaszipRecord recordOf(uint16_t compressor, std::vector<LaszipItem> items) {
    LaszipRecord record;
    record.compressor = compressor;
    record.chunkSize = 50000;
    record.items = std::move(items);
    return record;
}

// Every item type, in each version the decoder knows, as LAS point formats combine them.
struct Layout {
    const char* name;
    LaszipRecord record;
};

const Layout layouts[] = {
    {"format 0, version 1", recordOf(2, {{ItemType::Point10, 20, 1}})},
    {"format 3 and extra bytes, version 1", recordOf(2, {{ItemType::Point10, 20, 1},
                                                         {ItemType::GpsTime11, 8, 1},
                                                         {ItemType::Rgb12, 6, 1},
                                                         {ItemType::Byte, 5, 1}})},
    {"format 3 and extra bytes, version 2", recordOf(2, {{ItemType::Point10, 20, 2},
                                                         {ItemType::GpsTime11, 8, 2},
                                                         {ItemType::Rgb12, 6, 2},
                                                         {ItemType::Byte, 5, 2}})},
    {"format 4, point-wise", recordOf(1, {{ItemType::Point10, 20, 2},
                                          {ItemType::GpsTime11, 8, 2},
                                          {ItemType::Wavepacket13, 29, 1}})},
    {"format 6", recordOf(3, {{ItemType::Point14, 30, 3}})},
    {"format 7 and extra bytes",
     recordOf(3, {{ItemType::Point14, 30, 3}, {ItemType::Rgb14, 6, 3}, {ItemType::Byte14, 4, 3}})},
    {"format 10", recordOf(3, {{ItemType::Point14, 30, 3},
                               {ItemType::RgbNir14, 8, 3},
                               {ItemType::Wavepacket14, 29, 3}})},
};

// Encodes the records in chunks of `chunkSize`, each decoded back at once; returns the
// records decoded.
std::vector<uint8_t> roundTrip(const LaszipRecord& record, const std::vector<uint8_t>& records,
                               size_t chunkSize, size_t& encodedBytes) {
    const size_t length = record.recordLength(), count = records.size() / length;
    ChunkEncoder encoder(record);
    ChunkDecoder decoder(record);
    std::vector<uint8_t> decoded(records.size()), chunk;
    encodedBytes = 0;
    for (size_t first = 0; first < count; first += chunkSize) {
        const size_t n = std::min(chunkSize, count - first);
        chunk.clear();
        encoder.encode(records.data() + first * length, n, chunk);
        encodedBytes += chunk.size();
        decoder.start({chunk.data(), chunk.data() + chunk.size()}, n, 0);
        decoder.decode(decoded.data() + first * length, n);
        EXPECT_FALSE(decoder.overrun()) << "chunk at record " << first;
    }
    return decoded;
}

// The index of the first record where two runs of records differ, or -1.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t length) {
    for (size_t i = 0; (i + 1) * length <= std::min(a.size(), b.size()); ++i)
        if (std::memcmp(a.data() + i * length, b.data() + i * length, length) != 0) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()) / length);
}

TEST(LazCodec, EveryItemRoundTripsInChunksOfEverySize) {
    const Variation variations[] = {Variation::Scan, Variation::Noise, Variation::Constant};
    const char* const variationNames[] = {"scan", "noise", "constant"};
    for (const Layout& layout : layouts)
        for (int v = 0; v < 3; ++v)
            for (size_t chunkSize : {size_t(1), size_t(2), size_t(77), size_t(5000)}) {
                SCOPED_TRACE(std::string(layout.name) + ", " + variationNames[v] + ", chunks of " +
                             std::to_string(chunkSize));
                RecordMaker maker(layout.record, variations[v], 17 + v);
                const std::vector<uint8_t> records = maker.make(1500);
                size_t encoded = 0;
                const auto decoded = roundTrip(layout.record, records, chunkSize, encoded);
                EXPECT_EQ(firstDifference(decoded, records, layout.record.recordLength()), -1);
            }
}

// Compression must earn its keep on records that vary as a scan does, and a record that never
// changes must cost less than half a byte.
TEST(LazCodec, ScanLikeRecordsShrinkAndConstantOnesVanish) {
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const size_t length = layout.record.recordLength();
        size_t scanBytes = 0, constantBytes = 0;
        RecordMaker scan(layout.record, Variation::Scan, 5);
        roundTrip(layout.record, scan.make(5000), 5000, scanBytes);
        RecordMaker constant(layout.record, Variation::Constant, 5);
        roundTrip(layout.record, constant.make(5000), 5000, constantBytes);
        EXPECT_LT(scanBytes, 5000 * length * 3 / 4);
        EXPECT_LT(constantBytes, length + 5000 / 2);
    }
}

// Values at the ends of each width: the correction taken modulo the width, the 32-bit
// extremes (INT32_MIN takes the class of its own), every context.
TEST(LazCodec, IntegerCodecRoundTripsTheExtremes) {
    const int32_t values[] = {
        0,      1,     -1,        2,         127,           -128,      255,       32767,
        -32768, 65535, INT32_MAX, INT32_MIN, INT32_MIN + 1, 123456789, -987654321};
    for (uint32_t bits : {8u, 16u, 32u}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        const uint32_t mask = bits == 32 ? 0xffffffffu : (1u << bits) - 1;
        std::vector<uint8_t> stream;
        ArithmeticEncoder encoder;
        encoder.start(stream);
        IntegerCodec out(bits, 3);
        for (int32_t prediction : values)
            for (int32_t real : values) out.compress(encoder, prediction, real, uint32_t(real) % 3);
        encoder.finish();
        ArithmeticDecoder decoder;
        decoder.start(stream.data(), stream.data() + stream.size());
        IntegerCodec in(bits, 3);
        for (int32_t prediction : values)
            for (int32_t real : values) {
                const uint32_t got =
                    uint32_t(in.decompress(decoder, prediction, uint32_t(real) % 3));
                ASSERT_EQ(got & mask, uint32_t(real) & mask) << prediction << " " << real;
            }
        EXPECT_FALSE(decoder.overrun());
    }
}

// A carry that runs through a row of 0xff bytes already settled, and raw bits of every width.
TEST(LazCodec, ArithmeticCoderCarriesAndRawBitsRoundTrip) {
    std::vector<uint8_t> stream = {0xaa}; // a stream may start anywhere in a buffer
    ArithmeticEncoder encoder;
    encoder.start(stream);
    SymbolModel skewed(256);
    skewed.reset();
    BitModel bit;
    Random random(3);
    std::vector<uint32_t> sent;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t kind = random.below(3);
        const uint32_t width = 1 + random.below(32);
        const uint32_t value = kind == 0   ? 255 - random.below(2)
                               : kind == 1 ? random.below(2)
                                           : random.next();
        sent.push_back(kind == 2 ? (width == 32 ? value : value & ((1u << width) - 1)) : value);
        if (kind == 0) encoder.encodeSymbol(skewed, value);
        if (kind == 1) encoder.encodeBit(bit, value);
        if (kind == 2) encoder.writeBits(width, sent.back());
    }
    encoder.finish();
    EXPECT_EQ(stream[0], 0xaa);
    ArithmeticDecoder decoder;
    decoder.start(stream.data() + 1, stream.data() + stream.size());
    SymbolModel skewedIn(256);
    skewedIn.reset();
    BitModel bitIn;
    Random again(3);
    for (size_t i = 0; i < sent.size(); ++i) {
        const uint32_t kind = again.below(3);
        const uint32_t width = 1 + again.below(32);
        kind == 0 ? again.below(2) : kind == 1 ? again.below(2) : again.next();
        const uint32_t got = kind == 0   ? decoder.decodeSymbol(skewedIn)
                             : kind == 1 ? decoder.decodeBit(bitIn)
                                         : decoder.readBits(width);
        ASSERT_EQ(got, sent[i]) << "value " << i;
    }
    EXPECT_FALSE(decoder.overrun());
}

// The chunk table written for chunks of varying and of fixed point counts reads back the same.
TEST(LazCodec, ChunkTableRoundTrips) {
    struct Case {
        bool bVariable;
        std::vector<Chunk> chunks; // sizes and counts; the offsets follow
    };
    const Case cases[] = {
        {true, {{0, 1200, 50000}, {0, 64, 3}, {0, 100000, 1}, {0, 9, 7}}},
        {false, {{0, 1200, 50000}, {0, 1000, 50000}, {0, 100, 17}}},
    };
    for (const Case& c : cases) {
        LaszipRecord record = recordOf(2, {{ItemType::Point10, 20, 2}});
        record.chunkSize = c.bVariable ? 0xffffffffu : 50000;
        uint64_t bytes = 0, count = 0;
        for (const Chunk& chunk : c.chunks) {
            bytes += chunk.size;
            count += chunk.count;
        }
        // The table's offset, the chunks (zeros here), then the table.
        std::vector<uint8_t> file(8 + bytes, 0);
        store64(file.data(), 8 + bytes);
        appendChunkTable(c.chunks, c.bVariable, file);
        const ChunkPlan plan =
            planChunks(reinterpret_cast<const char*>(file.data()), file.size(), record, 0, count);
        ASSERT_EQ(plan.chunks.size(), c.chunks.size());
        uint64_t offset = 8;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(plan.chunks[i].offset, offset);
            EXPECT_EQ(plan.chunks[i].size, c.chunks[i].size);
            EXPECT_EQ(plan.chunks[i].count, c.chunks[i].count);
            offset += c.chunks[i].size;
        }
    }
}

} // namespace
