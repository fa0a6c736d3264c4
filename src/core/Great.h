// CGreat: the decimal value of every measured or entered quantity. A mantissa (0, or
// 1 <= |m| < 10) times a power of ten (-60..60), a validity flag, and two fields that steer
// its text forms (maxDigits, lowestExponent). Its arithmetic, rounding and validity rules
// are observable in texts and report files, so they are kept exactly, including the
// operations that adjust their left operand.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>

namespace kestrion {

class CArchive;

class CGreat {
public:
    static constexpr std::int64_t kMaxExponent = 60;
    static constexpr std::int64_t kDefaultMaxDigits = 8;
    static constexpr std::int64_t kRealLowestExponent = -10;
    static constexpr std::int64_t kIntegerLowestExponent = 0;
    static constexpr std::size_t kBinarySize = 21;

    // The invalid zero: mantissa 0, exponent 0, not valid.
    CGreat() = default;

    // From a real. Not-a-number and infinite reals give invalid values.
    explicit CGreat(double x);
    template <std::floating_point F>
    explicit CGreat(F x) : CGreat(static_cast<double>(x)) {}
    // From an integer: lowestExponent 0.
    template <std::signed_integral I>
    explicit CGreat(I n) : CGreat(FromInt64(static_cast<std::int64_t>(n))) {}
    // Unsigned integers go through a real (values of 2^63 and above keep their magnitude).
    template <std::unsigned_integral U>
    explicit CGreat(U n) : CGreat(FromUInt64(static_cast<std::uint64_t>(n))) {}
    // From a text of a sign, digits and points (no exponent part). Any other character
    // gives the invalid zero.
    explicit CGreat(std::u16string_view text);

    CGreat(const CGreat&) = default;
    // Copies mantissa, exponent and the two text fields, then recomputes validity.
    CGreat& operator=(const CGreat& other);
    template <std::signed_integral I>
    CGreat& operator=(I n) {
        return *this = CGreat(n);
    }
    CGreat& operator=(double x) { return *this = CGreat(x); }

    // Brings the mantissa into range, clamps the exponent to +-60, stores and returns
    // the validity.
    bool Normalise();

    // Sum and difference. They change the left operand: its lowestExponent becomes the
    // smaller and its maxDigits the larger of the two operands', and a sum of values whose
    // exponents lie more than 60 apart makes it invalid.
    CGreat operator+(const CGreat& b);
    CGreat operator-(const CGreat& b);
    CGreat operator+(std::int64_t n) { return *this + CGreat(n); }
    // Product: invalid zero when b is invalid; a's validity is not looked at.
    CGreat operator*(const CGreat& b);
    // Quotient: a valid zero when b's mantissa is zero.
    CGreat operator/(const CGreat& b);
    // Scaling by an integer or a real: CGreat(n * mantissa) with this exponent added.
    // Division by zero gives an invalid value.
    CGreat operator*(std::int64_t n) const { return ScaledBy(static_cast<double>(n) * mantissa); }
    CGreat operator*(int n) const { return *this * static_cast<std::int64_t>(n); }
    CGreat operator*(double r) const { return ScaledBy(r * mantissa); }
    CGreat operator/(std::int64_t n) const;
    CGreat operator/(int n) const { return *this / static_cast<std::int64_t>(n); }
    CGreat operator/(double r) const;
    CGreat operator-() const;

    CGreat Square() const;
    CGreat SquareRoot() const;

    bool operator>(const CGreat& b) const;
    bool operator<(const CGreat& b) const { return b > *this; }

    // Mantissa 0 and exponent 0 (x + (-x) may leave a non-zero exponent: not IsZero).
    bool IsZero() const { return mantissa == 0.0 && exponent == 0; }
    bool IsNonZero() const { return !IsZero(); }
    bool IsNegative() const { return *this < CGreat(std::int64_t{0}); }
    bool IsValid() const { return valid != 0; }
    // The key equality of the sorted indexes: same mantissa and same exponent.
    bool SameMantissaAndExponent(const CGreat& b) const {
        return mantissa == b.mantissa && exponent == b.exponent;
    }

    double ToDouble() const;
    std::int64_t ToInt64() const;

    // The 21-byte binary form: mantissa, exponent (int32), valid (byte), maxDigits
    // (int32), lowestExponent (int32). Loading does not normalise.
    void Serialize(CArchive& archive);

    std::int64_t maxDigits = kDefaultMaxDigits;
    std::int64_t lowestExponent = kRealLowestExponent;
    std::int64_t exponent = 0;
    double mantissa = 0.0;
    std::int32_t valid = 0;

private:
    static CGreat FromInt64(std::int64_t n);
    static CGreat FromUInt64(std::uint64_t n);
    CGreat ScaledBy(double newMantissa) const;
    // The left operand's text fields take the wider of the two operands' (sum, product,
    // quotient).
    void WidenLimits(const CGreat& b);
};

// A pair of values (x, y): a grid position.
class CGreatPoint {
public:
    CGreatPoint() = default;
    CGreatPoint(const CGreat& xValue, const CGreat& yValue) : x(xValue), y(yValue) {}
    CGreatPoint(const CGreatPoint&) = default;
    CGreatPoint& operator=(const CGreatPoint& other) = default;

    // x and y each with the same mantissa and exponent.
    bool operator==(const CGreatPoint& other) const;
    // x > other.x, or the same x and y > other.y.
    bool operator>(const CGreatPoint& other) const;

    CGreat x;
    CGreat y;
};

}  // namespace kestrion
