// The BYTE14 item of the layered compressor: extra bytes, each in a layer of its own, with
// models per scanner channel.
#pragma once

#include "pointcloud/laz/itemCodec.h"

#include <vector>

namespace pointcloud::laz {

class Byte14Codec : public ItemCodec {
public:
    explicit Byte14Codec(size_t count);

    size_t size() const override { return count_; }
    size_t layerCount() const override { return count_; }

    void start(const uint8_t* first, unsigned& channel) override;
    void startLayers(const Span* layers) override;
    void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) override;
    bool overrun() const override;
    bool endedEarly() const override;
    void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) override;
    void finishLayers(std::vector<Span>& layers) override;

private:
    struct Context {
        std::vector<SymbolModel> models;
        std::vector<uint8_t> last;
    };
    void startContext(unsigned channel, const uint8_t* from);
    uint8_t* follow(unsigned channel);

    size_t count_;
    std::vector<ArithmeticDecoder> decoders_;
    std::vector<uint8_t> bPresent_;
    std::vector<ArithmeticEncoder> encoders_;
    std::vector<std::vector<uint8_t>> buffers_;
    std::vector<uint8_t> bChanged_;
    Context contexts_[4];
    bool bUsed_[4] = {};
    unsigned current_ = 0;
};

} // namespace pointcloud::laz
