/*
 * Implements CGreat, a decimal real kept as a double mantissa and a separate integer power of ten,
 * normally with the mantissa's magnitude in [1, 10) or zero. Most results pass through Normalise,
 * which moves the mantissa into that range, clamps the exponent to ±kMaxExponent and sets valid
 * from the outcome. This lets the exponent go far beyond a double's range. On their main path,
 * addition, multiplication and division by a CGreat first widen the left operand's maxDigits and
 * lowestExponent from the right operand. Serialize stores the five fields in a fixed order, and
 * CGreatPoint orders pairs by x, then y.
 */
#include "core/Great.h"

#include <cmath>
#include <limits>

#include "core/Archive.h"

namespace kestrion {

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

// NaN keeps its value and exponent 0 but is marked invalid, and Normalise is skipped.
CGreat::CGreat(double x) {
    if (std::isnan(x)) {
        mantissa = x;
        exponent = 0;
        valid = 0;
        return;
    }
    if (std::isinf(x)) {
        // Beyond every representable exponent: clamped and invalid, like any overflow.
        mantissa = std::copysign(1.0, x);
        exponent = kMaxExponent;
        valid = 0;
        return;
    }
    if (x != 0.0) {
        const double m = std::fabs(x);
        double scaled = m;
        std::int64_t k = 0;
        // Example: for 0.00345 the power reaches 1000 after three steps, scaled is 3.45, and the
        // exponent becomes -3.
        if (m < 1.0) {
            double power = 1.0;
            do {
                power *= 10.0;
                ++k;
                scaled = power * m;
            } while (scaled < 1.0 && !std::isinf(power));
            if (std::isinf(power)) {
                // A subnormal real: the power of ten overflows before the product reaches
                // 1, so scale step by step instead (at most a few hundred steps).
                scaled = m;
                k = 0;
                while (scaled < 1.0) {
                    scaled *= 10.0;
                    ++k;
                }
            }
            exponent = -k;
        } else if (m >= 10.0) {
            double power = 1.0;
            do {
                power *= 10.0;
                ++k;
                scaled = m / power;
            } while (scaled >= 10.0);
            exponent = k;
        }
        mantissa = std::copysign(scaled, x);
    }
    // Corrects any rounding that leaves the mantissa just outside [1, 10), and sets valid.
    Normalise();
}

// Integers get kIntegerLowestExponent. Negative n and n below 10 take the mantissa directly and
// leave the scaling to Normalise, so -500 ends as -5 with the exponent raised by 2.
CGreat CGreat::FromInt64(std::int64_t n) {
    CGreat g;
    g.lowestExponent = kIntegerLowestExponent;
    if (n != 0) {
        if (n < 10) {
            g.mantissa = static_cast<double>(n);
        } else {
            double power = 1.0;
            std::int64_t k = 0;
            double scaled = 0.0;
            // Divides by a growing power; 12345 / 10^4 = 1.2345 with k = 4.
            do {
                power *= 10.0;
                ++k;
                scaled = static_cast<double>(n) / power;
            } while (scaled >= 10.0);
            g.mantissa = scaled;
            g.exponent = k;
        }
    }
    g.Normalise();
    return g;
}

// Uses the double constructor, then marks the result as an integer, as FromInt64 does.
CGreat CGreat::FromUInt64(std::uint64_t n) {
    CGreat g(static_cast<double>(n));
    g.lowestExponent = kIntegerLowestExponent;
    return g;
}

// Example "0.0450": the point is at 1 and the first nonzero digit is the third digit (first = 2).
// Then sum = 4 + 5/10 + 0/100 = 4.5 and exponent = 1 - 2 - 1 = -2. Without a point, "1234" has
// first = 0 and length 4, giving exponent 3.
CGreat::CGreat(std::u16string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == u'-') {
        negative = true;
        text.remove_prefix(1);
    } else if (!text.empty() && text.front() == u'+') {
        text.remove_prefix(1);
    }
    const size_t pointPosition = text.find(u'.');

