// The E57 reader's building blocks: CRC-32C by instruction and by tables, bit packing of every
// width from 1 to 64 both ways, and field values through their codec.
#include "pointcloud/e57/bitPacking.h"
#include "pointcloud/e57/crc32c.h"
#include "pointcloud/e57/fieldCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace pointcloud::e57;

const uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(E57Crc, KnownChecksums) {
    const struct {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0xc1d04330},
        {"123456789", 0xe3069283},
        {std::string(32, '\0'), 0x8a9136aa},
        {std::string(32, '\xff'), 0x62a8ab43},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc32c(bytesOf(c.text), c.text.size()), c.crc) << c.text.size();
        EXPECT_EQ(crc32cTables(bytesOf(c.text), c.text.size()), c.crc) << c.text.size();
    }
}

// The three streams of the instruction and their joining, against the tables, at every length
// around the stream blocks and from unaligned starts.
TEST(E57Crc, InstructionAgreesWithTablesAtEveryLengthAndAlignment) {
    std::mt19937 random(57);
    std::vector<uint8_t> data(4096 + 8);
    for (uint8_t& byte : data) byte = uint8_t(random());
    for (size_t start = 0; start < 8; ++start)
        for (size_t length = 0; length <= 2100; length += (length < 1100 ? 1 : 37))
            ASSERT_EQ(crc32c(data.data() + start, length),
                      crc32cTables(data.data() + start, length))
                << start << "+" << length;
    std::printf("CRC-32C by %s\n", crc32cHasInstruction() ? "the crc32 instruction" : "tables");
}

TEST(E57BitPacking, HandWorkedBytes) {
    const struct {
        unsigned width;
        std::vector<uint64_t> values;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {1, {1, 0, 1, 1, 0, 0, 0, 1, 1}, {0x8d, 0x01}},
        {3, {5, 2, 7}, {0xd5, 0x01}},
        {12, {0xabc, 0x123}, {0xbc, 0x3a, 0x12}},
        {17, {0x1ffff, 0}, {0xff, 0xff, 0x01, 0x00, 0x00}},
        {64, {0x0123456789abcdefull}, {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<uint8_t> stream;
        uint64_t bits = 0;
        packBits(c.values.data(), c.values.size(), c.width, stream, bits);
        EXPECT_EQ(bits, c.width * c.values.size());
        EXPECT_EQ(stream, c.bytes);
        std::vector<uint64_t> back(c.values.size());
        unpackBits(c.bytes.data(), c.bytes.size(), 0, c.width, back.size(), back.data());
        EXPECT_EQ(back, c.values);
    }
}

// Every width from 1 to 64, after a lead-in of every length from 0 to 8 bits, in a buffer that
// ends with the last value: values are read through the nine-byte loads and byte by byte near
// the end, and the widest values of each width come back whole.
TEST(E57BitPacking, EveryWidthRoundTripsFromEveryBitOffset) {
    std::mt19937_64 random(64);
    for (unsigned width = 1; width <= 64; ++width) {
        const uint64_t mask = width == 64 ? ~0ull : (1ull << width) - 1;
        for (unsigned lead = 0; lead <= 8; ++lead) {
            std::vector<uint64_t> values = {mask, 0, 1, mask >> 1};
            for (int i = 0; i < 60; ++i) values.push_back(random() & mask);
            std::vector<uint8_t> stream;
            uint64_t bits = 0;
            const uint64_t leadIn = 0x155;
            packBits(&leadIn, 1, lead, stream, bits);
            packBits(values.data(), values.size(), width, stream, bits);
            ASSERT_EQ(stream.size(), (lead + width * values.size() + 7) / 8);
            std::vector<uint64_t> back(values.size());
            unpackBits(stream.data(), stream.size(), lead, width, back.size(), back.data());
            ASSERT_EQ(back, values) << "width " << width << ", lead-in " << lead;
        }
    }
}

TEST(E57BitPacking, BitsForARange) {
    const struct {
        int64_t minimum, maximum;
        unsigned bits;
    } cases[] = {{0, 0, 0},
                 {5, 5, 0},
                 {0, 1, 1},
                 {0, 2, 2},
                 {0, 255, 8},
                 {0, 256, 9},
                 {-1, 0, 1},
                 {-2147483648, 2147483647, 32},
                 {INT64_MIN, INT64_MAX, 64},
                 {INT64_MIN, -1, 63}};
    for (const auto& c : cases)
        EXPECT_EQ(bitsFor(c.minimum, c.maximum), c.bits) << c.minimum << ".." << c.maximum;
}

Field makeField(FieldKind kind, int64_t minimum, int64_t maximum, double scale, double offset,
                bool bSingle) {
    Field field;
    field.name = "f";
    field.kind = kind;
    field.minimum = minimum, field.maximum = maximum;
    field.scale = scale, field.offset = offset;
    field.bSingle = bSingle;
    return field;
}

// Values through each kind of field: what is written comes back, integers offset by their
// minimum and scaled integers rounded to their scale.
TEST(E57FieldCodec, ValuesRoundTripThroughEachKind) {
    const struct {
        const char* label;
        Field field;
        std::vector<double> values;
        std::vector<double> expected;
        unsigned width;
    } cases[] = {
        {"double",
         makeField(FieldKind::Float, 0, 0, 1, 0, false),
         {1.5, -2e300, 1e-300},
         {1.5, -2e300, 1e-300},
         64},
        {"single",
         makeField(FieldKind::Float, 0, 0, 1, 0, true),
         {1.5, 0.1},
         {1.5, double(0.1f)},
         32},
        {"integer", makeField(FieldKind::Integer, -3, 4, 1, 0, false), {-3, 4, 0}, {-3, 4, 0}, 3},
        {"constant", makeField(FieldKind::Integer, 7, 7, 1, 0, false), {7, 7}, {7, 7}, 0},
        {"scaled",
         makeField(FieldKind::ScaledInteger, -1000, 1000, 0.001, 10, false),
         {10.5, 9.0004, 11},
         {10.5, 9.0, 11},
         11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const FieldCodec codec(c.field);
        EXPECT_EQ(codec.width(), c.width);
        std::vector<uint8_t> stream;
        uint64_t bits = 0;
        codec.encode(c.values.data(), c.values.size(), stream, bits);
        EXPECT_EQ(bits, c.width * c.values.size());
        std::vector<double> back(c.values.size());
        codec.decode(stream.data(), stream.size(), 0, back.size(), back.data());
        for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], c.expected[i], 1e-12) << i;
    }
}

} // namespace
