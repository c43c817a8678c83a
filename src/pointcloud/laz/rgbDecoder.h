// Red, green and blue (and near infrared) of a point, as 16-bit values coded byte by byte:
// RGB12 versions 1 and 2, and the per-context models that RGB14 and RGBNIR14 use.
#pragma once

#include "pointcloud/laz/integerDecompressor.h"

namespace pointcloud::laz {

// The models of the version 2 colour coding (also used by the layered items).
struct ColourModels {
    SymbolModel byteUsed{128};
    SymbolModel diffs[6] = {SymbolModel(256), SymbolModel(256), SymbolModel(256),
                            SymbolModel(256), SymbolModel(256), SymbolModel(256)};
    void reset();
};

// Decodes a colour from the last one: each byte that changed, green and blue predicted from
// red's change.
void decodeColour(ArithmeticDecoder& decoder, ColourModels& models, const uint16_t last[3],
                  uint16_t out[3]);

// The models of a single 16-bit channel (near infrared).
struct ChannelModels {
    SymbolModel byteUsed{4};
    SymbolModel diffs[2] = {SymbolModel(256), SymbolModel(256)};
    void reset();
};

uint16_t decodeChannel(ArithmeticDecoder& decoder, ChannelModels& models, uint16_t last);

class RgbDecoder {
public:
    explicit RgbDecoder(unsigned version);

    void reset(const uint8_t* first);
    void decode(ArithmeticDecoder& decoder, uint8_t* out);

    static constexpr size_t size = 6;

private:
    void decodeVersion1(ArithmeticDecoder& decoder, uint16_t out[3]);

    unsigned version_;
    uint16_t last_[3] = {};
    SymbolModel byteUsed1_{64};
    IntegerDecompressor bytes1_{8, 6};
    ColourModels models_;
};

} // namespace pointcloud::laz
