// Reading and checking the LASzip record.
#include "pointcloud/laz/laszipRecord.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/readError.h"

#include <cstring>

namespace pointcloud::laz {
namespace {

constexpr size_t recordHeaderSize = 54; // of every variable length record
constexpr uint16_t laszipRecordId = 22204;
constexpr size_t fixedPartSize = 34; // the LASzip record's fields before its item list

// Offsets inside the LASzip record.
enum : size_t { compressorAt = 0, coderAt = 2, chunkSizeAt = 12, itemCountAt = 32 };

const uint8_t* bytes(const char* data) { return reinterpret_cast<const uint8_t*>(data); }

// The size an item type always has; 0 for the byte items, whose size varies.
size_t fixedItemSize(ItemType type) {
    switch (type) {
    case ItemType::Point10: return 20;
    case ItemType::GpsTime11: return 8;
    case ItemType::Rgb12: return 6;
    case ItemType::Wavepacket13: return 29;
    case ItemType::Point14: return 30;
    case ItemType::Rgb14: return 6;
    case ItemType::RgbNir14: return 8;
    case ItemType::Wavepacket14: return 29;
    default: return 0;
    }
}

bool isLayeredItem(ItemType type) { return uint16_t(type) >= 10 && uint16_t(type) <= 14; }
bool isKnownItem(uint16_t type) { return type == 0 || (type >= 6 && type <= 14); }

// Versions 1 and 2 of the point-wise items (waveform packets only 1); 3 (also written as 2)
// of the layered ones.
bool isKnownVersion(ItemType type, uint16_t version) {
    if (isLayeredItem(type)) return version == 2 || version == 3;
    if (type == ItemType::Wavepacket13) return version == 1;
    return version == 1 || version == 2;
}

// A record holds each kind of item once (RGB14 and RGBNIR14 are one kind).
bool sameKind(ItemType a, ItemType b) {
    auto kind = [](ItemType t) { return t == ItemType::RgbNir14 ? ItemType::Rgb14 : t; };
    return kind(a) == kind(b);
}

// Finds the payload of the LASzip record among the header's records.
uint64_t findPayload(const char* data, size_t size, const RecordArea& area, uint16_t& length) {
    uint64_t at = area.start;
    for (uint32_t i = 0; i < area.count; ++i) {
        if (at + recordHeaderSize > area.end || at + recordHeaderSize > size) break;
        const uint8_t* header = bytes(data) + at;
        length = load16(header + 20);
        const bool bLaszip = std::memcmp(header + 2, "laszip encoded", 14) == 0 &&
                             load16(header + 18) == laszipRecordId;
        if (bLaszip) return at + recordHeaderSize;
        at += recordHeaderSize + length;
    }
    throw ReadError::atByte(area.start, "compressed (LAZ) point data, but the header has no "
                                        "LASzip record describing how it was packed");
}

void checkCompressor(const uint8_t* p, uint64_t at, unsigned pointFormat) {
    const unsigned compressor = load16(p + compressorAt);
    if (compressor < 1 || compressor > 3)
        throw ReadError::atByte(at + compressorAt,
                                "the LASzip record names compressor " + std::to_string(compressor) +
                                    ", which is unknown (known: 1 point-wise, 2 chunked, "
                                    "3 layered chunked)");
    const unsigned coder = load16(p + coderAt);
    if (coder != 0)
        throw ReadError::atByte(at + coderAt, "the LASzip record names coder " +
                                                  std::to_string(coder) +
                                                  ", which is unknown (known: 0 arithmetic)");
    const bool bLayered = compressor == LaszipRecord::LayeredChunked;
    if (bLayered != (pointFormat >= 6))
        throw ReadError::atByte(at + compressorAt,
                                "the LASzip compressor " + std::to_string(compressor) +
                                    " does not pack point format " + std::to_string(pointFormat));
}

LaszipItem readItem(const uint8_t* p, uint64_t at, bool bLayered, size_t index) {
    const uint16_t type = load16(p), size = load16(p + 2), version = load16(p + 4);
    const std::string which = "LASzip item " + std::to_string(index + 1);
    if (!isKnownItem(type))
        throw ReadError::atByte(at,
                                which + " has type " + std::to_string(type) + ", which is unknown");
    const LaszipItem item{ItemType(type), size, version};
    if (isLayeredItem(item.type) != bLayered)
        throw ReadError::atByte(at, which + " (" + itemName(item.type) +
                                        ") does not belong to this compressor");
    const size_t expected = fixedItemSize(item.type);
    if ((expected && size != expected) || size == 0)
        throw ReadError::atByte(at + 2, which + " (" + itemName(item.type) + ") has size " +
                                            std::to_string(size) + ", which is impossible");
    if (!isKnownVersion(item.type, version))
        throw ReadError::atByte(at + 4, which + " (" + itemName(item.type) + ") has version " +
                                            std::to_string(version) + ", which is unknown");
    return item;
}

std::vector<LaszipItem> readItems(const uint8_t* p, uint64_t at, uint16_t length, bool bLayered) {
    const size_t count = load16(p + itemCountAt);
    if (fixedPartSize + 6 * count > length)
        throw ReadError::atByte(at + itemCountAt, "the LASzip record lists " +
                                                      std::to_string(count) +
                                                      " items but is too short to hold them");
    std::vector<LaszipItem> items;
    for (size_t i = 0; i < count; ++i)
        items.push_back(
            readItem(p + fixedPartSize + 6 * i, at + fixedPartSize + 6 * i, bLayered, i));
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < i; ++j)
            if (sameKind(items[i].type, items[j].type))
                throw ReadError::atByte(at + fixedPartSize + 6 * i,
                                        std::string("the LASzip record lists ") +
                                            itemName(items[i].type) + " twice");
    const ItemType base = bLayered ? ItemType::Point14 : ItemType::Point10;
    if (items.empty() || items[0].type != base)
        throw ReadError::atByte(at + fixedPartSize, std::string("the LASzip items do not start "
                                                                "with ") +
                                                        itemName(base));
    return items;
}

} // namespace

