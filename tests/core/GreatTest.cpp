/*
 * Checks CGreat, a number held as a signed mantissa and a base-ten exponent, along with a validity
 * flag and two per-value limits, maxDigits and lowestExponent. The tests cover construction from
 * reals, integers and UTF-16 text, and arithmetic that clamps out-of-range results to exponent ±60
 * and marks them invalid. They also cover comparisons, conversions back to double and int64,
 * assignment, which renormalises, and the binary Serialize form, which keeps the fields exactly as
 * read. CGreatPoint, a pair of CGreat values, is checked for equality and ordering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/Archive.h"
#include "core/Great.h"

namespace kestrion {
namespace {

// Expected state of a CGreat: a normalised mantissa, its exponent and whether the value is valid.
struct Parts {
    double mantissa;
    std::int64_t exponent;
    bool valid;
};

// The mantissa is compared within 1e-12 because decimal mantissas such as 1.2345 are not exact
// doubles. The validity field is an integer, so the expected bool is mapped to 1 or 0.
void ExpectParts(const CGreat& g, const Parts& p) {
    EXPECT_NEAR(g.mantissa, p.mantissa, 1e-12) << "exponent " << g.exponent;
    EXPECT_EQ(g.exponent, p.exponent);
    EXPECT_EQ(g.valid, p.valid ? 1 : 0);
}

TEST(GreatConstruction, FromRealsIntegersAndFieldDefaults) {
    // Worked example: 1234.5 becomes 1.2345e3, and -0.00042 becomes -4.2e-4, with the sign carried
    // by the mantissa.
    ExpectParts(CGreat(1234.5), {1.2345, 3, true});
    ExpectParts(CGreat(-0.00042), {-4.2, -4, true});
    ExpectParts(CGreat(0.0), {0, 0, true});
    ExpectParts(CGreat(7), {7, 0, true});
    ExpectParts(CGreat(-12), {-1.2, 1, true});
    ExpectParts(CGreat(std::int64_t{1000}), {1, 3, true});
    ExpectParts(CGreat(std::uint64_t{18446744073709551615u}), {1.8446744073709552, 19, true});

    // The constructor sets the lowest exponent by argument kind: 0 for integer arguments and -10
    // for doubles and for default construction.
    EXPECT_EQ(CGreat(7).lowestExponent, 0);
    EXPECT_EQ(CGreat(7.0).lowestExponent, -10);
    EXPECT_EQ(CGreat(7u).lowestExponent, 0);
    EXPECT_EQ(CGreat(7).maxDigits, 8);
    const CGreat def;
    // A default-constructed value is an invalid zero.
    ExpectParts(def, {0, 0, false});
    EXPECT_EQ(def.maxDigits, 8);
    EXPECT_EQ(def.lowestExponent, -10);
}

TEST(GreatConstruction, OutOfRangeRealsAreClampedAndInvalid) {
    // Magnitudes outside e±60 are clamped to a mantissa of ±1 with exponent ±60 and marked
    // invalid. Negative infinity still gets exponent +60.
    ExpectParts(CGreat(1e70), {1, 60, false});
    ExpectParts(CGreat(-1e-70), {-1, -60, false});
    ExpectParts(CGreat(std::numeric_limits<double>::infinity()), {1, 60, false});
    ExpectParts(CGreat(-std::numeric_limits<double>::infinity()), {-1, 60, false});
    // Subnormal: the power of ten overflows before reaching the value.
    const CGreat subnormal(5e-320);
    EXPECT_NEAR(subnormal.mantissa, 5, 1e-3);  // a subnormal carries few significant bits
    EXPECT_EQ(subnormal.exponent, -60);
    EXPECT_EQ(subnormal.valid, 0);
    // A NaN mantissa is kept as NaN but the value is flagged invalid.
    const CGreat nan(std::nan(""));
    EXPECT_TRUE(std::isnan(nan.mantissa));
    EXPECT_EQ(nan.valid, 0);
}

TEST(GreatConstruction, FromText) {
    struct Case {
        std::u16string text;
        Parts expected;
    };
    // Text accepts only digits, one leading sign and a decimal point. Spaces, exponents and a
    // second sign give an invalid zero. A second point does not stop parsing: "1.2.3" reads as
    // 1.23. Empty text is a valid zero, and "0.0" is zero with exponent 1.
    const Case cases[] = {
        {u"123.45", {1.2345, 2, true}}, {u"0.05", {5, -2, true}},   {u"500", {5, 2, true}},
        {u"-7", {-7, 0, true}},         {u"0.0", {0, 1, true}},     {u"", {0, 0, true}},
        {u"+.5", {5, -1, true}},        {u"12a", {0, 0, false}},    {u"1.2.3", {1.23, 0, true}},
        {u"--5", {0, 0, false}},        {u"1e5", {0, 0, false}},    {u" 5", {0, 0, false}},
        {u"007", {7, 0, true}},         {u"10.5", {1.05, 1, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        ExpectParts(CGreat(c.text), c.expected);
    }
}

TEST(GreatConstruction, VeryLongDigitStringsNeitherOverflowNorHang) {
    const std::u16string digits(100000, u'7');
    // A hundred thousand sevens clamp at exponent 60 and are marked invalid, rather than
    // overflowing the exponent count.
    ExpectParts(CGreat(digits), {7.777777777777778, 60, false});
    const std::u16string fraction = u"0." + std::u16string(5000, u'0') + u"1";
    ExpectParts(CGreat(fraction), {1, -60, false});
}

TEST(GreatArithmetic, SumsAndDifferences) {
    CGreat a(9.5);
    // Worked sum: 9.5 + 0.6 = 10.1, which renormalises to 1.01e1.
    ExpectParts(a + CGreat(0.6), {1.01, 1, true});
    CGreat three(3);
    const CGreat zero = three + CGreat(-3);
    ExpectParts(zero, {0, 0, true});
    EXPECT_TRUE(zero.IsZero());
    CGreat thirty(30);
    const CGreat zeroWithExponent = thirty + CGreat(-30);
    // 30 + (-30) leaves a zero mantissa with exponent 1, and IsZero reports false for that state.
    ExpectParts(zeroWithExponent, {0, 1, true});
    EXPECT_FALSE(zeroWithExponent.IsZero());
    CGreat ten(10);
    ExpectParts(ten - CGreat(2.5), {7.5, 0, true});
    CGreat five(5.0);
    ExpectParts(five + std::int64_t{2}, {7, 0, true});
}

// operator+ also changes its left operand. Afterwards a holds lowestExponent -10 and maxDigits 12,
// while the result carries the default limits.
TEST(GreatArithmetic, SumChangesTheLeftOperand) {
    CGreat a(2);  // from an integer: lowestExponent 0
    CGreat b(0.5);
    b.maxDigits = 12;
    const CGreat sum = a + b;
    EXPECT_EQ(a.lowestExponent, -10);
    EXPECT_EQ(a.maxDigits, 12);
    EXPECT_EQ(sum.maxDigits, 8);
    EXPECT_EQ(sum.lowestExponent, -10);

    CGreat big(1e30);
    const CGreat tiny(1e-31);
    const CGreat farApart = big + tiny;
    // Operands forty decades apart give an invalid zero and also leave the left operand invalid.
    ExpectParts(farApart, {0, 0, false});
    EXPECT_EQ(big.valid, 0);
}

TEST(GreatArithmetic, ProductsAndQuotients) {
    CGreat a(2.5);
    ExpectParts(a * CGreat(4), {1, 1, true});
    CGreat b(12);
    ExpectParts(b / CGreat(4), {3, 0, true});
    CGreat c(5);
    // Dividing by a CGreat zero yields a valid zero. Dividing by a scalar 0 or 0.0 yields an
    // invalid value, as checked below.
    ExpectParts(c / CGreat(0), {0, 0, true});
    // An invalid right operand gives the invalid zero; an invalid left one is not looked at.
    CGreat d(3);
    ExpectParts(d * CGreat(u"x"), {0, 0, false});
    CGreat invalidZero(u"x");
    // Text "x" gives an invalid value with mantissa 0, so the product is a valid zero.
    ExpectParts(invalidZero * CGreat(3), {0, 0, true});

    const CGreat e(1.5e-3);
    // Worked scalar operations: 1.5e-3 × 4 = 6e-3, and 1.5e-3 / 3 = 5e-4.
    ExpectParts(e * 4, {6, -3, true});
    ExpectParts(e * 2.0, {3, -3, true});
    ExpectParts(e / 3, {5, -4, true});
    ExpectParts(e / 0.5, {3, -3, true});
    EXPECT_EQ((e / 0).valid, 0);
    EXPECT_EQ((e / 0.0).valid, 0);
    EXPECT_EQ((CGreat(0.0) / 0).valid, 0);
}

TEST(GreatArithmetic, NegationSquareAndRoot) {
    CGreat a(4.2);
    a.maxDigits = 5;
    a.lowestExponent = -12;
    // Negation keeps the number but not every limit. maxDigits 5 is kept and 9 becomes 8.
    // lowestExponent -12 becomes -10 and -3 is kept.
    const CGreat n = -a;
    ExpectParts(n, {-4.2, 0, true});
    EXPECT_EQ(n.maxDigits, 5);
    EXPECT_EQ(n.lowestExponent, -10);
    a.maxDigits = 9;
    a.lowestExponent = -3;
    EXPECT_EQ((-a).maxDigits, 8);
    EXPECT_EQ((-a).lowestExponent, -3);

    // 300² = 9e4. (1e40)² exceeds e60, so it is clamped and invalid. √900 = 3e1, and a negative
    // root is invalid.
    ExpectParts(CGreat(300).Square(), {9, 4, true});
    ExpectParts(CGreat(1e40).Square(), {1, 60, false});
    ExpectParts(CGreat(900).SquareRoot(), {3, 1, true});
    ExpectParts(CGreat(1e-6).SquareRoot(), {1, -3, true});
    EXPECT_EQ(CGreat(-4).SquareRoot().valid, 0);
}

TEST(GreatComparison, OrderAcrossSignsAndZeros) {
    struct Case {
        double a, b;
        bool greater;
    };
    const Case cases[] = {
        {2, 1, true},     {1, 2, false},  {20, 3, true},  {-2, -1, false},   {-1, -2, true},
        {-20, -3, false}, {1, -1, true},  {-1, 1, false}, {0, -1, true},     {0, 1, false},
        {1, 0, true},     {-1, 0, false}, {0, 0, false},  {1.5, 1.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " > " << c.b);
        // Each pair is also checked with the operands swapped under <, so < must mirror >. Equal
        // values give false both ways.
        EXPECT_EQ(CGreat(c.a) > CGreat(c.b), c.greater);
        EXPECT_EQ(CGreat(c.b) < CGreat(c.a), c.greater);
    }
    EXPECT_TRUE(CGreat(-0.1).IsNegative());
    EXPECT_FALSE(CGreat(0.0).IsNegative());
    // A zero mantissa with a non-zero exponent still compares as zero.
    CGreat thirty(30);
    const CGreat z = thirty + CGreat(-30);
    EXPECT_TRUE(z > CGreat(-1));
    EXPECT_FALSE(z > CGreat(1));
}

TEST(GreatConversion, ToDoubleAndToInt64) {
    EXPECT_DOUBLE_EQ(CGreat(1234.5).ToDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(CGreat(-0.00042).ToDouble(), -0.00042);
    EXPECT_DOUBLE_EQ(CGreat(3e17).ToDouble(), 3e17);
    // ToInt64 truncates toward zero, saturates at the int64 maximum and maps NaN to 0.
    EXPECT_EQ(CGreat(12.9).ToInt64(), 12);
    EXPECT_EQ(CGreat(-12.9).ToInt64(), -12);
    EXPECT_EQ(CGreat(1e40).ToInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(CGreat(std::nan("")).ToInt64(), 0);
    CGreat huge;
    huge.mantissa = 5;
    huge.exponent = 2'000'000'000;  // as a damaged file could hold
    // An exponent far beyond any real double converts to infinity.
    EXPECT_TRUE(std::isinf(huge.ToDouble()));
}

TEST(GreatAssignment, RecomputesValidityAndKeepsLimits) {
    CGreat source;
    source.mantissa = 123.0;  // not normalised, as read from a file
    source.exponent = 0;
    source.valid = 0;
    source.maxDigits = 6;
    source.lowestExponent = -4;
    CGreat target;
    // Assignment normalises 123e0 to 1.23e2, recomputes validity as 1 and copies both limits. Copy
    // construction leaves the raw fields untouched.
    target = source;
    ExpectParts(target, {1.23, 2, true});
    EXPECT_EQ(target.maxDigits, 6);
    EXPECT_EQ(target.lowestExponent, -4);
    const CGreat copy(source);  // copy construction copies all five members as they are
    EXPECT_EQ(copy.mantissa, 123.0);
    EXPECT_EQ(copy.valid, 0);

    // Assigning an integer resets lowestExponent to 0, and assigning a double resets it to -10.
    target = 7;
    EXPECT_EQ(target.lowestExponent, 0);
    target = 7.0;
    EXPECT_EQ(target.lowestExponent, -10);
}

TEST(GreatBinaryForm, TwentyOneBytesRoundTripWithoutNormalising) {
    CGreat g(-1.5e-3);
    g.maxDigits = 7;
    CArchive out;
    // The same Serialize call writes to an empty archive and reads from one built over bytes.
    g.Serialize(out);
    ASSERT_EQ(out.Buffer().size(), CGreat::kBinarySize);
    const std::vector<std::uint8_t> expectedTail = {0xFD, 0xFF, 0xFF, 0xFF, 0x01, 0x07, 0x00,
                                                    0x00, 0x00, 0xF6, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(out.Buffer().begin() + 8, out.Buffer().end()),
              expectedTail);

    std::vector<std::uint8_t> bytes = out.Buffer();
    bytes[12] = 0x7F;         // any non-zero validity byte reads as 1
    const double raw = 42.0;  // not normalised: must be kept as read
    // The first eight bytes of the form hold the mantissa as a raw double.
    std::memcpy(bytes.data(), &raw, sizeof raw);
    CArchive in(bytes);
    CGreat read;
    read.Serialize(in);
    EXPECT_EQ(read.mantissa, 42.0);
    EXPECT_EQ(read.exponent, -3);
    EXPECT_EQ(read.valid, 1);
    EXPECT_EQ(read.maxDigits, 7);
    EXPECT_EQ(read.lowestExponent, -10);

    // Input one byte short of the full form makes reading throw CArchiveException.
    CArchive shortInput(std::span<const std::uint8_t>(bytes).first(20));
    EXPECT_THROW(read.Serialize(shortInput), CArchiveException);
}

TEST(GreatPoint, EqualityAndDescendingOrderKey) {
    const CGreatPoint a(CGreat(2), CGreat(1));
    const CGreatPoint b(CGreat(2), CGreat(3));
    const CGreatPoint c(CGreat(1), CGreat(9));
    // Points are ordered by the first coordinate, then by the second when the first coordinates
    // are equal. Equality holds between values built from integers and from doubles.
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a > c);
    EXPECT_TRUE(a == CGreatPoint(CGreat(2.0), CGreat(1.0)));
    EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace kestrion
