// Fuzz target: the value-text readers against the C library's scanf, which they must match
// value for value and, for the numbers and tokens read in a row, position for position; and
// the fixed-notation writer against printf.
#include "scene/valueText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Equality for a reader's result, stricter than ==: the bytes must match, so 0.0 and -0.0 differ,
// while two NaNs count as equal whatever their sign or payload. For int and unsigned the NaN test
// is false and the bytes decide.
template <class T>
bool sameValue(T a, T b) {
    if (std::isnan(double(a)) || std::isnan(double(b)))
        return std::isnan(double(a)) && std::isnan(double(b));
    return std::memcmp(&a, &b, sizeof a) == 0;
}

[[noreturn]] void differ(const char* reader, const std::string& text) {
    std::fprintf(stderr, "%s differs from scanf on \"%s\"\n", reader, text.c_str());
    std::abort();
}

// Compares one reader with one scanf conversion; `bPosition`: the end positions must agree.
template <class T>
void compare(const char* name, const char* (*scan)(const char*, T*), const char* format,
             const std::string& text, bool bPosition) {
    T ours = T(0), theirs = T(0);
    int consumed = 0;
    const char* next = scan(text.c_str(), &ours);
    // %n does not count as a conversion, so success is a return of 1. If nothing converts, theirs
    // keeps its 0 and the reader must leave 0 in ours as well.
    bool bConverted = std::sscanf(text.c_str(), format, &theirs, &consumed) == 1;
    if (!sameValue(ours, theirs)) differ(name, text);
    if (bPosition && next && bConverted && next != text.c_str() + consumed) differ(name, text);
    if (bPosition && bool(next) != bConverted) differ(name, text);
}

void compareToken(const std::string& text) {
    std::string ours;
    // A token can be as long as the whole text, so the buffer has room for that plus the
    // terminator %s writes.
    std::string theirs(text.size() + 1, '\0');
    int consumed = 0;
    const char* next = valueText::scanToken(text.c_str(), &ours);
    bool bConverted = std::sscanf(text.c_str(), "%s%n", &theirs[0], &consumed) == 1;
    if (bool(next) != bConverted) differ("scanToken", text);
    if (next && (ours != theirs.c_str() || next != text.c_str() + consumed))
        differ("scanToken", text);
}

void compareFixed(const uint8_t* data, size_t size) {
    if (size < 8) return;
    double value;
    std::memcpy(&value, data, 8);
    // The longest %f output of a double is the sign, 309 digits, the point and 6 decimals, 317
    // characters, so nothing is cut off.
    char expected[512];
    std::snprintf(expected, sizeof expected, "%f", value);
    std::string ours;
    valueText::appendFixed(ours, value);
    if (ours != expected) {
        std::fprintf(stderr, "appendFixed gives %s, printf %s\n", ours.c_str(), expected);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text ends at the first zero byte, as it does for sscanf; compareFixed still takes the
    // raw bytes, zeros included.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    compare<float>("scanFloat", valueText::scanFloat, "%f%n", text, true);
    compare<double>("scanDouble", valueText::scanDouble, "%lf%n", text, true);
    compare<int>("scanInt", valueText::scanInt, "%i%n", text, false);
    compare<unsigned>("scanUnsigned", valueText::scanUnsigned, "%u%n", text, false);
    compareToken(text);
    compareFixed(data, size);
    return 0;
}
