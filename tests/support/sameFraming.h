// One check that two framings are the same to the last bit, for the tests that frame the same
// points from different files.
#pragma once

#include "pointcloud/processing.h"

#include <gtest/gtest.h>

inline void expectSameFraming(const pointcloud::Framing& a, const pointcloud::Framing& b) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.center[k], b.center[k]) << "centre " << k;
        EXPECT_EQ(a.target[k], b.target[k]) << "target " << k;
    }
    EXPECT_EQ(a.scale, b.scale);
}
