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
    bSizeModelLive_.assign(contexts_, 0);
    bCorrectorLive_.assign(correctionBits_, 0);
    corrector0_.reset();
    k_ = 0;
}

// A correction of size class k lies in [-(2^k - 1), -2^(k-1)] or [2^(k-1) + 1, 2^k]; class 0
// holds 0 and 1. Arithmetic wraps as the coder's 32-bit integers do.
int32_t IntegerDecompressor::readCorrection(ArithmeticDecoder& decoder) {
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

int32_t IntegerDecompressor::decompress(ArithmeticDecoder& decoder, int32_t prediction,
                                        uint32_t context) {
    assert(context < contexts_ && "the items choose contexts within the count they asked for");
    k_ = decoder.decodeSymbol(live(sizeModels_, bSizeModelLive_, context));
    uint32_t real = uint32_t(prediction) + uint32_t(readCorrection(decoder));
    if (int32_t(real) < 0)
        real += correctionRange_;
    else if (int32_t(real) >= int32_t(correctionRange_))
        real -= correctionRange_;
    return int32_t(real);
}

} // namespace pointcloud::laz
