// Waveform packet descriptors (index, offset, size, return point and x, y, z steps) of
// formats 4, 5, 9 and 10; the packets themselves lie elsewhere and are not read.
#pragma once

#include "pointcloud/laz/integerDecompressor.h"

namespace pointcloud::laz {

class WavepacketDecoder {
public:
    WavepacketDecoder();

    void reset();
    // Decodes the descriptor after `last` (29 stored bytes) into `last` itself.
    void decode(ArithmeticDecoder& decoder, uint8_t* last);

    static constexpr size_t size = 29;

private:
    uint64_t decodeOffset(ArithmeticDecoder& decoder, const uint8_t* last);

    int32_t lastOffsetDiff_ = 0;
    uint32_t lastOffsetCode_ = 0;
    SymbolModel packetIndex_{256};
    SymbolModel offsetCodes_[4] = {SymbolModel(4), SymbolModel(4), SymbolModel(4), SymbolModel(4)};
    IntegerDecompressor offsetDiff_{32}, packetSize_{32}, returnPoint_{32}, xyz_{32, 3};
};

} // namespace pointcloud::laz
