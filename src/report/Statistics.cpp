/*
 * Turns a list of measurement records into the fourteen texts of the statistics dialog.
 * ComputeStatistics makes one pass to collect the earliest and latest time stamps, the extremes of
 * corrected value, depth and both positions, and the sum of corrected values. A second pass then
 * sums the squared deviations from the finished mean. Corrected-value figures and the other record
 * values are formatted by CValueWriter with the notation and unit settings in
 * structStatisticsInputs. Time stamps become whole seconds through StatisticsCalendarSeconds,
 * which rests on FloorDiv and DaysFromCivil, and their spread is written by FormatTestingPeriod.
 */
#include "report/Statistics.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "core/Catalogues.h"
#include "core/Susceptibility.h"
#include "core/TextFormat.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

// Floor division, so that out-of-range months carry like the C library's conversion.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // C++ division truncates toward zero, so a negative quotient with a remainder comes out one
    // too high. For example, FloorDiv(-1, 12) has q = 0 and remainder -1, the signs differ, and
    // the result is -1 where plain division gives 0.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 to the first of the month in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month) {
    // January and February count as months 10 and 11 of the previous year, so each year runs from
    // March to February and a leap day is its last day; that is why the year drops by one here.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = FloorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t monthIndex = month > 2 ? month - 3 : month + 9;
    // The result is the number of days before the month within that March-based year: March gives
    // 0, April 31, and January (monthIndex 10) gives 306.
    const std::int64_t dayOfYear = (153 * monthIndex + 2) / 5;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Worked: DaysFromCivil(1970, 1) makes year 1969, era 4, yearOfEra 369, monthIndex 10 and
    // dayOfYear 306. Then dayOfEra is 134685 + 92 - 3 + 306 = 135080, and 4 * 146097 + 135080 -
    // 719468 = 0, the epoch itself.
    return era * 146097 + dayOfEra - 719468;
}

std::u16string TwoDigits(std::int64_t value) {
    return Sprintf("%02lld", static_cast<long long>(value));
}

