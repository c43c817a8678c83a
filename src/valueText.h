// Number conversions of the value texts: "%f"/"%i" style writing and scanf-style reading,
// independent of the process locale and without any length limit.
#pragma once

#include <string>

namespace valueText {

// Appends `value` in fixed notation with six decimals, like printf's "%f" in the C locale.
void appendFixed(std::string& out, double value);
// Appends `value` as a plain decimal integer, like printf's "%i".
void appendInt(std::string& out, long long value);

// Each reader skips leading white space and converts one number the way the scanf conversion
// named after it does. On success it stores the value and returns the position after the
// number; when no number can be converted it stores nothing and returns nullptr.
const char* scanFloat(const char* text, float* value);   // "%f"
const char* scanDouble(const char* text, double* value); // "%lf"
const char* scanInt(const char* text, int* value);       // "%i": decimal, 0x hex, 0 octal
const char* scanUnsigned(const char* text, unsigned* value); // "%u": a minus sign wraps
// "%s": the next run of non-white-space characters, whatever its length.
const char* scanToken(const char* text, std::string* value);

} // namespace valueText
