// The LASzip record (variable length record "laszip encoded", 22204) that a LAZ file carries:
// which compressor and coder packed the points, the chunk size, and the items that make up a
// point record. Reading it checks every field this decoder relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pointcloud::laz {

enum class ItemType : uint16_t {
    Byte = 0,
    Point10 = 6,
    GpsTime11 = 7,
    Rgb12 = 8,
    Wavepacket13 = 9,
    Point14 = 10,
    Rgb14 = 11,
    RgbNir14 = 12,
    Wavepacket14 = 13,
    Byte14 = 14,
};

struct LaszipItem {
    ItemType type;
    uint16_t size;
    uint16_t version;
};

struct LaszipRecord {
    enum Compressor : uint16_t { PointWise = 1, Chunked = 2, LayeredChunked = 3 };
    uint16_t compressor = 0;
    uint32_t chunkSize = 0;
    std::vector<LaszipItem> items;

    // Chunks of differing sizes list their point counts in the chunk table.
    bool bVariableChunks() const { return chunkSize == 0 || chunkSize == 0xffffffffu; }
    bool bLayered() const { return compressor == LayeredChunked; }
    size_t recordLength() const;
};

// Where the header's variable length records are, for finding the LASzip record.
struct RecordArea {
    uint64_t start; // the end of the public header block
    uint64_t end;   // the point data offset
    uint32_t count; // the number of records the header declares
};

// Finds the LASzip record and checks it against the point format and record length; a
// missing, short or unknown record raises ReadError naming the field at fault.
LaszipRecord readLaszipRecord(const char* data, size_t size, const RecordArea& area,
                              unsigned pointFormat, size_t recordLength);

// The chunk size of a record whose chunks vary in size, each listing its point count in the
// chunk table.
constexpr uint32_t variableChunkSize = 0xffffffffu;

// The record that packs point format 6, 7 or 8 with the layered chunked compressor: POINT14,
// then RGB14 (format 7) or RGBNIR14 (format 8).
LaszipRecord layeredRecord(unsigned pointFormat, uint32_t chunkSize);

// Appends the record's payload (without the variable length record's own header), as
// readLaszipRecord reads it.
void appendLaszipRecord(const LaszipRecord& record, std::vector<uint8_t>& out);

// "point-wise compressor", "chunked compressor" or "layered chunked compressor".
std::string compressorName(const LaszipRecord& record);

const char* itemName(ItemType type);

} // namespace pointcloud::laz