    // Digits only from here on; anything else is the invalid zero.
    std::int64_t length = 0;
    std::int64_t first = -1;  // position of the first significant digit among the digits
    double sum = 0.0;
    double power = 1.0;  // 10^j for the j-th significant digit
    for (char16_t c : text) {
        if (c == u'.')
            continue;
        if (!IsDigit(c)) {
            *this = CGreat();
            valid = 0;
            return;
        }
        // Leading zeros count toward length, and so toward the exponent, but add nothing to sum.
        if (first < 0 && c != u'0')
            first = length;
        if (first >= 0) {
            // Past about 330 digits the contributions vanish; the power saturates at
            // infinity and adds zeros, so a long string costs time, never overflow.
            sum += static_cast<double>(c - u'0') / power;
            power *= 10.0;
        }
        ++length;
    }
    mantissa = sum;
    if (pointPosition != std::u16string_view::npos) {
        exponent = static_cast<std::int64_t>(pointPosition) - first - 1;
    } else {
        exponent = first < 0 ? 0 : length - 1 - first;
    }
    if (negative)
        mantissa = -mantissa;
    Normalise();
}

// valid is not copied: Normalise recomputes it from the copied mantissa and exponent.
CGreat& CGreat::operator=(const CGreat& other) {
    mantissa = other.mantissa;
    exponent = other.exponent;
    maxDigits = other.maxDigits;
    lowestExponent = other.lowestExponent;
    Normalise();
    return *this;
}

// Example: mantissa 123 with exponent 0 becomes 1.23 with exponent 2, and 0.05 becomes 5 with -2.
// Zero keeps its exponent. Returns false for NaN, for infinity, or for an exponent beyond the
// bound, which is then clamped.
bool CGreat::Normalise() {
    bool result = false;
    if (std::isnan(mantissa)) {
        result = false;
    } else if (std::isinf(mantissa)) {
        // Only reachable through damaged input (a file or a non-normalised operand); the
        // loops below would never end.
        mantissa = std::copysign(1.0, mantissa);
        exponent = kMaxExponent;
        result = false;
    } else {
        result = true;
        while (mantissa != 0.0 && std::fabs(mantissa) >= 10.0) {
            mantissa /= 10.0;
            ++exponent;
        }
        while (mantissa != 0.0 && std::fabs(mantissa) < 1.0) {
            mantissa *= 10.0;
            --exponent;
        }
    }
    if (exponent > kMaxExponent || exponent < -kMaxExponent) {
        exponent = exponent > 0 ? kMaxExponent : -kMaxExponent;
        result = false;
    }
    valid = result ? 1 : 0;
    return result;
}

// Keeps the lower lowest exponent and the larger digit count of the two operands, and writes them
// into this object.
void CGreat::WidenLimits(const CGreat& b) {
    if (b.lowestExponent < lowestExponent)
        lowestExponent = b.lowestExponent;
    if (b.maxDigits > maxDigits)
        maxDigits = b.maxDigits;
}

CGreat CGreat::operator+(const CGreat& b) {
    CGreat result;
    WidenLimits(b);
    const std::int64_t d = b.exponent - exponent;
    // A gap beyond kMaxExponent returns before the power loop, which would otherwise run that many
    // steps.
    if (d > kMaxExponent || d < -kMaxExponent) {
        valid = 0;
        return result;
    }
    double power = 1.0;
    for (std::int64_t i = 0; i < (d < 0 ? -d : d); ++i) power *= 10.0;
    if (d < 0) {
        result.exponent = exponent;
        result.mantissa = b.mantissa / power + mantissa;
    } else {
        result.exponent = b.exponent;
        result.mantissa = mantissa / power + b.mantissa;
    }
    result.Normalise();
    return result;
}

CGreat CGreat::operator-(const CGreat& b) {
    return *this + (-b);
}

// Multiplies the mantissas (product below 100) and adds the exponents. For 2e3 * 6e4, CGreat(12)
// is 1.2e1, plus 7 gives 1.2e8.
CGreat CGreat::operator*(const CGreat& b) {
    if (!b.IsValid())
        return CGreat();
    WidenLimits(b);
    CGreat result(mantissa * b.mantissa);
    result.exponent += exponent + b.exponent;
    result.Normalise();
    return result;
}

CGreat CGreat::operator/(const CGreat& b) {
    // A zero divisor gives a zero marked valid.
    if (b.mantissa == 0.0) {
        CGreat zero;
        zero.valid = 1;
        return zero;
    }
    WidenLimits(b);
    CGreat result(mantissa / b.mantissa);
    result.exponent += exponent - b.exponent;
    result.Normalise();
    return result;
}

// Takes a new mantissa and adds this object's exponent to the one the double constructor derives
// from it.
CGreat CGreat::ScaledBy(double newMantissa) const {
    CGreat result(newMantissa);
    result.exponent += exponent;
    result.Normalise();
    return result;
}

