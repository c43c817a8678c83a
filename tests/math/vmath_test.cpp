// Unit tests of the vector-math header: vectors, matrices and quaternions, float and double.
// Index assertions are part of the contract, so they stay on here whatever the build type says.
#undef NDEBUG

#include "math/vmath.h"

#include "near.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double PI = 3.141592653589793;

// Tolerance for results of a few operations on values of order one.
template <class T>
double tol() {
    // An absolute tolerance, about 170 times the machine epsilon of float and 4500 times that of
    // double. Tests whose values grow beyond order one multiply it by the expected size or by a
    // small factor.
    return std::is_same<T, float>::value ? 2e-5 : 1e-12;
}

// Puts a quaternion in a form EXPECT_VALUES_NEAR can compare. The scalar part comes first, so the
// vector's x holds q.w and its w holds q.v.z; expected values in the tests are therefore listed as
// w, x, y, z.
template <class T>
Vector4<T> asVector4(const Quaternion<T>& q) {
    return Vector4<T>(q.w, q.v.x, q.v.y, q.v.z);
}

// Normalises in double and rounds to T once at the end, so a float axis is as close to unit length
// as its type allows. The three arguments must not all be zero, since the length is a divisor.
template <class T>
Vector3<T> unit(double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    return Vector3<T>(T(x / n), T(y / n), T(z / n));
}

// Rotation by rad about a unit axis by Rodrigues' formula, R = cI + s[k]x + (1 - c)kkᵀ, built
// element by element in double: independent of every rotation code of the header.
template <class T>
Matrix3<T> rodrigues(const Vector3<T>& axis, double rad) {
    // The formula needs a unit axis; with any other length the result is not a rotation.
    const double k[3] = {axis.x, axis.y, axis.z};
    const double c = std::cos(rad), s = std::sin(rad);
    // The matrix [k]x, indexed [row][col]: multiplied by v it gives the cross product k x v.
    const double cross[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
    Matrix3<T> m;
    // Note the argument order of at: column first, then row. For the z axis and 90 degrees, c is 0
    // and s is 1, so row 1 of column 0 becomes s * k[2] = 1, which takes the x axis to the y axis.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m.at(col, row) =
                T((row == col ? c : 0.0) + s * cross[row][col] + (1 - c) * k[row] * k[col]);
    return m;
}

// Determinant by Gaussian elimination with partial pivoting, in long double.
template <class M>
long double gaussDet(const M& m, int n) {
    // Room for the largest matrix used here, so n must not exceed 4. Working on a copy leaves m
    // untouched, and the extra precision keeps the reference at least as exact as the result it
    // judges.
    long double a[4][4];
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) a[row][col] = m.at(col, row);
    long double d = 1;
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        for (int r = i + 1; r < n; ++r)
            if (std::fabs(a[r][i]) > std::fabs(a[pivot][i])) pivot = r;
        // The pivot is the largest remaining entry of its column, so if it is zero the whole
        // column is zero from row i down. The determinant is then 0, and leaving here avoids a
        // division by zero below.
        if (a[pivot][i] == 0) return 0;
        if (pivot != i) {
            // Exchanging two rows flips the sign of the determinant, which the next statement
            // makes up for.
            for (int c = 0; c < n; ++c) std::swap(a[i][c], a[pivot][c]);
            d = -d;
        }
        // After elimination the matrix is triangular, and its determinant is the product of the
        // pivots gathered here.
        d *= a[i][i];
        for (int r = i + 1; r < n; ++r) {
            // The factor must be taken before the inner loop, whose first step overwrites a[r][i]
            // with zero. Columns left of i are already cleared and need no work.
            const long double f = a[r][i] / a[i][i];
            for (int c = i; c < n; ++c) a[r][c] -= f * a[i][c];
        }
    }
    return d;
}

// Relies on the default constructor giving the identity: the elements off the diagonal are already
// zero, so the four writes are enough.
template <class T>
Matrix4<T> diagonal4(T a, T b, T c, T d) {
    Matrix4<T> m;
    m.at(0, 0) = a;
    m.at(1, 1) = b;
    m.at(2, 2) = c;
    m.at(3, 3) = d;
    return m;
}

// A rigid motion shared by the equality, determinant and inverse tests. The angles are in radians.
// Its determinant is 1 and its inverse can be written down from the transpose, which is why it
// serves as a known case.
template <class T>
Matrix4<T> rotationTranslation() {
    Matrix4<T> m = Matrix4<T>::createRotationAroundAxis(T(0.3), T(-1.1), T(2.0));
    m.setTranslation(Vector3<T>(5, -2, 7));
    return m;
}

// Random entries in [-1, 1] plus 4 on the diagonal: diagonally dominant, so well conditioned.
template <class M>
M randomWellConditioned(unsigned seed, int n) {
    // A fixed seed makes the generator repeat its sequence on each run, so a failing matrix can be
    // reproduced. Tests use different seeds to get different matrices.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    M m;
    // decltype(m.data[0]) alone would be a reference type; adding 0 turns it into the plain
    // element type, to which the double is then converted. n must be the matrix's own order, or
    // this loop fills too little or runs past the array.
    for (int i = 0; i < n * n; ++i) m.data[i] = decltype(m.data[0] + 0)(dist(gen));
    // For n = 4 a diagonal element is at least 3 in size, while the other three in its row add up
    // to at most 3.
    for (int i = 0; i < n; ++i) m.at(i, i) += 4;
    return m;
}

// An empty fixture that carries the element type: each TYPED_TEST on it is compiled and run once
// for float and once for double, with TypeParam naming the type.
template <class T>
class VmathTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(VmathTest, ElementTypes);

// ---------------------------------------------------------------------------------------------
// Layout

TEST(VmathLayoutTest, VectorsAreConsecutiveFloats) {
    // Two vectors rather than one, so that reading on from the first into the second also proves
    // there is no padding: raw[3] must be points[1].x, which is 4.
    Vector3<float> points[2] = {Vector3<float>(1, 2, 3), Vector3<float>(4, 5, 6)};
    const float* raw = points[0];
    EXPECT_EQ(raw, &points[0].x);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(raw[i], float(i + 1));

    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    Vector4<float> v;
    // Writes through the conversion to a mutable pointer, so the four floats must land in v's own
    // fields and not in a copy.
    std::memcpy(static_cast<float*>(v), colour, sizeof colour);
    EXPECT_EQ(v.x, 0.1f);
    EXPECT_EQ(v.w, 0.4f);
    // The const reference selects the const conversion, which must point at the same storage.
    const Vector4<float>& cv = v;
    EXPECT_EQ(static_cast<const float*>(cv), &v.x);
}

