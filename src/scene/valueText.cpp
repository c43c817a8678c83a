// Locale-independent number conversions for the value texts of scene files.
#include "valueText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h> // Required for: newlocale(), uselocale(), strtol_l()
#include <type_traits>

namespace valueText {
namespace {

// The C locale, so that a point is the decimal separator whatever the process locale is.
locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

const char* skipBlanks(const char* text) {
    while (isBlank(*text)) ++text;
    return text;
}

// The end of the run of non-blank characters at `text`: no number reaches past it.
const char* tokenEnd(const char* text) {
    const char* p = text;
    while (*p && !isBlank(*p)) ++p;
    return p;
}

// The plain "[-]digits[.digits]" form that scene files are written in, when its digits without
// trailing zeros fit in 24 bits and it has at most ten decimals: then the digits and the power
// of ten are exact floats and one correctly rounded division gives exactly what strtof gives.
// Returns the position after the number, or null when the text needs the general parse.
const char* scanPlainFloat(const char* p, float* value) {
    static const float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                   1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const bool negative = *p == '-';
    if (negative) ++p;
    unsigned long long digits = 0;
    int count = 0, decimals = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + unsigned(*p - '0');
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p, ++count, ++decimals)
            digits = digits * 10 + unsigned(*p - '0');
    if (count == 0 || count > 19 || !(*p == '\0' || isBlank(*p))) return nullptr;
    while (decimals > 0 && digits % 10 == 0) {
        digits /= 10;
        --decimals;
    }
    if (digits > (1ULL << 24) || decimals > 10) return nullptr;
    float result = float(digits) / powers[decimals];
    *value = negative ? -result : result;
    return p;
}

// from_chars covers plain decimal and exponent forms quickly; signs written with '+',
// hexadecimal floats, infinities and NaNs go the general way.
bool wantsGeneralParse(const char* p) {
    if (*p == '+') return true;
    if (*p == '-') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return true;
    return !(*p == '.' || (*p >= '0' && *p <= '9'));
}

// Runs one scanf conversion ("%f%n" style) in the C locale. scanf consumes more than strtod
// in places ("1e" in "1e 2", "infin"), and the next value starts where scanf stopped.
template <class T>
const char* scanClassic(const char* text, const char* format, T* value) {
    locale_t previous = uselocale(cLocale());
    T result;
    int consumed = 0;
    int converted = std::sscanf(text, format, &result, &consumed);
    uselocale(previous);
    if (converted != 1) return nullptr;
    *value = result;
    return text + consumed;
}

template <class T>
const char* scanReal(const char* text, T* value, const char* format) {
    const char* p = skipBlanks(text);
    if constexpr (std::is_same_v<T, float>) {
        if (const char* next = scanPlainFloat(p, value)) return next;
    }
    if (!wantsGeneralParse(p)) {
        T result;
        auto [next, error] = std::from_chars(p, tokenEnd(p), result);
        // A number that ends at a blank or at the end is read alike by scanf.
        if (error == std::errc() && (*next == '\0' || isBlank(*next))) {
            *value = result;
            return next;
        }
    }
    return scanClassic(p, format, value);
}

} // namespace

namespace {

// "%f" of a float whose value times 10^6 stays below 2^63, with integer arithmetic: the value
// is m * 2^e exactly, so m * 10^6 * 2^e rounded half to even is the exact six-decimal text.
// Returns false for values this does not cover.
bool appendFixedFloat(std::string& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool bNegative = bits >> 31;
    const int biased = int((bits >> 23) & 0xFF);
    if (biased == 0xFF) return false; // infinities and NaNs
    const uint64_t mantissa = (bits & 0x7FFFFF) | (biased ? 0x800000 : 0);
    const int exponent = (biased ? biased : 1) - 150;
    uint64_t scaled = mantissa * 1000000; // below 2^44
    if (exponent > 19) return false;
    if (exponent >= 0) {
        scaled <<= exponent;
    } else if (exponent <= -64) {
        scaled = 0; // less than half of 10^-6
    } else {
        const int shift = -exponent;
        const uint64_t remainder = scaled & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        scaled >>= shift;
        if (remainder > half || (remainder == half && (scaled & 1))) ++scaled;
    }
    char buffer[32];
    char* p = buffer;
    if (bNegative) *p++ = '-';
    p = std::to_chars(p, buffer + sizeof buffer, scaled / 1000000).ptr;
    *p++ = '.';
    uint32_t fraction = uint32_t(scaled % 1000000);
    for (int i = 5; i >= 0; --i, fraction /= 10) p[i] = char('0' + fraction % 10);
    out.append(buffer, p + 6);
    return true;
}

} // namespace