CGreat CGreat::operator/(std::int64_t n) const {
    if (n == 0)
        return CGreat();
    return ScaledBy(mantissa / static_cast<double>(n));
}

CGreat CGreat::operator/(double r) const {
    if (r == 0.0 || std::isnan(r))
        return CGreat();
    return ScaledBy(mantissa / r);
}

CGreat CGreat::operator-() const {
    CGreat result;
    result.mantissa = -mantissa;
    result.exponent = exponent;
    // maxDigits outside 1..7 and lowestExponent below -9 are replaced by the defaults.
    result.maxDigits = maxDigits >= 1 && maxDigits <= 7 ? maxDigits : kDefaultMaxDigits;
    result.lowestExponent = lowestExponent >= -9 ? lowestExponent : kRealLowestExponent;
    result.Normalise();
    return result;
}

CGreat CGreat::Square() const {
    CGreat result;
    result.mantissa = mantissa * mantissa;
    // Example 3e2: mantissa 9 and exponent 4. A squared mantissa up to about 100 is brought back
    // into range by Normalise.
    result.exponent = exponent * 2;
    result.Normalise();
    return result;
}

CGreat CGreat::SquareRoot() const {
    // Goes through doubles: for 4e2, sqrt(4) * sqrt(10^2) = 20, stored as 2e1.
    return CGreat(std::sqrt(mantissa) * std::sqrt(std::pow(10.0, static_cast<double>(exponent))));
}

bool CGreat::operator>(const CGreat& b) const {
    // Zero is greater only than a negative value.
    if (mantissa == 0.0)
        return b.mantissa < 0.0;
    if (b.mantissa == 0.0)
        return mantissa > 0.0;
    const bool aPositive = mantissa > 0.0;
    const bool bPositive = b.mantissa > 0.0;
    if (aPositive && bPositive) {
        return exponent > b.exponent || (exponent == b.exponent && mantissa > b.mantissa);
    }
    if (!aPositive && !bPositive) {
        // Both negative: the smaller exponent has the smaller magnitude and so is greater, as in
        // -2e1 > -3e2. With equal exponents, -2 > -3 by mantissa.
        return exponent < b.exponent || (exponent == b.exponent && mantissa > b.mantissa);
    }
    return aPositive;
}

double CGreat::ToDouble() const {
    std::int64_t n = exponent < 0 ? -exponent : exponent;
    // A damaged file can carry any 32-bit exponent; past 10^400 the power is infinite anyway.
    if (n > 400)
        n = 400;
    // Builds 10^|exponent| in groups of 10^8, then single tens; exponent 19 takes two groups and
    // three tens.
    constexpr double kGroup = 10.0 * 10.0 * 10.0 * 10.0 * 10.0 * 10.0 * 10.0 * 10.0;
    double power = 1.0;
    for (; n >= 8; n -= 8) power *= kGroup;
    for (; n > 0; --n) power *= 10.0;
    return exponent >= 0 ? mantissa * power : mantissa / power;
}

std::int64_t CGreat::ToInt64() const {
    const double value = std::trunc(ToDouble());
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    // Example: 9.3e18 saturates to the int64 maximum.
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The fixed layout is 21 bytes: real64 mantissa, int32 exponent, one valid byte, int32 maxDigits
// and int32 lowestExponent. Loading reads them in the same order and does not normalise.
void CGreat::Serialize(CArchive& archive) {
    if (archive.IsStoring()) {
        archive.WriteReal64(mantissa);
        archive.WriteInt32(static_cast<std::int32_t>(exponent));
        archive.WriteByte(valid != 0 ? 1 : 0);
        archive.WriteInt32(static_cast<std::int32_t>(maxDigits));
        archive.WriteInt32(static_cast<std::int32_t>(lowestExponent));
    } else {
        mantissa = archive.ReadReal64();
        exponent = archive.ReadInt32();
        valid = archive.ReadByte() != 0 ? 1 : 0;
        maxDigits = archive.ReadInt32();
        lowestExponent = archive.ReadInt32();
    }
}

bool CGreatPoint::operator==(const CGreatPoint& other) const {
    return x.SameMantissaAndExponent(other.x) && y.SameMantissaAndExponent(other.y);
}

bool CGreatPoint::operator>(const CGreatPoint& other) const {
    // Orders by x first, and compares y only when the two x values match in mantissa and exponent.
    return x > other.x || (x.SameMantissaAndExponent(other.x) && y > other.y);
}

}  // namespace kestrion
