// Vector mathematics: vectors, matrices and quaternions for 3D work, header-only, for float and
// double. Matrices are column-major as OpenGL takes them; every equality test uses EPSILON.
#pragma once

#include <cassert>
#include <cmath>
#include <limits>      // Required for: the rounding bound of a singular determinant
#include <type_traits> // Required for: the layout checks at the end

// Tolerance of every equality test of the module and of the quaternions' degenerate cases.
inline constexpr double EPSILON = 4.37114e-05;

namespace vmath_detail {

// Degrees to radians, in double precision.
inline constexpr double DEG2RAD = 3.141592653589793 / 180.0;

// True when a and b differ by less than EPSILON.
template <class T>
inline bool near(T a, T b) {
    return std::fabs(a - b) < EPSILON;
}

} // namespace vmath_detail

// ---------------------------------------------------------------------------------------------
// Vector2

// Two components; a plain pair of T that can be handed on as a T array.
template <class T>
class Vector2 {
public:
    T x;
    T y;

    Vector2() : x(0), y(0) {}
    Vector2(T nx, T ny) : x(nx), y(ny) {}
    Vector2(const Vector2&) = default;
    Vector2& operator=(const Vector2&) = default;

    T& operator[](int n) {
        assert(n >= 0 && n <= 1 && "Vector2 index out of range");
        return n == 0 ? x : y;
    }
    const T& operator[](int n) const {
        assert(n >= 0 && n <= 1 && "Vector2 index out of range");
        return n == 0 ? x : y;
    }
    operator T*() { return &x; }
    operator const T*() const { return &x; }

    Vector2 operator+(const Vector2& r) const { return Vector2(x + r.x, y + r.y); }
    Vector2 operator-(const Vector2& r) const { return Vector2(x - r.x, y - r.y); }
    Vector2 operator*(const Vector2& r) const { return Vector2(x * r.x, y * r.y); }
    Vector2 operator/(const Vector2& r) const { return Vector2(x / r.x, y / r.y); }
    Vector2 operator+(T r) const { return Vector2(x + r, y + r); }
    Vector2 operator-(T r) const { return Vector2(x - r, y - r); }
    Vector2 operator*(T r) const { return Vector2(x * r, y * r); }
    Vector2 operator/(T r) const { return Vector2(x / r, y / r); }
    Vector2 operator-() const { return Vector2(-x, -y); }

    Vector2& operator+=(const Vector2& r) { return *this = *this + r; }
    Vector2& operator-=(const Vector2& r) { return *this = *this - r; }
    Vector2& operator*=(const Vector2& r) { return *this = *this * r; }
    Vector2& operator/=(const Vector2& r) { return *this = *this / r; }
    Vector2& operator+=(T r) { return *this = *this + r; }
    Vector2& operator-=(T r) { return *this = *this - r; }
    Vector2& operator*=(T r) { return *this = *this * r; }
    Vector2& operator/=(T r) { return *this = *this / r; }

    bool operator==(const Vector2& r) const {
        return vmath_detail::near(x, r.x) && vmath_detail::near(y, r.y);
    }
    bool operator!=(const Vector2& r) const { return !(*this == r); }

    T dotProduct(const Vector2& r) const { return x * r.x + y * r.y; }
    T lengthSq() const { return x * x + y * y; }
    T length() const { return std::sqrt(lengthSq()); }
    // Divides by length() in place; the caller guarantees a non-zero length.
    void normalize() { *this = *this / length(); }
    Vector2 lerp(T fact, const Vector2& r) const { return *this + (r - *this) * fact; }
};

// ---------------------------------------------------------------------------------------------
// Vector3

// Three components: locations, rotations in degrees, scales, directions.
template <class T>
class Vector3 {
public:
    T x;
    T y;
    T z;

    Vector3() : x(0), y(0), z(0) {}
    Vector3(T nx, T ny, T nz) : x(nx), y(ny), z(nz) {}
    Vector3(const Vector3&) = default;
    Vector3& operator=(const Vector3&) = default;

    T& operator[](int n) {
        assert(n >= 0 && n <= 2 && "Vector3 index out of range");
        return n == 0 ? x : (n == 1 ? y : z);
    }
    const T& operator[](int n) const {
        assert(n >= 0 && n <= 2 && "Vector3 index out of range");
        return n == 0 ? x : (n == 1 ? y : z);
    }
    operator T*() { return &x; }
    operator const T*() const { return &x; }

    Vector3 operator+(const Vector3& r) const { return Vector3(x + r.x, y + r.y, z + r.z); }
    Vector3 operator-(const Vector3& r) const { return Vector3(x - r.x, y - r.y, z - r.z); }
    Vector3 operator*(const Vector3& r) const { return Vector3(x * r.x, y * r.y, z * r.z); }
    Vector3 operator/(const Vector3& r) const { return Vector3(x / r.x, y / r.y, z / r.z); }
    Vector3 operator+(T r) const { return Vector3(x + r, y + r, z + r); }
    Vector3 operator-(T r) const { return Vector3(x - r, y - r, z - r); }
    Vector3 operator*(T r) const { return Vector3(x * r, y * r, z * r); }
    Vector3 operator/(T r) const { return Vector3(x / r, y / r, z / r); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }

