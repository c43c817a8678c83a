// Value texts: the number conversions and the eight readers, checked against the C library's
// printf and scanf in the classic locale, and under a locale whose decimal separator is a comma.
#include "scene/valueText.h"

#include "near.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Inputs for every reader: what follows the tag in a value text.
const char* const scanInputs[] = {
    "0",
    "12",
    "-7",
    "+5",
    "010",
    "0x10",
    "0X1f",
    "-0x10",
    "+0x10",
    "0x",
    "0xg",
    "08",
    "09",
    "019",
    "  42",
    "\t 3",
    "\n7",
    "4294967295",
    "4294967296",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "99999999999999999999",
    "-99999999999999999999",
    "-1",
    "1e",
    "1e+",
    "1e-",
    "1E5",
    "1e5",
    "1.5e3",
    "2.5",
    ".5",
    "-.5",
    "5.",
    ".",
    "-",
    "+",
    "+-1",
    "--1",
    "- 1",
    "inf",
    "-inf",
    "+inf",
    "infinity",
    "INF",
    "Infinity",
    "infin",
    "infx",
    "nan",
    "NAN",
    "-nan",
    "nan(123)",
    "nan(",
    "nan()",
    "nanx",
    "0x1p3",
    "0x1.8p1",
    "-0x1p-2",
    "0x1p",
    "0x.8",
    "0x.",
    "0xp1",
    "1e400",
    "-1e400",
    "1e-400",
    "1e-40",
    "3.4028235e38",
    "3.4028236e38",
    "1.7976931348623157e308",
    "0.1",
    "0.3",
    "123456789.123456789",
    "1 2",
    "1 2 3",
    "1 2 3 4 5",
    "1e 2 3",
    "1e+ 2 3 4",
    "0x 1 2",
    "0x1p 2 3",
    "1p 2 3",
    "1.5.5 2",
    "1,5 2",
    "infin 2 3",
    "nan( 2 3",
    "nan(1) 2 3",
    "inf 2 3",
    "-0 1",
    "  -  1 2",
    "1\t2\n3\v4",
    "1e5x",
    "12abc",
    "7abc",
    "abc",
    "",
    "   ",
    "1 x 3",
    "x 1 2",
    "1e3 2e-3 -3E+2 .25",
    "00000000000000000000000000001",
    "0000000000000000000000000000.5e0001",
};

// Runs scanf's conversion `format` on `text` into `values`, starting from zero values.
template <class T>
std::vector<T> scanWith(const char* format, const char* text, int n) {
    // Four values are passed whatever the format asks for, as sscanf ignores surplus arguments.
    // `T` must be the type that the format writes (float for %f, double for %lf), and `n` is at
    // most 4.
    std::vector<T> values(4, T(0));
    // The count of conversions is dropped on purpose. sscanf stops at the first one that fails and
    // leaves the rest alone, so "1 x 3" gives 1 0 0, and the readers are held to the same zeros.
    std::sscanf(text, format, &values[0], &values[1], &values[2], &values[3]);
    values.resize(size_t(n));
    return values;
}

// Equal bit for bit, or both NaN.
template <class T>
bool sameValue(T a, T b) {
    // Sign and payload of a NaN don't count, but a NaN on one side alone is a difference. The
    // conversion to double lets the template take integers as well and keeps a float's NaN a NaN.
    if (std::isnan(double(a)) || std::isnan(double(b)))
        return std::isnan(double(a)) && std::isnan(double(b));
    // Comparing bytes tells -0.0 from 0.0, which == would call equal. The input "-0 1" depends on
    // this.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Makes line breaks, tabs and vertical tabs visible in failure messages. Quotes and backslashes
// pass through unchanged, so the result is meant for people and can't be pasted back as a literal.
std::string show(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == '\t')
            out += "\\t";
        else if (*p == '\v')
            out += "\\v";
        else
            out += *p;
    }
    return out + "\"";
}

} // namespace

