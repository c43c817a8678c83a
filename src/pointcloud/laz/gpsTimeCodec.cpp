// GPS times of GPSTIME11 (versions 1 and 2) and of the POINT14 GPS time layer, in both
// directions.
#include "pointcloud/laz/gpsTimeCodec.h"

#include "pointcloud/laz/littleEndian.h"

namespace pointcloud::laz {
namespace {

// Version 1: multiples of the last difference up to 509, then codes for a raw time and for
// an unchanged one.
constexpr uint32_t multiMax1 = 512;
constexpr uint32_t rawCode1 = multiMax1 - 2;
constexpr uint32_t unchangedCode1 = multiMax1 - 1;
// Versions 2 and 3: multiples from -10 to 500, then codes for a new or another sequence
// (version 2 first has one for an unchanged time).
constexpr int32_t multiTop = 500;
constexpr int32_t multiBottom = -10;
constexpr int32_t unchangedCode2 = multiTop - multiBottom + 1;
constexpr int32_t codeFull2 = multiTop - multiBottom + 2;
constexpr int32_t codeFull3 = multiTop - multiBottom + 1;

uint64_t add(uint64_t time, int32_t diff) { return time + uint64_t(int64_t(diff)); }
int32_t times(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Whether the step from one time's bits to another's fits in 32 bits, and that step.
bool smallStep(uint64_t to, uint64_t from, int32_t& diff) {
    const int64_t step = int64_t(to - from);
    diff = int32_t(uint32_t(uint64_t(step)));
    return step == int64_t(diff);
}

// How many of the last step the new one is, in single precision as the format has it:
// rounded half away from zero (versions 2 and 3), or up from a half and kept in 0 .. 509
// (version 1). Far outliers are clipped before the conversion, which keeps it defined.
int32_t multipleOf(int32_t diff, int32_t lastDiff) {
    const float multiple = float(diff) / float(lastDiff);
    if (multiple >= 1e6f) return 1000000;
    if (multiple <= -1e6f) return -1000000;
    return multiple >= 0 ? int32_t(multiple + 0.5f) : int32_t(multiple - 0.5f);
}

uint32_t multipleVersion1(int32_t diff, int32_t lastDiff) {
    const float rounded = float(diff) / float(lastDiff) + 0.5f;
    if (rounded >= float(multiMax1 - 3)) return multiMax1 - 3;
    return rounded < 1 ? 0 : uint32_t(rounded);
}

} // namespace

GpsTimeCodec::GpsTimeCodec(unsigned version)
    : version_(version),
      multi_(version == 1 ? multiMax1 : uint32_t(multiTop - multiBottom + (version == 2 ? 6 : 5))),
      zeroDiff_(version == 1   ? 3
                : version == 2 ? 6
                               : 5),
      ic_(32, version == 1 ? 6 : 9) {}

void GpsTimeCodec::start(const uint8_t* first, unsigned&) { reset(load64(first)); }

void GpsTimeCodec::decode(ArithmeticDecoder& decoder, unsigned&, uint8_t* item) {
    store64(item, decodeTime(decoder));
}

void GpsTimeCodec::encode(ArithmeticEncoder& encoder, unsigned&, const uint8_t* item) {
    encodeTime(encoder, load64(item));
}

void GpsTimeCodec::reset(uint64_t first) {
    multi_.reset();
    zeroDiff_.reset();
    ic_.reset();
    times_[0] = first;
    times_[1] = times_[2] = times_[3] = 0;
    for (int i = 0; i < 4; ++i) diffs_[i] = extremeCounters_[i] = 0;
    last_ = next_ = 0;
}

uint64_t GpsTimeCodec::decodeTime(ArithmeticDecoder& decoder) {
    if (version_ == 1)
        decodeVersion1(decoder);
    else
        decodeSequences(decoder);
    return times_[last_];
}

void GpsTimeCodec::encodeTime(ArithmeticEncoder& encoder, uint64_t time) {
    if (version_ == 1)
        encodeVersion1(encoder, time);
    else
        encodeSequences(encoder, time);
}

void GpsTimeCodec::decodeVersion1(ArithmeticDecoder& decoder) {
    if (diffs_[0] == 0) {
        const uint32_t multi = decoder.decodeSymbol(zeroDiff_);
        if (multi == 1) {
            diffs_[0] = ic_.decompress(decoder, 0, 0);
            times_[0] = add(times_[0], diffs_[0]);
        } else if (multi == 2)
            times_[0] = decoder.readInt64();
        return;
    }
    const uint32_t multi = decoder.decodeSymbol(multi_);
    if (multi < rawCode1)
        times_[0] = add(times_[0], decodeMultipleVersion1(decoder, multi));
    else if (multi == rawCode1)
        times_[0] = decoder.readInt64();
}

int32_t GpsTimeCodec::decodeMultipleVersion1(ArithmeticDecoder& decoder, uint32_t multi) {
    int32_t diff;
    if (multi == 1) {
        diff = ic_.decompress(decoder, diffs_[0], 1);
        diffs_[0] = diff;
        extremeCounters_[0] = 0;
    } else if (multi == 0) {
        diff = ic_.decompress(decoder, diffs_[0] / 4, 2);
        countExtreme(diff);
    } else {
        const uint32_t context = multi < 10 ? 3 : multi < 50 ? 4 : 5;
        diff = ic_.decompress(decoder, times(int32_t(multi), diffs_[0]), context);
        if (multi == multiMax1 - 3) countExtreme(diff);
    }
    return diff;
}

void GpsTimeCodec::encodeVersion1(ArithmeticEncoder& encoder, uint64_t time) {
    const bool bZeroDiff = diffs_[0] == 0;
    if (time == times_[0]) {
        encoder.encodeSymbol(bZeroDiff ? zeroDiff_ : multi_, bZeroDiff ? 0 : unchangedCode1);
        return;
    }
    int32_t diff;
    if (!smallStep(time, times_[0], diff)) {
        encoder.encodeSymbol(bZeroDiff ? zeroDiff_ : multi_, bZeroDiff ? 2 : rawCode1);
        encoder.writeInt64(time);
    } else if (bZeroDiff) {
        encoder.encodeSymbol(zeroDiff_, 1);
        ic_.compress(encoder, 0, diff, 0);
        diffs_[0] = diff;
    } else
        encodeStepVersion1(encoder, diff);
    times_[0] = time;
}

void GpsTimeCodec::encodeStepVersion1(ArithmeticEncoder& encoder, int32_t diff) {
    const uint32_t multi = multipleVersion1(diff, diffs_[0]);
    encoder.encodeSymbol(multi_, multi);
    if (multi == 1) {
        ic_.compress(encoder, diffs_[0], diff, 1);
        diffs_[0] = diff;
        extremeCounters_[0] = 0;
    } else if (multi == 0) {
        ic_.compress(encoder, diffs_[0] / 4, diff, 2);
        countExtreme(diff);
    } else {
        const uint32_t context = multi < 10 ? 3 : multi < 50 ? 4 : 5;
        ic_.compress(encoder, times(int32_t(multi), diffs_[0]), diff, context);
        if (multi == multiMax1 - 3) countExtreme(diff);
    }
}

// A switch to another sequence is followed by that sequence's own code; valid data switches
// once, so a few passes suffice and damaged data cannot loop forever.
void GpsTimeCodec::decodeSequences(ArithmeticDecoder& decoder) {
    for (int pass = 0; pass < 4; ++pass) {
        const bool bSwitched =
            diffs_[last_] == 0 ? decodeAfterZeroDiff(decoder) : decodeAfterDiff(decoder);
        if (!bSwitched) return;
    }
}

bool GpsTimeCodec::decodeAfterZeroDiff(ArithmeticDecoder& decoder) {
    const uint32_t multi = decoder.decodeSymbol(zeroDiff_);
    // Version 2 has a code for "unchanged" first; version 3 signals that in the point.
    const uint32_t code = version_ == 2 ? multi : multi + 1;
    if (code == 1) {
        diffs_[last_] = ic_.decompress(decoder, 0, 0);
        times_[last_] = add(times_[last_], diffs_[last_]);
        extremeCounters_[last_] = 0;
    } else if (code == 2)
        startSequence(decoder);
    else if (code > 2) {
        last_ = (last_ + code - 2) & 3;
        return true;
    }
    return false;
}

bool GpsTimeCodec::decodeAfterDiff(ArithmeticDecoder& decoder) {
    const int32_t multi = int32_t(decoder.decodeSymbol(multi_));
    const int32_t codeFull = version_ == 2 ? codeFull2 : codeFull3;
    if (multi == 1) {
        times_[last_] = add(times_[last_], ic_.decompress(decoder, diffs_[last_], 1));
        extremeCounters_[last_] = 0;
    } else if (multi < codeFull2 - 1) {
        times_[last_] = add(times_[last_], decodeMultiple(decoder, multi));
    } else if (multi == codeFull) {
        startSequence(decoder);
    } else if (multi > codeFull) {
        last_ = (last_ + unsigned(multi - codeFull)) & 3;
        return true;
    }
    return false;
}

// Differences as a multiple of the last one: 0 (a small one), 2 to 500, or -1 to -10.
int32_t GpsTimeCodec::decodeMultiple(ArithmeticDecoder& decoder, int32_t multi) {
    const int32_t lastDiff = diffs_[last_];
    int32_t diff;
    if (multi == 0) {
        diff = ic_.decompress(decoder, 0, 7);
        countExtreme(diff);
    } else if (multi < multiTop) {
        diff = ic_.decompress(decoder, times(multi, lastDiff), multi < 10 ? 2 : 3);
    } else if (multi == multiTop) {
        diff = ic_.decompress(decoder, times(multiTop, lastDiff), 4);
        countExtreme(diff);
    } else {
        const int32_t negative = multiTop - multi;
        if (negative > multiBottom)
            diff = ic_.decompress(decoder, times(negative, lastDiff), 5);
        else {
            diff = ic_.decompress(decoder, times(multiBottom, lastDiff), 6);
            countExtreme(diff);
        }
    }
    return diff;
}

// A time too far from every sequence starts a new one: its upper half predicted from the
// current sequence, its lower half raw.
void GpsTimeCodec::startSequence(ArithmeticDecoder& decoder) {
    next_ = (next_ + 1) & 3;
    const uint32_t upper = uint32_t(ic_.decompress(decoder, int32_t(times_[last_] >> 32), 8));
    times_[next_] = (uint64_t(upper) << 32) | decoder.readInt();
    last_ = next_;
    diffs_[last_] = 0;
    extremeCounters_[last_] = 0;
}

// The mirror image of decodeSequences: a time within 32 bits of the current sequence is a
// step, else it continues another sequence close enough, else it starts a new one.
void GpsTimeCodec::encodeSequences(ArithmeticEncoder& encoder, uint64_t time) {
    for (;;) {
        const bool bZeroDiff = diffs_[last_] == 0;
        SymbolModel& model = bZeroDiff ? zeroDiff_ : multi_;
        if (version_ == 2 && time == times_[last_]) {
            encoder.encodeSymbol(model, bZeroDiff ? 0 : unchangedCode2);
            return;
        }
        int32_t diff;
        if (smallStep(time, times_[last_], diff)) {
            if (bZeroDiff) {
                encoder.encodeSymbol(zeroDiff_, version_ == 2 ? 1 : 0);
                ic_.compress(encoder, 0, diff, 0);
                diffs_[last_] = diff;
                extremeCounters_[last_] = 0;
            } else
                encodeMultiple(encoder, diff);
            times_[last_] = time;
            return;
        }
        const int32_t codeFull = version_ == 2 ? codeFull2 : codeFull3;
        const uint32_t newCode = bZeroDiff ? (version_ == 2 ? 2 : 1) : uint32_t(codeFull);
        if (!switchSequence(encoder, model, time, newCode)) {
            startSequence(encoder, model, newCode, time);
            return;
        }
    }
}

// Another sequence that the time is within 32 bits of, coded as the steps past `firstCode`.
bool GpsTimeCodec::switchSequence(ArithmeticEncoder& encoder, SymbolModel& model, uint64_t time,
                                  uint32_t firstCode) {
    for (unsigned i = 1; i < 4; ++i) {
        int32_t diff;
        if (smallStep(time, times_[(last_ + i) & 3], diff)) {
            encoder.encodeSymbol(model, firstCode + i);
            last_ = (last_ + i) & 3;
            return true;
        }
    }
    return false;
}

void GpsTimeCodec::encodeMultiple(ArithmeticEncoder& encoder, int32_t diff) {
    const int32_t lastDiff = diffs_[last_];
    const int32_t multi = multipleOf(diff, lastDiff);
    if (multi == 1) {
        encoder.encodeSymbol(multi_, 1);
        ic_.compress(encoder, lastDiff, diff, 1);
        extremeCounters_[last_] = 0;
    } else if (multi > 0 && multi < multiTop) {
        encoder.encodeSymbol(multi_, uint32_t(multi));
        ic_.compress(encoder, times(multi, lastDiff), diff, multi < 10 ? 2 : 3);
    } else if (multi >= multiTop) {
        encoder.encodeSymbol(multi_, multiTop);
        ic_.compress(encoder, times(multiTop, lastDiff), diff, 4);
        countExtreme(diff);
    } else if (multi < 0 && multi > multiBottom) {
        encoder.encodeSymbol(multi_, uint32_t(multiTop - multi));
        ic_.compress(encoder, times(multi, lastDiff), diff, 5);
    } else if (multi < 0) {
        encoder.encodeSymbol(multi_, multiTop - multiBottom);
        ic_.compress(encoder, times(multiBottom, lastDiff), diff, 6);
        countExtreme(diff);
    } else {
        encoder.encodeSymbol(multi_, 0);
        ic_.compress(encoder, 0, diff, 7);
        countExtreme(diff);
    }
}

void GpsTimeCodec::startSequence(ArithmeticEncoder& encoder, SymbolModel& model, uint32_t code,
                                 uint64_t time) {
    encoder.encodeSymbol(model, code);
    ic_.compress(encoder, int32_t(times_[last_] >> 32), int32_t(time >> 32), 8);
    encoder.writeInt(uint32_t(time));
    next_ = (next_ + 1) & 3;
    last_ = next_;
    diffs_[last_] = 0;
    extremeCounters_[last_] = 0;
    times_[last_] = time;
}

// After more than three outlying differences in a row, the last one becomes the new rhythm.
void GpsTimeCodec::countExtreme(int32_t diff) {
    unsigned s = version_ == 1 ? 0 : last_;
    if (++extremeCounters_[s] > 3) {
        diffs_[s] = diff;
        extremeCounters_[s] = 0;
    }
}

} // namespace pointcloud::laz