    Vector3& operator+=(const Vector3& r) { return *this = *this + r; }
    Vector3& operator-=(const Vector3& r) { return *this = *this - r; }
    Vector3& operator*=(const Vector3& r) { return *this = *this * r; }
    Vector3& operator/=(const Vector3& r) { return *this = *this / r; }
    Vector3& operator+=(T r) { return *this = *this + r; }
    Vector3& operator-=(T r) { return *this = *this - r; }
    Vector3& operator*=(T r) { return *this = *this * r; }
    Vector3& operator/=(T r) { return *this = *this / r; }

    bool operator==(const Vector3& r) const {
        return vmath_detail::near(x, r.x) && vmath_detail::near(y, r.y) &&
               vmath_detail::near(z, r.z);
    }
    bool operator!=(const Vector3& r) const { return !(*this == r); }

    T dotProduct(const Vector3& r) const { return x * r.x + y * r.y + z * r.z; }
    // this × r
    Vector3 crossProduct(const Vector3& r) const {
        return Vector3(y * r.z - z * r.y, z * r.x - x * r.z, x * r.y - y * r.x);
    }
    T lengthSq() const { return x * x + y * y + z * z; }
    T length() const { return std::sqrt(lengthSq()); }
    // Divides by length() in place; the caller guarantees a non-zero length.
    void normalize() { *this = *this / length(); }
    Vector3 lerp(T fact, const Vector3& r) const { return *this + (r - *this) * fact; }

    // Turns this vector in place about z by az, then about y by ay, then about x by ax (degrees,
    // right-handed): the product Rx·Ry·Rz applied to the vector.
    void rotate(T ax, T ay, T az) {
        const T cX = T(std::cos(ax * vmath_detail::DEG2RAD));
        const T sX = T(std::sin(ax * vmath_detail::DEG2RAD));
        const T cY = T(std::cos(ay * vmath_detail::DEG2RAD));
        const T sY = T(std::sin(ay * vmath_detail::DEG2RAD));
        const T cZ = T(std::cos(az * vmath_detail::DEG2RAD));
        const T sZ = T(std::sin(az * vmath_detail::DEG2RAD));
        const T nx = cY * cZ * x - cY * sZ * y + sY * z;
        const T ny = (sZ * cX + cZ * sY * sX) * x + (cZ * cX - sZ * sY * sX) * y - cY * sX * z;
        const T nz = (sZ * sX - cZ * sY * cX) * x + (sZ * sY * cX + cZ * sX) * y + cY * cX * z;
        x = nx;
        y = ny;
        z = nz;
    }
};

// ---------------------------------------------------------------------------------------------
// Vector4

// Four components: colours, homogeneous points, particle records.
template <class T>
class Vector4 {
public:
    T x;
    T y;
    T z;
    T w;

    Vector4() : x(0), y(0), z(0), w(0) {}
    Vector4(T nx, T ny, T nz, T nw) : x(nx), y(ny), z(nz), w(nw) {}
    Vector4(const Vector4&) = default;
    Vector4& operator=(const Vector4&) = default;

    T& operator[](int n) {
        assert(n >= 0 && n <= 3 && "Vector4 index out of range");
        return n == 0 ? x : (n == 1 ? y : (n == 2 ? z : w));
    }
    const T& operator[](int n) const {
        assert(n >= 0 && n <= 3 && "Vector4 index out of range");
        return n == 0 ? x : (n == 1 ? y : (n == 2 ? z : w));
    }
    operator T*() { return &x; }
    operator const T*() const { return &x; }

    Vector4 operator+(const Vector4& r) const {
        return Vector4(x + r.x, y + r.y, z + r.z, w + r.w);
    }
    Vector4 operator-(const Vector4& r) const {
        return Vector4(x - r.x, y - r.y, z - r.z, w - r.w);
    }
    Vector4 operator*(const Vector4& r) const {
        return Vector4(x * r.x, y * r.y, z * r.z, w * r.w);
    }
    Vector4 operator/(const Vector4& r) const {
        return Vector4(x / r.x, y / r.y, z / r.z, w / r.w);
    }
    Vector4 operator+(T r) const { return Vector4(x + r, y + r, z + r, w + r); }
    Vector4 operator-(T r) const { return Vector4(x - r, y - r, z - r, w - r); }
    Vector4 operator*(T r) const { return Vector4(x * r, y * r, z * r, w * r); }
    Vector4 operator/(T r) const { return Vector4(x / r, y / r, z / r, w / r); }
    Vector4 operator-() const { return Vector4(-x, -y, -z, -w); }

    Vector4& operator+=(const Vector4& r) { return *this = *this + r; }
    Vector4& operator-=(const Vector4& r) { return *this = *this - r; }
    Vector4& operator*=(const Vector4& r) { return *this = *this * r; }
    Vector4& operator/=(const Vector4& r) { return *this = *this / r; }
    Vector4& operator+=(T r) { return *this = *this + r; }
    Vector4& operator-=(T r) { return *this = *this - r; }
    Vector4& operator*=(T r) { return *this = *this * r; }
    Vector4& operator/=(T r) { return *this = *this / r; }

