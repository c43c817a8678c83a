// Small helpers shared by the readers: lines, tokens, numbers and byte-order-aware loads.
#pragma once

#include "pointcloud/readError.h"

#include "scene/valueText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale.h> // Required for: newlocale(), strtod_l()
#include <stdlib.h> // Required for: strtod_l()
#include <string>
#include <string_view>
#include <vector>

namespace pointcloud {

// Walks a buffer line by line, counting lines from 1; a line excludes its "\n" or "\r\n".
class LineCursor {
public:
    LineCursor(const char* data, size_t size, size_t start = 0)
        : data_(data), size_(size), pos_(start) {}

    // Steps to the next line; a line longer than maxLineLength raises a ReadError.
    bool next(std::string_view& line) {
        if (pos_ >= size_) return false;
        const char* begin = data_ + pos_;
        const void* found = std::memchr(begin, '\n', size_ - pos_);
        size_t length = found ? size_t(static_cast<const char*>(found) - begin) : size_ - pos_;
        if (length > maxLineLength) throw tooLong();
        pos_ += length + (found ? 1 : 0);
        if (length > 0 && begin[length - 1] == '\r') --length;
        line = std::string_view(begin, length);
        ++lineNumber_;
        return true;
    }
    size_t position() const { return pos_; }            // the offset just after the last line read
    uint64_t lineNumber() const { return lineNumber_; } // the number of the last line read

    // The longest line a text format may have: far more than any point record or header line
    // needs, and small enough that splitting one into tokens costs little memory.
    static constexpr size_t maxLineLength = size_t(1) << 20;

private:
    ReadError tooLong() const {
        return ReadError::atLine(lineNumber_ + 1, "line is longer than " +
                                                      std::to_string(maxLineLength) +
                                                      " bytes (binary data in a text format?)");
    }

    const char* data_;
    size_t size_;
    size_t pos_;
    uint64_t lineNumber_ = 0;
};

// Lines are split at their ends before this looks at them, so line feeds never reach it.
using valueText::isBlank;

// Splits a line at runs of blanks and tabs.
inline void splitBlanks(std::string_view line, std::vector<std::string_view>& tokens) {
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
}

// Shortens a token for use in a message, so that a binary blob cannot flood the terminal.
inline std::string quoted(std::string_view token) {
    std::string text(token.substr(0, 40));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return "'" + text + (token.size() > 40 ? "...'" : "'");
}

enum class NumberStatus { Ok, NotANumber, TooLarge };

// Parses a whole token as a number in the C locale ("nan" and "inf" included). A value too
// small for a double becomes 0 or the nearest subnormal, as strtod gives it; one too large
// is TooLarge.
inline NumberStatus scanNumber(std::string_view token, double& value) {
    const char* begin = token.data();
    const char* end = begin + token.size();
    if (begin != end && *begin == '+') ++begin;
    auto [next, error] = std::from_chars(begin, end, value);
    if (next != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return NumberStatus::NotANumber;
    if (error == std::errc()) return NumberStatus::Ok;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string digits(begin, end);
    const double parsed = strtod_l(digits.c_str(), nullptr, cLocale);
    if (std::isinf(parsed)) return NumberStatus::TooLarge;
    value = parsed;
    return NumberStatus::Ok;
}

// Whether a token is written as a number, whether or not a double can hold it.
inline bool isNumber(std::string_view token) {
    double value;
    return scanNumber(token, value) != NumberStatus::NotANumber;
}

// The number a token of a data line holds; anything else raises a ReadError for that line.
inline double numberAt(std::string_view token, uint64_t line) {
    double value = 0;
    switch (scanNumber(token, value)) {
    case NumberStatus::Ok: return value;
    case NumberStatus::NotANumber:
        throw ReadError::atLine(line, quoted(token) + " is not a number");
    case NumberStatus::TooLarge:
        throw ReadError::atLine(line, quoted(token) + " is too large for a number");
    }
    return value;
}

inline bool parseUnsigned(std::string_view token, uint64_t& value) {
    auto [next, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    return error == std::errc() && next == token.data() + token.size();
}

// Loads a value of type T stored at p, swapping its bytes when the file's order differs.
template <class T>
inline T loadValue(const char* p, bool bSwap) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, p, sizeof(T));
    if (bSwap)
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// True when the machine stores numbers little-endian.
inline bool hostIsLittleEndian() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Whether `count` records of `recordSize` bytes fit in `available` bytes, without overflow.
inline bool fits(uint64_t count, uint64_t recordSize, uint64_t available) {
    return recordSize == 0 || count <= available / recordSize;
}

} // namespace pointcloud
