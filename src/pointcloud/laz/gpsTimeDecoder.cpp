// GPS times of GPSTIME11 (versions 1 and 2) and of the POINT14 GPS time layer.
#include "pointcloud/laz/gpsTimeDecoder.h"

namespace pointcloud::laz {
namespace {

// Version 1: multiples of the last difference up to 509, then codes for a raw time.
constexpr uint32_t multiMax1 = 512;
// Versions 2 and 3: multiples from -10 to 500, then codes for a new or another sequence.
constexpr int32_t multiTop = 500;
constexpr int32_t multiBottom = -10;
constexpr int32_t codeFull2 = multiTop - multiBottom + 2;
constexpr int32_t codeFull3 = multiTop - multiBottom + 1;

uint64_t add(uint64_t time, int32_t diff) { return time + uint64_t(int64_t(diff)); }
int32_t times(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

} // namespace

GpsTimeDecoder::GpsTimeDecoder(unsigned version)
    : version_(version),
      multi_(version == 1 ? multiMax1 : uint32_t(multiTop - multiBottom + (version == 2 ? 6 : 5))),
      zeroDiff_(version == 1   ? 3
                : version == 2 ? 6
                               : 5),
      ic_(32, version == 1 ? 6 : 9) {}

void GpsTimeDecoder::reset(uint64_t first) {
    multi_.reset();
    zeroDiff_.reset();
    ic_.reset();
    times_[0] = first;
    times_[1] = times_[2] = times_[3] = 0;
    for (int i = 0; i < 4; ++i) diffs_[i] = extremeCounters_[i] = 0;
    last_ = next_ = 0;
}

uint64_t GpsTimeDecoder::decode(ArithmeticDecoder& decoder) {
    if (version_ == 1)
        decodeVersion1(decoder);
    else
        decodeSequences(decoder);
    return times_[last_];
}

void GpsTimeDecoder::decodeVersion1(ArithmeticDecoder& decoder) {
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
    if (multi < multiMax1 - 2)
        times_[0] = add(times_[0], decodeMultipleVersion1(decoder, multi));
    else if (multi < multiMax1 - 1)
        times_[0] = decoder.readInt64();
}

int32_t GpsTimeDecoder::decodeMultipleVersion1(ArithmeticDecoder& decoder, uint32_t multi) {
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

// A switch to another sequence is followed by that sequence's own code; valid data switches
// once, so a few passes suffice and damaged data cannot loop forever.
void GpsTimeDecoder::decodeSequences(ArithmeticDecoder& decoder) {
    for (int pass = 0; pass < 4; ++pass) {
        const bool bSwitched =
            diffs_[last_] == 0 ? decodeAfterZeroDiff(decoder) : decodeAfterDiff(decoder);
        if (!bSwitched) return;
    }
}

bool GpsTimeDecoder::decodeAfterZeroDiff(ArithmeticDecoder& decoder) {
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

bool GpsTimeDecoder::decodeAfterDiff(ArithmeticDecoder& decoder) {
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
int32_t GpsTimeDecoder::decodeMultiple(ArithmeticDecoder& decoder, int32_t multi) {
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
void GpsTimeDecoder::startSequence(ArithmeticDecoder& decoder) {
    next_ = (next_ + 1) & 3;
    const uint32_t upper = uint32_t(ic_.decompress(decoder, int32_t(times_[last_] >> 32), 8));
    times_[next_] = (uint64_t(upper) << 32) | decoder.readInt();
    last_ = next_;
    diffs_[last_] = 0;
    extremeCounters_[last_] = 0;
}

// After more than three outlying differences in a row, the last one becomes the new rhythm.
void GpsTimeDecoder::countExtreme(int32_t diff) {
    unsigned s = version_ == 1 ? 0 : last_;
    if (++extremeCounters_[s] > 3) {
        diffs_[s] = diff;
        extremeCounters_[s] = 0;
    }
}

} // namespace pointcloud::laz
