// Extra bytes after the standard fields (the BYTE item), versions 1 and 2: each byte predicted
// from the same byte of the previous point.
#pragma once

#include "pointcloud/laz/integerCodec.h"
#include "pointcloud/laz/itemCodec.h"

#include <vector>

namespace pointcloud::laz {

class ByteCodec : public ItemCodec {
public:
    ByteCodec(unsigned version, size_t count);

    size_t size() const override { return count_; }

    void start(const uint8_t* first, unsigned& channel) override;
    void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) override;
    void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) override;

private:
    unsigned version_;
    size_t count_;
    std::vector<uint8_t> last_;
    IntegerCodec bytes1_;
    std::vector<SymbolModel> models_;
};

} // namespace pointcloud::laz