    bool operator==(const Vector4& r) const {
        return vmath_detail::near(x, r.x) && vmath_detail::near(y, r.y) &&
               vmath_detail::near(z, r.z) && vmath_detail::near(w, r.w);
    }
    bool operator!=(const Vector4& r) const { return !(*this == r); }

    T dotProduct(const Vector4& r) const { return x * r.x + y * r.y + z * r.z + w * r.w; }
    T lengthSq() const { return x * x + y * y + z * z + w * w; }
    T length() const { return std::sqrt(lengthSq()); }
    // Divides by length() in place; the caller guarantees a non-zero length.
    void normalize() { *this = *this / length(); }
    Vector4 lerp(T fact, const Vector4& r) const { return *this + (r - *this) * fact; }
};

namespace vmath_detail {

// True when det is zero up to the rounding of its computation: within 64 ulps of the Hadamard
// bound (the product of the column lengths), which |det| reaches only for orthogonal columns. The
// test is scale-free, so a small but well-shaped matrix (a uniform scale of 0.01) is not singular.
template <class M, class T>
inline bool singular(const M& m, int n, T det) {
    T bound = 1;
    for (int col = 0; col < n; ++col) {
        T lengthSq = 0;
        for (int row = 0; row < n; ++row) lengthSq += m.at(col, row) * m.at(col, row);
        bound *= std::sqrt(lengthSq);
    }
    return std::fabs(det) <= 64 * std::numeric_limits<T>::epsilon() * bound;
}

// adjugate / det for the matrix m, or the identity M() when m is singular or 1/det is not
// finite (see inverse()).
template <class M>
inline M adjugateOverDet(const M& m, int n, const M& adjugate) {
    const auto det = m.det();
    if (singular(m, n, det)) return M();
    const auto invDet = 1 / det;
    if (!std::isfinite(invDet)) return M();
    return adjugate * invDet;
}

} // namespace vmath_detail

// ---------------------------------------------------------------------------------------------
// Matrix3

// A 3×3 matrix of nine elements in column-major order: at(x, y) is column x, row y.
template <class T>
class Matrix3 {
public:
    T data[9];

    Matrix3() { identity(); }
    explicit Matrix3(const T* src) { *this = src; }
    Matrix3(const Matrix3&) = default;
    Matrix3& operator=(const Matrix3&) = default;
    // Copies nine elements, column-major.
    Matrix3& operator=(const T* src) {
        for (int i = 0; i < 9; ++i) data[i] = src[i];
        return *this;
    }

    // Element at column x, row y.
    T& at(int x, int y) {
        assert(x >= 0 && x < 3 && "Matrix3 column out of range");
        assert(y >= 0 && y < 3 && "Matrix3 row out of range");
        return data[x * 3 + y];
    }
    const T& at(int x, int y) const {
        assert(x >= 0 && x < 3 && "Matrix3 column out of range");
        assert(y >= 0 && y < 3 && "Matrix3 row out of range");
        return data[x * 3 + y];
    }
    operator T*() { return data; }
    operator const T*() const { return data; }

    // Resets this matrix to the identity.
    void identity() {
        for (int i = 0; i < 9; ++i) data[i] = (i % 4 == 0) ? T(1) : T(0);
    }

    Matrix3 operator+(const Matrix3& r) const {
        return zip(r, [](T a, T b) { return a + b; });
    }
    Matrix3 operator-(const Matrix3& r) const {
        return zip(r, [](T a, T b) { return a - b; });
    }
    Matrix3 operator+(T r) const {
        return map([r](T a) { return a + r; });
    }
    Matrix3 operator-(T r) const {
        return map([r](T a) { return a - r; });
    }
    Matrix3 operator*(T r) const {
        return map([r](T a) { return a * r; });
    }
    Matrix3 operator/(T r) const {
        return map([r](T a) { return a / r; });
    }

    // Matrix product, this on the left.
    Matrix3 operator*(const Matrix3& r) const {
        Matrix3 m;
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                m.at(col, row) = at(0, row) * r.at(col, 0) + at(1, row) * r.at(col, 1) +
                                 at(2, row) * r.at(col, 2);
        return m;
    }
    // Column-vector product M·v.
    Vector3<T> operator*(const Vector3<T>& v) const {
        return Vector3<T>(at(0, 0) * v.x + at(1, 0) * v.y + at(2, 0) * v.z,
                          at(0, 1) * v.x + at(1, 1) * v.y + at(2, 1) * v.z,
                          at(0, 2) * v.x + at(1, 2) * v.y + at(2, 2) * v.z);
    }

    bool operator==(const Matrix3& r) const {
        for (int i = 0; i < 9; ++i)
            if (!vmath_detail::near(data[i], r.data[i])) return false;
        return true;
    }
    bool operator!=(const Matrix3& r) const { return !(*this == r); }
    Matrix3 lerp(T fact, const Matrix3& r) const { return *this + (r - *this) * fact; }

