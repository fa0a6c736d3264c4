// Small text formatters shared by the view, the dialogs and the export: integers, plain
// reals, zero padding, dates, times of day and durations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SystemTime.h"

namespace kestrion {

// Decimal digits, "0" for zero. A negative value gets a leading "-".
std::u16string FormatInteger(std::int64_t value);

// A real for display: "0" when |value| < 0.1; otherwise the integer digits and, when there
// is a fraction, the separator and up to eight fraction digits (rounded), without trailing
// fraction zeros and without the "0" before the separator of a value below 1 (0.5 -> ".5",
// 20 -> "20", -2.25 -> "-2.25"). Infinities read "inf" / "-inf", a NaN "nan".
std::u16string FormatReal(double value, char16_t separator = u'.');

// Puts "0" characters in front of the text until it is at least `width` long.
std::u16string PadWithZeros(std::u16string_view text, std::size_t width);

// The record's fields are read as local calendar time. A record with a year before 1900 shows
// calendar time 0 (the first of January 1970 in the local time zone). A record from 1900 on
// whose fields are outside the calendar (month 13, 31 April, hour 24, ...) is refused: the
// result is the empty text.

// "%d/%m/%Y".
std::u16string FormatDate(const structDateTime& time);
// The locale's time of day, a point and the milliseconds, unpadded ("14:03:07.5").
std::u16string FormatTime(const structDateTime& time);
// The locale's long date.
std::u16string FormatLongDate(const structDateTime& time);

// "500ms" below one second; otherwise "h:" when there are whole hours, "m:" when there are
// whole minutes, then the seconds and ".ms" when any remain, nothing padded: 61000 -> "1:1",
// 3600000 -> "1:", 3605000 -> "1:5", 2500 -> "2.500", 2005 -> "2.5". A negative duration is
// written as "-" and the text of its magnitude.
std::u16string FormatDuration(std::int64_t milliseconds);

}  // namespace kestrion
