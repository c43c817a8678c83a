// A run of bytes inside the file: a chunk, or one layer of a chunk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pointcloud::laz {

struct Span {
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    size_t size() const { return size_t(end - begin); }
};

} // namespace pointcloud::laz
