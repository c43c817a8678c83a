// Field values to and from bytestreams: floats little-endian, integers bit-packed above their
// minimum.
#include "pointcloud/e57/fieldCodec.h"

#include "pointcloud/e57/bitPacking.h"
#include "pointcloud/laz/littleEndian.h"

#include <cmath>
#include <cstring>

namespace pointcloud::e57 {
namespace {

// Values unpacked at a time, so that the raw values stay in the cache.
constexpr size_t batch = 512;

// Loads the bits as a little-endian integer and copies them into the float, which works at any
// address and byte order. Widening a single to double is exact.
double floatAt(const uint8_t* p, bool bSingle) {
    if (bSingle) {
        const uint32_t bits = laz::load32(p);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    const uint64_t bits = laz::load64(p);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

void appendFloat(double value, bool bSingle, std::vector<uint8_t>& stream) {
    uint8_t bytes[8];
    if (bSingle) {
        const float single = float(value);
        uint32_t bits;
        std::memcpy(&bits, &single, 4);
        laz::store32(bytes, bits);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        laz::store64(bytes, bits);
    }
    stream.insert(stream.end(), bytes, bytes + (bSingle ? 4 : 8));
}

} // namespace

unsigned Field::width() const {
    // Limits of -10 and 1013 span 1023 and take 10 bits; equal limits take none.
    return kind == FieldKind::Float ? (bSingle ? 32 : 64) : bitsFor(minimum, maximum);
}

double Field::lowest() const {
    if (kind == FieldKind::Float) return floatMinimum;
    // A negative scale swaps the ends, so both are computed: 0 to 10 at scale -0.5 runs from -5 to
    // 0. For a plain integer field this agrees with decode only at scale 1 and offset 0, which
    // decode does not apply.
    const double a = double(minimum) * scale + offset, b = double(maximum) * scale + offset;
    return std::min(a, b);
}

double Field::highest() const {
    if (kind == FieldKind::Float) return floatMaximum;
    const double a = double(minimum) * scale + offset, b = double(maximum) * scale + offset;
    return std::max(a, b);
}

FieldCodec::FieldCodec(const Field& field) : field_(field), width_(field.width()) {}

void FieldCodec::decode(const uint8_t* bytes, size_t size, uint64_t firstBit, size_t count,
                        double* out) const {
    if (field_.kind == FieldKind::Float) {
        const size_t step = width_ / 8;
        // Floats must start on a whole byte; the division drops any remaining bits.
        const uint8_t* p = bytes + firstBit / 8;
        for (size_t i = 0; i < count; ++i) out[i] = floatAt(p + i * step, field_.bSingle);
        return;
    }
    const bool bScaled = field_.kind == FieldKind::ScaledInteger;
    uint64_t raw[batch];
    for (size_t done = 0; done < count; done += batch) {
        const size_t n = std::min(batch, count - done);
        // At width 0 unpackBits yields zeros, so every value comes out as the minimum.
        unpackBits(bytes, size, firstBit + uint64_t(done) * width_, width_, n, raw);
        for (size_t i = 0; i < n; ++i) {
            // The stored value is the minimum plus the packed bits, in 64-bit two's complement.
            const int64_t stored = int64_t(uint64_t(field_.minimum) + raw[i]);
            out[done + i] =
                bScaled ? double(stored) * field_.scale + field_.offset : double(stored);
        }
    }
}

void FieldCodec::encode(const double* values, size_t count, std::vector<uint8_t>& stream,
                        uint64_t& bitLength) const {
    if (field_.kind == FieldKind::Float) {
        for (size_t i = 0; i < count; ++i) appendFloat(values[i], field_.bSingle, stream);
        // Floats go to the end of the stream, so bitLength must be eight times its size
        // beforehand.
        bitLength += uint64_t(count) * width_;
        return;
    }
    std::vector<uint64_t> raw(count);
    for (size_t i = 0; i < count; ++i) {
        double stored = values[i];
        // Rounding undoes the small error of the division, where a bare cast would cut towards
        // zero. Plain integers are expected to be whole already.
        if (field_.kind == FieldKind::ScaledInteger)
            stored = std::round((values[i] - field_.offset) / field_.scale);
        // Values must lie within the field's limits, since packBits keeps only the low width_
        // bits. With scale 0.001, offset 0 and minimum -1000, 0.25 is stored as 250 and packed as
        // 1250; decode adds the minimum back.
        raw[i] = uint64_t(int64_t(stored)) - uint64_t(field_.minimum);
    }
    packBits(raw.data(), count, width_, stream, bitLength);
}

} // namespace pointcloud::e57
