// The RGB14 and RGBNIR14 items of the layered compressor: a colour layer (and a near-infrared
// layer), with models per scanner channel.
#pragma once

#include "pointcloud/laz/rgbDecoder.h"
#include "pointcloud/laz/span.h"

namespace pointcloud::laz {

class Rgb14Decoder {
public:
    explicit Rgb14Decoder(bool bNir) : bNir_(bNir) {}

    size_t size() const { return bNir_ ? 8 : 6; }
    size_t layerCount() const { return bNir_ ? 2 : 1; }

    void reset(const uint8_t* first, unsigned channel, const Span* layers);
    void decode(unsigned channel, uint8_t* out);
    bool overrun() const;

private:
    struct Context {
        ColourModels colour;
        ChannelModels nir;
        uint16_t last[4] = {};
    };
    void startContext(unsigned channel, const uint16_t* from);

    bool bNir_;
    ArithmeticDecoder rgbDecoder_, nirDecoder_;
    bool bRgbChanged_ = false, bNirChanged_ = false;
    Context contexts_[4];
    bool bUsed_[4] = {};
    unsigned current_ = 0;
};

} // namespace pointcloud::laz