TEST(ValueText, FloatReadersMatchScanf) {
    for (const char* input : scanInputs) {
        SCOPED_TRACE(show(input));
        // scanf gets the bare input while the reader gets it behind its tag and one blank, so
        // whatever white space the input begins with is the reader's own job to skip.
        std::vector<float> expected3 = scanWith<float>("%f%f%f", input, 3);
        Vector3<float> v3 = valueText::readVector3f(("vec3f " + std::string(input)).c_str());
        EXPECT_TRUE(sameValue(v3.x, expected3[0]) && sameValue(v3.y, expected3[1]) &&
                    sameValue(v3.z, expected3[2]))
            << "vec3f gave " << v3.x << " " << v3.y << " " << v3.z << ", scanf " << expected3[0]
            << " " << expected3[1] << " " << expected3[2];

        // Scanned anew with four conversions, because a result for three says nothing about the
        // last component.
        std::vector<float> expected4 = scanWith<float>("%f%f%f%f", input, 4);
        Vector4<float> v4 = valueText::readVector4f(("vec4f " + std::string(input)).c_str());
        const float got4[] = {v4.x, v4.y, v4.z, v4.w};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(sameValue(got4[i], expected4[size_t(i)]))
                << "vec4f component " << i << ": " << got4[i] << " vs " << expected4[size_t(i)];

        float expectedFloat = scanWith<float>("%f", input, 1)[0];
        float gotFloat = valueText::readFloat(("float " + std::string(input)).c_str());
        EXPECT_TRUE(sameValue(gotFloat, expectedFloat)) << gotFloat << " vs " << expectedFloat;

        // The double is scanned with its own conversion rather than widened from the float:
        // 3.4028236e38 rounds to infinity as a float but is finite as a double, and 0.1 differs
        // between the two.
        double expectedDouble = scanWith<double>("%lf", input, 1)[0];
        double gotDouble = valueText::readDouble(("double " + std::string(input)).c_str());
        EXPECT_TRUE(sameValue(gotDouble, expectedDouble)) << gotDouble << " vs " << expectedDouble;
    }
}

// Plain decimals, the form scene files hold, in the many shapes the fast reader handles and
// the ones it hands on (long digit runs, many decimals, values beyond 24 bits): every one must
// read exactly as scanf reads it.
TEST(ValueText, PlainDecimalsReadExactlyAsScanfDoes) {
    std::mt19937_64 random(2026);
    std::uniform_int_distribution<int> digitCount(0, 12), decimalCount(0, 12), digit(0, 9);
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 3 == 0 ? "-" : "";
        // Both counts can be zero, which can leave no digit at all, just "", "-", "." or "-.".
        // scanf converts nothing then, and the reader must also give zeros.
        int whole = digitCount(random), decimals = decimalCount(random);
        for (int d = 0; d < whole; ++d) text += char('0' + digit(random));
        // Decimals need the point. Without decimals it is added half of the time, which covers
        // whole numbers such as "12" as well as "12.".
        if (decimals > 0 || random() % 2) text += '.';
        for (int d = 0; d < decimals; ++d) text += char('0' + digit(random));
        // Where no point was written, these zeros multiply the number instead: "12" becomes 12000.
        if (random() % 4 == 0) text += "000"; // trailing zeros
        // The number stands three times, separated by a blank and a tab, and a blank follows the
        // last. The fourth component finds nothing to read and must stay 0: "1.5" gives 1.5 1.5
        // 1.5 0.
        std::string row = text + " " + text + "\t" + text + " ";
        std::vector<float> expected = scanWith<float>("%f%f%f%f", row.c_str(), 4);
        Vector4<float> got = valueText::readVector4f(("vec4f " + row).c_str());
        const float values[] = {got.x, got.y, got.z, got.w};
        // ASSERT ends the test at the first mismatch, since a single wrong rule could fail in
        // thousands of the 200000 rounds.
        for (int c = 0; c < 4; ++c)
            ASSERT_TRUE(sameValue(values[c], expected[size_t(c)]))
                << show(row.c_str()) << " component " << c << ": " << values[c] << " vs "
                << expected[size_t(c)];
    }
    // Values as the scene writer prints them: "%f" of random floats of every magnitude.
    std::uniform_real_distribution<double> exponent(-8, 12);
    for (int i = 0; i < 100000; ++i) {
        // The magnitudes run from 1e-8 to 1e12, with either sign. The smallest ones print as
        // 0.000000 or -0.000000, so the sign of a zero has to survive the reading too.
        float value = float(std::pow(10.0, exponent(random)) * (random() % 2 ? 1 : -1));
        char text[400];
        std::snprintf(text, sizeof text, "%f", double(value));
        // The printed text is scanned again instead of being compared with `value`, because six
        // decimals don't hold every float: 1e-8 prints as zero.
        float expected = scanWith<float>("%f", text, 1)[0];
        float got = valueText::readFloat((std::string("float ") + text).c_str());
        ASSERT_TRUE(sameValue(got, expected)) << text << ": " << got << " vs " << expected;
    }
}

