// The WAVEPACKET14 item of the layered compressor: waveform packet descriptors in one layer,
// with models per scanner channel.
#pragma once

#include "pointcloud/laz/wavepacketCodec.h"

namespace pointcloud::laz {

class Wavepacket14Codec : public ItemCodec {
public:
    static constexpr size_t itemSize = WavepacketModels::size;

    size_t size() const override { return itemSize; }
    size_t layerCount() const override { return 1; }

    void start(const uint8_t* first, unsigned& channel) override;
    void startLayers(const Span* layers) override;
    void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) override;
    bool overrun() const override { return bPresent_ && decoder_.overrun(); }
    bool endedEarly() const override { return bPresent_ && decoder_.endedEarly(); }
    void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) override;
    void finishLayers(std::vector<Span>& layers) override;

private:
    struct Context {
        WavepacketModels models;
        uint8_t last[itemSize] = {};
    };
    void startContext(unsigned channel, const uint8_t* from);
    uint8_t* follow(unsigned channel);

    ArithmeticDecoder decoder_;
    bool bPresent_ = false;
    ArithmeticEncoder encoder_;
    std::vector<uint8_t> buffer_;
    bool bChanged_ = false;
    Context contexts_[4];
    bool bUsed_[4] = {};
    unsigned current_ = 0;
    // What the records hold while the layer is empty: the chunk's first descriptor.
    uint8_t first_[itemSize] = {};
};

} // namespace pointcloud::laz
