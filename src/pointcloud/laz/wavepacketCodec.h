// Waveform packet descriptors (index, offset, size, return point and x, y, z steps) of
// formats 4, 5, 9 and 10: the WAVEPACKET13 item, and the models of one descriptor sequence
// that WAVEPACKET14 keeps per scanner channel. The packets themselves lie elsewhere.
#pragma once

#include "pointcloud/laz/integerCodec.h"
#include "pointcloud/laz/itemCodec.h"

namespace pointcloud::laz {

// The models of a sequence of descriptors, each coded from the one before.
class WavepacketModels {
public:
    static constexpr size_t size = 29;

    void reset();
    // Decodes the descriptor after `last` (29 stored bytes) into `last` itself.
    void decode(ArithmeticDecoder& decoder, uint8_t* last);
    // Encodes `item` after `last`, then copies it into `last`.
    void encode(ArithmeticEncoder& encoder, uint8_t* last, const uint8_t* item);

private:
    uint64_t decodeOffset(ArithmeticDecoder& decoder, const uint8_t* last);
    void encodeOffset(ArithmeticEncoder& encoder, const uint8_t* last, uint64_t offset);

    int32_t lastOffsetDiff_ = 0;
    uint32_t lastOffsetCode_ = 0;
    SymbolModel packetIndex_{256};
    SymbolModel offsetCodes_[4] = {SymbolModel(4), SymbolModel(4), SymbolModel(4), SymbolModel(4)};
    IntegerCodec offsetDiff_{32}, packetSize_{32}, returnPoint_{32}, xyz_{32, 3};
};

class WavepacketCodec : public ItemCodec {
public:
    size_t size() const override { return WavepacketModels::size; }

    void start(const uint8_t* first, unsigned& channel) override;
    void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) override;
    void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) override;

private:
    WavepacketModels models_;
    uint8_t last_[WavepacketModels::size] = {};
};

} // namespace pointcloud::laz