TEST(ValueText, IntegerReadersMatchScanf) {
    for (const char* input : scanInputs) {
        SCOPED_TRACE(show(input));
        // "%i" takes the base from the prefix, so "010" is 8 and "0x10" is 16.
        int expectedInt = scanWith<int>("%i", input, 1)[0];
        EXPECT_EQ(valueText::readInt(("int " + std::string(input)).c_str()), expectedInt);
        // A bool is read as an integer and is true above zero, so "2" gives true and "-7" false.
        EXPECT_EQ(valueText::readBool(("bool " + std::string(input)).c_str()), expectedInt > 0);
        // "%u" reads decimal digits whatever the prefix: "010" is 10, and "0x10" stops at the x
        // and gives 0. A minus sign wraps around, so "-1" becomes 4294967295.
        unsigned expectedUnsigned = scanWith<unsigned>("%u", input, 1)[0];
        EXPECT_EQ(valueText::readGLuint(("GLuint " + std::string(input)).c_str()),
                  expectedUnsigned);
    }
}

TEST(ValueText, StringReaderMatchesScanf) {
    for (const char* input : scanInputs) {
        SCOPED_TRACE(show(input));
        // "%s" has no width limit, but a token can't be longer than its input, so this size is
        // enough with the closing NUL. The zero fill matters for empty and blank inputs: sscanf
        // writes nothing then, and the buffer reads as an empty string.
        std::vector<char> buffer(std::strlen(input) + 1, '\0');
        std::sscanf(input, "%s", buffer.data());
        EXPECT_EQ(valueText::readString(("string " + std::string(input)).c_str()),
                  std::string(buffer.data()));
    }
}

TEST(ValueText, ReadersNeedTheirExactTagAndBlank) {
    // Each text carries a value the reader could parse, behind a tag that is not its own.
    const char* const texts[] = {"",         "5",        " 5",         "Float 5",     "FLOAT 5",
                                 "floats 5", "float5",   "vec3f5 5 5", "Vec3f 5 5 5", "vec4f5",
                                 "int5",     "Int 5",    "Bool 1",     "bool1",       "BOOL 1",
                                 "glUint 5", "GLUINT 5", "GLuint5",    "String x",    "string",
                                 "stringx",  "Double 5", "double5",    " int 5",      "\tstring x"};
    for (const char* text : texts) {
        SCOPED_TRACE(show(text));
        std::string t = text;
        // Guards the table itself: a text that began with a vector reader's tag and blank would
        // have a value to read, and the zeros expected below would be wrong. "vec3f5 5 5" passes
        // because the blank is missing.
        bool isVec3 = t.rfind("vec3f ", 0) == 0, isVec4 = t.rfind("vec4f ", 0) == 0;
        ASSERT_FALSE(isVec3 || isVec4);
        // The eight readers all get the same text. The numbers in the table aren't zero, so a
        // reader that accepted a wrong tag would show it by its result.
        EXPECT_VALUES_NEAR(valueText::readVector3f(text), Vector3<float>(0, 0, 0), 0);
        EXPECT_VALUES_NEAR(valueText::readVector4f(text), Vector4<float>(0, 0, 0, 0), 0);
        EXPECT_FALSE(valueText::readBool(text));
        EXPECT_EQ(valueText::readGLuint(text), 0u);
        EXPECT_EQ(valueText::readInt(text), 0);
        EXPECT_EQ(valueText::readFloat(text), 0.0f);
        EXPECT_EQ(valueText::readDouble(text), 0.0);
        EXPECT_EQ(valueText::readString(text), "");
    }
}

TEST(ValueText, EachReaderReadsItsOwnRow) {
    EXPECT_VALUES_NEAR(valueText::readVector3f("vec3f 1.5 -2 3e2"), Vector3<float>(1.5f, -2, 300),
                       0);
    // A component that can't be read ends the row: the values before it are kept and the rest are
    // zero, just as when the text ends early in the next check.
    EXPECT_VALUES_NEAR(valueText::readVector3f("vec3f 1 2 x"), Vector3<float>(1, 2, 0), 0);
    EXPECT_VALUES_NEAR(valueText::readVector3f("vec3f 1 2"), Vector3<float>(1, 2, 0), 0);
    EXPECT_VALUES_NEAR(valueText::readVector3f("vec3f"), Vector3<float>(0, 0, 0), 0);
    EXPECT_VALUES_NEAR(valueText::readVector4f("vec4f .25 -1 2 0.5"),
                       Vector4<float>(0.25f, -1, 2, 0.5f), 0);
    EXPECT_TRUE(valueText::readBool("bool 2"));
    EXPECT_TRUE(valueText::readBool("bool 1"));
    EXPECT_FALSE(valueText::readBool("bool 0"));
    EXPECT_FALSE(valueText::readBool("bool -1"));
    EXPECT_EQ(valueText::readInt("int 010"), 8);
    EXPECT_EQ(valueText::readInt("int 0x10"), 16);
    EXPECT_EQ(valueText::readInt("int 12abc"), 12);
    EXPECT_EQ(valueText::readGLuint("GLuint -1"), 4294967295u);
    // The negative number wraps modulo 2^32: 4294967296 - 2147483648 = 2147483648.
    EXPECT_EQ(valueText::readGLuint("GLuint -2147483648"), 2147483648u);
    EXPECT_EQ(valueText::readGLuint("GLuint 010"), 10u); // "%u" is decimal only
    EXPECT_EQ(valueText::readFloat("float 1e3"), 1000.0f);
    EXPECT_EQ(valueText::readDouble("double 0.1"), 0.1);
    EXPECT_EQ(valueText::readString("string My Actor"), "My");
    // The first of the two blanks belongs to the tag. The second is skipped as leading white
    // space, and the one at the end closes the token.
    EXPECT_EQ(valueText::readString("string  base "), "base");
    EXPECT_EQ(valueText::readString("string "), "");
}

