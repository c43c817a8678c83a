// One field of an E57 point record, as the prototype declares it, and its codec: how its values
// are stored in its bytestream, read and written through one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pointcloud::e57 {

enum class FieldKind { Integer, ScaledInteger, Float };

struct Field {
    std::string name; // its path in the prototype: "cartesianX", "nor:normalX", "a/b"
    FieldKind kind = FieldKind::Float;
    // Integers: the bounds of the stored value; a scaled integer's value is stored * scale +
    // offset.
    int64_t minimum = std::numeric_limits<int64_t>::min();
    int64_t maximum = std::numeric_limits<int64_t>::max();
    double scale = 1, offset = 0;
    // Floats: single or double precision, and the bounds the prototype gives (or the widest).
    bool bSingle = false;
    double floatMinimum = -std::numeric_limits<double>::max();
    double floatMaximum = std::numeric_limits<double>::max();

    // The bits one value takes in the bytestream.
    unsigned width() const;
    // The smallest and largest value the field can hold, scaled.
    double lowest() const;
    double highest() const;
};

class FieldCodec {
public:
    explicit FieldCodec(const Field& field);

    unsigned width() const { return width_; }

    // Reads `count` values that start `firstBit` bits into `bytes` (of `size` bytes), scaled.
    void decode(const uint8_t* bytes, size_t size, uint64_t firstBit, size_t count,
                double* out) const;
    // Appends `count` values to a bytestream of `bitLength` bits: floats as they are, integers
    // unscaled and rounded to the nearest stored value.
    void encode(const double* values, size_t count, std::vector<uint8_t>& stream,
                uint64_t& bitLength) const;

private:
    Field field_;
    unsigned width_;
};

} // namespace pointcloud::e57