    Matrix3 transpose() const {
        Matrix3 m;
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) m.at(row, col) = at(col, row);
        return m;
    }

    // The determinant, by cofactor expansion.
    T det() const {
        return at(0, 0) * at(1, 1) * at(2, 2) - at(0, 0) * at(2, 1) * at(1, 2) -
               at(1, 0) * at(0, 1) * at(2, 2) + at(1, 0) * at(2, 1) * at(0, 2) +
               at(2, 0) * at(0, 1) * at(1, 2) - at(2, 0) * at(1, 1) * at(0, 2);
    }

    // The inverse: the adjugate scaled by 1/det(). A singular matrix has none: when det() is zero
    // up to rounding (vmath_detail::singular), or 1/det() is not finite, the identity is returned,
    // so that the result stays finite and harmless as a transform; nothing is divided by zero.
    Matrix3 inverse() const {
        Matrix3 r;
        r.at(0, 0) = at(1, 1) * at(2, 2) - at(2, 1) * at(1, 2);
        r.at(0, 1) = -at(0, 1) * at(2, 2) + at(2, 1) * at(0, 2);
        r.at(0, 2) = at(0, 1) * at(1, 2) - at(1, 1) * at(0, 2);
        r.at(1, 0) = -at(1, 0) * at(2, 2) + at(2, 0) * at(1, 2);
        r.at(1, 1) = at(0, 0) * at(2, 2) - at(2, 0) * at(0, 2);
        r.at(1, 2) = -at(0, 0) * at(1, 2) + at(1, 0) * at(0, 2);
        r.at(2, 0) = at(1, 0) * at(2, 1) - at(2, 0) * at(1, 1);
        r.at(2, 1) = -at(0, 0) * at(2, 1) + at(2, 0) * at(0, 1);
        r.at(2, 2) = at(0, 0) * at(1, 1) - at(1, 0) * at(0, 1);
        return vmath_detail::adjugateOverDet(*this, 3, r);
    }

    // Rx·Ry·Rz for angles in radians: a column vector turns about z, then y, then x.
    static Matrix3 createRotationAroundAxis(T ax, T ay, T az) {
        Matrix3 rx, ry, rz;
        rx.at(1, 1) = std::cos(ax);
        rx.at(1, 2) = std::sin(ax);
        rx.at(2, 1) = -std::sin(ax);
        rx.at(2, 2) = std::cos(ax);
        ry.at(0, 0) = std::cos(ay);
        ry.at(0, 2) = -std::sin(ay);
        ry.at(2, 0) = std::sin(ay);
        ry.at(2, 2) = std::cos(ay);
        rz.at(0, 0) = std::cos(az);
        rz.at(0, 1) = std::sin(az);
        rz.at(1, 0) = -std::sin(az);
        rz.at(1, 1) = std::cos(az);
        return (rx * ry) * rz;
    }

private:
    template <class F>
    Matrix3 map(F f) const {
        Matrix3 m;
        for (int i = 0; i < 9; ++i) m.data[i] = f(data[i]);
        return m;
    }
    template <class F>
    Matrix3 zip(const Matrix3& r, F f) const {
        Matrix3 m;
        for (int i = 0; i < 9; ++i) m.data[i] = f(data[i], r.data[i]);
        return m;
    }
};

// ---------------------------------------------------------------------------------------------
// Matrix4

// A 4×4 matrix of sixteen elements in OpenGL's column-major order: at(x, y) is column x, row y,
// and the translation lives in at(3, 0), at(3, 1), at(3, 2) (elements 12, 13, 14).
template <class T>
class Matrix4 {
public:
    T data[16];

    Matrix4() { identity(); }
    explicit Matrix4(const T* src) { *this = src; }
    Matrix4(const Matrix4&) = default;
    Matrix4& operator=(const Matrix4&) = default;
    // Copies sixteen elements, column-major (as glGetFloatv returns them).
    Matrix4& operator=(const T* src) {
        for (int i = 0; i < 16; ++i) data[i] = src[i];
        return *this;
    }

    // Element at column x, row y.
    T& at(int x, int y) {
        assert(x >= 0 && x < 4 && "Matrix4 column out of range");
        assert(y >= 0 && y < 4 && "Matrix4 row out of range");
        return data[x * 4 + y];
    }
    const T& at(int x, int y) const {
        assert(x >= 0 && x < 4 && "Matrix4 column out of range");
        assert(y >= 0 && y < 4 && "Matrix4 row out of range");
        return data[x * 4 + y];
    }
    // The sixteen elements, column-major, as glMultMatrixf takes them.
    operator T*() { return data; }
    operator const T*() const { return data; }

    // Resets this matrix to the identity.
    void identity() {
        for (int i = 0; i < 16; ++i) data[i] = (i % 5 == 0) ? T(1) : T(0);
    }

    Matrix4 operator+(const Matrix4& r) const {
        return zip(r, [](T a, T b) { return a + b; });
    }
    Matrix4 operator-(const Matrix4& r) const {
        return zip(r, [](T a, T b) { return a - b; });
    }
    Matrix4 operator+(T r) const {
        return map([r](T a) { return a + r; });
    }
    Matrix4 operator-(T r) const {
        return map([r](T a) { return a - r; });
    }
    Matrix4 operator*(T r) const {
        return map([r](T a) { return a * r; });
    }
    Matrix4 operator/(T r) const {
        return map([r](T a) { return a / r; });
    }

