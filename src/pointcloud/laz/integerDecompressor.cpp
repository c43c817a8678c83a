// Integer corrections of the LAZ point items.
#include "pointcloud/laz/integerDecompressor.h"

namespace pointcloud::laz {

IntegerDecompressor::IntegerDecompressor(uint32_t bits, uint32_t contexts, uint32_t bitsHigh)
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

void IntegerDecompressor::reset() {
    bSizeModelLive_.assign(contexts_, false);
    bCorrectorLive_.assign(correctionBits_, false);
    corrector0_.reset();
    k_ = 0;
}

SymbolModel& IntegerDecompressor::sizeModel(uint32_t context) {
    if (!bSizeModelLive_[context]) {
        sizeModels_[context].reset();
        bSizeModelLive_[context] = true;
    }
    return sizeModels_[context];
}

SymbolModel& IntegerDecompressor::corrector(uint32_t k) {
    if (!bCorrectorLive_[k - 1]) {
        correctors_[k - 1].reset();
        bCorrectorLive_[k - 1] = true;
    }
    return correctors_[k - 1];
}

// A correction of size class k lies in [-(2^k - 1), -2^(k-1)] or [2^(k-1) + 1, 2^k]; class 0
// holds 0 and 1. Arithmetic wraps as the coder's 32-bit integers do.
int32_t IntegerDecompressor::readCorrection(ArithmeticDecoder& decoder) {
    if (k_ == 0) return int32_t(decoder.decodeBit(corrector0_));
    if (k_ >= 32) return correctionMin_;
    uint32_t value = decoder.decodeSymbol(corrector(k_));
    if (k_ > bitsHigh_) {
        const uint32_t rawBits = k_ - bitsHigh_;
        value = (value << rawBits) | decoder.readBits(rawBits);
    }
    if (value >= (1u << (k_ - 1))) return int32_t(value + 1);
    return int32_t(value - ((1u << k_) - 1));
}

int32_t IntegerDecompressor::decompress(ArithmeticDecoder& decoder, int32_t prediction,
                                        uint32_t context) {
    k_ = decoder.decodeSymbol(sizeModel(context < contexts_ ? context : contexts_ - 1));
    uint32_t real = uint32_t(prediction) + uint32_t(readCorrection(decoder));
    if (int32_t(real) < 0)
        real += correctionRange_;
    else if (int32_t(real) >= int32_t(correctionRange_))
        real -= correctionRange_;
    return int32_t(real);
}

} // namespace pointcloud::laz
