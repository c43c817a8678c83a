// The LAZ arithmetic encoder, the mirror image of ArithmeticDecoder: adaptive bits and symbols,
// and raw bits, appended to a byte buffer. The bytes it settles are those the decoder reads
// back, byte for byte, including the padding the decoder reads ahead at the end.
#pragma once

#include "pointcloud/laz/bitModel.h"
#include "pointcloud/laz/symbolModel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pointcloud::laz {

class ArithmeticEncoder {
public:
    // Starts a stream at the end of `out`, which grows as bytes are settled.
    void start(std::vector<uint8_t>& out) {
        out_ = &out;
        first_ = out.size();
        base_ = 0;
        length_ = maxLength;
    }

    void encodeBit(BitModel& model, uint32_t bit) {
        const uint32_t split = model.bit0Probability * (length_ >> BitModel::lengthShift);
        if (bit == 0)
            length_ = split;
        else
            advance(split, length_ - split);
        if (length_ < minLength) renormalize();
        model.count(bit);
    }

    void encodeSymbol(SymbolModel& model, uint32_t symbol) {
        const uint32_t* distribution = model.distribution();
        // The last symbol takes the rest of the interval, which spares a product.
        if (symbol == model.lastSymbol()) {
            const uint32_t low = distribution[symbol] * (length_ >> SymbolModel::lengthShift);
            advance(low, length_ - low);
        } else {
            length_ >>= SymbolModel::lengthShift;
            const uint32_t low = distribution[symbol] * length_;
            advance(low, distribution[symbol + 1] * length_ - low);
        }
        if (length_ < minLength) renormalize();
        model.count(symbol);
    }

    // Raw bits, each value equally likely; `value` must fit in `bits` bits.
    void writeBits(uint32_t bits, uint32_t value) {
        if (bits > 19) {
            writeShort(value & 0xffff);
            value >>= 16;
            bits -= 16;
        }
        length_ >>= bits;
        advance(value * length_, length_);
        if (length_ < minLength) renormalize();
    }
    void writeShort(uint32_t value) { writeBits(16, value & 0xffff); }
    void writeInt(uint32_t value) {
        writeShort(value & 0xffff);
        writeShort(value >> 16);
    }
    void writeInt64(uint64_t value) {
        writeInt(uint32_t(value));
        writeInt(uint32_t(value >> 32));
    }

    // Settles the value's last bytes and the zeros the decoder reads ahead; the buffer then
    // holds the whole stream.
    void finish() {
        bool bAnotherByte = true;
        if (length_ > 2 * minLength) {
            advance(minLength, minLength >> 1);
        } else {
            advance(minLength >> 1, minLength >> 9);
            bAnotherByte = false;
        }
        renormalize();
        out_->insert(out_->end(), bAnotherByte ? 3 : 2, uint8_t(0));
    }

private:
    static constexpr uint32_t maxLength = 0xffffffffu;
    static constexpr uint32_t minLength = 0x01000000u;

    // Moves the interval's base up by `low` (carrying into the bytes settled when it wraps)
    // and gives it the new length.
    void advance(uint32_t low, uint32_t length) {
        const uint32_t before = base_;
        base_ += low;
        length_ = length;
        if (base_ < before) carry();
    }

    void carry() {
        size_t i = out_->size();
        while (i > first_ && (*out_)[i - 1] == 0xff) (*out_)[--i] = 0;
        if (i > first_) ++(*out_)[i - 1];
    }

    void renormalize() {
        do {
            out_->push_back(uint8_t(base_ >> 24));
            base_ <<= 8;
            length_ <<= 8;
        } while (length_ < minLength);
    }

    std::vector<uint8_t>* out_ = nullptr;
    size_t first_ = 0; // where this stream starts in the buffer
    uint32_t base_ = 0;
    uint32_t length_ = maxLength;
};

} // namespace pointcloud::laz