    // Matrix product, this on the left.
    Matrix4 operator*(const Matrix4& r) const {
        Matrix4 m;
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                m.at(col, row) = at(0, row) * r.at(col, 0) + at(1, row) * r.at(col, 1) +
                                 at(2, row) * r.at(col, 2) + at(3, row) * r.at(col, 3);
        return m;
    }
    // Column-vector product M·v.
    Vector4<T> operator*(const Vector4<T>& v) const {
        return Vector4<T>(at(0, 0) * v.x + at(1, 0) * v.y + at(2, 0) * v.z + at(3, 0) * v.w,
                          at(0, 1) * v.x + at(1, 1) * v.y + at(2, 1) * v.z + at(3, 1) * v.w,
                          at(0, 2) * v.x + at(1, 2) * v.y + at(2, 2) * v.z + at(3, 2) * v.w,
                          at(0, 3) * v.x + at(1, 3) * v.y + at(2, 3) * v.z + at(3, 3) * v.w);
    }
    // The upper-left 3×3 block times v: no translation, no w.
    Vector3<T> operator*(const Vector3<T>& v) const {
        return Vector3<T>(data[0] * v.x + data[4] * v.y + data[8] * v.z,
                          data[1] * v.x + data[5] * v.y + data[9] * v.z,
                          data[2] * v.x + data[6] * v.y + data[10] * v.z);
    }

    bool operator==(const Matrix4& r) const {
        for (int i = 0; i < 16; ++i)
            if (!vmath_detail::near(data[i], r.data[i])) return false;
        return true;
    }
    bool operator!=(const Matrix4& r) const { return !(*this == r); }
    Matrix4 lerp(T fact, const Matrix4& r) const { return *this + (r - *this) * fact; }

