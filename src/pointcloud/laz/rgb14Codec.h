// The RGB14 and RGBNIR14 items of the layered compressor: a colour layer (and a near-infrared
// layer), with models per scanner channel.
#pragma once

#include "pointcloud/laz/rgbCodec.h"

namespace pointcloud::laz {

class Rgb14Codec : public ItemCodec {
public:
    explicit Rgb14Codec(bool bNir) : bNir_(bNir) {}

    size_t size() const override { return bNir_ ? 8 : 6; }
    size_t layerCount() const override { return bNir_ ? 2 : 1; }

    void start(const uint8_t* first, unsigned& channel) override;
    void startLayers(const Span* layers) override;
    void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) override;
    bool overrun() const override;
    bool endedEarly() const override;
    void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) override;
    void finishLayers(std::vector<Span>& layers) override;

private:
    struct Context {
        ColourModels colour;
        ChannelModels nir;
        uint16_t last[4] = {};
    };
    void startContext(unsigned channel, const uint16_t* from);
    uint16_t* follow(unsigned channel);

    bool bNir_;
    ArithmeticDecoder rgbDecoder_, nirDecoder_;
    bool bRgbPresent_ = false, bNirPresent_ = false;
    ArithmeticEncoder rgbEncoder_, nirEncoder_;
    std::vector<uint8_t> rgbBuffer_, nirBuffer_;
    bool bRgbChanged_ = false, bNirChanged_ = false;
    Context contexts_[4];
    bool bUsed_[4] = {};
    unsigned current_ = 0;
};

} // namespace pointcloud::laz
