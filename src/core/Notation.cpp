#include "core/Notation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/Catalogues.h"
#include "core/NumberFormat.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

// Exponents beyond this magnitude only occur in damaged values; no real reaches them, and
// they would otherwise ask for hundreds of millions of digits.
constexpr std::int64_t kExponentLimit = 400;

constexpr double kFourPi = 12.566370616;
constexpr double kPeriodFactor = 1.5121357037e-4;
constexpr std::int64_t kMassFactor = 1000;

// "%.*f" of a real, independent of the process locale (the algorithms below look for ".").
std::string FixedText(double real, int precision) {
    // The largest real has 309 integer digits.
    std::string text(330 + static_cast<std::size_t>(precision), '\0');
    const auto result = std::to_chars(text.data(), text.data() + text.size(), real,
                                      std::chars_format::fixed, precision);
    text.resize(result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text.data()) : 0);
    return text;
}

std::u16string Ascii(const std::string& text) {
    return FromUtf8(text);
}

// The digits after the mark a notation is asked for; negative counts mean none.
int DigitsAfterMark(std::int64_t digits) {
    return static_cast<int>(std::clamp<std::int64_t>(digits, 0, kMaxDigitsAfterMark));
}

// The value's maximum-digits field. Values from damaged files may carry any number there;
// outside 1..32 the program's own 8 is used.
int MaxDigits(const CGreat& value) {
    if (value.maxDigits < 1 || value.maxDigits > kMaxDigitsAfterMark) {
        return static_cast<int>(CGreat::kDefaultMaxDigits);
    }
    return static_cast<int>(value.maxDigits);
}

std::int64_t ClampedExponent(const CGreat& value) {
    return std::clamp(value.exponent, -kExponentLimit, kExponentLimit);
}

// The full value as a real, safe for any exponent a damaged value may hold.
double Real(const CGreat& value) {
    CGreat copy(value);  // copying does not normalise
    copy.exponent = ClampedExponent(value);
    return copy.ToDouble();
}

bool HasNoNumber(const CGreat& value) {
    return !std::isfinite(value.mantissa);
}

// The zero rule of the three notations.
bool WrittenAsZero(const CGreat& value) {
    return value.mantissa == 0.0 || value.exponent < value.lowestExponent;
}

// "%.*f" of the full value with maxDigits fractional digits, more for a negative exponent
// so that the significant digits of a small value are all there.
std::string FullValueText(const CGreat& value, double real) {
    const std::int64_t exponent = ClampedExponent(value);
    const int fraction = MaxDigits(value) + static_cast<int>(exponent < 0 ? -exponent : 0);
    return FixedText(real, fraction);
}

std::string EngineeringZero(int digits, int maxDigits) {
    std::string text = "0." + std::string(static_cast<std::size_t>(digits), '0');
    if (text.size() > static_cast<std::size_t>(maxDigits))
        text.resize(maxDigits);
    return text;
}

}  // namespace

std::u16string ToScientific(const CGreat& value, std::int64_t digits) {
    if (digits > kMaxDigitsAfterMark)
        return kInvalidPrecisionText;
    if (HasNoNumber(value))
        return kInvalidValueText;
    if (WrittenAsZero(value))
        return u"0";
    // A mantissa the rounding carries to 10 stays 10.0000: the exponent is not adjusted.
    std::string text = FixedText(value.mantissa, DigitsAfterMark(digits));
    if (value.exponent != 0)
        text += "e" + std::to_string(value.exponent);
    return Ascii(text);
}

