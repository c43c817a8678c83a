// POINT10 items, versions 1 and 2.
#include "pointcloud/laz/point10Decoder.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/laz/returnContexts.h"

namespace pointcloud::laz {
namespace {

int32_t medianOfThree(const int32_t v[3]) {
    if (v[0] < v[1]) {
        if (v[1] < v[2]) return v[1];
        return v[0] < v[2] ? v[2] : v[0];
    }
    if (v[0] < v[2]) return v[0];
    return v[1] < v[2] ? v[2] : v[1];
}

// Contexts for y and z: from the size class of the earlier corrections, even values only.
uint32_t sizeContext(uint32_t k, uint32_t cap) { return k < cap ? (k & ~1u) : cap; }

} // namespace

Point10Decoder::Point10Decoder(unsigned version)
    : version_(version), dx_(32, version == 1 ? 1 : 2), dy_(32, version == 1 ? 20 : 22), z_(32, 20),
      intensity_(16, version == 1 ? 1 : 4), scanAngle_(8, 2), pointSource_(16), changed_(64),
      bitByte_(256, 256), classification_(256, 256),
      userData_(256, 256), scanAngleModels_{SymbolModel(256), SymbolModel(256)} {}

void Point10Decoder::reset(const uint8_t* first) {
    last_.x = int32_t(load32(first));
    last_.y = int32_t(load32(first + 4));
    last_.z = int32_t(load32(first + 8));
    last_.intensity = load16(first + 12);
    last_.bits = first[14];
    last_.classification = first[15];
    last_.scanAngle = first[16];
    last_.userData = first[17];
    last_.pointSource = load16(first + 18);
    for (IntegerDecompressor* ic : {&dx_, &dy_, &z_, &intensity_, &scanAngle_, &pointSource_})
        ic->reset();
    changed_.reset();
    bitByte_.reset();
    classification_.reset();
    userData_.reset();
    for (int i = 0; i < 3; ++i) lastDx_[i] = lastDy_[i] = 0;
    lastIncrement_ = 0;
    for (int i = 0; i < 16; ++i) {
        dxMedian_[i].reset();
        dyMedian_[i].reset();
        lastIntensity_[i] = 0;
    }
    for (int32_t& h : lastHeight_) h = 0;
    scanAngleModels_[0].reset();
    scanAngleModels_[1].reset();
    // Version 2 predicts intensities from a table that starts at 0.
    if (version_ == 2) last_.intensity = 0;
}

void Point10Decoder::decode(ArithmeticDecoder& decoder, uint8_t* out) {
    if (version_ == 1)
        decodeVersion1(decoder);
    else
        decodeVersion2(decoder);
    store(out);
}

void Point10Decoder::decodeVersion1(ArithmeticDecoder& decoder) {
    const int32_t dx = dx_.decompress(decoder, medianOfThree(lastDx_));
    last_.x = int32_t(uint32_t(last_.x) + uint32_t(dx));
    uint32_t k = dx_.k();
    const int32_t dy = dy_.decompress(decoder, medianOfThree(lastDy_), k < 19 ? k : 19);
    last_.y = int32_t(uint32_t(last_.y) + uint32_t(dy));
    k = (k + dy_.k()) / 2;
    last_.z = z_.decompress(decoder, last_.z, k < 19 ? k : 19);
    const uint32_t changed = decoder.decodeSymbol(changed_);
    if (changed & 32) last_.intensity = uint16_t(intensity_.decompress(decoder, last_.intensity));
    if (changed & 16) last_.bits = uint8_t(decoder.decodeSymbol(bitByte_[last_.bits]));
    if (changed & 8)
        last_.classification = uint8_t(decoder.decodeSymbol(classification_[last_.classification]));
    if (changed & 4)
        last_.scanAngle = uint8_t(scanAngle_.decompress(decoder, last_.scanAngle, k < 3));
    if (changed & 2) last_.userData = uint8_t(decoder.decodeSymbol(userData_[last_.userData]));
    if (changed & 1)
        last_.pointSource = uint16_t(pointSource_.decompress(decoder, last_.pointSource));
    lastDx_[lastIncrement_] = dx;
    lastDy_[lastIncrement_] = dy;
    lastIncrement_ = lastIncrement_ == 2 ? 0 : lastIncrement_ + 1;
}

void Point10Decoder::decodeVersion2(ArithmeticDecoder& decoder) {
    const uint32_t changed = decoder.decodeSymbol(changed_);
    if (changed & 32) last_.bits = uint8_t(decoder.decodeSymbol(bitByte_[last_.bits]));
    const unsigned r = last_.bits & 7, n = (last_.bits >> 3) & 7;
    const unsigned m = returnMap8[n][r], l = returnLevel(n, r, 7);
    if (changed) decodeOtherFields2(decoder, changed, m);
    decodeCoordinates2(decoder, n, m, l);
}

// Intensity (per return context), classification, scan angle, user data and point source.
void Point10Decoder::decodeOtherFields2(ArithmeticDecoder& decoder, uint32_t changed, unsigned m) {
    if (changed & 16) {
        last_.intensity =
            uint16_t(intensity_.decompress(decoder, lastIntensity_[m], m < 3 ? m : 3));
        lastIntensity_[m] = last_.intensity;
    } else
        last_.intensity = lastIntensity_[m];
    if (changed & 8)
        last_.classification = uint8_t(decoder.decodeSymbol(classification_[last_.classification]));
    if (changed & 4) {
        const uint32_t step = decoder.decodeSymbol(scanAngleModels_[(last_.bits >> 6) & 1]);
        last_.scanAngle = uint8_t(last_.scanAngle + step);
    }
    if (changed & 2) last_.userData = uint8_t(decoder.decodeSymbol(userData_[last_.userData]));
    if (changed & 1)
        last_.pointSource = uint16_t(pointSource_.decompress(decoder, last_.pointSource));
}

void Point10Decoder::decodeCoordinates2(ArithmeticDecoder& decoder, unsigned n, unsigned m,
                                        unsigned l) {
    const int32_t dx = dx_.decompress(decoder, dxMedian_[m].get(), n == 1);
    last_.x = int32_t(uint32_t(last_.x) + uint32_t(dx));
    dxMedian_[m].add(dx);
    const int32_t dy =
        dy_.decompress(decoder, dyMedian_[m].get(), (n == 1) + sizeContext(dx_.k(), 20));
    last_.y = int32_t(uint32_t(last_.y) + uint32_t(dy));
    dyMedian_[m].add(dy);
    const uint32_t k = (dx_.k() + dy_.k()) / 2;
    last_.z = z_.decompress(decoder, lastHeight_[l], (n == 1) + sizeContext(k, 18));
    lastHeight_[l] = last_.z;
}

void Point10Decoder::store(uint8_t* out) const {
    store32(out, uint32_t(last_.x));
    store32(out + 4, uint32_t(last_.y));
    store32(out + 8, uint32_t(last_.z));
    store16(out + 12, last_.intensity);
    out[14] = last_.bits;
    out[15] = last_.classification;
    out[16] = last_.scanAngle;
    out[17] = last_.userData;
    store16(out + 18, last_.pointSource);
}

} // namespace pointcloud::laz
