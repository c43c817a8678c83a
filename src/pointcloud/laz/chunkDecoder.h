// Decodes the chunks of one LAZ file, one chunk at a time: the first record stored raw, the
// others through the items' decoders. One per thread; it keeps its models from chunk to chunk
// and only resets them.
#pragma once

#include "pointcloud/laz/byte14Decoder.h"
#include "pointcloud/laz/byteDecoder.h"
#include "pointcloud/laz/gpsTimeDecoder.h"
#include "pointcloud/laz/laszipRecord.h"
#include "pointcloud/laz/point10Decoder.h"
#include "pointcloud/laz/point14Decoder.h"
#include "pointcloud/laz/rgb14Decoder.h"
#include "pointcloud/laz/wavepacket14Decoder.h"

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
    // The point-wise compressors: where this chunk's coded bytes ended.
    const uint8_t* codedEnd() const { return decoder_.position(); }

    size_t recordLength() const { return recordLength_; }

private:
    struct Item;
    void startPointWise(Span chunk);
    void startLayered(Span chunk, uint64_t count, uint64_t offset);
    void decodePointWise(uint8_t* out);
    void decodeLayered(uint8_t* out);

    bool bLayered_;
    size_t recordLength_;
    std::vector<Item> items_;
    ArithmeticDecoder decoder_; // point-wise compressors: one stream for all items
    std::vector<uint8_t> first_;
    uint64_t produced_ = 0;
    std::unique_ptr<Point10Decoder> point10_;
    std::unique_ptr<GpsTimeDecoder> gpsTime_;
    std::unique_ptr<RgbDecoder> rgb_;
    std::unique_ptr<WavepacketDecoder> wavepacket_;
    std::unique_ptr<ByteDecoder> bytes_;
    std::unique_ptr<Point14Decoder> point14_;
    std::unique_ptr<Rgb14Decoder> rgb14_;
    std::unique_ptr<Wavepacket14Decoder> wavepacket14_;
    std::unique_ptr<Byte14Decoder> bytes14_;
    uint8_t lastWavepacket_[WavepacketDecoder::size] = {};
};

} // namespace pointcloud::laz
