/*
 * Converts between a UTC calendar record, seconds since 1970 and 100-nanosecond ticks since 1601,
 * and supplies the current time. Converting a record to ticks first validates it, then counts its
 * days with DaysFromCivil and shifts the epoch. Converting ticks back to a record goes through
 * CivilFromDays. CurrentUtcTime reads a process-wide replaceable clock under a mutex and falls
 * back to the system clock; ScopedUtcClock swaps that clock in and out under the same mutex.
 */
#include "platform/SystemTime.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace kestrion {

namespace {

constexpr std::int64_t kTicksPerMillisecond = 10'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDaysFrom1601To1970 = 134'774;
constexpr int kMaxYear = 30827;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the previous year and a leap
    // day falls at the end of its year. Check: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306
    // and doe 135080, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::mutex& ClockMutex() {
    static std::mutex mutex;
    return mutex;
}

UtcClock& InstalledClock() {
    static UtcClock clock;
    return clock;
}

structDateTime SystemClockNow() {
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    const auto ms = duration_cast<milliseconds>(sinceEpoch).count();
    const FileTime ft = static_cast<FileTime>(ms + kDaysFrom1601To1970 * kSecondsPerDay * 1000) *
                        static_cast<FileTime>(kTicksPerMillisecond);
    structDateTime now;
    FileTimeToDateTime(ft, now);
    return now;
}

}  // namespace

bool IsValidDateTime(const structDateTime& t) {
    // DaysInMonth indexes a 12-entry table, so it is reached only after the month range check has
    // passed; the order of the && terms matters.
    return t.year >= 1601 && t.year <= kMaxYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60 &&
           t.millisecond < 1000;
}

bool DateTimeToUnixSeconds(const structDateTime& t, std::int64_t& out) {
    if (!IsValidDateTime(t))
        return false;
    // Milliseconds are dropped. Example: 1970-01-02 00:00:01 gives 1 x 86400 + 1 = 86401.
    out = DaysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 + t.minute * 60 +
          t.second;
    return true;
}

bool DateTimeToFileTime(const structDateTime& t, FileTime& out) {
    std::int64_t unixSeconds = 0;
    if (!DateTimeToUnixSeconds(t, unixSeconds))
        return false;
    const std::int64_t seconds = unixSeconds + kDaysFrom1601To1970 * kSecondsPerDay;
    // Example: 1601-01-01 00:00:00.000 has Unix seconds -134774 x 86400; the shift brings that to
    // 0, so the result is tick 0.
    out = static_cast<FileTime>(seconds) * kTicksPerSecond +
          static_cast<FileTime>(t.millisecond) * kTicksPerMillisecond;
    return true;
}

bool FileTimeToDateTime(FileTime fileTime, structDateTime& out) {
    // FileTime is unsigned, so the tick count is never negative. Plain division and remainder
    // therefore split it into whole days since 1601 and milliseconds of the day.
    const auto totalMs = static_cast<std::int64_t>(fileTime / kTicksPerMillisecond);
    const std::int64_t days = totalMs / (kSecondsPerDay * 1000);
    const std::int64_t msOfDay = totalMs % (kSecondsPerDay * 1000);
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days - kDaysFrom1601To1970, year, month, day);
    if (year > kMaxYear)
        return false;
    out.year = static_cast<std::uint16_t>(year);
    out.month = static_cast<std::uint16_t>(month);
    out.day = static_cast<std::uint16_t>(day);
    // 1601-01-01 was a Monday.
    out.dayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);
    out.hour = static_cast<std::uint16_t>(msOfDay / 3'600'000);
    out.minute = static_cast<std::uint16_t>(msOfDay / 60'000 % 60);
    out.second = static_cast<std::uint16_t>(msOfDay / 1000 % 60);
    out.millisecond = static_cast<std::uint16_t>(msOfDay % 1000);
    return true;
}

structDateTime CurrentUtcTime() {
    {
        std::lock_guard lock(ClockMutex());
        // The installed clock runs with the mutex held. It must not call CurrentUtcTime or create
        // or destroy a ScopedUtcClock, or the thread blocks on its own lock. The lock is released
        // before the system clock is read.
        if (InstalledClock())
            return InstalledClock()();
    }
    return SystemClockNow();
}

ScopedUtcClock::ScopedUtcClock(UtcClock clock) {
    std::lock_guard lock(ClockMutex());
    // Keeping the replaced clock lets scopes nest. They must end in reverse order of creation,
    // since each destructor puts back exactly the clock its constructor found.
    previous_ = std::exchange(InstalledClock(), std::move(clock));
}

ScopedUtcClock::~ScopedUtcClock() {
    std::lock_guard lock(ClockMutex());
    InstalledClock() = std::move(previous_);
}

}  // namespace kestrion
