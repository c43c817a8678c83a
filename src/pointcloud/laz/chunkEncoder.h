// Encodes chunks of LAZ point records, the mirror image of ChunkDecoder: the first record
// stored raw, the others through the items' codecs, as one stream (point-wise items) or as the
// point count, the layers' sizes and the layers (layered items). One per thread; it keeps its
// models from chunk to chunk and only resets them.
#pragma once

#include "pointcloud/laz/itemCodec.h"
#include "pointcloud/laz/laszipRecord.h"

#include <memory>

namespace pointcloud::laz {

class ChunkEncoder {
public:
    explicit ChunkEncoder(const LaszipRecord& record);
    ~ChunkEncoder();

    // Appends the chunk of the `count` records (of recordLength() bytes each) to `out`.
    void encode(const uint8_t* records, size_t count, std::vector<uint8_t>& out);

    size_t recordLength() const { return recordLength_; }

private:
    struct Item {
        std::unique_ptr<ItemCodec> codec;
        size_t offset; // in the record
    };
    void encodeRecords(const uint8_t* records, size_t count);
    void appendLayers(uint32_t count, std::vector<uint8_t>& out);

    bool bLayered_;
    size_t recordLength_;
    std::vector<Item> items_;
    ArithmeticEncoder encoder_; // point-wise compressors: one stream for all items
    std::vector<Span> layers_;
    unsigned channel_ = 0; // layered compressor: the scanner channel of the last point
};

} // namespace pointcloud::laz