// "%.6f" whatever the process locale: the dialog always writes a point.
std::u16string SixDecimals(double value) {
    // Fixed notation of the largest doubles needs over three hundred digits, and the buffer leaves
    // room for them plus six decimals. A value that still does not fit yields an empty text rather
    // than a cut-off one.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return {};
    return FromUtf8(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// Holds only a reference to the inputs, so it must not outlive the structStatisticsInputs it was
// built from.
class CValueWriter {
public:
    explicit CValueWriter(const structStatisticsInputs& inputs) : inputs_(inputs) {}

    std::u16string Plain(const CGreat& value) const {
        return FormatValue(value, inputs_.notationKind, inputs_.fixedExponent, inputs_.digits);
    }

    // Values of the corrected-value statistics: the cgs display of a second-generation
    // meter's readings divides by 4 pi; nothing else is converted here.
    std::u16string Measured(const CGreat& value) const {
        CGreat shown = value;
        // Only kMeterTQ4 is excluded; every other kind, including the default -1, is divided when
        // the unit is cgs.
        if (inputs_.meterKind != kMeterTQ4 && inputs_.displayUnit == kUnitCgs) {
            shown = shown / kFourPi;
        }
        return Plain(shown) + u" " + GetUnitName(inputs_.displayUnit);
    }

private:
    const structStatisticsInputs& inputs_;
};

// Running minimum and maximum seeded from a first value, so no sentinel is needed; callers must
// handle an empty list before building one.
struct structExtremes {
    CGreat minimum;
    CGreat maximum;

    explicit structExtremes(const CGreat& first) : minimum(first), maximum(first) {}
    // Strict comparisons keep the earlier of two equal values.
    void Take(const CGreat& value) {
        if (value < minimum)
            minimum = value;
        if (value > maximum)
            maximum = value;
    }
};

}  // namespace

structStatisticsInputs StatisticsInputs(const structDisplaySettings& display,
                                        double minimumIntervalX, double minimumIntervalY) {
    structStatisticsInputs inputs;
    inputs.notationKind = display.notation.kind;
    inputs.fixedExponent = display.notation.fixedExponent;
    inputs.digits = display.notation.digits;
    inputs.displayUnit = GetDisplayUnit(display.units, display.displayedCharacteristic);
    inputs.meterKind = display.meterKind;
    inputs.minimumIntervalX = minimumIntervalX;
    inputs.minimumIntervalY = minimumIntervalY;
    return inputs;
}

std::int64_t StatisticsCalendarSeconds(const structDateTime& time) {
    // Stamps before 1900, a zeroed one included, count as instant 0, the 1970 epoch, in the
    // earliest and latest times, so a mixed list can get a longer period.
    if (time.year < 1900)
        return 0;
    const std::int64_t monthsFromZero = static_cast<std::int64_t>(time.month) - 1;
    // Worked: month 13 gives monthsFromZero 12, so the year rises by one and month becomes 1.
    // Month 0 gives -1, so the year drops by one and month becomes 12.
    const std::int64_t year = time.year + FloorDiv(monthsFromZero, 12);
    const std::int64_t month = monthsFromZero - FloorDiv(monthsFromZero, 12) * 12 + 1;
    // The day is added as a plain offset, so days past the month's end carry: 31 February lands on
    // 2 March in a leap year and on 3 March otherwise.
    const std::int64_t days = DaysFromCivil(year, month) + static_cast<std::int64_t>(time.day) - 1;
    return days * kSecondsPerDay + time.hour * kSecondsPerHour + time.minute * kSecondsPerMinute +
           time.second;
}

std::u16string FormatTestingPeriod(std::int64_t seconds) {
    // ComputeStatistics always passes latest - earliest, which is never negative.
    if (seconds < 0) {
        // The magnitude of the most negative value does not fit; no time stamp comes near it.
        return u"-" + FormatTestingPeriod(seconds == std::numeric_limits<std::int64_t>::min()
                                              ? std::numeric_limits<std::int64_t>::max()
                                              : -seconds);
    }
    const std::int64_t days = seconds / kSecondsPerDay;
    const std::int64_t hours = seconds % kSecondsPerDay / kSecondsPerHour;
    const std::int64_t minutes = seconds % kSecondsPerHour / kSecondsPerMinute;
    const std::int64_t secs = seconds % kSecondsPerMinute;
    if (seconds < kSecondsPerHour)
        return TwoDigits(minutes) + u" m " + TwoDigits(secs) + u" s";
    // From a day on the seconds are dropped: 90061 s splits into 1 d, 1 h, 1 m, 1 s and is written
    // "1 d 01 h 01 m". Below an hour, 3599 gives "59 m 59 s"; in between, 3600 gives "01 h 00 m 00
    // s".
    if (seconds >= kSecondsPerDay) {
        return FormatInteger(days) + u" d " + TwoDigits(hours) + u" h " + TwoDigits(minutes) +
               u" m";
    }
    return TwoDigits(hours) + u" h " + TwoDigits(minutes) + u" m " + TwoDigits(secs) + u" s";
}

structStatisticsTexts ComputeStatistics(std::span<const CMeasurement> records,
                                        const structStatisticsInputs& inputs) {
    std::vector<const CMeasurement*> pointers;
    pointers.reserve(records.size());
    for (const CMeasurement& record : records) pointers.push_back(&record);
    return ComputeStatistics(std::span<const CMeasurement* const>(pointers), inputs);
}

structStatisticsTexts ComputeStatistics(std::span<const CMeasurement* const> records,
                                        const structStatisticsInputs& inputs) {
    structStatisticsTexts texts;
    // Everything below assumes a first record exists.
    if (records.empty())
        return texts;
    const CValueWriter writer(inputs);
    // Every pointer must be non-null; each is dereferenced without a check.
    const CMeasurement& first = *records.front();

    // The extremes are seeded from the first record, and the loop visits that record again. Taking
    // it twice changes no minimum or maximum, and because the sum starts from zero that record is
    // still added only once.
    std::int64_t earliest = StatisticsCalendarSeconds(first.time);
    std::int64_t latest = earliest;
    structExtremes values(first.correctedValue);
    structExtremes depths(first.depth);
    structExtremes xs(first.positionX);
    structExtremes ys(first.positionY);
    // The sum starts from a zero made from a real, so its lowest exponent never hides
    // small values.
    CGreat sum(0.0);
    for (const CMeasurement* record : records) {
        const std::int64_t seconds = StatisticsCalendarSeconds(record->time);
        earliest = std::min(earliest, seconds);
        latest = std::max(latest, seconds);
        values.Take(record->correctedValue);
        depths.Take(record->depth);
        xs.Take(record->positionX);
        ys.Take(record->positionY);
        sum = sum + record->correctedValue;
    }
    const auto count = static_cast<std::int64_t>(records.size());
    const CGreat average = sum / count;

    // Population standard deviation.
    CGreat squares(0.0);
    for (const CMeasurement* record : records) {
        CGreat difference = record->correctedValue;
        difference = difference - average;
        squares = squares + difference.Square();
    }
    // Divides by count, not count - 1. For values 1, 2, 3 the average is 2, the squares are 1 + 0
    // + 1 = 2, 2 / 3 is about 0.667 and the deviation about 0.816. A single record gives 0.
    const CGreat deviation = (squares / count).SquareRoot();

    texts.count = FormatInteger(count);
    // Since earliest <= latest, a single record gives "00 m 00 s".
    texts.period = FormatTestingPeriod(latest - earliest);
    texts.maximum = writer.Measured(values.maximum);
    texts.minimum = writer.Measured(values.minimum);
    texts.average = writer.Measured(average);
    texts.deviation = writer.Measured(deviation);
    texts.depthMinimum = writer.Plain(depths.minimum);
    texts.depthMaximum = writer.Plain(depths.maximum);
    // Each axis is reduced on its own, so the minimum X and minimum Y may come from different
    // records.
    texts.positionMinimumX = writer.Plain(xs.minimum);
    texts.positionMinimumY = writer.Plain(ys.minimum);
    texts.positionMaximumX = writer.Plain(xs.maximum);
    texts.positionMaximumY = writer.Plain(ys.maximum);
    // The intervals are not derived from the records; they are whatever the caller put in the
    // inputs.
    texts.intervalX = SixDecimals(inputs.minimumIntervalX);
    texts.intervalY = SixDecimals(inputs.minimumIntervalY);
    return texts;
}

}  // namespace kestrion
