// Sorting a node's records by time, and the turn to the common step.
#include "pointcloud/copc/nodeOrder.h"

#include "pointcloud/laz/littleEndian.h"
#include "pointcloud/pointRecord14.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace pointcloud::copc {
namespace {

// A time as the codec sees it: the 64 bits of its double.
uint64_t timeBits(const uint8_t* record) { return laz::load64(record + record14GpsTimeAt); }

// The most common positive step between consecutive different times that the codec codes as
// a step (one that fits 32 bits); 0 when there is none.
int64_t commonStep(const std::vector<uint64_t>& times) {
    std::vector<int64_t> steps;
    for (size_t i = 1; i < times.size(); ++i) {
        const int64_t step = int64_t(times[i] - times[i - 1]);
        if (step > 0 && step <= INT32_MAX) steps.push_back(step);
    }
    std::sort(steps.begin(), steps.end());
    int64_t best = 0;
    size_t bestRun = 0;
    for (size_t i = 0; i < steps.size();) {
        size_t j = i;
        while (j < steps.size() && steps[j] == steps[i]) ++j;
        if (j - i > bestRun) best = steps[i], bestRun = j - i;
        i = j;
    }
    return best;
}

// Whether a first step sets the rhythm to the common step (positive, at most 32 bits): the same
// but for the rounding of the times, which the codec corrects cheaply. Steps far from it are
// ruled out first, so that nothing overflows.
bool closeTo(int64_t step, int64_t common) {
    return step > 0 && step <= 2 * common && std::abs(step - common) * 1024 <= common;
}

// Earlier in time; times that are not numbers (in a damaged file) come last.
bool earlier(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    return a < b;
}

// The time-sorted order with the points that would start a sequence badly moved to the end:
// at the start of the chunk and after each jump too far for a step, the points of each time
// up to the first whose next time is the common step away. The few points moved cost little;
// a sequence that does not start on the common step may cost a correction at every point.
constexpr int maxMoves = 32;

std::vector<uint32_t> withGoodStarts(const std::vector<uint32_t>& sorted,
                                     const std::vector<uint64_t>& times) {
    const int64_t common = commonStep(times);
    std::vector<uint32_t> kept, moved;
    kept.reserve(sorted.size());
    auto groupEnd = [&](size_t i) {
        size_t end = i + 1;
        while (end < times.size() && times[end] == times[i]) ++end;
        return end;
    };
    for (size_t i = 0; i < sorted.size();) {
        const bool bStart = i == 0 || int64_t(times[i] - times[i - 1]) > INT32_MAX;
        size_t end = groupEnd(i);
        for (int moves = 0; bStart && common && moves < maxMoves && end < times.size(); ++moves) {
            if (closeTo(int64_t(times[end] - times[i]), common)) break;
            moved.insert(moved.end(), sorted.begin() + long(i), sorted.begin() + long(end));
            i = end;
            end = groupEnd(i);
        }
        kept.insert(kept.end(), sorted.begin() + long(i), sorted.begin() + long(end));
        i = end;
    }
    kept.insert(kept.end(), moved.begin(), moved.end());
    return kept;
}

} // namespace

void orderNodeRecords(uint8_t* records, size_t count, size_t length,
                      std::vector<uint8_t>& scratch) {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::vector<double> seconds(count);
    for (size_t i = 0; i < count; ++i)
        seconds[i] = laz::loadDouble(records + i * length + record14GpsTimeAt);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return earlier(seconds[a], seconds[b]); });
    std::vector<uint64_t> times(count);
    for (size_t i = 0; i < count; ++i) times[i] = timeBits(records + order[i] * length);
    order = withGoodStarts(order, times);
    scratch.resize(count * length);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(scratch.data() + i * length, records + size_t(order[i]) * length, length);
    std::memcpy(records, scratch.data(), count * length);
}

} // namespace pointcloud::copc
