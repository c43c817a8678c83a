// Extra bytes of formats 0 to 5.
#include "pointcloud/laz/byteDecoder.h"

#include <cstring>

namespace pointcloud::laz {

ByteDecoder::ByteDecoder(unsigned version, size_t count)
    : version_(version), count_(count), last_(count),
      bytes1_(8, version == 1 ? uint32_t(count) : 1),
      models_(version == 1 ? 0 : count, SymbolModel(256)) {}

void ByteDecoder::reset(const uint8_t* first) {
    std::memcpy(last_.data(), first, count_);
    bytes1_.reset();
    for (SymbolModel& m : models_) m.reset();
}

void ByteDecoder::decode(ArithmeticDecoder& decoder, uint8_t* out) {
    for (size_t i = 0; i < count_; ++i) {
        if (version_ == 1)
            last_[i] = uint8_t(bytes1_.decompress(decoder, last_[i], uint32_t(i)));
        else
            last_[i] = uint8_t(last_[i] + decoder.decodeSymbol(models_[i]));
    }
    std::memcpy(out, last_.data(), count_);
}

} // namespace pointcloud::laz
