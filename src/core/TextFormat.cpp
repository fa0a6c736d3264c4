#include "core/TextFormat.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <string>

#include "platform/Locale.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

// Day of the week (0 = Sunday) and day of the year (0-based) of a calendar date, so that the
// broken-down time is complete even where mktime cannot place the date.
void FillWeekAndYearDay(const structDateTime& time, std::tm& tm) {
    static constexpr int kDaysBeforeMonth[] = {0,   31,  59,  90,  120, 151,
                                               181, 212, 243, 273, 304, 334};
    const int year = time.year;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    tm.tm_yday = kDaysBeforeMonth[time.month - 1] + time.day - 1 + (leap && time.month > 2 ? 1 : 0);
    // Days since 1 January 1 of the proleptic Gregorian calendar, which was a Monday.
    const long long y = year - 1;
    const long long days = y * 365 + y / 4 - y / 100 + y / 400 + tm.tm_yday;
    tm.tm_wday = static_cast<int>((days + 1) % 7);
}

// The record as local calendar time. False for a record from 1900 on that is not a real
// date and time; records before 1900 stand for calendar time 0.
bool ToLocalCalendarTime(const structDateTime& time, std::tm& out) {
    out = std::tm{};
    if (time.year < 1900) {
        const std::time_t epoch = 0;
        return localtime_r(&epoch, &out) != nullptr;
    }
    if (!IsValidDateTime(time))
        return false;
    out.tm_year = time.year - 1900;
    out.tm_mon = time.month - 1;
    out.tm_mday = time.day;
    out.tm_hour = time.hour;
    out.tm_min = time.minute;
    out.tm_sec = time.second;
    out.tm_isdst = -1;
    FillWeekAndYearDay(time, out);
    // mktime settles daylight saving time and the zone. It answers -1 both for the second
    // before the epoch and where it cannot place the date (older years on some systems); in
    // the latter case the plain fields filled above are kept.
    std::tm normalised = out;
    const std::time_t seconds = std::mktime(&normalised);
    const bool sameDate = normalised.tm_year == out.tm_year && normalised.tm_mon == out.tm_mon &&
                          normalised.tm_mday == out.tm_mday;
    if (seconds != static_cast<std::time_t>(-1) || sameDate)
        out = normalised;
    return true;
}

std::u16string FormatRecord(const structDateTime& time, const char* pattern) {
    std::tm tm{};
    if (!ToLocalCalendarTime(time, tm))
        return {};
    std::u16string text;
    if (!FormatCalendarTime(pattern, tm, text))
        return {};
    return text;
}

}  // namespace

std::u16string FormatInteger(std::int64_t value) {
    return FromUtf8(std::to_string(value));
}

std::u16string FormatReal(double value, char16_t separator) {
    if (std::isnan(value))
        return u"nan";
    if (std::isinf(value))
        return value < 0 ? u"-inf" : u"inf";
    if (std::trunc(value * 10) == 0)
        return u"0";

    // Eight fraction digits, rounded from the exact binary value: truncating them would show
    // 10.1 as 10.09999999. Fixed notation writes every integer digit, so no value overflows
    // an integer conversion.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::fixed, 8);
    if (result.ec != std::errc())
        return {};
    const std::string_view digits(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t point = digits.find('.');
    std::string_view integer = digits.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    if (integer == "0")
        integer = {};

    std::u16string text = value < 0 ? u"-" : u"";
    text += FromUtf8(integer);
    if (!fraction.empty()) {
        text += separator;
        text += FromUtf8(fraction);
    }
    return text;
}

std::u16string PadWithZeros(std::u16string_view text, std::size_t width) {
    std::u16string padded;
    if (text.size() < width)
        padded.assign(width - text.size(), u'0');
    padded += text;
    return padded;
}

std::u16string FormatDate(const structDateTime& time) {
    return FormatRecord(time, "%d/%m/%Y");
}

std::u16string FormatTime(const structDateTime& time) {
    std::u16string text = FormatRecord(time, "%X");
    if (text.empty())
        return text;
    // The record's own milliseconds, also for a record shown as calendar time 0.
    return text + u"." + FormatInteger(time.millisecond);
}

std::u16string FormatLongDate(const structDateTime& time) {
    return FormatRecord(time, LongDatePattern());
}

std::u16string FormatDuration(std::int64_t milliseconds) {
    // Unsigned arithmetic keeps the most negative duration representable.
    std::uint64_t rest = static_cast<std::uint64_t>(milliseconds);
    std::u16string text;
    if (milliseconds < 0) {
        text = u"-";
        rest = 0 - rest;
    }
    if (rest < 1000)
        return text + FromUtf8(std::to_string(rest)) + u"ms";

    const std::uint64_t hours = rest / 3'600'000;
    rest %= 3'600'000;
    if (hours > 0)
        text += FromUtf8(std::to_string(hours)) + u":";
    const std::uint64_t minutes = rest / 60'000;
    rest %= 60'000;
    if (minutes > 0)
        text += FromUtf8(std::to_string(minutes)) + u":";
    const std::uint64_t seconds = rest / 1000;
    rest %= 1000;
    if (seconds == 0)
        return text;
    text += FromUtf8(std::to_string(seconds));
    if (rest > 0)
        text += u"." + FromUtf8(std::to_string(rest));
    return text;
}

}  // namespace kestrion
