// The GPS time of a point: version 1 predicts it from one running difference; versions 2 and
// 3 (GPSTIME11 version 2, and the GPS time layer of POINT14) keep four time sequences, so
// interleaved flight lines each stay predictable.
#pragma once

#include "pointcloud/laz/integerDecompressor.h"

namespace pointcloud::laz {

class GpsTimeDecoder {
public:
    // `version`: 1 or 2 for GPSTIME11, 3 for the POINT14 layer.
    explicit GpsTimeDecoder(unsigned version);

    // Starts from the first point's time, as the 64 bits of its double.
    void reset(uint64_t first);
    // Decodes the next time and returns its 64 bits.
    uint64_t decode(ArithmeticDecoder& decoder);

    static constexpr size_t size = 8;

private:
    void decodeVersion1(ArithmeticDecoder& decoder);
    int32_t decodeMultipleVersion1(ArithmeticDecoder& decoder, uint32_t multi);
    void decodeSequences(ArithmeticDecoder& decoder);
    bool decodeAfterZeroDiff(ArithmeticDecoder& decoder);
    bool decodeAfterDiff(ArithmeticDecoder& decoder);
    int32_t decodeMultiple(ArithmeticDecoder& decoder, int32_t multi);
    void startSequence(ArithmeticDecoder& decoder);
    void countExtreme(int32_t diff);

    unsigned version_;
    SymbolModel multi_, zeroDiff_;
    IntegerDecompressor ic_;
    uint64_t times_[4] = {};
    int32_t diffs_[4] = {};
    int32_t extremeCounters_[4] = {};
    unsigned last_ = 0, next_ = 0;
};

} // namespace pointcloud::laz