void appendFixed(std::string& out, double value) {
    // Scene values are floats: most take the exact integer path.
    const float single = float(value);
    if (double(single) == value && appendFixedFloat(out, single)) return;
    char buffer[400]; // the longest "%f" text of a double is 1 + 309 + 1 + 6 characters
    auto [next, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    (void)error;
    out.append(buffer, next);
}

void appendInt(std::string& out, long long value) {
    char buffer[24];
    auto [next, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, next);
}

const char* scanFloat(const char* text, float* value) {
    return scanReal<float>(text, value, "%f%n");
}

const char* scanDouble(const char* text, double* value) {
    return scanReal<double>(text, value, "%lf%n");
}

const char* scanInt(const char* text, int* value) {
    char* next = nullptr;
    long result = strtol_l(text, &next, 0, cLocale());
    if (next == text) return nullptr;
    *value = int(result); // scanf stores the long it converted into the int
    return next;
}

const char* scanUnsigned(const char* text, unsigned* value) {
    char* next = nullptr;
    unsigned long result = strtoul_l(text, &next, 10, cLocale());
    if (next == text) return nullptr;
    *value = unsigned(result);
    return next;
}

const char* scanToken(const char* text, std::string* value) {
    const char* p = skipBlanks(text);
    const char* start = p;
    while (*p && !isBlank(*p)) ++p;
    if (p == start) return nullptr;
    value->assign(start, p);
    return p;
}

void appendFloats(std::string& out, const char* tag, const float* values, int n) {
    out += tag;
    for (int i = 0; i < n; ++i) {
        out += ' ';
        appendFixed(out, values[i]);
    }
}

std::string vec4fText(const Vector4<float>& value) {
    std::string text;
    appendFloats(text, "vec4f", &value.x, 4);
    return text;
}

namespace {

bool hasPrefix(const char* text, const char* prefix, size_t length) {
    return std::strncmp(text, prefix, length) == 0;
}

// Reads up to n floats in a row, stopping at the first that does not convert.
void scanFloats(const char* text, float* values, int n) {
    for (int i = 0; i < n && text; ++i) text = scanFloat(text, &values[i]);
}

} // namespace

Vector3<float> readVector3f(const char* text) {
    Vector3<float> value(0, 0, 0);
    if (hasPrefix(text, "vec3f ", 6)) scanFloats(text + 6, &value.x, 3);
    return value;
}

Vector4<float> readVector4f(const char* text) {
    Vector4<float> value(0, 0, 0, 0);
    if (hasPrefix(text, "vec4f ", 6)) scanFloats(text + 6, &value.x, 4);
    return value;
}

bool readBool(const char* text) {
    int value = 0;
    if (hasPrefix(text, "bool ", 5)) scanInt(text + 5, &value);
    return value > 0;
}

unsigned readGLuint(const char* text) {
    unsigned value = 0;
    if (hasPrefix(text, "GLuint ", 7)) scanUnsigned(text + 7, &value);
    return value;
}

int readInt(const char* text) {
    int value = 0;
    if (hasPrefix(text, "int ", 4)) scanInt(text + 4, &value);
    return value;
}

float readFloat(const char* text) {
    float value = 0;
    if (hasPrefix(text, "float ", 6)) scanFloat(text + 6, &value);
    return value;
}

double readDouble(const char* text) {
    double value = 0;
    if (hasPrefix(text, "double ", 7)) scanDouble(text + 7, &value);
    return value;
}

std::string readString(const char* text) {
    std::string value;
    if (hasPrefix(text, "string ", 7)) scanToken(text + 7, &value);
    return value;
}

} // namespace valueText
