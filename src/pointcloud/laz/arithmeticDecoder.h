// The LAZ arithmetic decoder over one span of bytes: adaptive bits and symbols, and raw bits.
// Reading past the span's end yields zeros and marks the decoder overrun, so a damaged chunk
// is caught by its caller without reading outside the file.
#pragma once

#include "pointcloud/laz/bitModel.h"
#include "pointcloud/laz/symbolModel.h"

#include <cstddef>
#include <cstdint>

namespace pointcloud::laz {

class ArithmeticDecoder {
public:
    // Starts decoding the bytes [begin, end): the first four bytes prime the value.
    void start(const uint8_t* begin, const uint8_t* end) {
        next_ = begin;
        end_ = end;
        bOverrun_ = false;
        length_ = maxLength;
        value_ = 0;
        for (int i = 0; i < 4; ++i) value_ = (value_ << 8) | nextByte();
        // A coder never writes a value outside the interval; this one is damaged.
        if (value_ >= length_) {
            bOverrun_ = true;
            value_ = length_ - 1;
        }
    }

    uint32_t decodeBit(BitModel& model) {
        const uint32_t split = model.bit0Probability * (length_ >> BitModel::lengthShift);
        const uint32_t bit = value_ >= split;
        if (bit) {
            value_ -= split;
            length_ -= split;
        } else
            length_ = split;
        if (length_ < minLength) renormalize();
        model.count(bit);
        return bit;
    }

    uint32_t decodeSymbol(SymbolModel& model) {
        uint32_t low, high = length_;
        uint32_t symbol;
        length_ >>= SymbolModel::lengthShift;
        const uint32_t* distribution = model.distribution();
        if (model.tableSize()) {
            symbol = searchWithTable(model, low, high);
        } else {
            // Bisection over the cumulative distribution.
            symbol = low = 0;
            uint32_t upper = model.symbols();
            uint32_t middle = upper >> 1;
            do {
                const uint32_t edge = length_ * distribution[middle];
                if (edge > value_) {
                    upper = middle;
                    high = edge;
                } else {
                    symbol = middle;
                    low = edge;
                }
                middle = (symbol + upper) >> 1;
            } while (middle != symbol);
        }
        value_ -= low;
        length_ = high - low;
        if (length_ < minLength) renormalize();
        model.count(symbol);
        return symbol;
    }

    // Raw bits, each value equally likely.
    uint32_t readBits(uint32_t bits) {
        if (bits > 19) {
            const uint32_t lower = readShort();
            return (readBits(bits - 16) << 16) | lower;
        }
        length_ >>= bits;
        const uint32_t result = value_ / length_;
        value_ -= length_ * result;
        if (length_ < minLength) renormalize();
        return result;
    }
    uint32_t readShort() { return readBits(16) & 0xffff; }
    uint32_t readInt() {
        const uint32_t lower = readShort();
        return (readShort() << 16) | lower;
    }
    uint64_t readInt64() {
        const uint64_t lower = readInt();
        return (uint64_t(readInt()) << 32) | lower;
    }

    // Whether the decoder needed bytes beyond its span (or met an impossible value).
    bool overrun() const { return bOverrun_; }
    // Whether bytes of its span are left that the decoder has not taken in: a stream that the
    // encoder finished ends exactly where its decoding of every symbol ends.
    bool endedEarly() const { return next_ < end_; }
    // The first byte the decoder has not taken in.
    const uint8_t* position() const { return next_; }

private:
    static constexpr uint32_t maxLength = 0xffffffffu;
    static constexpr uint32_t minLength = 0x01000000u;

    uint8_t nextByte() {
        if (next_ < end_) return *next_++;
        bOverrun_ = true;
        return 0;
    }

    void renormalize() {
        do {
            value_ = (value_ << 8) | nextByte();
            length_ <<= 8;
        } while (length_ < minLength);
    }

    // The table gives a narrow range of candidates for value / length; bisection finishes.
    uint32_t searchWithTable(const SymbolModel& model, uint32_t& low, uint32_t& high) {
        const uint32_t* distribution = model.distribution();
        const uint32_t scaled = value_ / length_;
        uint32_t slot = scaled >> model.tableShift();
        if (slot > model.tableSize()) slot = model.tableSize();
        uint32_t symbol = model.table()[slot];
        uint32_t upper = model.table()[slot + 1] + 1;
        while (upper > symbol + 1) {
            const uint32_t middle = (symbol + upper) >> 1;
            if (distribution[middle] > scaled)
                upper = middle;
            else
                symbol = middle;
        }
        low = distribution[symbol] * length_;
        if (symbol != model.lastSymbol()) high = distribution[symbol + 1] * length_;
        return symbol;
    }

    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint32_t value_ = 0;
    uint32_t length_ = maxLength;
    bool bOverrun_ = false;
};

} // namespace pointcloud::laz