    Matrix4 transpose() const {
        Matrix4 m;
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) m.at(row, col) = at(col, row);
        return m;
    }

    // Identity with at(3, 0..3) = x, y, z, w.
    static Matrix4 createTranslation(T x, T y, T z, T w = 1) {
        Matrix4 m;
        m.at(3, 0) = x;
        m.at(3, 1) = y;
        m.at(3, 2) = z;
        m.at(3, 3) = w;
        return m;
    }
    void setTranslation(const Vector3<T>& v) {
        at(3, 0) = v.x;
        at(3, 1) = v.y;
        at(3, 2) = v.z;
        at(3, 3) = 1;
    }
    Vector3<T> getTranslation() const { return Vector3<T>(at(3, 0), at(3, 1), at(3, 2)); }
    // Copies m into the upper-left 3×3 block.
    void setRotation(const Matrix3<T>& m) {
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) at(col, row) = m.at(col, row);
    }

    // Rx·Ry·Rz for angles in radians (see Matrix3), with no translation.
    static Matrix4 createRotationAroundAxis(T ax, T ay, T az) {
        Matrix4 m;
        m.setRotation(Matrix3<T>::createRotationAroundAxis(ax, ay, az));
        return m;
    }

    // The determinant, by full cofactor expansion.
    T det() const {
        return at(0, 0) * at(1, 1) * at(2, 2) * at(3, 3) -
               at(0, 0) * at(1, 1) * at(3, 2) * at(2, 3) -
               at(0, 0) * at(2, 1) * at(1, 2) * at(3, 3) +
               at(0, 0) * at(2, 1) * at(3, 2) * at(1, 3) +
               at(0, 0) * at(3, 1) * at(1, 2) * at(2, 3) -
               at(0, 0) * at(3, 1) * at(2, 2) * at(1, 3) -
               at(1, 0) * at(0, 1) * at(2, 2) * at(3, 3) +
               at(1, 0) * at(0, 1) * at(3, 2) * at(2, 3) +
               at(1, 0) * at(2, 1) * at(0, 2) * at(3, 3) -
               at(1, 0) * at(2, 1) * at(3, 2) * at(0, 3) -
               at(1, 0) * at(3, 1) * at(0, 2) * at(2, 3) +
               at(1, 0) * at(3, 1) * at(2, 2) * at(0, 3) +
               at(2, 0) * at(0, 1) * at(1, 2) * at(3, 3) -
               at(2, 0) * at(0, 1) * at(3, 2) * at(1, 3) -
               at(2, 0) * at(1, 1) * at(0, 2) * at(3, 3) +
               at(2, 0) * at(1, 1) * at(3, 2) * at(0, 3) +
               at(2, 0) * at(3, 1) * at(0, 2) * at(1, 3) -
               at(2, 0) * at(3, 1) * at(1, 2) * at(0, 3) -
               at(3, 0) * at(0, 1) * at(1, 2) * at(2, 3) +
               at(3, 0) * at(0, 1) * at(2, 2) * at(1, 3) +
               at(3, 0) * at(1, 1) * at(0, 2) * at(2, 3) -
               at(3, 0) * at(1, 1) * at(2, 2) * at(0, 3) -
               at(3, 0) * at(2, 1) * at(0, 2) * at(1, 3) +
               at(3, 0) * at(2, 1) * at(1, 2) * at(0, 3);
    }

    // The inverse: the adjugate (transposed cofactors) scaled by 1/det(). A singular matrix has
    // none: when det() is zero up to rounding (vmath_detail::singular), or 1/det() is not finite,
    // the identity is returned, so that the result stays finite and harmless as a transform;
    // nothing is divided by zero.
    Matrix4 inverse() const {
        Matrix4 r;
        r.at(0, 0) = at(1, 1) * at(2, 2) * at(3, 3) - at(1, 1) * at(3, 2) * at(2, 3) -
                     at(2, 1) * at(1, 2) * at(3, 3) + at(2, 1) * at(3, 2) * at(1, 3) +
                     at(3, 1) * at(1, 2) * at(2, 3) - at(3, 1) * at(2, 2) * at(1, 3);
        r.at(0, 1) = -at(0, 1) * at(2, 2) * at(3, 3) + at(0, 1) * at(3, 2) * at(2, 3) +
                     at(2, 1) * at(0, 2) * at(3, 3) - at(2, 1) * at(3, 2) * at(0, 3) -
                     at(3, 1) * at(0, 2) * at(2, 3) + at(3, 1) * at(2, 2) * at(0, 3);
        r.at(0, 2) = at(0, 1) * at(1, 2) * at(3, 3) - at(0, 1) * at(3, 2) * at(1, 3) -
                     at(1, 1) * at(0, 2) * at(3, 3) + at(1, 1) * at(3, 2) * at(0, 3) +
                     at(3, 1) * at(0, 2) * at(1, 3) - at(3, 1) * at(1, 2) * at(0, 3);
        r.at(0, 3) = -at(0, 1) * at(1, 2) * at(2, 3) + at(0, 1) * at(2, 2) * at(1, 3) +
                     at(1, 1) * at(0, 2) * at(2, 3) - at(1, 1) * at(2, 2) * at(0, 3) -
                     at(2, 1) * at(0, 2) * at(1, 3) + at(2, 1) * at(1, 2) * at(0, 3);
        r.at(1, 0) = -at(1, 0) * at(2, 2) * at(3, 3) + at(1, 0) * at(3, 2) * at(2, 3) +
                     at(2, 0) * at(1, 2) * at(3, 3) - at(2, 0) * at(3, 2) * at(1, 3) -
                     at(3, 0) * at(1, 2) * at(2, 3) + at(3, 0) * at(2, 2) * at(1, 3);
        r.at(1, 1) = at(0, 0) * at(2, 2) * at(3, 3) - at(0, 0) * at(3, 2) * at(2, 3) -
                     at(2, 0) * at(0, 2) * at(3, 3) + at(2, 0) * at(3, 2) * at(0, 3) +
                     at(3, 0) * at(0, 2) * at(2, 3) - at(3, 0) * at(2, 2) * at(0, 3);
        r.at(1, 2) = -at(0, 0) * at(1, 2) * at(3, 3) + at(0, 0) * at(3, 2) * at(1, 3) +
                     at(1, 0) * at(0, 2) * at(3, 3) - at(1, 0) * at(3, 2) * at(0, 3) -
                     at(3, 0) * at(0, 2) * at(1, 3) + at(3, 0) * at(1, 2) * at(0, 3);
        r.at(1, 3) = at(0, 0) * at(1, 2) * at(2, 3) - at(0, 0) * at(2, 2) * at(1, 3) -
                     at(1, 0) * at(0, 2) * at(2, 3) + at(1, 0) * at(2, 2) * at(0, 3) +
                     at(2, 0) * at(0, 2) * at(1, 3) - at(2, 0) * at(1, 2) * at(0, 3);
        r.at(2, 0) = at(1, 0) * at(2, 1) * at(3, 3) - at(1, 0) * at(3, 1) * at(2, 3) -
                     at(2, 0) * at(1, 1) * at(3, 3) + at(2, 0) * at(3, 1) * at(1, 3) +
                     at(3, 0) * at(1, 1) * at(2, 3) - at(3, 0) * at(2, 1) * at(1, 3);
        r.at(2, 1) = -at(0, 0) * at(2, 1) * at(3, 3) + at(0, 0) * at(3, 1) * at(2, 3) +
                     at(2, 0) * at(0, 1) * at(3, 3) - at(2, 0) * at(3, 1) * at(0, 3) -
                     at(3, 0) * at(0, 1) * at(2, 3) + at(3, 0) * at(2, 1) * at(0, 3);
        r.at(2, 2) = at(0, 0) * at(1, 1) * at(3, 3) - at(0, 0) * at(3, 1) * at(1, 3) -
                     at(1, 0) * at(0, 1) * at(3, 3) + at(1, 0) * at(3, 1) * at(0, 3) +
                     at(3, 0) * at(0, 1) * at(1, 3) - at(3, 0) * at(1, 1) * at(0, 3);
        r.at(2, 3) = -at(0, 0) * at(1, 1) * at(2, 3) + at(0, 0) * at(2, 1) * at(1, 3) +
                     at(1, 0) * at(0, 1) * at(2, 3) - at(1, 0) * at(2, 1) * at(0, 3) -
                     at(2, 0) * at(0, 1) * at(1, 3) + at(2, 0) * at(1, 1) * at(0, 3);
        r.at(3, 0) = -at(1, 0) * at(2, 1) * at(3, 2) + at(1, 0) * at(3, 1) * at(2, 2) +
                     at(2, 0) * at(1, 1) * at(3, 2) - at(2, 0) * at(3, 1) * at(1, 2) -
                     at(3, 0) * at(1, 1) * at(2, 2) + at(3, 0) * at(2, 1) * at(1, 2);
        r.at(3, 1) = at(0, 0) * at(2, 1) * at(3, 2) - at(0, 0) * at(3, 1) * at(2, 2) -
                     at(2, 0) * at(0, 1) * at(3, 2) + at(2, 0) * at(3, 1) * at(0, 2) +
                     at(3, 0) * at(0, 1) * at(2, 2) - at(3, 0) * at(2, 1) * at(0, 2);
        r.at(3, 2) = -at(0, 0) * at(1, 1) * at(3, 2) + at(0, 0) * at(3, 1) * at(1, 2) +
                     at(1, 0) * at(0, 1) * at(3, 2) - at(1, 0) * at(3, 1) * at(0, 2) -
                     at(3, 0) * at(0, 1) * at(1, 2) + at(3, 0) * at(1, 1) * at(0, 2);
        r.at(3, 3) = at(0, 0) * at(1, 1) * at(2, 2) - at(0, 0) * at(2, 1) * at(1, 2) -
                     at(1, 0) * at(0, 1) * at(2, 2) + at(1, 0) * at(2, 1) * at(0, 2) +
                     at(2, 0) * at(0, 1) * at(1, 2) - at(2, 0) * at(1, 1) * at(0, 2);
        return vmath_detail::adjugateOverDet(*this, 4, r);
    }

