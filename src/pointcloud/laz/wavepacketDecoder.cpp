// Waveform packet descriptors of WAVEPACKET13 and WAVEPACKET14.
#include "pointcloud/laz/wavepacketDecoder.h"

#include "pointcloud/laz/littleEndian.h"

#include <cstring>

namespace pointcloud::laz {
namespace {

// Byte offsets in the 29 stored bytes.
enum : size_t { offsetAt = 1, sizeAt = 9, returnPointAt = 13, xyzAt = 17 };

} // namespace

WavepacketDecoder::WavepacketDecoder() = default;

// Every model and both context values must go back to their starting state together: a code or
// step left over from earlier would pick another model or prediction than the coded data expects.
void WavepacketDecoder::reset() {
    lastOffsetDiff_ = 0;
    lastOffsetCode_ = 0;
    packetIndex_.reset();
    for (SymbolModel& m : offsetCodes_) m.reset();
    for (IntegerDecompressor* ic : {&offsetDiff_, &packetSize_, &returnPoint_, &xyz_}) ic->reset();
}

void WavepacketDecoder::decode(ArithmeticDecoder& decoder, uint8_t* last) {
    // Built apart from `last`, so that each prediction reads the old descriptor whatever the order
    // of the fields. That order is the coded stream's and must stay.
    uint8_t next[size];
    next[0] = uint8_t(decoder.decodeSymbol(packetIndex_));
    store64(next + offsetAt, decodeOffset(decoder, last));
    const int32_t lastSize = int32_t(load32(last + sizeAt));
    store32(next + sizeAt, uint32_t(packetSize_.decompress(decoder, lastSize)));
    const int32_t lastReturn = int32_t(load32(last + returnPointAt));
    store32(next + returnPointAt, uint32_t(returnPoint_.decompress(decoder, lastReturn)));
    // The three steps share one decompressor; `i` picks the context, so x, y and z adapt
    // separately.
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t lastStep = int32_t(load32(last + xyzAt + 4 * i));
        store32(next + xyzAt + 4 * i, uint32_t(xyz_.decompress(decoder, lastStep, i)));
    }
    std::memcpy(last, next, size);
}

// The offset is the same, right after the last packet, a 32-bit step away, or raw.
uint64_t WavepacketDecoder::decodeOffset(ArithmeticDecoder& decoder, const uint8_t* last) {
    const uint64_t lastOffset = load64(last + offsetAt);
    // The previous code picks the model for this one: after a code of 1, offsetCodes_[1] is used.
    // Four symbols keep the index within the array.
    lastOffsetCode_ = decoder.decodeSymbol(offsetCodes_[lastOffsetCode_]);
    switch (lastOffsetCode_) {
    case 0: return lastOffset;
    // An old offset of 1000 and an old size of 256 give 1256.
    case 1: return lastOffset + load32(last + sizeAt);
    case 2:
        lastOffsetDiff_ = offsetDiff_.decompress(decoder, lastOffsetDiff_);
        return lastOffset + uint64_t(int64_t(lastOffsetDiff_));
    default: return decoder.readInt64();
    }
}

} // namespace pointcloud::laz