std::u16string ToEngineering(const CGreat& value, std::int64_t digits) {
    if (digits > kMaxDigitsAfterMark)
        return kInvalidPrecisionText;
    if (HasNoNumber(value))
        return kInvalidValueText;
    const int p = DigitsAfterMark(digits);
    const int maxDigits = MaxDigits(value);
    if (WrittenAsZero(value))
        return Ascii(EngineeringZero(p, maxDigits));
    const double real = Real(value);
    if (!std::isfinite(real))
        return kInvalidValueText;

    // Fixed-point digits with ten places after the point, rounded: the digit string D
    // without leading zeros and the count n of digits before the point (0 or negative
    // for values below 1: the number of zeros between the point and D, negated).
    const std::string fixed = FixedText(std::fabs(real), 10);
    const std::size_t point = fixed.find('.');
    if (point == std::string::npos)
        return kInvalidValueText;
    const std::string whole = fixed.substr(0, point);
    const std::string fraction = fixed.substr(point + 1);
    std::string d;
    std::int64_t n = 0;
    if (whole != "0") {
        d = whole + fraction;
        n = static_cast<std::int64_t>(whole.size());
    } else {
        const std::size_t first = fraction.find_first_not_of('0');
        if (first == std::string::npos)
            return Ascii(EngineeringZero(p, maxDigits));
        d = fraction.substr(first);
        n = -static_cast<std::int64_t>(first);
    }

    // Exponent c (a multiple of 3) and the point's position b within D. Truncating
    // division and remainder, as the C++ operators do.
    std::int64_t b = 0;
    std::int64_t c = 0;
    if (n == 0) {
        c = -3;
        b = 3;
    } else if (n < 0) {
        b = n % 3 + 3;
        c = 3 * (n / 3) - 3;
    } else {
        b = n % 3;
        c = 3 * (n / 3);
    }
    const auto at = static_cast<std::size_t>(b);

    std::string text;
    if (at < d.size()) {
        // Cut, not rounded.
        d.resize(at + static_cast<std::size_t>(p), '0');
        text = d;
        if (p != 0)
            text.insert(at, ".");
    } else {
        d.resize(at + 1, '0');
        text = d;
        text.insert(at, ".");
    }
    const std::size_t mark = text.find('.');
    if (mark != std::string::npos) {
        const std::size_t after = text.size() - mark - 1;
        if (after < static_cast<std::size_t>(p))
            text.append(static_cast<std::size_t>(p) - after, '0');
    }
    if (text.size() > static_cast<std::size_t>(maxDigits))
        text.resize(maxDigits);
    // A mantissa below 0.1 cut to no digits at all (123.4 with no digits) still shows a
    // number rather than a bare exponent.
    if (text.empty())
        text = "0";
    if (text.front() == '.')
        text.insert(0, "0");
    if (real < 0)
        text.insert(0, "-");
    if (c != 0)
        text += "e" + std::to_string(c);
    return Ascii(text);
}

std::u16string ToFixedExponent(const CGreat& value, std::int64_t exponent, std::int64_t digits) {
    if (digits > kMaxDigitsAfterMark)
        return kInvalidPrecisionText;
    if (exponent > kMaxFixedExponent || exponent < -kMaxFixedExponent) {
        return kInvalidExponentText;
    }
    if (HasNoNumber(value))
        return kInvalidValueText;
    if (WrittenAsZero(value))
        return u"0";
    const double real = Real(value);
    if (!std::isfinite(real))
        return kInvalidValueText;

    std::string text = FullValueText(value, real);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.erase(0, 1);
    const std::size_t d = text.find('.');
    if (d == std::string::npos)
        return kInvalidValueText;
    text.erase(d, 1);

    // Move the point by the exponent.
    std::size_t position = 0;
    if (exponent <= 0) {
        position = d + static_cast<std::size_t>(-exponent);
        if (text.size() <= position)
            text.resize(position + 1, '0');
    } else {
        const auto shift = static_cast<std::size_t>(exponent);
        if (d < shift) {
            text.insert(0, shift - d, '0');
            position = 0;
        } else {
            position = d - shift;
        }
    }
    text.insert(position, ".");
    text.erase(0, text.find_first_not_of('0'));
    if (text.front() == '.')
        text.insert(0, "0");

    // Cut (not round) to at most L digits after the point; never pad.
    const auto keep = static_cast<std::size_t>(std::min(DigitsAfterMark(digits), MaxDigits(value)));
    const std::size_t mark = text.find('.');
    const std::size_t after = text.size() - mark - 1;
    if (after > keep && after >= 2)
        text.resize(mark + 1 + keep);

    if (negative)
        text.insert(0, "-");
    if (exponent != 0)
        text += "e" + std::to_string(exponent);
    return Ascii(text);
}

std::u16string ToPlainDecimal(const CGreat& value) {
    if (HasNoNumber(value))
        return kInvalidValueText;
    const double real = Real(value);
    if (!std::isfinite(real))
        return kInvalidValueText;
    std::string text = FullValueText(value, real);
    const std::size_t mark = text.find('.');
    const auto maxDigits = static_cast<std::size_t>(MaxDigits(value));
    if (mark != std::string::npos && text.size() - mark - 1 > maxDigits) {
        text.resize(mark + 1 + maxDigits);
    }
    return Ascii(text);
}

std::u16string ToFixedDigits(const CGreat& value) {
    if (HasNoNumber(value))
        return kInvalidValueText;
    const double real = Real(value);
    if (!std::isfinite(real))
        return kInvalidValueText;
    return Ascii(FixedText(real, MaxDigits(value)));
}

