// Waveform packet descriptors of WAVEPACKET13 and WAVEPACKET14, in both directions.
#include "pointcloud/laz/wavepacketCodec.h"

#include "pointcloud/laz/littleEndian.h"

#include <cstring>

namespace pointcloud::laz {
namespace {

// Byte offsets in the 29 stored bytes.
enum : size_t { offsetAt = 1, sizeAt = 9, returnPointAt = 13, xyzAt = 17 };

// How an offset follows the last: the same, right after the last packet, a 32-bit step away,
// or raw.
enum OffsetCode : uint32_t { sameOffset, nextOffset, offsetStep, rawOffset };

} // namespace

void WavepacketModels::reset() {
    lastOffsetDiff_ = 0;
    lastOffsetCode_ = 0;
    packetIndex_.reset();
    for (SymbolModel& m : offsetCodes_) m.reset();
    for (IntegerCodec* ic : {&offsetDiff_, &packetSize_, &returnPoint_, &xyz_}) ic->reset();
}

void WavepacketModels::decode(ArithmeticDecoder& decoder, uint8_t* last) {
    uint8_t next[size];
    next[0] = uint8_t(decoder.decodeSymbol(packetIndex_));
    store64(next + offsetAt, decodeOffset(decoder, last));
    const int32_t lastSize = int32_t(load32(last + sizeAt));
    store32(next + sizeAt, uint32_t(packetSize_.decompress(decoder, lastSize)));
    const int32_t lastReturn = int32_t(load32(last + returnPointAt));
    store32(next + returnPointAt, uint32_t(returnPoint_.decompress(decoder, lastReturn)));
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t lastStep = int32_t(load32(last + xyzAt + 4 * i));
        store32(next + xyzAt + 4 * i, uint32_t(xyz_.decompress(decoder, lastStep, i)));
    }
    std::memcpy(last, next, size);
}

void WavepacketModels::encode(ArithmeticEncoder& encoder, uint8_t* last, const uint8_t* item) {
    encoder.encodeSymbol(packetIndex_, item[0]);
    encodeOffset(encoder, last, load64(item + offsetAt));
    packetSize_.compress(encoder, int32_t(load32(last + sizeAt)), int32_t(load32(item + sizeAt)));
    returnPoint_.compress(encoder, int32_t(load32(last + returnPointAt)),
                          int32_t(load32(item + returnPointAt)));
    for (uint32_t i = 0; i < 3; ++i)
        xyz_.compress(encoder, int32_t(load32(last + xyzAt + 4 * i)),
                      int32_t(load32(item + xyzAt + 4 * i)), i);
    std::memcpy(last, item, size);
}

uint64_t WavepacketModels::decodeOffset(ArithmeticDecoder& decoder, const uint8_t* last) {
    const uint64_t lastOffset = load64(last + offsetAt);
    lastOffsetCode_ = decoder.decodeSymbol(offsetCodes_[lastOffsetCode_]);
    switch (lastOffsetCode_) {
    case sameOffset: return lastOffset;
    case nextOffset: return lastOffset + load32(last + sizeAt);
    case offsetStep:
        lastOffsetDiff_ = offsetDiff_.decompress(decoder, lastOffsetDiff_);
        return lastOffset + uint64_t(int64_t(lastOffsetDiff_));
    default: return decoder.readInt64();
    }
}

void WavepacketModels::encodeOffset(ArithmeticEncoder& encoder, const uint8_t* last,
                                    uint64_t offset) {
    const uint64_t lastOffset = load64(last + offsetAt);
    const int64_t step = int64_t(offset - lastOffset);
    const int32_t step32 = int32_t(uint32_t(uint64_t(step)));
    uint32_t code = rawOffset;
    if (step == 0)
        code = sameOffset;
    else if (step == int64_t(step32))
        code = step == int64_t(load32(last + sizeAt)) ? nextOffset : offsetStep;
    encoder.encodeSymbol(offsetCodes_[lastOffsetCode_], code);
    lastOffsetCode_ = code;
    if (code == offsetStep) {
        offsetDiff_.compress(encoder, lastOffsetDiff_, step32);
        lastOffsetDiff_ = step32;
    } else if (code == rawOffset)
        encoder.writeInt64(offset);
}

void WavepacketCodec::start(const uint8_t* first, unsigned&) {
    models_.reset();
    std::memcpy(last_, first, WavepacketModels::size);
}

void WavepacketCodec::decode(ArithmeticDecoder& decoder, unsigned&, uint8_t* item) {
    models_.decode(decoder, last_);
    std::memcpy(item, last_, WavepacketModels::size);
}

void WavepacketCodec::encode(ArithmeticEncoder& encoder, unsigned&, const uint8_t* item) {
    models_.encode(encoder, last_, item);
}

} // namespace pointcloud::laz
