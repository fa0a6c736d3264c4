#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/DisplayedCharacteristic.h"
#include "core/Great.h"
#include "core/MeasureUnit.h"
#include "core/Notation.h"
#include "platform/Text.h"

namespace kestrion {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A value exactly as a report file may hold it: loading does not normalise.
CGreat Raw(double mantissa, std::int64_t exponent, std::int64_t lowestExponent = -10,
           std::int64_t maxDigits = 8) {
    CGreat value;
    value.mantissa = mantissa;
    value.exponent = exponent;
    value.lowestExponent = lowestExponent;
    value.maxDigits = maxDigits;
    value.valid = 1;
    return value;
}

CGreat WithLimits(double real, std::int64_t lowestExponent, std::int64_t maxDigits) {
    CGreat value(real);
    value.lowestExponent = lowestExponent;
    value.maxDigits = maxDigits;
    return value;
}

struct NotationCase {
    CGreat value;
    std::int64_t digits;
    const char* expected;
};

void ExpectAll(const std::vector<NotationCase>& cases,
               std::u16string (*format)(const CGreat&, std::int64_t), const char* name) {
    for (const NotationCase& c : cases) {
        EXPECT_EQ(ToUtf8(format(c.value, c.digits)), c.expected)
            << name << " of " << c.value.mantissa << "e" << c.value.exponent << " with " << c.digits
            << " digits";
    }
}

TEST(NotationEngineering, MantissaAndExponentOfThree) {
    ExpectAll(
        {
            // Values of 1 and above: mantissa 0.1 up to below 100.
            {CGreat(12.34), 4, "12.3400"},
            {CGreat(1.5), 4, "1.5000"},
            {CGreat(123.4), 4, "0.1234e3"},
            {CGreat(999.9), 4, "0.9999e3"},
            {CGreat(1000.0), 4, "1.0000e3"},
            {CGreat(1234.0), 4, "1.2340e3"},
            {CGreat(12345678.0), 4, "12.3456e6"},
            {CGreat(1e15), 4, "1.0000e15"},
            // Below 1: mantissa 1 up to below 1000 (point position n = 0, -1, -2, -3).
            {CGreat(0.5), 4, "500.0000e-3"},
            {CGreat(0.1234), 4, "123.4000e-3"},
            {CGreat(0.01234), 4, "12.3400e-3"},
            {CGreat(0.001234), 4, "1.2340e-3"},
            {CGreat(0.0001234), 4, "123.4000e-6"},
            {CGreat(0.00001234), 2, "12.34e-6"},
            // Signs.
            {CGreat(-0.5), 4, "-500.0000e-3"},
            {CGreat(-1234.0), 4, "-1.2340e3"},
            {CGreat(-12.34), 1, "-12.3"},
        },
        &ToEngineering, "ToEngineering");
}

TEST(NotationEngineering, DigitsAreCutNotRoundedAndTheTextToEightCharacters) {
    ExpectAll(
        {
            {CGreat(1.23456), 4, "1.2345"},
            {CGreat(12.999), 2, "12.99"},
            {CGreat(-1.23456), 4, "-1.2345"},
            // Nine digits: ".123456789" is cut to eight characters before the "0" and the
            // exponent are added.
            {CGreat(123.456789012), 9, "0.1234567e3"},
            {CGreat(0.5), 9, "500.0000e-3"},
            {CGreat(12.34), 9, "12.34000"},
            // The ten-place conversion itself rounds: 0.99999999999 becomes 1.
            {CGreat(0.99999999999), 4, "1.0000"},
            // No digits: no point, except where the digit string is shorter than the point
            // position; a mantissa cut to nothing is written as 0.
            {CGreat(12.34), 0, "12"},
            {CGreat(0.5), 0, "500e-3"},
            {CGreat(123.4), 0, "0e3"},
            {CGreat(-123.4), 0, "-0e3"},
            // The smallest value shown has a single significant digit of the ten places: it
            // is padded to the point position plus one digit, then to the digits.
            {CGreat(1e-10), 4, "100.0000e-12"},
            {CGreat(1e-10), 0, "100.0e-12"},
            // A value's own maximum-digits field sets the cut.
            {WithLimits(12.34, -10, 5), 4, "12.34"},
            {WithLimits(0.5, -10, 3), 4, "500e-3"},
        },
        &ToEngineering, "ToEngineering");
}

TEST(NotationScientific, RoundedMantissaAndPlainExponent) {
    ExpectAll(
        {
            {CGreat(3.2), 4, "3.2000"},
            {CGreat(0.000012345), 4, "1.2345e-5"},
            {CGreat(1.23456), 4, "1.2346"},
            {CGreat(-4.5e12), 2, "-4.50e12"},
            {CGreat(1e-10), 2, "1.00e-10"},
            {CGreat(1.5), 0, "2"},
            {CGreat(12345.0), 1, "1.2e4"},
            // Rounding may carry the mantissa to 10; it is not renormalised.
            {CGreat(9.99996), 4, "10.0000"},
            {CGreat(99999.6), 0, "10e4"},
        },
        &ToScientific, "ToScientific");
}

TEST(NotationZeroRule, ZeroAndValuesBelowTheLowestExponent) {
    for (const CGreat& zero : {CGreat(0.0), CGreat(3e-11), CGreat(-3e-11), CGreat(0),
                               WithLimits(5e-5, -4, 8), Raw(0.0, 17)}) {
        EXPECT_EQ(ToScientific(zero, 4), u"0") << zero.mantissa << "e" << zero.exponent;
        EXPECT_EQ(ToFixedExponent(zero, -4, 4), u"0") << zero.mantissa << "e" << zero.exponent;
        EXPECT_EQ(ToEngineering(zero, 4), u"0.0000") << zero.mantissa << "e" << zero.exponent;
    }
    EXPECT_EQ(ToEngineering(CGreat(0.0), 0), u"0.");
    EXPECT_EQ(ToEngineering(CGreat(0.0), 2), u"0.00");
    EXPECT_EQ(ToEngineering(CGreat(0.0), 9), u"0.000000");  // cut to eight characters
    EXPECT_EQ(ToEngineering(WithLimits(0.0, -10, 4), 9), u"0.00");
    // At the lowest exponent the value is still shown.
    EXPECT_EQ(ToScientific(WithLimits(5e-5, -5, 8), 1), u"5.0e-5");
    // An integer value (lowest exponent 0) below 1 can only arise by arithmetic; it is zero.
    EXPECT_EQ(ToScientific(Raw(5.0, -1, 0), 2), u"0");
    // A lowest exponent below the values the program makes lets the ten-place conversion
    // find no digit at all: engineering falls back to the zero form.
    EXPECT_EQ(ToEngineering(Raw(3.0, -11, -20), 4), u"0.0000");
}

TEST(NotationFixedExponent, MultiplesOfTheChosenPower) {
    struct Case {
        CGreat value;
        std::int64_t exponent;
        std::int64_t digits;
        const char* expected;
    };
    const Case cases[] = {
        {CGreat(1.234e-6), -6, 4, "1.2340e-6"},
        {CGreat(1.23e-3), -6, 4, "1230.0000e-6"},
        {CGreat(5.0), 3, 4, "0.0050e3"},
        {CGreat(-1234.5678), 2, 2, "-12.34e2"},
        {CGreat(1234.5678), 0, 2, "1234.56"},  // cut, not rounded
        {CGreat(123456.0), 2, 4, "1234.5600e2"},
        {CGreat(0.5), 0, 4, "0.5000"},
        {CGreat(5.0), 3, 9, "0.00500000e3"},  // at most the maximum digits (8)
        {CGreat(12.5), 0, 0, "12."},          // no digits: the point stays at the end
        {CGreat(1e-10), -4, 4, "0.0000e-4"},  // no zeros are added, only cut
        {CGreat(1e-10), -15, 2, "100000.00e-15"},
        {CGreat(7e14), 15, 4, "0.7000e15"},
        {CGreat(-3.0), -15, 1, "-3000000000000000.0e-15"},
        // A value with only one fractional digit keeps it even with no digits asked for.
        {WithLimits(5.0, -10, 1), 0, 0, "5.0"},
        {WithLimits(5.0, -10, 1), 0, 4, "5.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(ToFixedExponent(c.value, c.exponent, c.digits)), c.expected)
            << c.value.mantissa << "e" << c.value.exponent << " E=" << c.exponent
            << " P=" << c.digits;
    }
}

TEST(NotationDigits, AboveThirtyTwoRefusedNegativeCountsAsNone) {
    const CGreat value(12.34);
    for (std::int64_t digits : std::vector<std::int64_t>{33, 40, 1000000, INT64_MAX}) {
        EXPECT_EQ(ToEngineering(value, digits), u"Invalid precision");
        EXPECT_EQ(ToScientific(value, digits), u"Invalid precision");
        EXPECT_EQ(ToFixedExponent(value, -4, digits), u"Invalid precision");
        EXPECT_EQ(FormatValue(value, 1, -4, digits), u"Invalid precision");
        // The refusal comes before the zero rule.
        EXPECT_EQ(ToScientific(CGreat(0.0), digits), u"Invalid precision");
    }
    EXPECT_EQ(ToScientific(CGreat(1.5), 32), u"1.50000000000000000000000000000000");
    EXPECT_EQ(ToEngineering(value, 32), u"12.34000");
    for (std::int64_t digits : std::vector<std::int64_t>{-1, -5, INT64_MIN}) {
        EXPECT_EQ(ToEngineering(value, digits), ToEngineering(value, 0));
        EXPECT_EQ(ToScientific(value, digits), ToScientific(value, 0));
        EXPECT_EQ(ToFixedExponent(value, 1, digits), ToFixedExponent(value, 1, 0));
        EXPECT_EQ(ToEngineering(CGreat(0.0), digits), u"0.");
    }
}

TEST(NotationPlainForms, PlainDecimalAndFixedDigits) {
    EXPECT_EQ(ToPlainDecimal(CGreat(12.5)), u"12.50000000");
    EXPECT_EQ(ToPlainDecimal(CGreat(-12.5)), u"-12.50000000");
    EXPECT_EQ(ToPlainDecimal(CGreat(987654.321)), u"987654.32100000");
    // Written with more places for a negative exponent, then cut to eight.
    EXPECT_EQ(ToPlainDecimal(CGreat(0.123456789)), u"0.12345678");
    EXPECT_EQ(ToPlainDecimal(CGreat(1.23456789e-7)), u"0.00000012");
    // No zero rule here.
    EXPECT_EQ(ToPlainDecimal(CGreat(-3e-11)), u"-0.00000000");
    EXPECT_EQ(ToPlainDecimal(WithLimits(12.5, -10, 3)), u"12.500");

    EXPECT_EQ(ToFixedDigits(CGreat(12.5)), u"12.50000000");
    EXPECT_EQ(ToFixedDigits(CGreat(-0.000000126)), u"-0.00000013");  // rounded
    EXPECT_EQ(ToFixedDigits(CGreat(7)), u"7.00000000");
    EXPECT_EQ(ToFixedDigits(WithLimits(12.5, -10, 2)), u"12.50");
}

TEST(NotationFormatValue, DispatchesOnTheKind) {
    const CGreat value(0.001234);
    EXPECT_EQ(FormatValue(value, 0, -4, 4), u"1.2340e-3");
    EXPECT_EQ(FormatValue(value, 1, -4, 4), u"1.2340e-3");
    EXPECT_EQ(FormatValue(value, 2, -4, 4), u"12.3400e-4");
    EXPECT_EQ(FormatValue(value, 2, -6, 1), u"1234.0e-6");
    EXPECT_EQ(FormatValue(value, 4, -4, 4), u"0.00123400");
    EXPECT_EQ(FormatValue(value, -1, -4, 4), u"0.00123400");
    // Kind 3: truncated toward zero, written as a whole number without digits.
    EXPECT_EQ(FormatValue(CGreat(12.9), 3, -4, 4), u"12");
    EXPECT_EQ(FormatValue(CGreat(-12.9), 3, -4, 4), u"-12");
    EXPECT_EQ(FormatValue(CGreat(0.9), 3, -4, 4), u"0");
    // Beyond 32 bits the integer is not wrapped.
    EXPECT_EQ(FormatValue(CGreat(1234567890123.0), 3, -4, 4), u"1234567890123");
    EXPECT_EQ(FormatValue(CGreat(-1e30), 3, -4, 4), u"-9223372036854775808");
}

TEST(NotationDamagedValues, NeverUndefinedNeverHuge) {
    // Not-a-number and infinite mantissas from damaged files are never shown as numbers.
    for (const CGreat& bad :
         {CGreat(kNaN), Raw(kNaN, -30, -10), Raw(kInfinity, 0), Raw(-kInfinity, 5)}) {
        EXPECT_EQ(ToEngineering(bad, 4), u"Invalid value");
        EXPECT_EQ(ToScientific(bad, 4), u"Invalid value");
        EXPECT_EQ(ToFixedExponent(bad, -4, 4), u"Invalid value");
        EXPECT_EQ(ToPlainDecimal(bad), u"Invalid value");
        EXPECT_EQ(ToFixedDigits(bad), u"Invalid value");
        for (std::int64_t kind : {0, 1, 2, 3, 4}) {
            EXPECT_EQ(FormatValue(bad, kind, -4, 4), u"Invalid value") << kind;
        }
        EXPECT_EQ(FormatLocaleDecimal(bad), u"Invalid value");
    }
    // The digits limit still comes first.
    EXPECT_EQ(ToScientific(CGreat(kNaN), 33), u"Invalid precision");

    // Exponents and limits no value of the program has: the texts stay short.
    const std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
    const CGreat tinyUnlimited = Raw(5.0, int32Min, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(ToPlainDecimal(tinyUnlimited), u"0.00000000");
    EXPECT_EQ(ToFixedDigits(tinyUnlimited), u"0.00000000");
    EXPECT_EQ(ToEngineering(tinyUnlimited, 4), u"0.0000");
    EXPECT_EQ(ToFixedExponent(tinyUnlimited, -15, 4), u"0.0000e-15");
    EXPECT_EQ(ToScientific(tinyUnlimited, 2), u"5.00e-2147483648");
    EXPECT_EQ(FormatValue(tinyUnlimited, 3, 0, 0), u"0");

    const CGreat hugeValue = Raw(5.0, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ToScientific(hugeValue, 1), u"5.0e2147483647");
    EXPECT_EQ(ToEngineering(hugeValue, 4), u"Invalid value");
    EXPECT_EQ(ToFixedExponent(hugeValue, 3, 4), u"Invalid value");
    EXPECT_EQ(ToPlainDecimal(hugeValue), u"Invalid value");
    EXPECT_EQ(FormatValue(hugeValue, 3, 0, 0), u"Invalid value");

    // A maximum-digits field outside 1..32 counts as the usual 8.
    for (std::int64_t maxDigits :
         {std::int64_t{0}, std::int64_t{-7}, std::int64_t{33}, std::int64_t{1000000000}}) {
        const CGreat value = WithLimits(12.5, -10, maxDigits);
        EXPECT_EQ(ToFixedDigits(value), u"12.50000000") << maxDigits;
        EXPECT_EQ(ToPlainDecimal(value), u"12.50000000") << maxDigits;
        EXPECT_EQ(ToEngineering(value, 9), u"12.50000") << maxDigits;
        EXPECT_EQ(ToFixedExponent(value, 0, 9), u"12.50000000") << maxDigits;
    }

    // Fixed exponents that would ask for thousands of digits are refused.
    EXPECT_EQ(ToFixedExponent(CGreat(5.0), 1000000000000, 4), u"Invalid exponent");
    EXPECT_EQ(ToFixedExponent(CGreat(5.0), -1000000000000, 4), u"Invalid exponent");
    EXPECT_EQ(ToFixedExponent(CGreat(5.0), std::numeric_limits<std::int64_t>::min(), 4),
              u"Invalid exponent");
    EXPECT_EQ(ToFixedExponent(CGreat(5.0), 401, 4), u"Invalid exponent");
    const std::u16string far = ToFixedExponent(CGreat(5.0), -400, 0);
    // "5", 400 zeros, the point, the one digit after it that is never cut, "e-400".
    EXPECT_EQ(far.size(), 1u + 400u + 2u + 5u);
    EXPECT_EQ(far.substr(far.size() - 9), u"00.0e-400");
}

TEST(MeasureUnits, NewListAndDisplayUnit) {
    const std::vector<structMeasureUnit> units = NewMeasureUnitList();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].characteristic, 1);
    EXPECT_EQ(units[0].unit, 0);
    EXPECT_EQ(units[1].characteristic, 2);
    EXPECT_EQ(units[1].unit, 3);
    EXPECT_EQ(GetDisplayUnit(units, 1), 0);
    EXPECT_EQ(GetDisplayUnit(units, 2), 3);
    EXPECT_EQ(GetDisplayUnit(units, 7), 0);
    EXPECT_EQ(GetDisplayUnit({}, 1), 0);
    // The first matching pair wins.
    EXPECT_EQ(GetDisplayUnit({{2, 3}, {1, 1}, {1, 0}}, 1), 1);
}

TEST(MeasureUnits, DisplayedCharacteristicIsOneUntilSet) {
    EXPECT_EQ(GetDisplayedCharacteristic(), 1);
    SetDisplayedCharacteristic(2);
    EXPECT_EQ(GetDisplayedCharacteristic(), 2);
    SetDisplayedCharacteristic(1);
    EXPECT_EQ(GetDisplayedCharacteristic(), 1);
}

constexpr double kFourPi = 12.566370616;
constexpr double kPeriod = 1.5121357037e-4;

TEST(NotationConversion, EveryUnitPair) {
    struct Case {
        std::int64_t display;
        std::int64_t recorded;
        std::int64_t correction;
        double expected;  // for a value of 2.5e-3
    };
    const double v = 2.5e-3;
    const Case cases[] = {
        {0, 1, 0, v * kFourPi},
        {0, 1, 1, v * kFourPi / 1000},  // mass specific
        {0, 1, 2, v * kFourPi},         // volume specific: multiplied only
        {0, 3, 0, v / kPeriod},
        {0, 3, 1, v / kPeriod},
        {1, 0, 0, v / kFourPi},
        {1, 0, 1, v / kFourPi * 1000},
        {1, 0, 3, v / kFourPi},
        {1, 3, 0, v / kPeriod / kFourPi},
        {3, 1, 0, v * kFourPi * kPeriod},
        {3, 0, 0, v * kPeriod},
        {0, 0, 1, v},
        {1, 1, 1, v},
        {3, 3, 0, v},
        {0, 2, 0, v},  // seconds are never converted
        {2, 0, 0, v},
        {10, 0, 0, v},
    };
    for (const Case& c : cases) {
        CGreat value(v);
        ConvertUnit(c.display, c.recorded, c.correction, value);
        EXPECT_NEAR(value.ToDouble(), c.expected, std::fabs(c.expected) * 1e-12)
            << c.display << " from " << c.recorded << " correction " << c.correction;
        EXPECT_TRUE(value.IsValid());
        EXPECT_GE(std::fabs(value.mantissa), 1.0);
        EXPECT_LT(std::fabs(value.mantissa), 10.0);
    }
}

TEST(NotationConversion, KeepsTheValuesLimitsAndUsesTheSettings) {
    // A reading with a sensor's resolution keeps it through the conversion.
    CGreat reading = WithLimits(2.5e-3, -4, 6);
    ConvertUnit(1, 0, 0, reading);
    EXPECT_NEAR(reading.ToDouble(), 2.5e-3 / kFourPi, 1e-15);
    EXPECT_EQ(reading.lowestExponent, -4);
    EXPECT_EQ(reading.maxDigits, 6);

    structDisplaySettings settings;  // susceptibility in SI, time period in ms
    CGreat value(1.0);
    ConvertForDisplay(1, value, settings);
    EXPECT_NEAR(value.ToDouble(), kFourPi, 1e-12);

    settings.displayedCharacteristic = 2;
    value = CGreat(1.0);
    ConvertForDisplay(0, value, settings);
    EXPECT_NEAR(value.ToDouble(), kPeriod, 1e-16);

    settings.units = {{1, 1}};
    settings.displayedCharacteristic = 1;
    settings.correctionKind = 1;
    value = CGreat(1.0);
    ConvertForDisplay(0, value, settings);
    EXPECT_NEAR(value.ToDouble(), 1000 / kFourPi, 1e-9);

    // An invalid reading stays invalid and is shown as such.
    CGreat bad(kNaN);
    ConvertForDisplay(0, bad, settings);
    EXPECT_FALSE(bad.IsValid());
}

TEST(NotationMeasurement, ConvertsFormatsAndMarks) {
    structDisplaySettings settings;
    EXPECT_EQ(FormatMeasurement(CGreat(0.001234), 0, u',', settings), u"1,2340e-3");
    EXPECT_EQ(FormatMeasurement(CGreat(0.001234), 0, u'.', settings), u"1.2340e-3");
    // Any mark other than "." gives a comma.
    EXPECT_EQ(FormatMeasurement(CGreat(0.001234), 0, u';', settings), u"1,2340e-3");
    // Recorded in cgs, shown in SI: times 4 pi.
    EXPECT_EQ(FormatMeasurement(CGreat(1e-3), 1, u'.', settings), u"12.5663e-3");
    // Mass specific: also divided by 1000. The ten-place conversion rounds 0.0000125663706
    // to 0.0000125664 before the digits are cut.
    settings.correctionKind = 1;
    EXPECT_EQ(FormatMeasurement(CGreat(1e-3), 1, u'.', settings), u"12.5664e-6");
    settings.correctionKind = 0;

    // A first-generation meter's readings are shown as delivered.
    settings.meterKind = 1;
    EXPECT_EQ(FormatMeasurement(CGreat(1e-3), 1, u',', settings), u"1,0000e-3");
    settings.meterKind = 2;
    EXPECT_EQ(FormatMeasurement(CGreat(1e-3), 1, u',', settings), u"12,5663e-3");

    // The report's notation.
    settings.notation = {1, -4, 2};
    EXPECT_EQ(FormatMeasurement(CGreat(1e-3), 1, u'.', settings), u"1.26e-2");
    settings.notation = {2, -6, 1};
    EXPECT_EQ(FormatMeasurement(CGreat(1e-3), 1, u',', settings), u"12566,3e-6");
    settings.notation = {3, -4, 4};
    EXPECT_EQ(FormatMeasurement(CGreat(2.5), 1, u'.', settings), u"31");
    settings.notation = {0, -4, 40};
    EXPECT_EQ(FormatMeasurement(CGreat(2.5), 1, u'.', settings), u"Invalid precision");

    // Time period in milliseconds, recorded in SI.
    settings.notation = {0, -4, 4};
    settings.displayedCharacteristic = 2;
    EXPECT_EQ(FormatMeasurement(CGreat(1.0), 0, u'.', settings), u"151.2136e-6");
}

TEST(NotationMeasurement, ProcessWideCharacteristicIsNotAHiddenInput) {
    SetDisplayedCharacteristic(2);
    const structDisplaySettings settings;  // displayed characteristic 1
    EXPECT_EQ(FormatMeasurement(CGreat(1e-3), 1, u'.', settings), u"12.5663e-3");
    SetDisplayedCharacteristic(1);
}

structNumberFormat Locale(std::u16string decimal, std::u16string thousands, unsigned grouping,
                          unsigned negativeOrder = 1, unsigned leadingZero = 1) {
    structNumberFormat f;
    f.digits = 2;  // replaced by the formatter
    f.leadingZero = leadingZero;
    f.grouping = grouping;
    f.decimalSeparator = std::move(decimal);
    f.thousandsSeparator = std::move(thousands);
    f.negativeOrder = negativeOrder;
    return f;
}

TEST(NotationLocaleDecimal, SixDigitsTrimmedInTheUsersFormat) {
    struct Case {
        const char* name;
        CGreat value;
        structNumberFormat format;
        std::u16string expected;
    };
    const structNumberFormat plain = Locale(u".", u"", 0);
    const structNumberFormat english = Locale(u".", u",", 3);
    const structNumberFormat german = Locale(u",", u".", 3);
    const Case cases[] = {
        {"fraction", CGreat(12.5), plain, u"12.5"},
        {"whole", CGreat(12.0), plain, u"12"},
        {"tens", CGreat(100.0), plain, u"100"},
        {"zero", CGreat(0.0), plain, u"0"},
        {"rounded to six", CGreat(0.1234567), plain, u"0.123457"},
        {"rounds to zero", CGreat(-0.0000001), plain, u"0"},
        {"negative", CGreat(-3.25), plain, u"-3.25"},
        {"grouped", CGreat(1234567.25), english, u"1,234,567.25"},
        {"grouped whole", CGreat(1234.0), english, u"1,234"},
        {"comma mark", CGreat(1234.5), german, u"1.234,5"},
        {"comma mark whole", CGreat(1234.0), german, u"1.234"},
        {"comma mark below one", CGreat(0.5), german, u"0,5"},
        {"bracketed negative", CGreat(-12.5), Locale(u".", u",", 3, 0), u"(12.5)"},
        {"trailing sign", CGreat(-12.5), Locale(u".", u",", 3, 3), u"12.5-"},
        {"no leading zero", CGreat(0.25), Locale(u".", u",", 3, 1, 0), u".25"},
        {"long mark", CGreat(2.5), Locale(u" dec ", u",", 3), u"2 dec 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(FormatLocaleDecimal(c.value, c.format)), ToUtf8(c.expected)) << c.name;
    }
    // The user's own locale (C in the tests): no grouping, "." as the mark.
    EXPECT_EQ(FormatLocaleDecimal(CGreat(1234.5)), u"1234.5");
    EXPECT_EQ(FormatLocaleDecimal(CGreat(-7.0)), u"-7");
}

TEST(NotationShortReals, TrailingZerosRemoved) {
    struct Case {
        double real;
        const char* shortText;
        const char* axisText;
    };
    const Case cases[] = {
        {12.0, "12.0", "12"},
        {12.5, "12.5", "12.5"},
        {100.0, "100.0", "100"},
        {0.0, "0.0", "0"},
        {-0.25, "-0.25", "-0.25"},
        {1e-7, "0.0", "0"},
        {3.14159265, "3.141593", "3.141593"},
        {-2000.0, "-2000.0", "-2000"},
        {1234567.0000004, "1234567.0", "1234567"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(FormatShortReal(c.real)), c.shortText) << c.real;
        EXPECT_EQ(ToUtf8(FormatAxisReal(c.real)), c.axisText) << c.real;
    }
}

}  // namespace
}  // namespace kestrion
