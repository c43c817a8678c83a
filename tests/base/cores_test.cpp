// The cores a process may use follow its affinity mask, not the machine's count.
#include "base/cores.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

TEST(UsableCores, FollowTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(base::usableCores(), unsigned(CPU_COUNT(&all)));

    // Narrowed to the first core it may use, as `taskset -c N` narrows a process.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned narrowed = base::usableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(narrowed, 1u);
}

} // namespace
