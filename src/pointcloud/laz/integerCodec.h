// Integers coded as corrections of a prediction, as the LAZ point items store them: first the
// number of bits the correction needs (in one of several contexts), then its value. One set of
// models serves both directions.
#pragma once

#include "pointcloud/laz/arithmeticDecoder.h"
#include "pointcloud/laz/arithmeticEncoder.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pointcloud::laz {

class IntegerCodec {
public:
    // `bits`: the width of the values (results wrap within it); `contexts`: how many separate
    // models choose the correction's size; corrections above `bitsHigh` bits send the rest raw.
    explicit IntegerCodec(uint32_t bits = 16, uint32_t contexts = 1, uint32_t bitsHigh = 8);

    // Forgets everything learnt: every model back to its start (each when first used again,
    // which keeps small chunks cheap).
    void reset();

    int32_t decompress(ArithmeticDecoder& decoder, int32_t prediction, uint32_t context = 0);
    void compress(ArithmeticEncoder& encoder, int32_t prediction, int32_t real,
                  uint32_t context = 0);

    // The size class of the last correction, which some items use to choose contexts.
    uint32_t k() const { return k_; }

private:
    // A model is set to its starting state when first used after a reset.
    static SymbolModel& live(std::vector<SymbolModel>& models, std::vector<uint8_t>& bLive,
                             size_t i) {
        if (!bLive[i]) {
            bLive[i] = 1;
            models[i].reset();
        }
        return models[i];
    }
    int32_t readCorrection(ArithmeticDecoder& decoder);
    void writeCorrection(ArithmeticEncoder& encoder, int32_t correction);

    uint32_t contexts_;
    uint32_t bitsHigh_;
    uint32_t correctionBits_;
    uint32_t correctionRange_; // 2^bits, or 0 for 32-bit values
    int32_t correctionMin_;
    uint32_t k_ = 0;
    std::vector<SymbolModel> sizeModels_;
    std::vector<SymbolModel> correctors_; // for k = 1 .. correctionBits_
    std::vector<uint8_t> bSizeModelLive_, bCorrectorLive_;
    BitModel corrector0_;
};

} // namespace pointcloud::laz
