// Large buffers backed by huge pages where the system offers them: filling a buffer of points
// then takes a page fault every 2 MB instead of every 4 KB, which on some machines costs more
// than the filling itself.
#pragma once

#include <cstddef>
#include <vector>

namespace base {

// Asks that the whole huge pages inside a buffer not yet touched be backed by huge pages. A
// hint: where the system has none, nothing changes.
void adviseHugePages(const void* data, size_t bytes);

// Reserves room for `count` elements, advised as above when the vector must grow.
template <class T>
void reserveHuge(std::vector<T>& values, size_t count) {
    if (values.capacity() >= count) return;
    values.reserve(count);
    adviseHugePages(values.data(), values.capacity() * sizeof(T));
}

} // namespace base
