// POINT10 items, versions 1 and 2, in both directions.
#include "pointcloud/laz/point10Codec.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/laz/returnContexts.h"

namespace pointcloud::laz {
namespace {

using Fields = Point10Codec::Fields;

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

int32_t plus(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t minus(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

Fields loadFields(const uint8_t* p) {
    Fields f;
    f.x = int32_t(load32(p));
    f.y = int32_t(load32(p + 4));
    f.z = int32_t(load32(p + 8));
    f.intensity = load16(p + 12);
    f.bits = p[14];
    f.classification = p[15];
    f.scanAngle = p[16];
    f.userData = p[17];
    f.pointSource = load16(p + 18);
    return f;
}

void storeFields(const Fields& f, uint8_t* out) {
    store32(out, uint32_t(f.x));
    store32(out + 4, uint32_t(f.y));
    store32(out + 8, uint32_t(f.z));
    store16(out + 12, f.intensity);
    out[14] = f.bits;
    out[15] = f.classification;
    out[16] = f.scanAngle;
    out[17] = f.userData;
    store16(out + 18, f.pointSource);
}

} // namespace

Point10Codec::Point10Codec(unsigned version)
    : version_(version), dx_(32, version == 1 ? 1 : 2), dy_(32, version == 1 ? 20 : 22), z_(32, 20),
      intensity_(16, version == 1 ? 1 : 4), scanAngle_(8, 2), pointSource_(16), changed_(64),
      bitByte_(256, 256), classification_(256, 256),
      userData_(256, 256), scanAngleModels_{SymbolModel(256), SymbolModel(256)} {}

void Point10Codec::start(const uint8_t* first, unsigned&) {
    last_ = loadFields(first);
    for (IntegerCodec* ic : {&dx_, &dy_, &z_, &intensity_, &scanAngle_, &pointSource_}) ic->reset();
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

void Point10Codec::decode(ArithmeticDecoder& decoder, unsigned&, uint8_t* item) {
    if (version_ == 1)
        decodeVersion1(decoder);
    else
        decodeVersion2(decoder);
    storeFields(last_, item);
}

void Point10Codec::encode(ArithmeticEncoder& encoder, unsigned&, const uint8_t* item) {
    const Fields p = loadFields(item);
    if (version_ == 1)
        encodeVersion1(encoder, p);
    else
        encodeVersion2(encoder, p);
    last_ = p;
}

// Version 1: coordinates first, then a mask of the other fields that changed.
void Point10Codec::decodeVersion1(ArithmeticDecoder& decoder) {
    const int32_t dx = dx_.decompress(decoder, medianOfThree(lastDx_));
    last_.x = plus(last_.x, dx);
    uint32_t k = dx_.k();
    const int32_t dy = dy_.decompress(decoder, medianOfThree(lastDy_), k < 19 ? k : 19);
    last_.y = plus(last_.y, dy);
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
    rememberSteps1(dx, dy);
}

void Point10Codec::encodeVersion1(ArithmeticEncoder& encoder, const Fields& p) {
    const int32_t dx = minus(p.x, last_.x), dy = minus(p.y, last_.y);
    dx_.compress(encoder, medianOfThree(lastDx_), dx);
    uint32_t k = dx_.k();
    dy_.compress(encoder, medianOfThree(lastDy_), dy, k < 19 ? k : 19);
    k = (k + dy_.k()) / 2;
    z_.compress(encoder, last_.z, p.z, k < 19 ? k : 19);
    const uint32_t changed =
        (p.intensity != last_.intensity) << 5 | (p.bits != last_.bits) << 4 |
        (p.classification != last_.classification) << 3 | (p.scanAngle != last_.scanAngle) << 2 |
        (p.userData != last_.userData) << 1 | (p.pointSource != last_.pointSource);
    encoder.encodeSymbol(changed_, changed);
    if (changed & 32) intensity_.compress(encoder, last_.intensity, p.intensity);
    if (changed & 16) encoder.encodeSymbol(bitByte_[last_.bits], p.bits);
    if (changed & 8) encoder.encodeSymbol(classification_[last_.classification], p.classification);
    if (changed & 4) scanAngle_.compress(encoder, last_.scanAngle, p.scanAngle, k < 3);
    if (changed & 2) encoder.encodeSymbol(userData_[last_.userData], p.userData);
    if (changed & 1) pointSource_.compress(encoder, last_.pointSource, p.pointSource);
    rememberSteps1(dx, dy);
}

void Point10Codec::rememberSteps1(int32_t dx, int32_t dy) {
    lastDx_[lastIncrement_] = dx;
    lastDy_[lastIncrement_] = dy;
    lastIncrement_ = lastIncrement_ == 2 ? 0 : lastIncrement_ + 1;
}

// Version 2: the mask of changed fields first, then those fields, then the coordinates, each
// predicted in the context of the point's place in its pulse.
void Point10Codec::decodeVersion2(ArithmeticDecoder& decoder) {
    const uint32_t changed = decoder.decodeSymbol(changed_);
    if (changed & 32) last_.bits = uint8_t(decoder.decodeSymbol(bitByte_[last_.bits]));
    const unsigned r = last_.bits & 7, n = (last_.bits >> 3) & 7;
    const unsigned m = returnMap8[n][r], l = returnLevel(n, r, 7);
    if (changed) decodeOtherFields2(decoder, changed, m);
    decodeCoordinates2(decoder, n, m, l);
}

void Point10Codec::encodeVersion2(ArithmeticEncoder& encoder, const Fields& p) {
    const unsigned r = p.bits & 7, n = (p.bits >> 3) & 7;
    const unsigned m = returnMap8[n][r], l = returnLevel(n, r, 7);
    const uint32_t changed =
        (p.bits != last_.bits) << 5 | (p.intensity != lastIntensity_[m]) << 4 |
        (p.classification != last_.classification) << 3 | (p.scanAngle != last_.scanAngle) << 2 |
        (p.userData != last_.userData) << 1 | (p.pointSource != last_.pointSource);
    encoder.encodeSymbol(changed_, changed);
    if (changed & 32) encoder.encodeSymbol(bitByte_[last_.bits], p.bits);
    if (changed) encodeOtherFields2(encoder, p, changed, m);
    encodeCoordinates2(encoder, p, n, m, l);
}

// Intensity (per return context), classification, scan angle, user data and point source.
void Point10Codec::decodeOtherFields2(ArithmeticDecoder& decoder, uint32_t changed, unsigned m) {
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

void Point10Codec::encodeOtherFields2(ArithmeticEncoder& encoder, const Fields& p, uint32_t changed,
                                      unsigned m) {
    if (changed & 16) {
        intensity_.compress(encoder, lastIntensity_[m], p.intensity, m < 3 ? m : 3);
        lastIntensity_[m] = p.intensity;
    }
    if (changed & 8) encoder.encodeSymbol(classification_[last_.classification], p.classification);
    if (changed & 4)
        encoder.encodeSymbol(scanAngleModels_[(p.bits >> 6) & 1],
                             uint8_t(p.scanAngle - last_.scanAngle));
    if (changed & 2) encoder.encodeSymbol(userData_[last_.userData], p.userData);
    if (changed & 1) pointSource_.compress(encoder, last_.pointSource, p.pointSource);
}

void Point10Codec::decodeCoordinates2(ArithmeticDecoder& decoder, unsigned n, unsigned m,
                                      unsigned l) {
    const int32_t dx = dx_.decompress(decoder, dxMedian_[m].get(), n == 1);
    last_.x = plus(last_.x, dx);
    dxMedian_[m].add(dx);
    const int32_t dy =
        dy_.decompress(decoder, dyMedian_[m].get(), (n == 1) + sizeContext(dx_.k(), 20));
    last_.y = plus(last_.y, dy);
    dyMedian_[m].add(dy);
    const uint32_t k = (dx_.k() + dy_.k()) / 2;
    last_.z = z_.decompress(decoder, lastHeight_[l], (n == 1) + sizeContext(k, 18));
    lastHeight_[l] = last_.z;
}

void Point10Codec::encodeCoordinates2(ArithmeticEncoder& encoder, const Fields& p, unsigned n,
                                      unsigned m, unsigned l) {
    const int32_t dx = minus(p.x, last_.x);
    dx_.compress(encoder, dxMedian_[m].get(), dx, n == 1);
    dxMedian_[m].add(dx);
    const int32_t dy = minus(p.y, last_.y);
    dy_.compress(encoder, dyMedian_[m].get(), dy, (n == 1) + sizeContext(dx_.k(), 20));
    dyMedian_[m].add(dy);
    const uint32_t k = (dx_.k() + dy_.k()) / 2;
    z_.compress(encoder, lastHeight_[l], p.z, (n == 1) + sizeContext(k, 18));
    lastHeight_[l] = p.z;
}

} // namespace pointcloud::laz