private:
    template <class F>
    Matrix4 map(F f) const {
        Matrix4 m;
        for (int i = 0; i < 16; ++i) m.data[i] = f(data[i]);
        return m;
    }
    template <class F>
    Matrix4 zip(const Matrix4& r, F f) const {
        Matrix4 m;
        for (int i = 0; i < 16; ++i) m.data[i] = f(data[i], r.data[i]);
        return m;
    }
};

// ---------------------------------------------------------------------------------------------
// Quaternion

// w + v: scalar part w, vector part v. Default construction gives the zero quaternion, not the
// identity rotation (which is w = 1, v = 0).
template <class T>
class Quaternion {
public:
    T w;
    Vector3<T> v;

    Quaternion() : w(0), v() {}
    Quaternion(T nw, T nx, T ny, T nz) : w(nw), v(nx, ny, nz) {}
    Quaternion(T nw, const Vector3<T>& nv) : w(nw), v(nv) {}
    Quaternion(const Quaternion&) = default;
    Quaternion& operator=(const Quaternion&) = default;

    Quaternion operator+(const Quaternion& r) const { return Quaternion(w + r.w, v + r.v); }
    Quaternion operator-(const Quaternion& r) const { return Quaternion(w - r.w, v - r.v); }
    // Hamilton product, this on the left.
    Quaternion operator*(const Quaternion& r) const {
        return Quaternion(w * r.w - v.dotProduct(r.v), r.v * w + v * r.w + v.crossProduct(r.v));
    }
    Quaternion operator*(T r) const { return Quaternion(w * r, v * r); }
    Quaternion operator-() const { return Quaternion(-w, -v); }
    // The conjugate.
    Quaternion operator~() const { return Quaternion(w, -v); }

    Quaternion& operator+=(const Quaternion& r) { return *this = *this + r; }
    Quaternion& operator-=(const Quaternion& r) { return *this = *this - r; }
    Quaternion& operator*=(const Quaternion& r) { return *this = *this * r; }
    Quaternion& operator*=(T r) { return *this = *this * r; }

    bool operator==(const Quaternion& r) const { return vmath_detail::near(w, r.w) && v == r.v; }
    bool operator!=(const Quaternion& r) const { return !(*this == r); }

    T lengthSq() const { return w * w + v.dotProduct(v); }
    T length() const { return std::sqrt(lengthSq()); }
    // Divides by length() in place; the caller guarantees a non-zero length.
    void normalize() {
        const T len = length();
        w /= len;
        v /= len;
    }

    // Rotation by angleDeg degrees about axis (taken as given, not normalised).
    static Quaternion fromAxisRot(const Vector3<T>& axis, T angleDeg) {
        const double half = angleDeg * vmath_detail::DEG2RAD / 2;
        return Quaternion(T(std::cos(half)), axis * T(std::sin(half)));
    }
    // Qx·Qy·Qz for angles in degrees: the rotation of Matrix3::createRotationAroundAxis.
    static Quaternion fromEulerAngles(T x, T y, T z) {
        return fromAxisRot(Vector3<T>(1, 0, 0), x) * fromAxisRot(Vector3<T>(0, 1, 0), y) *
               fromAxisRot(Vector3<T>(0, 0, 1), z);
    }