TEST(ValueTextWriting, FixedAndIntegerTextsMatchPrintf) {
    const double reals[] = {0.0,
                            -0.0,
                            1.0,
                            -0.25,
                            0.1,
                            1.0 / 3,
                            2.0000005,
                            2.0000015,
                            0.0000005,
                            0.0000015,
                            123456.7890125,
                            -1e-7,
                            1e20,
                            -1e20,
                            3.4028234663852886e38,
                            1.7976931348623157e308,
                            -1.7976931348623157e308,
                            4.9e-324,
                            INFINITY,
                            -INFINITY,
                            double(1e20f),
                            double(0.1f)};
    for (double value : reals) {
        // The longest text comes from the largest negative double: a sign, 309 digits, the point,
        // six decimals and the closing NUL, 318 bytes in all.
        char expected[512];
        std::snprintf(expected, sizeof expected, "%f", value);
        // Starting from "x" shows that the function appends and leaves what is already in the
        // string alone.
        std::string text = "x";
        valueText::appendFixed(text, value);
        EXPECT_EQ(text, "x" + std::string(expected)) << "value " << value;
    }
    // The lowest values are written as a subtraction because a literal has no sign of its own:
    // 9223372036854775808 doesn't fit a long long, even with a minus in front of it.
    const long long integers[] = {0,
                                  1,
                                  -1,
                                  2147483647,
                                  -2147483647 - 1,
                                  4294967295LL,
                                  -9223372036854775807LL - 1,
                                  9223372036854775807LL};
    for (long long value : integers) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%lld", value);
        std::string text = "int ";
        valueText::appendInt(text, value);
        EXPECT_EQ(text, "int " + std::string(expected));
    }
}

