// Colours of RGB12, RGB14 and RGBNIR14 items, in both directions.
#include "pointcloud/laz/rgbCodec.h"

#include "pointcloud/laz/littleEndian.h"

namespace pointcloud::laz {
namespace {

uint32_t low(uint16_t v) { return v & 0xff; }
uint32_t high(uint16_t v) { return v >> 8; }
uint32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : uint32_t(v); }

// A byte coded as a correction of its prediction, modulo 256.
uint32_t correctedByte(ArithmeticDecoder& decoder, SymbolModel& model, uint32_t prediction) {
    return (decoder.decodeSymbol(model) + prediction) & 0xff;
}
void correctByte(ArithmeticEncoder& encoder, SymbolModel& model, uint32_t prediction,
                 uint32_t value) {
    encoder.encodeSymbol(model, (value - prediction) & 0xff);
}

// Which bytes of the colour differ from the last: red, green and blue, low then high; and
// bit 6 when green or blue differ from red at all.
uint32_t changedBytes(const uint16_t last[3], const uint16_t c[3]) {
    uint32_t used = 0;
    for (int i = 0; i < 3; ++i) {
        if (low(last[i]) != low(c[i])) used |= 1u << (2 * i);
        if (high(last[i]) != high(c[i])) used |= 2u << (2 * i);
    }
    if (c[1] != c[0] || c[2] != c[0]) used |= 64;
    return used;
}

void loadColour(const uint8_t* p, uint16_t out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = load16(p + 2 * c);
}

} // namespace

void ColourModels::reset() {
    byteUsed.reset();
    for (SymbolModel& m : diffs) m.reset();
}

void ChannelModels::reset() {
    byteUsed.reset();
    diffs[0].reset();
    diffs[1].reset();
}

void decodeColour(ArithmeticDecoder& decoder, ColourModels& m, const uint16_t last[3],
                  uint16_t out[3]) {
    const uint32_t used = decoder.decodeSymbol(m.byteUsed);
    const uint32_t redLow =
        used & 1 ? correctedByte(decoder, m.diffs[0], low(last[0])) : low(last[0]);
    const uint32_t redHigh =
        used & 2 ? correctedByte(decoder, m.diffs[1], high(last[0])) : high(last[0]);
    out[0] = uint16_t(redLow | (redHigh << 8));
    if (!(used & 64)) {
        out[1] = out[2] = out[0];
        return;
    }
    int32_t diff = int32_t(redLow) - int32_t(low(last[0]));
    const uint32_t greenLow =
        used & 4 ? correctedByte(decoder, m.diffs[2], clampByte(diff + int32_t(low(last[1]))))
                 : low(last[1]);
    uint32_t blueLow = low(last[2]);
    if (used & 16) {
        diff = (diff + int32_t(greenLow) - int32_t(low(last[1]))) / 2;
        blueLow = correctedByte(decoder, m.diffs[4], clampByte(diff + int32_t(low(last[2]))));
    }
    diff = int32_t(redHigh) - int32_t(high(last[0]));
    const uint32_t greenHigh =
        used & 8 ? correctedByte(decoder, m.diffs[3], clampByte(diff + int32_t(high(last[1]))))
                 : high(last[1]);
    uint32_t blueHigh = high(last[2]);
    if (used & 32) {
        diff = (diff + int32_t(greenHigh) - int32_t(high(last[1]))) / 2;
        blueHigh = correctedByte(decoder, m.diffs[5], clampByte(diff + int32_t(high(last[2]))));
    }
    out[1] = uint16_t(greenLow | (greenHigh << 8));
    out[2] = uint16_t(blueLow | (blueHigh << 8));
}

