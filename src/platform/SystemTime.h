// The calendar date-time record (UTC), its conversion to the 64-bit file time, and the
// program's one source of "now", which tests can replace.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrion {

// Year, month (1-12), day of week (0 = Sunday), day (1-31), hour, minute, second,
// millisecond: 16 bits each, in this order, always UTC.
struct structDateTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t millisecond = 0;

    bool operator==(const structDateTime&) const = default;
};

// 100-nanosecond ticks since 1 January 1601, UTC.
using FileTime = std::uint64_t;

// True when every field lies in its calendar range (years 1601 to 30827, the day within
// its month, milliseconds below 1000). The day of the week is not checked.
bool IsValidDateTime(const structDateTime& time);

// Fails (returns false, leaves `out` alone) for a record that IsValidDateTime rejects.
bool DateTimeToFileTime(const structDateTime& time, FileTime& out);

// Fails for file times past the year 30827. Fills the day of the week.
bool FileTimeToDateTime(FileTime fileTime, structDateTime& out);

// Seconds since 1970-01-01 UTC of a valid record; false for an invalid one.
bool DateTimeToUnixSeconds(const structDateTime& time, std::int64_t& out);

// The current UTC time, from the system clock or from the clock a test installed.
structDateTime CurrentUtcTime();

using UtcClock = std::function<structDateTime()>;

// Installs a replacement clock for the lifetime of the object (tests only).
class ScopedUtcClock {
public:
    explicit ScopedUtcClock(UtcClock clock);
    ~ScopedUtcClock();
    ScopedUtcClock(const ScopedUtcClock&) = delete;
    ScopedUtcClock& operator=(const ScopedUtcClock&) = delete;

private:
    UtcClock previous_;
};

}  // namespace kestrion
