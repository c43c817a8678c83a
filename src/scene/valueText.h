// Number conversions of the value texts: "%f"/"%i" style writing and scanf-style reading,
// independent of the process locale and without any length limit.
#pragma once

#include "math/vmath.h"

#include <string>

namespace valueText {

// White space as scanf and TinyXML see it in the C locale: blank, tab, line feed, vertical tab,
// form feed and carriage return.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Appends `value` in fixed notation with six decimals, like printf's "%f" in the C locale.
void appendFixed(std::string& out, double value);
// Appends `value` as a plain decimal integer, like printf's "%i".
void appendInt(std::string& out, long long value);

// Each reader skips leading white space and converts one number the way the scanf conversion
// named after it does. On success it stores the value and returns the position after the
// number; when no number can be converted it stores nothing and returns nullptr.
const char* scanFloat(const char* text, float* value);       // "%f"
const char* scanDouble(const char* text, double* value);     // "%lf"
const char* scanInt(const char* text, int* value);           // "%i": decimal, 0x hex, 0 octal
const char* scanUnsigned(const char* text, unsigned* value); // "%u": a minus sign wraps
// "%s": the next run of non-white-space characters, whatever its length.
const char* scanToken(const char* text, std::string* value);

// Appends "tag v0 v1 ..." with every value in fixed notation, e.g. "vec4f 1.000000 0.000000 ...".
void appendFloats(std::string& out, const char* tag, const float* values, int n);
// The value text of a vector: "vec4f x y z w".
std::string vec4fText(const Vector4<float>& value);

// Readers of whole value texts. Each compares the type tag and the blank after it, then converts
// the numbers that follow; a wrong tag gives the type's zero value, and components that do not
// convert stay zero ("vec3f 1 2 x" gives (1, 2, 0)). The text is NUL-terminated.
Vector3<float> readVector3f(const char* text);
Vector4<float> readVector4f(const char* text);
bool readBool(const char* text); // true exactly when the number is greater than 0
unsigned readGLuint(const char* text);
int readInt(const char* text);
float readFloat(const char* text);
double readDouble(const char* text);
std::string readString(const char* text); // the first whitespace-delimited token

} // namespace valueText
