// Integer corrections of the LAZ point items, in both directions.
#include "pointcloud/laz/integerCodec.h"

namespace pointcloud::laz {
namespace {

// The size class of a correction: the bits its distance from the class-0 pair {0, 1} needs.
uint32_t sizeClass(int32_t correction) {
    const uint32_t c = uint32_t(correction);
    const uint32_t distance = correction <= 0 ? 0u - c : c - 1;
    return distance ? 32 - uint32_t(__builtin_clz(distance)) : 0;
}

} // namespace

IntegerCodec::IntegerCodec(uint32_t bits, uint32_t contexts, uint32_t bitsHigh)
    : contexts_(contexts), bitsHigh_(bitsHigh) {
    if (bits > 0 && bits < 32) {
        correctionBits_ = bits;
        correctionRange_ = 1u << bits;
        correctionMin_ = -int32_t(correctionRange_ / 2);
    } else {
        correctionBits_ = 32;
        correctionRange_ = 0;
        correctionMin_ = INT32_MIN;
    }
    sizeModels_.assign(contexts_, SymbolModel(correctionBits_ + 1));
    for (uint32_t k = 1; k <= correctionBits_; ++k)
        correctors_.emplace_back(1u << (k <= bitsHigh_ ? k : bitsHigh_));
    reset();
}

void IntegerCodec::reset() {
    bSizeModelLive_.assign(contexts_, 0);
    bCorrectorLive_.assign(correctionBits_, 0);
    corrector0_.reset();
    k_ = 0;
}

// A correction of size class k lies in [-(2^k - 1), -2^(k-1)] or [2^(k-1) + 1, 2^k]; class 0
// holds 0 and 1. Arithmetic wraps as the coder's 32-bit integers do.
int32_t IntegerCodec::readCorrection(ArithmeticDecoder& decoder) {
    if (k_ == 0) return int32_t(decoder.decodeBit(corrector0_));
    if (k_ >= 32) return correctionMin_;
    uint32_t value = decoder.decodeSymbol(live(correctors_, bCorrectorLive_, k_ - 1));
    if (k_ > bitsHigh_) {
        const uint32_t rawBits = k_ - bitsHigh_;
        value = (value << rawBits) | decoder.readBits(rawBits);
    }
    if (value >= (1u << (k_ - 1))) return int32_t(value + 1);
    return int32_t(value - ((1u << k_) - 1));
}

int32_t IntegerCodec::decompress(ArithmeticDecoder& decoder, int32_t prediction, uint32_t context) {
    assert(context < contexts_ && "the items choose contexts within the count they asked for");
    k_ = decoder.decodeSymbol(live(sizeModels_, bSizeModelLive_, context));
    uint32_t real = uint32_t(prediction) + uint32_t(readCorrection(decoder));
    if (int32_t(real) < 0)
        real += correctionRange_;
    else if (int32_t(real) >= int32_t(correctionRange_))
        real -= correctionRange_;
    return int32_t(real);
}

// The correction's place within its size class: whole, or its upper bitsHigh bits through a
// model and the rest raw; the mirror image of readCorrection.
void IntegerCodec::writeCorrection(ArithmeticEncoder& encoder, int32_t correction) {
    if (k_ == 0) {
        encoder.encodeBit(corrector0_, uint32_t(correction));
        return;
    }
    if (k_ >= 32) return;
    const uint32_t c = uint32_t(correction);
    const uint32_t value = correction < 0 ? c + ((1u << k_) - 1) : c - 1;
    SymbolModel& model = live(correctors_, bCorrectorLive_, k_ - 1);
    if (k_ <= bitsHigh_) {
        encoder.encodeSymbol(model, value);
        return;
    }
    const uint32_t rawBits = k_ - bitsHigh_;
    encoder.encodeSymbol(model, value >> rawBits);
    encoder.writeBits(rawBits, value & ((1u << rawBits) - 1));
}

void IntegerCodec::compress(ArithmeticEncoder& encoder, int32_t prediction, int32_t real,
                            uint32_t context) {
    assert(context < contexts_ && "the items choose contexts within the count they asked for");
    uint32_t correction = uint32_t(real) - uint32_t(prediction);
    // Narrow values: the correction taken modulo their range, into [min, min + range).
    if (correctionRange_) {
        correction &= correctionRange_ - 1;
        if (correction >= correctionRange_ / 2) correction -= correctionRange_;
    }
    k_ = sizeClass(int32_t(correction));
    encoder.encodeSymbol(live(sizeModels_, bSizeModelLive_, context), k_);
    writeCorrection(encoder, int32_t(correction));
}

} // namespace pointcloud::laz
