// One near-equality assertion for vectors, matrices and float arrays in tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <type_traits>

namespace testing_near {

// Compares n consecutive floats or doubles of two objects with an absolute tolerance.
template <class T>
::testing::AssertionResult componentsNear(const char* aExpr, const char* bExpr, const T* a,
                                          const T* b, int n, double tolerance) {
    for (int i = 0; i < n; ++i) {
        if (!(std::fabs(double(a[i]) - double(b[i])) <= tolerance)) {
            std::ostringstream out;
            out << aExpr << " and " << bExpr << " differ at component " << i << ": " << a[i]
                << " vs " << b[i] << " (tolerance " << tolerance << ")\n  ";
            for (int k = 0; k < n; ++k) out << a[k] << (k + 1 < n ? ", " : "\n  ");
            for (int k = 0; k < n; ++k) out << b[k] << (k + 1 < n ? ", " : "");
            return ::testing::AssertionFailure() << out.str();
        }
    }
    return ::testing::AssertionSuccess();
}

template <class V>
::testing::AssertionResult valuesNear(const char* aExpr, const char* bExpr, const char*, const V& a,
                                      const V& b, double tolerance) {
    using Element =
        typename std::remove_const<typename std::remove_pointer<decltype(&a.x)>::type>::type;
    static_assert(sizeof(V) % sizeof(Element) == 0, "not a plain array of components");
    return componentsNear(aExpr, bExpr, &a.x, &b.x, int(sizeof(V) / sizeof(Element)), tolerance);
}

// Compares every element of two matrices, i.e. of their member array data.
template <class M>
::testing::AssertionResult matricesNear(const char* aExpr, const char* bExpr, const char*,
                                        const M& a, const M& b, double tolerance) {
    return componentsNear(aExpr, bExpr, a.data, b.data, int(sizeof(a.data) / sizeof(a.data[0])),
                          tolerance);
}

} // namespace testing_near

// EXPECT_NEAR for any value type whose components start at member x and follow it contiguously.
#define EXPECT_VALUES_NEAR(a, b, tolerance)                                                        \
    EXPECT_PRED_FORMAT3(::testing_near::valuesNear, a, b, tolerance)

// EXPECT_NEAR for matrices: every element of their member array data, in storage order.
#define EXPECT_MATRIX_NEAR(a, b, tolerance)                                                        \
    EXPECT_PRED_FORMAT3(::testing_near::matricesNear, a, b, tolerance)
