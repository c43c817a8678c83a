// The records and chunks of an overview, spread evenly over the file.
#include "pointcloud/lasOverview.h"

#include <algorithm>

namespace pointcloud {

uint64_t overviewRecord(uint64_t k, uint64_t count, uint64_t wanted) {
    return uint64_t(static_cast<unsigned __int128>(k) * count / wanted);
}

std::vector<size_t> overviewChunks(const std::vector<uint64_t>& counts, uint64_t wanted) {
    const size_t n = counts.size();
    uint64_t total = 0;
    for (uint64_t count : counts) total += count;
    if (n == 0) return {};
    // Chunks needed at the average chunk's size, rounded up.
    const auto needed = static_cast<unsigned __int128>(wanted) * n;
    size_t m = total ? size_t(std::min<unsigned __int128>(n, (needed + total - 1) / total)) : n;
    m = std::max<size_t>(m, 1);
    std::vector<size_t> picks;
    for (size_t k = 0; k < m; ++k) picks.push_back(size_t((2 * uint64_t(k) + 1) * n / (2 * m)));
    return picks;
}

} // namespace pointcloud
