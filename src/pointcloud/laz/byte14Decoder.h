// The BYTE14 item of the layered compressor: extra bytes, each in a layer of its own, with
// models per scanner channel.
#pragma once

#include "pointcloud/laz/arithmeticDecoder.h"
#include "pointcloud/laz/span.h"

#include <vector>

namespace pointcloud::laz {

class Byte14Decoder {
public:
    explicit Byte14Decoder(size_t count);

    size_t size() const { return count_; }
    size_t layerCount() const { return count_; }

    void reset(const uint8_t* first, unsigned channel, const Span* layers);
    void decode(unsigned channel, uint8_t* out);
    bool overrun() const;

private:
    struct Context {
        std::vector<SymbolModel> models;
        std::vector<uint8_t> last;
    };
    void startContext(unsigned channel, const uint8_t* from);

    size_t count_;
    std::vector<ArithmeticDecoder> decoders_;
    std::vector<uint8_t> bChanged_;
    Context contexts_[4];
    bool bUsed_[4] = {};
    unsigned current_ = 0;
};

} // namespace pointcloud::laz
