// The POINT10 item of LAS point formats 0 to 5 (coordinates, intensity, return and flag bits,
// classification, scan angle, user data, point source), item versions 1 and 2.
#pragma once

#include "pointcloud/laz/integerDecompressor.h"
#include "pointcloud/laz/lazyModels.h"
#include "pointcloud/laz/streamingMedian.h"

namespace pointcloud::laz {

class Point10Decoder {
public:
    explicit Point10Decoder(unsigned version);

    // Starts a chunk from its first record's 20 bytes, stored raw.
    void reset(const uint8_t* first);
    void decode(ArithmeticDecoder& decoder, uint8_t* out);

    static constexpr size_t size = 20;

private:
    struct Fields {
        int32_t x = 0, y = 0, z = 0;
        uint16_t intensity = 0;
        uint8_t bits = 0, classification = 0, scanAngle = 0, userData = 0;
        uint16_t pointSource = 0;
    };

    void decodeVersion1(ArithmeticDecoder& decoder);
    void decodeVersion2(ArithmeticDecoder& decoder);
    void decodeOtherFields2(ArithmeticDecoder& decoder, uint32_t changed, unsigned m);
    void decodeCoordinates2(ArithmeticDecoder& decoder, unsigned n, unsigned m, unsigned l);
    void store(uint8_t* out) const;

    unsigned version_;
    Fields last_;
    IntegerDecompressor dx_, dy_, z_, intensity_, scanAngle_, pointSource_;
    SymbolModel changed_;
    LazyModels bitByte_, classification_, userData_;
    // Version 1: the last three coordinate steps.
    int32_t lastDx_[3] = {}, lastDy_[3] = {};
    unsigned lastIncrement_ = 0;
    // Version 2: steps, intensities and heights per return context.
    StreamingMedian dxMedian_[16], dyMedian_[16];
    uint16_t lastIntensity_[16] = {};
    int32_t lastHeight_[8] = {};
    SymbolModel scanAngleModels_[2];
};

} // namespace pointcloud::laz
