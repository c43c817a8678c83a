// The POINT10 item of LAS point formats 0 to 5 (coordinates, intensity, return and flag bits,
// classification, scan angle, user data, point source), item versions 1 and 2.
#pragma once

#include "pointcloud/laz/integerCodec.h"
#include "pointcloud/laz/itemCodec.h"
#include "pointcloud/laz/lazyModels.h"
#include "pointcloud/laz/streamingMedian.h"

namespace pointcloud::laz {

class Point10Codec : public ItemCodec {
public:
    explicit Point10Codec(unsigned version);

    static constexpr size_t itemSize = 20;
    size_t size() const override { return itemSize; }

    void start(const uint8_t* first, unsigned& channel) override;
    void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) override;
    void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) override;

    struct Fields {
        int32_t x = 0, y = 0, z = 0;
        uint16_t intensity = 0;
        uint8_t bits = 0, classification = 0, scanAngle = 0, userData = 0;
        uint16_t pointSource = 0;
    };

private:
    void decodeVersion1(ArithmeticDecoder& decoder);
    void decodeVersion2(ArithmeticDecoder& decoder);
    void decodeOtherFields2(ArithmeticDecoder& decoder, uint32_t changed, unsigned m);
    void decodeCoordinates2(ArithmeticDecoder& decoder, unsigned n, unsigned m, unsigned l);
    void encodeVersion1(ArithmeticEncoder& encoder, const Fields& p);
    void encodeVersion2(ArithmeticEncoder& encoder, const Fields& p);
    void encodeOtherFields2(ArithmeticEncoder& encoder, const Fields& p, uint32_t changed,
                            unsigned m);
    void encodeCoordinates2(ArithmeticEncoder& encoder, const Fields& p, unsigned n, unsigned m,
                            unsigned l);
    void rememberSteps1(int32_t dx, int32_t dy);

    unsigned version_;
    Fields last_;
    IntegerCodec dx_, dy_, z_, intensity_, scanAngle_, pointSource_;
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
