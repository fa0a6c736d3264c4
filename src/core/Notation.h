// How a measured value becomes text: the report's notation (engineering, scientific, fixed
// exponent, integer or plain decimal) with its digits, the conversion into the unit the
// report shows, and the locale and short real forms of positions, depths and axes. Every
// view, dialog and the export format values through these functions only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Great.h"
#include "core/MeasureUnit.h"
#include "platform/Locale.h"

namespace kestrion {

// The notation settings of a report.
struct structNotation {
    std::int64_t kind = 0;  // 0 engineering, 1 scientific, 2 fixed exponent, 3 integer, else plain
    std::int64_t fixedExponent = -4;  // kind 2 only
    std::int64_t digits = 4;          // after the decimal mark
};

// The report settings that decide how its measured values are shown. Callers fill it from
// the report (and the process-wide displayed characteristic) and pass it in, so the
// formatters have no hidden inputs.
struct structDisplaySettings {
    std::vector<structMeasureUnit> units = NewMeasureUnitList();
    std::int64_t displayedCharacteristic = 1;
    std::int64_t correctionKind = 0;
    // Kind of the report's attached meter; 1 = first-generation, whose readings are shown
    // as delivered (the meter's own switch picks their unit). -1 when none is attached.
    std::int64_t meterKind = -1;
    structNotation notation;
};

// Texts written in place of a number.
inline constexpr char16_t kInvalidPrecisionText[] = u"Invalid precision";
// A value without a finite real (a not-a-number mantissa from a damaged file) is never
// shown as a number.
inline constexpr char16_t kInvalidValueText[] = u"Invalid value";
// A fixed exponent so far out that the text would be thousands of zeros (damaged settings).
inline constexpr char16_t kInvalidExponentText[] = u"Invalid exponent";

// Digits above kMaxDigitsAfterMark give kInvalidPrecisionText; negative digits count as 0.
inline constexpr std::int64_t kMaxDigitsAfterMark = 32;
// ToFixedExponent refuses exponents beyond this magnitude.
inline constexpr std::int64_t kMaxFixedExponent = 400;

// Dispatches on the notation kind (see structNotation).
std::u16string FormatValue(const CGreat& value, std::int64_t kind, std::int64_t fixedExponent,
                           std::int64_t digits);

// Mantissa 0.1..<100 for values of 1 and above, 1..<1000 below 1, exponent a multiple of
// three; the digits are cut, not rounded, and the mantissa text has at most maxDigits
// characters.
std::u16string ToEngineering(const CGreat& value, std::int64_t digits);
// The normalised mantissa rounded to the digits, then "e<exponent>" unless it is 0.
std::u16string ToScientific(const CGreat& value, std::int64_t digits);
// The value as a multiple of 10^exponent, digits cut to at most min(digits, maxDigits).
std::u16string ToFixedExponent(const CGreat& value, std::int64_t exponent, std::int64_t digits);
// The full value with at most maxDigits digits after the point, no exponent.
std::u16string ToPlainDecimal(const CGreat& value);
// The value as a real with exactly maxDigits digits after the point (12.5 -> 12.50000000).
std::u16string ToFixedDigits(const CGreat& value);

// Converts a value recorded in `recordedUnit` into `displayUnit` (SI, cgs, ms). Mass-specific
// values (correction kind 1) also change by the factor 1000 between SI and cgs. The value
// keeps its maxDigits and lowestExponent.
void ConvertUnit(std::int64_t displayUnit, std::int64_t recordedUnit, std::int64_t correctionKind,
                 CGreat& value);
// ConvertUnit into the unit of the settings' displayed characteristic.
void ConvertForDisplay(std::int64_t recordedUnit, CGreat& value,
                       const structDisplaySettings& settings);

// A measured value as the table, the summary and the export show it: converted for display
// (except for a first-generation meter's readings), written in the report's notation, and
// with "," for every "." when the decimal mark is not ".".
std::u16string FormatMeasurement(CGreat value, std::int64_t recordedUnit, char16_t decimalMark,
                                 const structDisplaySettings& settings);

// A position or depth in the user's number format with up to six fractional digits and no
// trailing zeros; a whole number has no decimal mark. The first form reads the user's
// locale, the second takes the format record (its digits field is replaced by 6).
std::u16string FormatLocaleDecimal(const CGreat& value);
std::u16string FormatLocaleDecimal(const CGreat& value, const structNumberFormat& userFormat);

// "%f" without trailing zeros but keeping one digit after the point: 12 -> 12.0.
std::u16string FormatShortReal(double real);
// "%f" without trailing zeros and without a bare point: 12 -> 12.
std::u16string FormatAxisReal(double real);

}  // namespace kestrion