TEST(VmathLayoutTest, DefaultMatrix4IsIdentityAsFloatArray) {
    Matrix4<float> m;
    const float* gl = m;
    // In a 4 by 4 matrix stored in one run the diagonal sits at 0, 5, 10 and 15, the multiples of
    // 5.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(gl[i], i % 5 == 0 ? 1.0f : 0.0f) << "element " << i;
    m.setTranslation(Vector3<float>(1, 2, 3));
    gl = m;
    // Storage is column by column, so the translation, column 3, starts at element 3 * 4 = 12. A
    // row-wise layout would put it at 3, 7 and 11 instead.
    EXPECT_EQ(gl[12], 1.0f);
    EXPECT_EQ(gl[13], 2.0f);
    EXPECT_EQ(gl[14], 3.0f);
    EXPECT_EQ(gl[15], 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Vectors, generic over Vector2, Vector3 and Vector4 of both element types

template <class V>
class VectorTest : public ::testing::Test {
protected:
    using Scalar = typename std::remove_reference<decltype(V().x)>::type;
    // The component count comes from the size, for example 24 / 8 = 3 for Vector3<double>. This
    // holds as long as the vector has no other data members and no padding.
    static constexpr int N = int(sizeof(V) / sizeof(Scalar));

    // The first N of four values.
    static V make(double a, double b, double c, double d) {
        // Lets one list of four numbers serve all three sizes: a Vector2 takes a and b and ignores
        // the rest. The expected values in the tests are shortened in the same way. Stopping at N
        // matters because a larger index trips the assertion in operator[].
        const double values[4] = {a, b, c, d};
        V v;
        for (int i = 0; i < N; ++i) v[i] = Scalar(values[i]);
        return v;
    }
};
using VectorTypes = ::testing::Types<Vector2<float>, Vector3<float>, Vector4<float>,
                                     Vector2<double>, Vector3<double>, Vector4<double>>;
TYPED_TEST_SUITE(VectorTest, VectorTypes);

TYPED_TEST(VectorTest, DefaultIsZeroAndIndexReachesEveryField) {
    using V = TypeParam;
    using T = typename TestFixture::Scalar;
    // Being const, it also makes the loop go through the const index operator; v below uses the
    // mutable one.
    const V zero;
    for (int i = 0; i < TestFixture::N; ++i) EXPECT_EQ(zero[i], T(0));
    V v = TestFixture::make(1, 2, 3, 4);
    EXPECT_EQ(v.x, T(1));
    EXPECT_EQ(v.y, T(2));
    const T* raw = v;
    // Compares addresses, not values: the index operator must return a reference to the field
    // itself, in the order the pointer conversion exposes.
    for (int i = 0; i < TestFixture::N; ++i) EXPECT_EQ(&v[i], raw + i);
}

TYPED_TEST(VectorTest, ArithmeticIsComponentWise) {
    using V = TypeParam;
    using T = typename TestFixture::Scalar;
    // No component of b is zero, so a / b is defined, and the mixed signs and unequal sizes make
    // swapped operands show. The second component, for instance, gives 2 + -5 = -3, 2 - -5 = 7 and
    // 2 / -5 = -0.4.
    const V a = TestFixture::make(1, 2, 3, 4), b = TestFixture::make(4, -5, 8, -2);
    struct Case {
        const char* name;
        V result;
        V expected;
    };
    const Case cases[] = {
        {"a + b", a + b, TestFixture::make(5, -3, 11, 2)},
        {"a - b", a - b, TestFixture::make(-3, 7, -5, 6)},
        {"a * b", a * b, TestFixture::make(4, -10, 24, -8)},
        {"a / b", a / b, TestFixture::make(0.25, -0.4, 0.375, -2)},
        {"a + 2", a + T(2), TestFixture::make(3, 4, 5, 6)},
        {"a - 2", a - T(2), TestFixture::make(-1, 0, 1, 2)},
        {"a * 2", a * T(2), TestFixture::make(2, 4, 6, 8)},
        {"a / 2", a / T(2), TestFixture::make(0.5, 1, 1.5, 2)},
        {"-a", -a, TestFixture::make(-1, -2, -3, -4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_VALUES_NEAR(c.result, c.expected, tol<T>());
    }
}

TYPED_TEST(VectorTest, CompoundAssignmentMatchesTwoOperandForm) {
    using V = TypeParam;
    using T = typename TestFixture::Scalar;
    const V a = TestFixture::make(1, 2, 3, 4), b = TestFixture::make(4, -5, 8, -2);
    struct Case {
        const char* name;
        // v is passed by value, so the assignment changes a copy and a can be used again by the
        // next case. The lambdas capture nothing, which is what lets them convert to this plain
        // function pointer.
        V (*apply)(V v, const V& b); // one compound assignment to v
        V expected;
    };
    const Case cases[] = {
        {"+= b", [](V v, const V& r) { return v += r; }, a + b},
        {"-= b", [](V v, const V& r) { return v -= r; }, a - b},
        {"*= b", [](V v, const V& r) { return v *= r; }, a * b},
        {"/= b", [](V v, const V& r) { return v /= r; }, a / b},
        {"+= 3", [](V v, const V&) { return v += T(3); }, a + T(3)},
        {"-= 3", [](V v, const V&) { return v -= T(3); }, a - T(3)},
        {"*= 3", [](V v, const V&) { return v *= T(3); }, a * T(3)},
        {"/= 3", [](V v, const V&) { return v /= T(3); }, a / T(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is 0: both forms do the same single operation on each component, so they
        // must agree to the last bit. The two-operand results are themselves checked against
        // hand-worked values in ArithmeticIsComponentWise.
        EXPECT_VALUES_NEAR(c.apply(a, b), c.expected, 0.0);
    }
    V copy(a);
    EXPECT_VALUES_NEAR(copy, a, 0.0);
}

TYPED_TEST(VectorTest, EqualityUsesEpsilonOnEveryComponent) {
    using V = TypeParam;
    using T = typename TestFixture::Scalar;
    const V a = TestFixture::make(1, 2, 3, 4);
    for (int i = 0; i < TestFixture::N; ++i) {
        SCOPED_TRACE(i);
        V close = a, far = a;
        // The two offsets enclose the threshold of ==: a difference of 4e-05 must still count as
        // equal and one of 1e-04 must not. Changing one component at a time shows that none is
        // left out of the comparison.
        close[i] += T(4e-05);
        far[i] += T(1e-04);
        EXPECT_TRUE(a == close);
        EXPECT_FALSE(a != close);
        EXPECT_FALSE(a == far);
        EXPECT_TRUE(a != far);
        // The same distance downwards, which a comparison without an absolute value would accept.
        far[i] = a[i] - T(1e-04);
        EXPECT_FALSE(a == far);
    }
}

TYPED_TEST(VectorTest, LengthNormalizeAndLerp) {
    using V = TypeParam;
    using T = typename TestFixture::Scalar;
    // 3-4-5, 5-12-13 and 13-84-85: the length is a whole number for each size.
    const V v = TestFixture::make(3, 4, 12, 84);
    // Indexed by the component count, so the first two entries are never read. For four components
    // the squares are 9 + 16 + 144 + 7056 = 7225, which is 85 squared.
    const double lengths[] = {0, 0, 5, 13, 85};
    const double expected = lengths[TestFixture::N];
    // The tolerance grows with the expected value because the rounding error does: for length 85
    // it is 85 times tol, and for the square 7225 times.
    EXPECT_NEAR(v.length(), expected, tol<T>() * expected);
    EXPECT_NEAR(v.lengthSq(), expected * expected, tol<T>() * expected * expected);

    V n = v;
    n.normalize();
    EXPECT_NEAR(n.length(), 1.0, tol<T>());
    // Unit length alone would not show that the direction survived; scaling back by the old length
    // must give v again.
    EXPECT_VALUES_NEAR(n * T(expected), v, tol<T>() * expected);

    const V a = TestFixture::make(1, 2, 3, 4), b = TestFixture::make(5, -2, 3, 0);
    // At 0 the start must come back exactly, while at 1 rounding is allowed. At 0.25 the first
    // component is 1 + 0.25 * (5 - 1) = 2 and the second 2 + 0.25 * (-2 - 2) = 1.
    EXPECT_VALUES_NEAR(a.lerp(T(0), b), a, 0.0);
    EXPECT_VALUES_NEAR(a.lerp(T(1), b), b, tol<T>());
    EXPECT_VALUES_NEAR(a.lerp(T(0.25), b), TestFixture::make(2, 1, 3, 3), tol<T>());
}

TYPED_TEST(VmathTest, Vector3DotAndCrossProduct) {
    using T = TypeParam;
    using V = Vector3<T>;
    struct Case {
        V a, b, cross;
    };
    const Case cases[] = {
        {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)},         {V(0, 1, 0), V(0, 0, 1), V(1, 0, 0)},
        {V(0, 0, 1), V(1, 0, 0), V(0, 1, 0)},         {V(0, 1, 0), V(1, 0, 0), V(0, 0, -1)},
        {V(1, 2, 3), V(1, 2, 3), V(0, 0, 0)},         {V(1, 2, 3), V(4, 5, 6), V(-3, 6, -3)},
        {V(2, -1, 0.5), V(-3, 4, 1), V(-3, -3.5, 5)},
    };
    // Besides the listed value, two properties are checked: exchanging the operands negates the
    // product, and the product is perpendicular to both operands. By hand, (1, 2, 3) x (4, 5, 6)
    // starts with 2 * 6 - 3 * 5 = -3.
    for (const Case& c : cases) {
        const V cross = c.a.crossProduct(c.b);
        EXPECT_VALUES_NEAR(cross, c.cross, tol<T>());
        EXPECT_VALUES_NEAR(c.b.crossProduct(c.a), -c.cross, tol<T>());
        EXPECT_NEAR(cross.dotProduct(c.a), 0.0, tol<T>() * 10);
        EXPECT_NEAR(cross.dotProduct(c.b), 0.0, tol<T>() * 10);
    }
    // 4 - 10 + 18 = 12; whole numbers this small are exact in both types, so plain equality will
    // do.
    EXPECT_EQ(V(1, 2, 3).dotProduct(V(4, -5, 6)), T(12));
}

TYPED_TEST(VmathTest, Vector3RotateByNinetyDegreesAboutZ) {
    using T = TypeParam;
    Vector3<T> v(1, 0, 0);
    // The angles are in degrees, and a positive turn about z takes x towards y.
    v.rotate(0, 0, 90);
    EXPECT_VALUES_NEAR(v, Vector3<T>(0, 1, 0), tol<T>());
}

// ---------------------------------------------------------------------------------------------
// Index assertions

TEST(VmathDeathTest, VectorIndexOutOfRangeAsserts) {
    // EXPECT_DEATH runs its statement in a child process and looks for the pattern in what that
    // process prints to stderr. The patterns are the text of the header's assert conditions, so
    // renaming the index parameter or rewording a condition there breaks these tests even if the
    // behaviour stays the same.
    Vector2<float> v2;
    Vector3<double> v3;
    // Const, so that the const index operator is covered too.
    const Vector4<float> v4;
    EXPECT_DEATH((void)v2[2], "n >= 0 && n <= 1");
    EXPECT_DEATH((void)v2[-1], "n >= 0 && n <= 1");
    EXPECT_DEATH((void)v3[3], "n >= 0 && n <= 2");
    EXPECT_DEATH((void)v3[-1], "n >= 0 && n <= 2");
    EXPECT_DEATH((void)v4[4], "n >= 0 && n <= 3");
    EXPECT_DEATH((void)v4[-1], "n >= 0 && n <= 3");
}

TEST(VmathDeathTest, MatrixIndexOutOfRangeAsserts) {
    Matrix4<float> m4;
    const Matrix3<double> m3;
    // The pattern speaks of x for the first argument, the column, and of y for the second, the
    // row. Having the other argument in range makes sure that the intended one of the two
    // conditions fires.
    EXPECT_DEATH((void)m4.at(4, 0), "x >= 0 && x < 4");
    EXPECT_DEATH((void)m4.at(-1, 0), "x >= 0 && x < 4");
    EXPECT_DEATH((void)m4.at(0, 4), "y >= 0 && y < 4");
    EXPECT_DEATH((void)m3.at(3, 0), "x >= 0 && x < 3");
    EXPECT_DEATH((void)m3.at(0, -1), "y >= 0 && y < 3");
}

// ---------------------------------------------------------------------------------------------
// Rotations: every construction of the header against each other and against Rodrigues

struct EulerCase {
    double ax, ay, az; // degrees
};
const EulerCase EULER_CASES[] = {
    {0, 0, 0},      {0, 0, 90},  {90, 0, 0},      {0, 90, 0},   {30, 45, 60},
    {-20, 110, 15}, {180, 0, 0}, {10, -170, 200}, {45, 45, 45}, {-75, 33, -128},
};

TYPED_TEST(VmathTest, EulerRotationsAgreeAcrossConstructions) {
    using T = TypeParam;
    const Vector3<T> vectors[] = {Vector3<T>(1, 0, 0), Vector3<T>(0, 1, 0), Vector3<T>(0, 0, 1),
                                  Vector3<T>(1, 2, 3), Vector3<T>(-0.5, 4, -2)};
    // The cases include no turn, turns about a single axis, half turns and angles beyond 180
    // degrees. Those with three nonzero angles are what tells a wrong multiplication order apart,
    // since turns about one axis agree in any order.
    for (const EulerCase& c : EULER_CASES) {
        SCOPED_TRACE(::testing::Message() << c.ax << ", " << c.ay << ", " << c.az);
        // Units differ across the header: createRotationAroundAxis takes radians, as rodrigues
        // does, while Vector3::rotate and Quaternion::fromEulerAngles take degrees. The table is
        // in degrees and is converted just for the first group.
        const double d2r = PI / 180;
        // Independent: about z, then y, then x, each by Rodrigues' formula.
        const Matrix3<T> independent = rodrigues(Vector3<T>(1, 0, 0), c.ax * d2r) *
                                       rodrigues(Vector3<T>(0, 1, 0), c.ay * d2r) *
                                       rodrigues(Vector3<T>(0, 0, 1), c.az * d2r);
        const Matrix3<T> m3 =
            Matrix3<T>::createRotationAroundAxis(T(c.ax * d2r), T(c.ay * d2r), T(c.az * d2r));
        const Matrix4<T> m4 =
            Matrix4<T>::createRotationAroundAxis(T(c.ax * d2r), T(c.ay * d2r), T(c.az * d2r));
        const Quaternion<T> q = Quaternion<T>::fromEulerAngles(T(c.ax), T(c.ay), T(c.az));
        EXPECT_MATRIX_NEAR(m3, independent, tol<T>());
        EXPECT_MATRIX_NEAR(q.rotMatrix(), independent, tol<T>());
        EXPECT_NEAR(q.length(), 1.0, tol<T>());
        for (const Vector3<T>& v : vectors) {
            const Vector3<T> expected = independent * v;
            // rotate changes the vector in place, so it works on a copy and leaves v for the
            // checks that follow.
            Vector3<T> rotated = v;
            rotated.rotate(T(c.ax), T(c.ay), T(c.az));
            // The longest test vector, (-0.5, 4, -2), has a length of exactly 4.5, so the error
            // allowed for a unit vector is multiplied by 5.
            EXPECT_VALUES_NEAR(rotated, expected, tol<T>() * 5);
            EXPECT_VALUES_NEAR(m3 * v, expected, tol<T>() * 5);
            EXPECT_VALUES_NEAR(m4 * v, expected, tol<T>() * 5);
            // With w = 1 a translation in m4 would show up here. The result must keep w = 1, so
            // the bottom row has to be 0, 0, 0, 1.
            const Vector4<T> h = m4 * Vector4<T>(v.x, v.y, v.z, 1);
            EXPECT_VALUES_NEAR(h, Vector4<T>(expected.x, expected.y, expected.z, 1), tol<T>() * 5);
            // q·(0, v)·q̄ is the rotated vector as a pure quaternion.
            const Quaternion<T> turned = q * Quaternion<T>(0, v) * ~q;
            // The scalar part must cancel: a remainder would mean that the conjugate or the
            // product has a wrong sign.
            EXPECT_NEAR(turned.w, 0.0, tol<T>() * 5);
            EXPECT_VALUES_NEAR(turned.v, expected, tol<T>() * 5);
        }
        // Rotation matrices are orthonormal with determinant 1.
        EXPECT_MATRIX_NEAR(m4 * m4.transpose(), Matrix4<T>(), tol<T>());
        // A transpose equal to the inverse also fits a reflection, whose determinant is -1; this
        // check rules that out.
        EXPECT_NEAR(m4.det(), 1.0, tol<T>());
        EXPECT_NEAR(m3.det(), 1.0, tol<T>());
    }
}

TYPED_TEST(VmathTest, CreateRotationAroundZByHalfPiTurnsXIntoY) {
    using T = TypeParam;
    // The matrix functions take radians, so a quarter turn is PI / 2 here and 90 in the call of
    // rotate further down. Both must give the same turn in the same direction.
    const T halfPi = T(PI / 2);
    EXPECT_VALUES_NEAR(Matrix3<T>::createRotationAroundAxis(0, 0, halfPi) * Vector3<T>(1, 0, 0),
                       Vector3<T>(0, 1, 0), tol<T>());
    EXPECT_VALUES_NEAR(Matrix4<T>::createRotationAroundAxis(0, 0, halfPi) * Vector3<T>(1, 0, 0),
                       Vector3<T>(0, 1, 0), tol<T>());
    Vector3<T> v(1, 0, 0);
    v.rotate(0, 0, 90);
    EXPECT_VALUES_NEAR(Matrix4<T>::createRotationAroundAxis(0, 0, halfPi) * Vector3<T>(1, 0, 0), v,
                       tol<T>());
}

TYPED_TEST(VmathTest, AxisRotationMatchesRodrigues) {
    using T = TypeParam;
    struct Case {
        Vector3<T> axis;
        double degrees;
    };
    const Case cases[] = {
        {unit<T>(1, 0, 0), 30},  {unit<T>(0, 1, 0), -45},    {unit<T>(0, 0, 1), 180},
        {unit<T>(1, 2, 3), 77},  {unit<T>(-1, 0.5, 2), 250}, {unit<T>(3, -1, -1), 359},
        {unit<T>(1, 1, 1), 120}, {unit<T>(0, -1, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // The angle goes in as degrees, whereas rodrigues wants radians. The axes come from unit
        // because fromAxisRot does not normalise them itself.
        const Quaternion<T> q = Quaternion<T>::fromAxisRot(c.axis, T(c.degrees));
        const Matrix3<T> expected = rodrigues(c.axis, c.degrees * PI / 180);
        EXPECT_MATRIX_NEAR(q.rotMatrix(), expected, tol<T>());
        const Matrix4<T> t = q.transform();
        Matrix4<T> expected4;
        // expected4 starts as the identity and gets just its 3 by 3 block replaced, so transform
        // must return no translation and a bottom row of 0, 0, 0, 1.
        expected4.setRotation(expected);
        EXPECT_MATRIX_NEAR(t, expected4, tol<T>());
    }
}

// ---------------------------------------------------------------------------------------------
// Matrices

TYPED_TEST(VmathTest, IdentityAndElementAccess) {
    using T = TypeParam;
    Matrix3<T> m3;
    // For 3 by 3 the diagonal sits at 0, 4 and 8, the multiples of 4.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m3.data[i], i % 4 == 0 ? T(1) : T(0)) << i;
    Matrix4<T> m4;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            // Pins the mapping from at to the array by address: the first argument is the column
            // and columns are stored one after another, so at(3, 1) is data[13].
            EXPECT_EQ(&m4.at(col, row), &m4.data[col * 4 + row]);
            if (col < 3 && row < 3) {
                EXPECT_EQ(&m3.at(col, row), &m3.data[col * 3 + row]);
            }
        }
    // Counting from 2 leaves no element at 0 or 1, so identity has to write each one, zeros
    // included, for the check to pass.
    for (int i = 0; i < 16; ++i) m4.data[i] = T(i + 2);
    for (int i = 0; i < 9; ++i) m3.data[i] = T(i + 2);
    m4.identity();
    m3.identity();
    EXPECT_MATRIX_NEAR(m4, Matrix4<T>(), 0.0);
    EXPECT_MATRIX_NEAR(m3, Matrix3<T>(), 0.0);
}

TYPED_TEST(VmathTest, ConstructionAndAssignmentFromArray) {
    using T = TypeParam;
    T raw[16];
    // Multiples of 1.5 from -3 to 19.5 are exact in float and double, and they are all different,
    // so a misplaced element cannot go unnoticed.
    for (int i = 0; i < 16; ++i) raw[i] = T(i * 1.5 - 3);
    const Matrix4<T> fromArray(raw);
    Matrix4<T> assigned;
    assigned = raw;
    Matrix4<T> copied;
    copied = fromArray;
    const T* back = copied;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(fromArray.data[i], raw[i]);
        EXPECT_EQ(assigned.data[i], raw[i]);
        EXPECT_EQ(back[i], raw[i]);
    }
    // Takes the first nine values of the longer array, in storage order.
    const Matrix3<T> m3(raw);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(static_cast<const T*>(m3)[i], raw[i]);
}

TYPED_TEST(VmathTest, MatrixElementWiseArithmetic) {
    using T = TypeParam;
    Matrix4<T> a, b;
    // a runs from 1 to 16 and b from -7 to 23 in steps of 2, so the element-wise differences have
    // both signs.
    for (int i = 0; i < 16; ++i) a.data[i] = T(i + 1), b.data[i] = T(2 * i - 7);
    struct Case {
        const char* name;
        Matrix4<T> result;
        // Gives the expected element from those of a and b, calculated in double; cases with a
        // scalar ignore the second argument.
        double (*expected)(double a, double b);
    };
    const Case cases[] = {
        {"a + b", a + b, [](double x, double y) { return x + y; }},
        {"a - b", a - b, [](double x, double y) { return x - y; }},
        {"a + 2", a + T(2), [](double x, double) { return x + 2; }},
        {"a - 2", a - T(2), [](double x, double) { return x - 2; }},
        {"a * 2", a * T(2), [](double x, double) { return x * 2; }},
        {"a / 4", a / T(4), [](double x, double) { return x / 4; }},
        {"lerp 0.25", a.lerp(T(0.25), b), [](double x, double y) { return x + (y - x) / 4; }},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(c.result.data[i], c.expected(a.data[i], b.data[i]), tol<T>() * 10)
                << c.name << " element " << i;

    Matrix3<T> a3, b3;
    for (int i = 0; i < 9; ++i) a3.data[i] = T(i + 1), b3.data[i] = T(3 - i);
    // The inputs are chosen so that results are simple: a3 holds i + 1 and b3 holds 3 - i, so each
    // sum is 4 and each half-way mix is 2. Whole numbers and halves are exact, hence EXPECT_EQ in
    // the loop.
    const Matrix3<T> sum = a3 + b3, scaled = a3 / T(2), mixed = a3.lerp(T(0.5), b3);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(sum.data[i], T(4));
        EXPECT_EQ((a3 - b3).data[i], T(2 * i - 2));
        EXPECT_EQ((a3 * T(3)).data[i], T(3 * i + 3));
        EXPECT_EQ((a3 + T(1)).data[i] - (a3 - T(1)).data[i], T(2));
        EXPECT_EQ(scaled.data[i], T((i + 1) / 2.0));
        EXPECT_EQ(mixed.data[i], T(2));
    }
}

TYPED_TEST(VmathTest, MatrixEqualityUsesEpsilonOnEveryElement) {
    using T = TypeParam;
    const Matrix4<T> a = rotationTranslation<T>();
    const Matrix3<T> a3 = Matrix3<T>::createRotationAroundAxis(T(0.2), T(0.4), T(0.6));
    for (int i = 0; i < 16; ++i) {
        Matrix4<T> close = a, far = a;
        // As for vectors, the threshold must lie between 4e-05 and 1e-04. Here the near value is
        // moved up and the far one down; the 3 by 3 loop does the reverse, so both signs are
        // covered.
        close.data[i] += T(4e-05);
        far.data[i] -= T(1e-04);
        EXPECT_TRUE(a == close) << i;
        EXPECT_FALSE(a != close) << i;
        EXPECT_FALSE(a == far) << i;
        EXPECT_TRUE(a != far) << i;
    }
    for (int i = 0; i < 9; ++i) {
        Matrix3<T> close = a3, far = a3;
        close.data[i] -= T(4e-05);
        far.data[i] += T(1e-04);
        EXPECT_TRUE(a3 == close) << i;
        EXPECT_TRUE(a3 != far) << i;
    }
}

TYPED_TEST(VmathTest, MatrixProducts) {
    using T = TypeParam;
    // Translation then scale, and scale then translation, worked out by hand.
    const Matrix4<T> t = Matrix4<T>::createTranslation(1, 2, 3);
    const Matrix4<T> s = diagonal4<T>(2, 2, 2, 1);
    // The right-hand factor acts first. In t * s the translation comes last and stays (1, 2, 3);
    // in s * t it is scaled as well and becomes (2, 4, 6). Both expected matrices start from s
    // because the 3 by 3 block is the same.
    Matrix4<T> ts = s, st = s;
    ts.setTranslation(Vector3<T>(1, 2, 3));
    st.setTranslation(Vector3<T>(2, 4, 6));
    EXPECT_MATRIX_NEAR(t * s, ts, 0.0);
    EXPECT_MATRIX_NEAR(s * t, st, 0.0);

    // A general product, and (A·B)·v = A·(B·v) for several vectors.
    Matrix3<T> a3, b3, ab3;
    // Written as on paper, row by row, and moved to the column-first order of at in the loop. The
    // top left element of the product is 1 * 2 + 2 * 1 + 3 * 0 = 4. Small whole numbers stay
    // exact, so the tolerance below is 0.
    const T a3Rows[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    const T b3Rows[3][3] = {{2, 0, -1}, {1, 3, 0}, {0, -2, 1}};
    const T ab3Rows[3][3] = {{4, 0, 2}, {13, 3, 2}, {22, 4, 3}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            a3.at(col, row) = a3Rows[row][col];
            b3.at(col, row) = b3Rows[row][col];
            ab3.at(col, row) = ab3Rows[row][col];
        }
    EXPECT_MATRIX_NEAR(a3 * b3, ab3, 0.0);
    EXPECT_VALUES_NEAR(a3 * Vector3<T>(1, -1, 2), Vector3<T>(5, 11, 19), 0.0);

    // Different seeds, so that a and b are unlike and a product taken in the wrong order fails.
    const Matrix4<T> a = randomWellConditioned<Matrix4<T>>(1, 4);
    const Matrix4<T> b = randomWellConditioned<Matrix4<T>>(2, 4);
    const Vector4<T> vectors[] = {Vector4<T>(1, 0, 0, 0), Vector4<T>(0, 0, 0, 1),
                                  Vector4<T>(1, -2, 3, 0.5)};
    for (const Vector4<T>& v : vectors)
        EXPECT_VALUES_NEAR((a * b) * v, a * (b * v), tol<T>() * 100);
}

TYPED_TEST(VmathTest, Matrix4TimesVectorAndTranslation) {
    using T = TypeParam;
    Matrix4<T> t = Matrix4<T>::createTranslation(5, 6, 7);
    // Multiplying by a Vector3 applies the 3 by 3 block and leaves out the translation. To move a
    // point, pass a Vector4 with w = 1, which gives 1 + 5 = 6 in x; with w = 0 the vector is a
    // direction and stays put.
    EXPECT_VALUES_NEAR(t * Vector3<T>(1, 2, 3), Vector3<T>(1, 2, 3), 0.0);
    EXPECT_VALUES_NEAR(t * Vector4<T>(1, 2, 3, 1), Vector4<T>(6, 8, 10, 1), 0.0);
    EXPECT_VALUES_NEAR(t * Vector4<T>(1, 2, 3, 0), Vector4<T>(1, 2, 3, 0), 0.0);
    EXPECT_VALUES_NEAR(t.getTranslation(), Vector3<T>(5, 6, 7), 0.0);

    // The optional fourth argument ends up in the bottom right element, next to the translation in
    // elements 12 to 14.
    const Matrix4<T> w = Matrix4<T>::createTranslation(1, 2, 3, 4);
    EXPECT_EQ(w.at(3, 3), T(4));
    EXPECT_EQ(w.data[12], T(1));
    // Spoils the corner element on purpose: setTranslation must write 1 there as well as the three
    // translation values.
    t.at(3, 3) = 9;
    t.setTranslation(Vector3<T>(-1, -2, -3));
    EXPECT_EQ(t.data[15], T(1));
    EXPECT_VALUES_NEAR(t.getTranslation(), Vector3<T>(-1, -2, -3), 0.0);

    // setRotation fills the upper-left block only.
    const Matrix3<T> r = Matrix3<T>::createRotationAroundAxis(T(0.5), T(-0.25), T(1));
    t.setRotation(r);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            // Column 3 must still hold the translation set above, -1 - row for rows 0 to 2, with 1
            // in the corner; the bottom row of the other columns stays 0. In the block the
            // elements must equal those of r exactly, being copies.
            const T expected = col < 3 && row < 3 ? r.at(col, row)
                               : col == 3         ? (row == 3 ? T(1) : T(-1 - row))
                                                  : T(0);
            EXPECT_EQ(t.at(col, row), expected) << col << ", " << row;
        }
}

TYPED_TEST(VmathTest, Transpose) {
    using T = TypeParam;
    const Matrix4<T> m = randomWellConditioned<Matrix4<T>>(3, 4);
    const Matrix4<T> t = m.transpose();
    // Transposing moves elements without arithmetic, so the comparison is exact, and doing it
    // twice must give back the very same matrix.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) EXPECT_EQ(t.at(col, row), m.at(row, col));
    EXPECT_MATRIX_NEAR(t.transpose(), m, 0.0);
    const Matrix3<T> m3 = randomWellConditioned<Matrix3<T>>(4, 3);
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) EXPECT_EQ(m3.transpose().at(col, row), m3.at(row, col));
}

TYPED_TEST(VmathTest, DeterminantAgainstGaussianElimination) {
    using T = TypeParam;
    Matrix4<T> swapped; // columns 0 and 1 exchanged
    // Starts from the identity, so exchanging two of its columns turns the determinant from 1 into
    // -1 and shows a sign error.
    swapped.at(0, 0) = 0, swapped.at(0, 1) = 1, swapped.at(1, 0) = 1, swapped.at(1, 1) = 0;
    Matrix4<T> equalColumns = randomWellConditioned<Matrix4<T>>(5, 4);
    // Two equal columns make the determinant 0 though no element need be zero, so the terms have
    // to cancel.
    for (int row = 0; row < 4; ++row) equalColumns.at(2, row) = equalColumns.at(0, row);
    struct Case {
        const char* name;
        Matrix4<T> m;
        double expected;
    };
    // NAN marks a case without a hand-worked value, which is compared with the elimination result
    // alone. Subtracting 4 from all elements removes the strong diagonal, and the factor -3
    // multiplies a 4 by 4 determinant by 81.
    const Case cases[] = {
        {"identity", Matrix4<T>(), 1},
        {"diagonal", diagonal4<T>(2, 3, 4, 5), 120},
        {"rotation + translation", rotationTranslation<T>(), 1},
        {"column swap", swapped, -1},
        {"equal columns", equalColumns, 0},
        {"zero", Matrix4<T>() * T(0), 0},
        {"random 6", randomWellConditioned<Matrix4<T>>(6, 4), NAN},
        {"random 7", randomWellConditioned<Matrix4<T>>(7, 4) - T(4), NAN},
        {"random 8", randomWellConditioned<Matrix4<T>>(8, 4) * T(-3), NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double independent = double(gaussDet(c.m, 4));
        if (!std::isnan(c.expected)) {
            // Tests the reference itself: where the value is known, gaussDet must reproduce it
            // before it is used to judge det.
            EXPECT_NEAR(independent, c.expected, tol<T>());
        }
        // Absolute tolerance for determinants up to 1 in size and relative above that: a
        // determinant of 120 may be off by 1200 times tol.
        EXPECT_NEAR(c.m.det(), independent, tol<T>() * 10 * std::fmax(1.0, std::fabs(independent)));
    }
    // In the last case doubling a 3 by 3 rotation gives a determinant of 2 * 2 * 2 = 8.
    const Matrix3<T> m3s[] = {Matrix3<T>(), randomWellConditioned<Matrix3<T>>(9, 3),
                              Matrix3<T>::createRotationAroundAxis(T(1), T(2), T(3)) * T(2)};
    for (const Matrix3<T>& m : m3s) {
        const double independent = double(gaussDet(m, 3));
        EXPECT_NEAR(m.det(), independent, tol<T>() * 10 * std::fmax(1.0, std::fabs(independent)));
    }
}

TYPED_TEST(VmathTest, InverseTimesMatrixIsIdentity) {
    using T = TypeParam;
    Matrix4<T> scaledAndMoved = diagonal4<T>(T(0.01), T(0.01), T(0.01), 1);
    scaledAndMoved.setTranslation(Vector3<T>(3, -4, 5));
    // The scale is on the right and so acts first, before the rotation. The columns then have
    // lengths 2, 0.5 and 3, which an inverse that merely transposes the block would get wrong.
    Matrix4<T> nonUniform = rotationTranslation<T>() * diagonal4<T>(2, T(0.5), 3, 1);
    struct Case {
        const char* name;
        Matrix4<T> m;
        double slack; // the inverse's elements reach 500 for the small scale: so does rounding
    };
    const Case cases[] = {
        {"rotation + translation", rotationTranslation<T>(), 1},
        {"uniform scale", diagonal4<T>(T(2.5), T(2.5), T(2.5), 1), 1},
        {"uniform scale 0.01 + translation", scaledAndMoved, 5},
        {"rotation, non-uniform scale, translation", nonUniform, 1},
        {"random 11", randomWellConditioned<Matrix4<T>>(11, 4), 1},
        {"random 12", randomWellConditioned<Matrix4<T>>(12, 4), 1},
        {"random 13", randomWellConditioned<Matrix4<T>>(13, 4) * T(-7), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The product is checked from both sides, since rounding affects the two orders
        // differently.
        const Matrix4<T> inv = c.m.inverse();
        EXPECT_MATRIX_NEAR(inv * c.m, Matrix4<T>(), tol<T>() * c.slack);
        EXPECT_MATRIX_NEAR(c.m * inv, Matrix4<T>(), tol<T>() * c.slack);
    }

    // Independently: the inverse of [R | t] is [Rᵀ | -Rᵀt], and of a scale s it is 1/s.
    const Matrix4<T> rt = rotationTranslation<T>();
    Matrix4<T> expected = rt;
    // The translation has to go before the transpose, which would otherwise carry it into the
    // bottom row. The next steps then turn R into its transpose and store the translation turned
    // by it and negated.
    expected.setTranslation(Vector3<T>(0, 0, 0));
    expected = expected.transpose();
    expected.setTranslation(-(expected * rt.getTranslation()));
    EXPECT_MATRIX_NEAR(rt.inverse(), expected, tol<T>() * 10);
    EXPECT_MATRIX_NEAR(diagonal4<T>(4, 4, 4, 1).inverse(),
                       diagonal4<T>(T(0.25), T(0.25), T(0.25), 1), tol<T>());

    const Matrix3<T> m3s[] = {Matrix3<T>::createRotationAroundAxis(T(0.3), T(0.2), T(-0.9)),
                              randomWellConditioned<Matrix3<T>>(14, 3)};
    for (const Matrix3<T>& m : m3s) {
        EXPECT_MATRIX_NEAR(m.inverse() * m, Matrix3<T>(), tol<T>());
        EXPECT_MATRIX_NEAR(m * m.inverse(), Matrix3<T>(), tol<T>());
    }
}

TYPED_TEST(VmathTest, InverseOfSingularMatrixIsIdentity) {
    using T = TypeParam;
    Matrix4<T> equalColumns = randomWellConditioned<Matrix4<T>>(15, 4);
    // Makes column 3 a copy of column 1, so the matrix has no inverse although its entries look
    // ordinary.
    for (int row = 0; row < 4; ++row) equalColumns.at(3, row) = equalColumns.at(1, row);
    Matrix4<T> outer; // u·vᵀ: rank one
    // Each column of the product is a multiple of u, and column 2 is zero because v[2] is 0.
    const T u[4] = {1, 2, 3, 4}, v[4] = {2, -1, 0, 5};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) outer.at(col, row) = u[row] * v[col];
    // A determinant so small that its reciprocal overflows the element type.
    const T tiny = std::is_same<T, float>::value ? T(1e-20) : T(1e-160);
    struct Case {
        const char* name;
        Matrix4<T> m;
    };
    const Case cases[] = {
        {"zero", Matrix4<T>() * T(0)},
        {"flattening scale", diagonal4<T>(1, 1, 0, 1)},
        {"equal columns", equalColumns},
        {"rank one", outer},
        {"reciprocal of det overflows", diagonal4<T>(tiny, tiny, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tolerance 0, since the identity is the defined answer here and not an approximation.
        // Callers get no other sign of failure from the returned matrix.
        EXPECT_MATRIX_NEAR(c.m.inverse(), Matrix4<T>(), 0.0);
    }
    Matrix3<T> flat;
    flat.at(1, 1) = 0;
    EXPECT_MATRIX_NEAR(flat.inverse(), Matrix3<T>(), 0.0);
    Matrix3<T> dependent =
        randomWellConditioned<Matrix3<T>>(16, 3); // column 2 = column 0 - column 1
    // The difference is rounded to T, so the columns may be dependent just up to rounding. The
    // identity is expected all the same.
    for (int row = 0; row < 3; ++row)
        dependent.at(2, row) = dependent.at(0, row) - dependent.at(1, row);
    EXPECT_MATRIX_NEAR(dependent.inverse(), Matrix3<T>(), 0.0);
    EXPECT_MATRIX_NEAR((Matrix3<T>() * T(0)).inverse(), Matrix3<T>(), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Quaternions

TYPED_TEST(VmathTest, QuaternionConstructionAndComponentOperations) {
    using T = TypeParam;
    using Q = Quaternion<T>;
    // A default quaternion is all zeros. It is not the identity rotation, which is (1, 0, 0, 0).
    EXPECT_VALUES_NEAR(asVector4(Q()), Vector4<T>(0, 0, 0, 0), 0.0);
    EXPECT_VALUES_NEAR(asVector4(Q(1, 2, 3, 4)), Vector4<T>(1, 2, 3, 4), 0.0);
    EXPECT_VALUES_NEAR(asVector4(Q(1, Vector3<T>(2, 3, 4))), Vector4<T>(1, 2, 3, 4), 0.0);
    // For the product a * b these give w = 1 * 5 - (2 * -6 + 3 * 7 + 4 * 0.5) = -6, and x = 1 * -6
    // + 5 * 2 + (3 * 0.5 - 4 * 7) = -22.5.
    const Q a(1, 2, 3, 4), b(5, -6, 7, 0.5);
    const Q copy(a);
    EXPECT_TRUE(copy == a);
    struct Case {
        const char* name;
        Q result;
        Vector4<T> expected;
    };
    // The compound forms work on Q(a), a temporary copy, so a keeps its value for the other rows
    // and for the length checks below. ~ is the conjugate: it negates the vector part and keeps w.
    const Case cases[] = {
        {"a + b", a + b, Vector4<T>(6, -4, 10, 4.5)},
        {"a - b", a - b, Vector4<T>(-4, 8, -4, 3.5)},
        {"a * 2", a * T(2), Vector4<T>(2, 4, 6, 8)},
        {"-a", -a, Vector4<T>(-1, -2, -3, -4)},
        {"~a", ~a, Vector4<T>(1, -2, -3, -4)},
        {"lerp 0.5", a.lerp(T(0.5), b), Vector4<T>(3, -2, 5, 2.25)},
        {"lerp 0", a.lerp(T(0), b), Vector4<T>(1, 2, 3, 4)},
        {"a * b", a * b, Vector4<T>(-6, -22.5, -3, 52.5)},
        {"a += b", Q(a) += b, Vector4<T>(6, -4, 10, 4.5)},
        {"a -= b", Q(a) -= b, Vector4<T>(-4, 8, -4, 3.5)},
        {"a *= b", Q(a) *= b, Vector4<T>(-6, -22.5, -3, 52.5)},
        {"a *= 2", Q(a) *= T(2), Vector4<T>(2, 4, 6, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_VALUES_NEAR(asVector4(c.result), c.expected, tol<T>());
    }

    EXPECT_NEAR(a.lengthSq(), 30, tol<T>());
    EXPECT_NEAR(a.length(), std::sqrt(30.0), tol<T>());
    Q q = a;
    q.normalize();
    EXPECT_NEAR(q.length(), 1, tol<T>());
    // Multiplying by the old length, the root of 1 + 4 + 9 + 16 = 30, must restore a, so normalize
    // has changed the length and not the direction.
    EXPECT_VALUES_NEAR(asVector4(q * T(std::sqrt(30.0))), asVector4(a), tol<T>() * 10);
}

TYPED_TEST(VmathTest, QuaternionEqualityUsesEpsilon) {
    using T = TypeParam;
    const Quaternion<T> a(1, 2, 3, 4);
    for (int i = 0; i < 4; ++i) {
        // Index 0 stands for w and 1 to 3 for the vector part, so each of the four components is
        // moved on its own.
        Quaternion<T> close = a, far = a;
        (i == 0 ? close.w : close.v[i - 1]) += T(4e-05);
        (i == 0 ? far.w : far.v[i - 1]) += T(1e-04);
        EXPECT_TRUE(a == close) << i;
        EXPECT_FALSE(a != close) << i;
        EXPECT_FALSE(a == far) << i;
        EXPECT_TRUE(a != far) << i;
    }
}

TYPED_TEST(VmathTest, HamiltonProduct) {
    using T = TypeParam;
    using Q = Quaternion<T>;
    const Q one(1, 0, 0, 0), i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
    struct Case {
        const char* name;
        Q result, expected;
    };
    // i * j = k and j * i = -k together fix the order of the factors; a product with swapped
    // operands would fail both. In the general row, w is 5 - (12 + 21 + 32) = -60.
    const Case cases[] = {
        {"i j = k", i * j, k},
        {"j k = i", j * k, i},
        {"k i = j", k * i, j},
        {"j i = -k", j * i, -k},
        {"i i = -1", i * i, -one},
        {"i j k = -1", i * j * k, -one},
        {"1 q = q", one * Q(1, 2, 3, 4), Q(1, 2, 3, 4)},
        {"general", Q(1, 2, 3, 4) * Q(5, 6, 7, 8), Q(-60, 12, 30, 24)},
        {"q q̄ = |q|²", Q(1, 2, 3, 4) * ~Q(1, 2, 3, 4), Q(30, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_VALUES_NEAR(asVector4(c.result), asVector4(c.expected), tol<T>());
    }
    // The product of rotations is the rotation of the product.
    const Q p = Q::fromAxisRot(unit<T>(1, 2, -1), 50), q = Q::fromAxisRot(unit<T>(0, 3, 1), -120);
    // Uses two different axes, as rotations about the same axis would commute and hide a wrong
    // order. On both sides q acts first.
    EXPECT_MATRIX_NEAR((p * q).rotMatrix(), p.rotMatrix() * q.rotMatrix(), tol<T>());
}

TYPED_TEST(VmathTest, FromAxisRot) {
    using T = TypeParam;
    // The quaternion holds the half angle: for 180 degrees cos 90 = 0 goes to w and sin 90 = 1
    // scales the axis.
    const Quaternion<T> half = Quaternion<T>::fromAxisRot(Vector3<T>(0, 0, 1), 180);
    EXPECT_VALUES_NEAR(asVector4(half), Vector4<T>(0, 0, 0, 1), tol<T>());
    // The axis is taken as given, not normalised.
    const Quaternion<T> long_axis = Quaternion<T>::fromAxisRot(Vector3<T>(0, 2, 0), 90);
    // The cosine and sine of 45 degrees. The axis of length 2 doubles the y component, so the
    // quaternion has length 1.58 instead of 1 and is not a rotation; callers have to pass a unit
    // axis.
    const T s = T(std::sqrt(0.5));
    EXPECT_VALUES_NEAR(asVector4(long_axis), Vector4<T>(s, 0, 2 * s, 0), tol<T>());
    // Euler angles are Qx·Qy·Qz.
    const Quaternion<T> euler = Quaternion<T>::fromEulerAngles(20, -30, 40);
    const Quaternion<T> product = Quaternion<T>::fromAxisRot(Vector3<T>(1, 0, 0), 20) *
                                  Quaternion<T>::fromAxisRot(Vector3<T>(0, 1, 0), -30) *
                                  Quaternion<T>::fromAxisRot(Vector3<T>(0, 0, 1), 40);
    EXPECT_VALUES_NEAR(asVector4(euler), asVector4(product), tol<T>());
}

// Which branch fromMatrix must take for m: -1 for the trace, else the diagonal index.
template <class T>
int expectedBranch(const Matrix3<T>& m) {
    // Works out the branch from the matrix alone, so the test tables can be checked. The strict
    // comparisons send ties to the later index: with d0 = d1 the test for 0 fails, and with d1 =
    // d2 the result is 2.
    const T d0 = m.at(0, 0), d1 = m.at(1, 1), d2 = m.at(2, 2);
    if (d0 + d1 + d2 >= EPSILON) return -1;
    if (d0 > d1 && d0 > d2) return 0;
    return d1 > d2 ? 1 : 2;
}

TYPED_TEST(VmathTest, FromMatrixRoundTripsThroughEveryBranch) {
    using T = TypeParam;
    struct Case {
        Vector3<T> axis;
        double degrees;
        int branch; // -1: trace; 0, 1, 2: largest diagonal element
    };
    // The trace of a rotation is 1 + 2 cos(angle). At 100 degrees that is 0.65, which takes the
    // trace branch; at 150 degrees it is -0.73, and the axis component of greatest size decides
    // the index.
    const Case cases[] = {
        {unit<T>(1, 2, 3), 0, -1},       {unit<T>(1, 2, 3), 40, -1},
        {unit<T>(-2, 1, 0.5), 100, -1},  {unit<T>(0, 1, 1), 300, -1}, // w < 0: gives -q
        {unit<T>(1, 0, 0), 180, 0},      {unit<T>(1, 0.2, 0.1), 170, 0},
        {unit<T>(-1, 0.3, 0.2), 150, 0}, {unit<T>(0, 1, 0), 180, 1},
        {unit<T>(0.1, 1, 0.2), 170, 1},  {unit<T>(0.3, -1, 0.1), 200, 1},
        {unit<T>(0, 0, 1), 180, 2},      {unit<T>(0.2, 0.1, 1), 170, 2},
        {unit<T>(1, 2, 3), 120, 2}, // trace 0: below EPSILON
        {unit<T>(1, 1, 0), 180, 1}, // m00 = m11: the tie goes to 1
        {unit<T>(1, 0, 1), 180, 2}, // m00 = m22: the tie goes to 2
        {unit<T>(0, 1, 1), 180, 2}, // m11 = m22: the tie goes to 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.degrees << " degrees, branch " << c.branch);
        const Quaternion<T> q = Quaternion<T>::fromAxisRot(c.axis, T(c.degrees));
        const Matrix3<T> m = q.rotMatrix();
        // Stops the test if a case does not reach the branch it is listed for, as the sign checks
        // below depend on it.
        ASSERT_EQ(expectedBranch(m), c.branch);
        const Quaternion<T> back = Quaternion<T>::fromMatrix(m);
        // Each branch makes its own component the positive one: w, or v[i].
        EXPECT_GT(c.branch < 0 ? back.w : back.v[c.branch], T(0));
        // q and -q are the same rotation, and fromMatrix cannot know which one made m. The
        // expected value is therefore the one whose deciding component is positive: at 300 degrees
        // w is cos 150 = -0.87, so -q is expected.
        const Quaternion<T> expected = (c.branch < 0 ? q.w : q.v[c.branch]) > 0 ? q : -q;
        EXPECT_VALUES_NEAR(asVector4(back), asVector4(expected), tol<T>() * 5);
        EXPECT_MATRIX_NEAR(back.rotMatrix(), m, tol<T>() * 5);
        const Quaternion<T> back4 = Quaternion<T>::fromMatrix(q.transform());
        // The 4 by 4 overload must give the same result as the 3 by 3 one to the last bit.
        EXPECT_VALUES_NEAR(asVector4(back4), asVector4(back), 0.0);
    }
}

// On exact rotations the tie rule only picks between q and -q; diagonal matrices with tied
// elements show which branch ran, since each branch sets its own component to s / 2.
TYPED_TEST(VmathTest, FromMatrixTiesGoToTheLaterIndex) {
    using T = TypeParam;
    struct Case {
        T d0, d1, d2;
        Vector4<T> expected; // w, x, y, z
    };
    // Here s is the root of 1 plus the chosen diagonal element minus the other two. For (-1, -1,
    // -1) that is the root of 2, and for (0.5, 0.5, -2) with index 1 it is the root of 1 + 0.5 -
    // 0.5 + 2 = 3.
    const T half2 = T(std::sqrt(2.0) / 2), half3 = T(std::sqrt(3.0) / 2);
    const Case cases[] = {
        {-1, -1, -1, Vector4<T>(0, 0, 0, half2)},         // all equal: index 2
        {T(0.5), T(0.5), -2, Vector4<T>(0, 0, half3, 0)}, // m00 = m11: index 1
        {T(0.5), -2, T(0.5), Vector4<T>(0, 0, 0, half3)}, // m00 = m22: index 2
        {-2, T(0.5), T(0.5), Vector4<T>(0, 0, 0, half3)}, // m11 = m22: index 2
    };
    for (const Case& c : cases) {
        // The elements off the diagonal stay 0 from the identity, so the remaining components come
        // out as 0 and the single nonzero one names the branch.
        Matrix3<T> m;
        m.at(0, 0) = c.d0, m.at(1, 1) = c.d1, m.at(2, 2) = c.d2;
        EXPECT_VALUES_NEAR(asVector4(Quaternion<T>::fromMatrix(m)), c.expected, tol<T>())
            << c.d0 << ", " << c.d1 << ", " << c.d2;
    }
}

TYPED_TEST(VmathTest, SlerpBetweenEqualQuaternionsReturnsThem) {
    using T = TypeParam;
    const Quaternion<T> qs[] = {Quaternion<T>(1, 0, 0, 0),
                                Quaternion<T>::fromAxisRot(unit<T>(1, 2, 3), 77),
                                Quaternion<T>::fromEulerAngles(10, -20, 250)};
    // Includes fractions outside 0 to 1: between equal ends these too must return q. The angle
    // between the ends is 0, so the usual weights, which divide by its sine, would be 0 / 0 and
    // this case needs a way of its own.
    const T facts[] = {0, T(0.3), T(0.5), 1, 2, -1};
    for (const Quaternion<T>& q : qs)
        for (T fact : facts) {
            const Quaternion<T> r = q.slerp(fact, q);
            EXPECT_VALUES_NEAR(asVector4(r), asVector4(q), tol<T>()) << fact;
        }
}

TYPED_TEST(VmathTest, SlerpFollowsTheArcBetweenRotationsAboutOneAxis) {
    using T = TypeParam;
    struct Case {
        Vector3<T> axis;
        double from, to, fact; // degrees, degrees, fraction
    };
    const Case cases[] = {
        {unit<T>(0, 0, 1), 0, 90, 0.5},    {unit<T>(1, 2, 3), 10, 130, 0.25},
        {unit<T>(0, 1, 0), -60, 60, 0.75}, {unit<T>(1, -1, 0), 30, 40, 0},
        {unit<T>(1, -1, 0), 30, 40, 1},    {unit<T>(2, 0, 1), -170, 170, 0.6},
        {unit<T>(1, 0, 0), 0, 270, 0.5}, // no shortest-arc flip: the long way, 135 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " at " << c.fact);
        const Quaternion<T> a = Quaternion<T>::fromAxisRot(c.axis, T(c.from));
        const Quaternion<T> b = Quaternion<T>::fromAxisRot(c.axis, T(c.to));
        // About one shared axis the arc is a plain interpolation of the angle: from -170 to 170 at
        // 0.6 gives -170 + 340 * 0.6 = 34 degrees. Comparing components, not matrices, also fixes
        // the sign of the result.
        const Quaternion<T> expected =
            Quaternion<T>::fromAxisRot(c.axis, T(c.from + (c.to - c.from) * c.fact));
        const Quaternion<T> r = a.slerp(T(c.fact), b);
        EXPECT_VALUES_NEAR(asVector4(r), asVector4(expected), tol<T>() * 5);
        EXPECT_NEAR(r.length(), 1.0, tol<T>() * 5);
    }
}

TYPED_TEST(VmathTest, SlerpBetweenOppositeQuaternionsGivesTheHalfWayMix) {
    using T = TypeParam;
    // q and -q: θ = π, sin θ = 0, so the result is the plain half-way mix, whatever the fact.
    const Quaternion<T> q = Quaternion<T>::fromAxisRot(unit<T>(1, 1, 2), 60);
    // Half of q plus half of -q cancels to zero, so the result is no rotation and cannot be
    // normalised. Code that may meet opposite quaternions has to negate one of them before calling
    // slerp.
    for (T fact : {T(0), T(0.3), T(1)})
        EXPECT_VALUES_NEAR(asVector4(q.slerp(fact, -q)), Vector4<T>(0, 0, 0, 0), tol<T>());
    // With these ends the dot product is exactly -1, so the result must be exactly zero. The sine
    // of a rounded π is not exactly 0, about 1e-16 in double, so comparing a computed sine with 0
    // would not recognise this case.
    const Quaternion<T> one(1, 0, 0, 0), minusOne(-1, 0, 0, 0);
    EXPECT_VALUES_NEAR(asVector4(one.slerp(T(0.7), minusOne)), Vector4<T>(0, 0, 0, 0), 0.0);
}

} // namespace
