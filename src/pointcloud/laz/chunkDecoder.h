// Decodes the chunks of one LAZ file, one chunk at a time: the first record stored raw, the
// others through the items' codecs. One per thread; it keeps its models from chunk to chunk
// and only resets them.
#pragma once

#include "pointcloud/laz/itemCodec.h"
#include "pointcloud/laz/laszipRecord.h"

#include <memory>

namespace pointcloud::laz {

class ChunkDecoder {
public:
    explicit ChunkDecoder(const LaszipRecord& record);
    ~ChunkDecoder();

    // Starts a chunk of `count` records held in `chunk`, which starts at byte `offset` of the
    // file; raises ReadError when the chunk cannot hold what it declares.
    void start(Span chunk, uint64_t count, uint64_t offset);
    // Decodes the chunk's next `n` records into `out` (n records of recordLength() bytes).
    void decode(uint8_t* out, size_t n);
    // Whether decoding needed bytes past the chunk's end: the chunk is damaged.
    bool overrun() const;
    // Whether, once every record of the chunk is decoded, bytes of it are left unread: the
    // chunk is damaged (a chunk that its encoder finished is used up by its last record).
    bool endedEarly() const;
    // The point-wise compressors: where this chunk's coded bytes ended.
    const uint8_t* codedEnd() const { return decoder_.position(); }

    size_t recordLength() const { return recordLength_; }

private:
    struct Item {
        std::unique_ptr<ItemCodec> codec;
        size_t offset; // in the record
    };
    void startLayers(Span chunk, uint64_t count, uint64_t offset);

    bool bLayered_;
    size_t recordLength_;
    std::vector<Item> items_;
    ArithmeticDecoder decoder_; // point-wise compressors: one stream for all items
    std::vector<uint8_t> first_;
    uint64_t produced_ = 0;
    unsigned channel_ = 0; // layered compressor: the scanner channel of the last point
};

} // namespace pointcloud::laz
