// The WAVEPACKET14 item of the layered compressor: waveform packet descriptors in one layer,
// with models per scanner channel.
#pragma once

#include "pointcloud/laz/span.h"
#include "pointcloud/laz/wavepacketDecoder.h"

namespace pointcloud::laz {

class Wavepacket14Decoder {
public:
    static constexpr size_t size = WavepacketDecoder::size;

    void reset(const uint8_t* first, unsigned channel, const Span* layers);
    void decode(unsigned channel, uint8_t* out);
    bool overrun() const { return bChanged_ && decoder_.overrun(); }

private:
    struct Context {
        WavepacketDecoder models;
        uint8_t last[size] = {};
    };
    void startContext(unsigned channel, const uint8_t* from);

    ArithmeticDecoder decoder_;
    bool bChanged_ = false;
    Context contexts_[4];
    bool bUsed_[4] = {};
    unsigned current_ = 0;
    // What the records hold while the layer is empty: the chunk's first descriptor.
    uint8_t first_[size] = {};
};

} // namespace pointcloud::laz
