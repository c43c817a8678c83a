// The GPS time of a point: version 1 predicts it from one running difference; versions 2 and
// 3 (GPSTIME11 version 2, and the GPS time layer of POINT14) keep four time sequences, so
// interleaved flight lines each stay predictable. Times are handled as the 64 bits of their
// doubles.
#pragma once

#include "pointcloud/laz/integerCodec.h"
#include "pointcloud/laz/itemCodec.h"

namespace pointcloud::laz {

class GpsTimeCodec : public ItemCodec {
public:
    // `version`: 1 or 2 for GPSTIME11, 3 for the POINT14 layer.
    explicit GpsTimeCodec(unsigned version);

    static constexpr size_t itemSize = 8;
    size_t size() const override { return itemSize; }

    // The GPSTIME11 item.
    void start(const uint8_t* first, unsigned& channel) override;
    void decode(ArithmeticDecoder& decoder, unsigned& channel, uint8_t* item) override;
    void encode(ArithmeticEncoder& encoder, unsigned& channel, const uint8_t* item) override;

    // The times themselves, for POINT14, which codes a time only when it changed.
    void reset(uint64_t first);
    uint64_t decodeTime(ArithmeticDecoder& decoder);
    void encodeTime(ArithmeticEncoder& encoder, uint64_t time);

private:
    void decodeVersion1(ArithmeticDecoder& decoder);
    int32_t decodeMultipleVersion1(ArithmeticDecoder& decoder, uint32_t multi);
    void encodeVersion1(ArithmeticEncoder& encoder, uint64_t time);
    void encodeStepVersion1(ArithmeticEncoder& encoder, int32_t diff);
    void decodeSequences(ArithmeticDecoder& decoder);
    bool decodeAfterZeroDiff(ArithmeticDecoder& decoder);
    bool decodeAfterDiff(ArithmeticDecoder& decoder);
    int32_t decodeMultiple(ArithmeticDecoder& decoder, int32_t multi);
    void startSequence(ArithmeticDecoder& decoder);
    void encodeSequences(ArithmeticEncoder& encoder, uint64_t time);
    bool switchSequence(ArithmeticEncoder& encoder, SymbolModel& model, uint64_t time,
                        uint32_t firstCode);
    void encodeMultiple(ArithmeticEncoder& encoder, int32_t diff);
    void startSequence(ArithmeticEncoder& encoder, SymbolModel& model, uint32_t code,
                       uint64_t time);
    void countExtreme(int32_t diff);

    unsigned version_;
    SymbolModel multi_, zeroDiff_;
    IntegerCodec ic_;
    uint64_t times_[4] = {};
    int32_t diffs_[4] = {};
    int32_t extremeCounters_[4] = {};
    unsigned last_ = 0, next_ = 0;
};

} // namespace pointcloud::laz
