// Red, green and blue (and near infrared) of a point, as 16-bit values coded byte by byte:
// RGB12 versions 1 and 2, and the per-context models that RGB14 and RGBNIR14 use.
#pragma once

#include "pointcloud/laz/integerCodec.h"
#include "pointcloud/laz/itemCodec.h"

namespace pointcloud::laz {

// The models of the version 2 colour coding (also used by the layered items).
struct ColourModels {
    SymbolModel byteUsed{128};
    SymbolModel diffs[6] = {SymbolModel(256), SymbolModel(256), SymbolModel(256),
                            SymbolModel(256), SymbolModel(256), SymbolModel(256)};
    void reset();
};

// A colour from the last one: which bytes changed, then each that did, green and blue
// predicted from red's change. Encoding returns the mask of changed bytes (0: unchanged).
void decodeColour(ArithmeticDecoder& decoder, ColourModels& models, const uint16_t last[3],
                  uint16_t out[3]);
uint32_t encodeColour(ArithmeticEncoder& encoder, ColourModels& models, const uint16_t last[3],
                      const uint16_t colour[3]);

// The models of a single 16-bit channel (near infrared).
struct ChannelModels {
    SymbolModel byteUsed{4};
    SymbolModel diffs[2] = {SymbolModel(256), SymbolModel(256)};
    void reset();
};

uint16_t decodeChannel(ArithmeticDecoder& decoder, ChannelModels& models, uint16_t last);
uint32_t encodeChannel(ArithmeticEncoder& encoder, ChannelModels& models, uint16_t last,
                       uint16_t value);

class RgbCodec : public ItemCodec {
public:
    explicit RgbCodec(unsigned version);

    static constexpr size_t itemSize = 6;
    size_t size() const override { return itemSize; }

    void start(const uint8_t* first, unsigned& channel) override;
    void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) override;
    void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) override;

private:
    void decodeVersion1(ArithmeticDecoder& decoder, uint16_t out[3]);
    void encodeVersion1(ArithmeticEncoder& encoder, const uint16_t colour[3]);

    unsigned version_;
    uint16_t last_[3] = {};
    SymbolModel byteUsed1_{64};
    IntegerCodec bytes1_{8, 6};
    ColourModels models_;
};

} // namespace pointcloud::laz