// Floats of every magnitude, bit pattern by bit pattern: the exact integer path and the
// general one must both give printf's text, ties to even included.
TEST(ValueTextWriting, FloatsOfEveryMagnitudeMatchPrintf) {
    std::mt19937 random(99);
    // 0.0078125 and 0.0234375 are exact in binary and have seven decimals ending in 5, so they are
    // true ties at six. Rounding to even takes the first down to 0.007812 and the second up to
    // 0.023438.
    std::vector<float> values = {0.0000005f,  0.0000015f, 0.0000025f,  2.5e-7f,
                                 7.5e-7f,     -0.0f,      -1e-30f,     8388608.5f,
                                 16777216.0f, 1e13f,      9.2e12f,     1.8e13f,
                                 0.0078125f,  0.0234375f, -0.0078125f, 1000.0078125f};
    for (int i = 0; i < 200000; ++i) {
        // Random bits rather than random values spread the floats evenly over the exponents. About
        // one pattern in 256 is an infinity or a NaN, so those texts are compared as well.
        uint32_t bits = uint32_t(random());
        float value;
        // Copying the bytes is the defined way to reinterpret them; reading the integer through a
        // float pointer would break the aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    int mismatches = 0;
    for (float value : values) {
        char expected[512];
        std::snprintf(expected, sizeof expected, "%f", double(value));
        std::string text;
        valueText::appendFixed(text, value);
        // The counter moves only on a mismatch, and the first five are reported. One report is
        // enough to fail the test.
        if (text != expected && ++mismatches <= 5)
            ADD_FAILURE() << "value " << value << ": " << text << " instead of " << expected;
    }
}

TEST(ValueTextWriting, NanIsWrittenAsPrintfDoes) {
    char expected[16];
    // The expected text comes from printf because C libraries differ in how they spell a NaN, with
    // or without a sign.
    std::snprintf(expected, sizeof expected, "%f", double(NAN));
    std::string text;
    valueText::appendFixed(text, double(NAN));
    EXPECT_EQ(text, expected);
}

TEST(ValueText, LongTokensAreReadWhole) {
    // 100 000 characters: a number of that many digits and a string token of that length.
    std::string digits = "1" + std::string(99999, '0');
    EXPECT_EQ(valueText::readString(("string " + digits + " tail").c_str()), digits);
    // This is 10 to the power 99999, far beyond a double, so strtod gives infinity. A reader that
    // cut the digits off at a few hundred could return a finite number.
    EXPECT_EQ(valueText::readDouble(("double " + digits).c_str()),
              std::strtod(digits.c_str(), nullptr));
    // The 1 stands at decimal place 99991, so the value is 10^-99991 * 10^99995 = 10^4. Digits and
    // exponent are each far out of range on their own and must be combined before the result is
    // judged.
    std::string fraction = "0." + std::string(99990, '0') + "1e99995";
    EXPECT_EQ(valueText::readDouble(("double " + fraction).c_str()), 1e4);
    std::string small = "0." + std::string(99998, '9'); // rounds up to 1 only when read whole
    EXPECT_EQ(valueText::readFloat(("float " + small).c_str()), 1.0f);
    // If a long token were consumed in part, its remaining digits would be taken for the next
    // component, and the 2 would not arrive in z.
    Vector3<float> v = valueText::readVector3f(("vec3f " + small + " " + small + " 2").c_str());
    EXPECT_VALUES_NEAR(v, Vector3<float>(1, 1, 2), 0);
    std::string zeros = std::string(99998, '0') + "12";
    // After the zeros, "12" counts in base 8 here, 1 * 8 + 2 = 10, while the unsigned reader in
    // the next check stays decimal and gets 12.
    EXPECT_EQ(valueText::readInt(("int " + zeros).c_str()), 10); // a leading 0 means octal
    EXPECT_EQ(valueText::readGLuint(("GLuint " + zeros).c_str()), 12u);
}

TEST(ValueTextLocale, NumbersUseAPointWhateverTheLocale) {
    // Systems spell and install these locales differently; the first one that can be set is used.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    const char* found = nullptr;
    // With a null name, setlocale() just reports the current locale. The result is copied because
    // later calls may overwrite the string it points to.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* name : names)
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    // A successful probe has already switched the whole process, so the old locale is put back
    // before the test is skipped or goes on.
    std::setlocale(LC_ALL, saved.c_str());
    if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed (e.g. de_DE.UTF-8)";

    // The whole locale, then only the numeric category.
    for (int category : {LC_ALL, LC_NUMERIC}) {
        SCOPED_TRACE(category == LC_ALL ? "LC_ALL" : "LC_NUMERIC");
        ASSERT_NE(std::setlocale(category, found), nullptr);
        // Makes sure that the comma is really in force; with a point, the checks below would pass
        // without proving anything.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        // All three are exact in binary, so the six printed decimals involve no rounding.
        const float location[3] = {1.5f, -0.25f, 1e6f};
        std::string written;
        valueText::appendFloats(written, "vec3f", location, 3);
        EXPECT_EQ(written, "vec3f 1.500000 -0.250000 1000000.000000");
        const float factor = 12345.5f;
        // appendFloats adds to the string, so the first row has to go before the second is
        // written.
        written.clear();
        valueText::appendFloats(written, "float", &factor, 1);
        EXPECT_EQ(written, "float 12345.500000");
        // The second number stops at the comma and gives 2. The third then starts at ",5", which
        // is no number, so z stays 0 and the 3 isn't reached.
        EXPECT_VALUES_NEAR(valueText::readVector3f("vec3f 1.5 2,5 3"), Vector3<float>(1.5f, 2, 0),
                           0);
        EXPECT_EQ(valueText::readFloat("float 2.75"), 2.75f);
        // A conversion that followed the locale would take the comma for the decimal separator and
        // return 2.75.
        EXPECT_EQ(valueText::readFloat("float 2,75"), 2.0f);
        EXPECT_EQ(valueText::readDouble("double -0.125"), -0.125);
        EXPECT_EQ(valueText::readDouble("double 1,5"), 1.0);
        EXPECT_EQ(valueText::readDouble("double 1e"), 1.0);
        EXPECT_EQ(valueText::readInt("int 1.234"), 1);
        std::string text;
        valueText::appendFixed(text, 0.5);
        EXPECT_EQ(text, "0.500000");
        // The second round must start from the original locale, otherwise it would not test
        // LC_NUMERIC changed alone.
        std::setlocale(LC_ALL, saved.c_str());
    }
}
