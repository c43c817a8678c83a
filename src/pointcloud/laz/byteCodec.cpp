// Extra bytes of formats 0 to 5, in both directions.
#include "pointcloud/laz/byteCodec.h"

#include <cstring>

namespace pointcloud::laz {

ByteCodec::ByteCodec(unsigned version, size_t count)
    : version_(version), count_(count), last_(count),
      bytes1_(8, version == 1 ? uint32_t(count) : 1),
      models_(version == 1 ? 0 : count, SymbolModel(256)) {}

void ByteCodec::start(const uint8_t* first, unsigned&) {
    std::memcpy(last_.data(), first, count_);
    bytes1_.reset();
    for (SymbolModel& m : models_) m.reset();
}

void ByteCodec::decode(ArithmeticDecoder& decoder, unsigned&, uint8_t* item) {
    for (size_t i = 0; i < count_; ++i) {
        if (version_ == 1)
            last_[i] = uint8_t(bytes1_.decompress(decoder, last_[i], uint32_t(i)));
        else
            last_[i] = uint8_t(last_[i] + decoder.decodeSymbol(models_[i]));
    }
    std::memcpy(item, last_.data(), count_);
}

void ByteCodec::encode(ArithmeticEncoder& encoder, unsigned&, const uint8_t* item) {
    for (size_t i = 0; i < count_; ++i) {
        if (version_ == 1)
            bytes1_.compress(encoder, last_[i], item[i], uint32_t(i));
        else
            encoder.encodeSymbol(models_[i], uint8_t(item[i] - last_[i]));
    }
    std::memcpy(last_.data(), item, count_);
}

} // namespace pointcloud::laz
