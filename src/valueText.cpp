// Locale-independent number conversions for the value texts of scene files.
#include "valueText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h> // Required for: newlocale(), uselocale(), strtol_l()

namespace valueText {
namespace {

// The C locale, so that a point is the decimal separator whatever the process locale is.
locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* skipBlanks(const char* text) {
    while (isBlank(*text)) ++text;
    return text;
}

const char* end(const char* text) {
    const char* p = text;
    while (*p) ++p;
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
    if (!wantsGeneralParse(p)) {
        T result;
        auto [next, error] = std::from_chars(p, end(p), result);
        // A number that ends at a blank or at the end is read alike by scanf.
        if (error == std::errc() && (*next == '\0' || isBlank(*next))) {
            *value = result;
            return next;
        }
    }
    return scanClassic(p, format, value);
}

} // namespace

void appendFixed(std::string& out, double value) {
    char buffer[400]; // the longest "%f" text of a double is 1 + 309 + 1 + 6 characters
    auto [next, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::fixed, 6);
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

} // namespace valueText