std::u16string FormatValue(const CGreat& value, std::int64_t kind, std::int64_t fixedExponent,
                           std::int64_t digits) {
    switch (kind) {
        case 0:
            return ToEngineering(value, digits);
        case 1:
            return ToScientific(value, digits);
        case 2:
            return ToFixedExponent(value, fixedExponent, digits);
        case 3: {
            if (HasNoNumber(value))
                return kInvalidValueText;
            const double whole = std::trunc(Real(value));
            if (!std::isfinite(whole))
                return kInvalidValueText;
            // Written as a 64-bit integer: a 32-bit one would wrap for large values.
            constexpr double kLimit = 9223372036854775808.0;  // 2^63
            if (whole >= kLimit)
                return Ascii(std::to_string(std::numeric_limits<std::int64_t>::max()));
            if (whole < -kLimit)
                return Ascii(std::to_string(std::numeric_limits<std::int64_t>::min()));
            return Ascii(std::to_string(static_cast<std::int64_t>(whole)));
        }
        default:
            return ToPlainDecimal(value);
    }
}

void ConvertUnit(std::int64_t displayUnit, std::int64_t recordedUnit, std::int64_t correctionKind,
                 CGreat& value) {
    const CGreat fourPi(kFourPi);
    const CGreat periodFactor(kPeriodFactor);
    const CGreat massFactor(kMassFactor);
    const std::int64_t maxDigits = value.maxDigits;
    const std::int64_t lowestExponent = value.lowestExponent;
    const bool massSpecific = correctionKind == kCorrectionMass;

    if (displayUnit == kUnitSI && recordedUnit == kUnitCgs) {
        value = value * fourPi;
        if (massSpecific)
            value = value / massFactor;
    } else if (displayUnit == kUnitSI && recordedUnit == kUnitMillisecond) {
        value = value / periodFactor;
    } else if (displayUnit == kUnitCgs && recordedUnit == kUnitSI) {
        value = value / fourPi;
        if (massSpecific)
            value = value * massFactor;
    } else if (displayUnit == kUnitCgs && recordedUnit == kUnitMillisecond) {
        value = value / periodFactor;
        value = value / fourPi;
    } else if (displayUnit == kUnitMillisecond && recordedUnit == kUnitCgs) {
        value = value * fourPi;
        value = value * periodFactor;
    } else if (displayUnit == kUnitMillisecond && recordedUnit == kUnitSI) {
        value = value * periodFactor;
    } else {
        return;
    }
    // The text fields belong to the reading (a sensor's resolution sets lowestExponent),
    // not to the conversion constants.
    value.maxDigits = maxDigits;
    value.lowestExponent = lowestExponent;
}

void ConvertForDisplay(std::int64_t recordedUnit, CGreat& value,
                       const structDisplaySettings& settings) {
    ConvertUnit(GetDisplayUnit(settings.units, settings.displayedCharacteristic), recordedUnit,
                settings.correctionKind, value);
}

std::u16string FormatMeasurement(CGreat value, std::int64_t recordedUnit, char16_t decimalMark,
                                 const structDisplaySettings& settings) {
    if (settings.meterKind != kMeterTQ4)
        ConvertForDisplay(recordedUnit, value, settings);
    std::u16string text = FormatValue(value, settings.notation.kind,
                                      settings.notation.fixedExponent, settings.notation.digits);
    if (decimalMark != u'.')
        std::replace(text.begin(), text.end(), u'.', u',');
    return text;
}

std::u16string FormatLocaleDecimal(const CGreat& value, const structNumberFormat& userFormat) {
    const std::u16string plain = ToPlainDecimal(value);

    // Round to six digits in a neutral form first and drop the zeros there, so that the
    // locale's own mark, separators and negative pattern are applied to the trimmed number
    // (trimming the locale text would leave "12," behind, or "(12.500000)").
    structNumberFormat neutral;
    neutral.digits = 6;
    neutral.leadingZero = 1;
    neutral.grouping = 0;
    neutral.decimalSeparator = u".";
    neutral.thousandsSeparator = u"";
    neutral.negativeOrder = 1;
    std::u16string rounded;
    if (!FormatLocaleNumber(plain, neutral, rounded))
        return plain;
    while (!rounded.empty() && rounded.back() == u'0') rounded.pop_back();
    while (!rounded.empty() && rounded.back() == u'.') rounded.pop_back();
    const std::size_t mark = rounded.find(u'.');

    structNumberFormat format = userFormat;
    format.digits =
        mark == std::u16string::npos ? 0 : static_cast<unsigned>(rounded.size() - mark - 1);
    std::u16string out;
    if (!FormatLocaleNumber(rounded, format, out))
        return plain;
    return out;
}

std::u16string FormatLocaleDecimal(const CGreat& value) {
    CNumberFormat userFormat;
    // An item the locale does not give keeps the record's default.
    userFormat.Initialise();
    return FormatLocaleDecimal(value, userFormat.format);
}

std::u16string FormatShortReal(double real) {
    std::string text = FixedText(real, 6);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.push_back('0');
    return Ascii(text);
}

std::u16string FormatAxisReal(double real) {
    std::string text = FixedText(real, 6);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return Ascii(text);
}

}  // namespace kestrion