// A colour whose green and blue equal red codes red alone: bit 6 stays clear.
uint32_t encodeColour(ArithmeticEncoder& encoder, ColourModels& m, const uint16_t last[3],
                      const uint16_t c[3]) {
    const uint32_t used = changedBytes(last, c);
    encoder.encodeSymbol(m.byteUsed, used);
    if (used & 1) correctByte(encoder, m.diffs[0], low(last[0]), low(c[0]));
    if (used & 2) correctByte(encoder, m.diffs[1], high(last[0]), high(c[0]));
    if (!(used & 64)) return used;
    int32_t diff = int32_t(low(c[0])) - int32_t(low(last[0]));
    if (used & 4)
        correctByte(encoder, m.diffs[2], clampByte(diff + int32_t(low(last[1]))), low(c[1]));
    if (used & 16) {
        diff = (diff + int32_t(low(c[1])) - int32_t(low(last[1]))) / 2;
        correctByte(encoder, m.diffs[4], clampByte(diff + int32_t(low(last[2]))), low(c[2]));
    }
    diff = int32_t(high(c[0])) - int32_t(high(last[0]));
    if (used & 8)
        correctByte(encoder, m.diffs[3], clampByte(diff + int32_t(high(last[1]))), high(c[1]));
    if (used & 32) {
        diff = (diff + int32_t(high(c[1])) - int32_t(high(last[1]))) / 2;
        correctByte(encoder, m.diffs[5], clampByte(diff + int32_t(high(last[2]))), high(c[2]));
    }
    return used;
}

uint16_t decodeChannel(ArithmeticDecoder& decoder, ChannelModels& m, uint16_t last) {
    const uint32_t used = decoder.decodeSymbol(m.byteUsed);
    const uint32_t lower = used & 1 ? correctedByte(decoder, m.diffs[0], low(last)) : low(last);
    const uint32_t upper = used & 2 ? correctedByte(decoder, m.diffs[1], high(last)) : high(last);
    return uint16_t(lower | (upper << 8));
}

uint32_t encodeChannel(ArithmeticEncoder& encoder, ChannelModels& m, uint16_t last,
                       uint16_t value) {
    const uint32_t used = (low(last) != low(value)) | (high(last) != high(value)) << 1;
    encoder.encodeSymbol(m.byteUsed, used);
    if (used & 1) correctByte(encoder, m.diffs[0], low(last), low(value));
    if (used & 2) correctByte(encoder, m.diffs[1], high(last), high(value));
    return used;
}

RgbCodec::RgbCodec(unsigned version) : version_(version) {}

void RgbCodec::start(const uint8_t* first, unsigned&) {
    loadColour(first, last_);
    byteUsed1_.reset();
    bytes1_.reset();
    models_.reset();
}

void RgbCodec::decode(ArithmeticDecoder& decoder, unsigned&, uint8_t* item) {
    uint16_t colour[3];
    if (version_ == 1)
        decodeVersion1(decoder, colour);
    else
        decodeColour(decoder, models_, last_, colour);
    for (int c = 0; c < 3; ++c) {
        last_[c] = colour[c];
        store16(item + 2 * c, colour[c]);
    }
}

void RgbCodec::encode(ArithmeticEncoder& encoder, unsigned&, const uint8_t* item) {
    uint16_t colour[3];
    loadColour(item, colour);
    if (version_ == 1)
        encodeVersion1(encoder, colour);
    else
        encodeColour(encoder, models_, last_, colour);
    for (int c = 0; c < 3; ++c) last_[c] = colour[c];
}

// Version 1: each changed byte is an integer correction of the same byte before.
void RgbCodec::decodeVersion1(ArithmeticDecoder& decoder, uint16_t out[3]) {
    const uint32_t used = decoder.decodeSymbol(byteUsed1_);
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t lower = low(last_[c]), upper = high(last_[c]);
        if (used & (1u << (2 * c)))
            lower = uint32_t(bytes1_.decompress(decoder, int32_t(lower), 2 * c)) & 0xff;
        if (used & (2u << (2 * c)))
            upper = uint32_t(bytes1_.decompress(decoder, int32_t(upper), 2 * c + 1)) & 0xff;
        out[c] = uint16_t(lower | (upper << 8));
    }
}

void RgbCodec::encodeVersion1(ArithmeticEncoder& encoder, const uint16_t colour[3]) {
    const uint32_t used = changedBytes(last_, colour) & 63;
    encoder.encodeSymbol(byteUsed1_, used);
    for (uint32_t c = 0; c < 3; ++c) {
        if (used & (1u << (2 * c)))
            bytes1_.compress(encoder, int32_t(low(last_[c])), int32_t(low(colour[c])), 2 * c);
        if (used & (2u << (2 * c)))
            bytes1_.compress(encoder, int32_t(high(last_[c])), int32_t(high(colour[c])), 2 * c + 1);
    }
}

} // namespace pointcloud::laz