    // The 3×3 rotation matrix of this unit quaternion.
    Matrix3<T> rotMatrix() const {
        const T x = v.x, y = v.y, z = v.z;
        Matrix3<T> m;
        m.at(0, 0) = 1 - 2 * (y * y + z * z);
        m.at(1, 0) = 2 * (x * y - z * w);
        m.at(2, 0) = 2 * (z * x + w * y);
        m.at(0, 1) = 2 * (x * y + z * w);
        m.at(1, 1) = 1 - 2 * (z * z + x * x);
        m.at(2, 1) = 2 * (z * y - w * x);
        m.at(0, 2) = 2 * (z * x - w * y);
        m.at(1, 2) = 2 * (z * y + w * x);
        m.at(2, 2) = 1 - 2 * (y * y + x * x);
        return m;
    }
    // rotMatrix() as a Matrix4 with zero translation and at(3, 3) = 1.
    Matrix4<T> transform() const {
        Matrix4<T> m;
        m.setRotation(rotMatrix());
        return m;
    }

    // The unit quaternion of a rotation matrix; from the trace when it is clearly positive, else
    // from the largest diagonal element (ties go to the later index), which keeps s well away
    // from zero. Either q or -q may come back: both stand for the same rotation.
    static Quaternion fromMatrix(const Matrix3<T>& m) {
        const T trace = m.at(0, 0) + m.at(1, 1) + m.at(2, 2);
        if (trace >= EPSILON) {
            T s = std::sqrt(trace + T(1));
            const T nw = s / 2;
            s = T(0.5) / s;
            return Quaternion(nw, (m.at(1, 2) - m.at(2, 1)) * s, (m.at(2, 0) - m.at(0, 2)) * s,
                              (m.at(0, 1) - m.at(1, 0)) * s);
        }
        if (m.at(0, 0) > m.at(1, 1) && m.at(0, 0) > m.at(2, 2)) return fromDiagonal(m, 0);
        if (m.at(1, 1) > m.at(2, 2)) return fromDiagonal(m, 1);
        return fromDiagonal(m, 2);
    }
    // fromMatrix of the upper-left 3×3 block.
    static Quaternion fromMatrix(const Matrix4<T>& m) {
        Matrix3<T> block;
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) block.at(col, row) = m.at(col, row);
        return fromMatrix(block);
    }

    Quaternion lerp(T fact, const Quaternion& q) const {
        return Quaternion((1 - fact) * w + fact * q.w, v.lerp(fact, q.v));
    }
    // Spherical interpolation from this (fact 0) to q (fact 1), without a shortest-arc sign flip.
    // Equal quaternions give this; opposite ones (no unique arc) give their half-way mix.
    Quaternion slerp(T fact, const Quaternion& q) const {
        // Clamped: rounding can push the dot product of unit quaternions just past ±1.
        const T c = std::fmax(T(-1), std::fmin(T(1), w * q.w + v.dotProduct(q.v)));
        const T theta = std::acos(c);
        if (std::fabs(theta) < EPSILON) return *this;
        const T sinTheta = std::sqrt(1 - c * c);
        if (std::fabs(sinTheta) < EPSILON) return Quaternion(w / 2 + q.w / 2, v.lerp(T(0.5), q.v));
        const T a = std::sin(theta * (1 - fact)) / sinTheta;
        const T b = std::sin(theta * fact) / sinTheta;
        return *this * a + q * b;
    }

private:
    // The diagonal branch of fromMatrix for the largest diagonal element i; (i, j, k) is cyclic.
    static Quaternion fromDiagonal(const Matrix3<T>& m, int i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        T s = std::sqrt(m.at(i, i) - m.at(j, j) - m.at(k, k) + T(1));
        Quaternion q;
        q.v[i] = s / 2;
        s = T(0.5) / s;
        q.v[j] = (m.at(i, j) + m.at(j, i)) * s;
        q.v[k] = (m.at(i, k) + m.at(k, i)) * s;
        q.w = (m.at(j, k) - m.at(k, j)) * s;
        return q;
    }
};

// ---------------------------------------------------------------------------------------------
// Layout: the system copies these as raw elements and hands their addresses to OpenGL.

static_assert(sizeof(Vector3<float>) == 3 * sizeof(float), "Vector3<float> must be three floats");
static_assert(sizeof(Vector4<float>) == 4 * sizeof(float), "Vector4<float> must be four floats");
static_assert(sizeof(Matrix4<float>) == 16 * sizeof(float), "Matrix4<float> must be 16 floats");
static_assert(std::is_standard_layout<Vector3<float>>::value &&
                  std::is_standard_layout<Vector4<float>>::value &&
                  std::is_standard_layout<Matrix4<float>>::value,
              "vmath types must be standard-layout");
static_assert(std::is_trivially_copyable<Vector3<float>>::value &&
                  std::is_trivially_copyable<Vector4<float>>::value &&
                  std::is_trivially_copyable<Matrix4<float>>::value,
              "vmath types must be copyable as raw memory");