size_t LaszipRecord::recordLength() const {
    size_t length = 0;
    for (const LaszipItem& item : items) length += item.size;
    return length;
}

LaszipRecord readLaszipRecord(const char* data, size_t size, const RecordArea& area,
                              unsigned pointFormat, size_t recordLength) {
    uint16_t length = 0;
    const uint64_t at = findPayload(data, size, area, length);
    if (at + length > size || length < fixedPartSize)
        throw ReadError::atByte(at, "the LASzip record is cut short");
    const uint8_t* p = bytes(data) + at;
    checkCompressor(p, at, pointFormat);
    LaszipRecord record;
    record.compressor = load16(p + compressorAt);
    record.chunkSize = load32(p + chunkSizeAt);
    record.items = readItems(p, at, length, record.bLayered());
    if (record.recordLength() != recordLength)
        throw ReadError::atByte(
            at + itemCountAt,
            "the LASzip items add up to " + std::to_string(record.recordLength()) +
                " bytes, but the header's point records have " + std::to_string(recordLength));
    return record;
}

LaszipRecord layeredRecord(unsigned pointFormat, uint32_t chunkSize) {
    LaszipRecord record;
    record.compressor = LaszipRecord::LayeredChunked;
    record.chunkSize = chunkSize;
    record.items.push_back({ItemType::Point14, 30, 3});
    if (pointFormat == 7) record.items.push_back({ItemType::Rgb14, 6, 3});
    if (pointFormat == 8) record.items.push_back({ItemType::RgbNir14, 8, 3});
    return record;
}

void appendLaszipRecord(const LaszipRecord& record, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    out.resize(at + fixedPartSize + 6 * record.items.size(), 0);
    uint8_t* p = out.data() + at;
    store16(p + compressorAt, record.compressor);
    store16(p + coderAt, 0);
    p[4] = 3; // the version of the format the items follow: 3.4, revision 3
    p[5] = 4;
    store16(p + 6, 3);
    store32(p + chunkSizeAt, record.chunkSize);
    store64(p + 16, ~uint64_t(0)); // no special extended records: count and offset -1
    store64(p + 24, ~uint64_t(0));
    store16(p + itemCountAt, uint16_t(record.items.size()));
    for (size_t i = 0; i < record.items.size(); ++i) {
        uint8_t* item = p + fixedPartSize + 6 * i;
        store16(item, uint16_t(record.items[i].type));
        store16(item + 2, record.items[i].size);
        store16(item + 4, record.items[i].version);
    }
}

std::string compressorName(const LaszipRecord& record) {
    switch (record.compressor) {
    case LaszipRecord::PointWise: return "point-wise compressor";
    case LaszipRecord::Chunked: return "chunked compressor";
    default: return "layered chunked compressor";
    }
}

const char* itemName(ItemType type) {
    switch (type) {
    case ItemType::Byte: return "BYTE";
    case ItemType::Point10: return "POINT10";
    case ItemType::GpsTime11: return "GPSTIME11";
    case ItemType::Rgb12: return "RGB12";
    case ItemType::Wavepacket13: return "WAVEPACKET13";
    case ItemType::Point14: return "POINT14";
    case ItemType::Rgb14: return "RGB14";
    case ItemType::RgbNir14: return "RGBNIR14";
    case ItemType::Wavepacket14: return "WAVEPACKET14";
    case ItemType::Byte14: return "BYTE14";
    }
    return "unknown";
}

} // namespace pointcloud::laz
