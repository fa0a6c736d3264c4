// The figures of the statistics dialog as texts, computed from a list of record copies: how
// many records, over what period, the extremes, mean and spread of their corrected values,
// and the range of their depths and positions. The dialog and the command line show them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/Notation.h"
#include "platform/SystemTime.h"
#include "report/Measurement.h"

namespace kestrion {

// The dialog's captions for the two ways it is opened.
inline constexpr char16_t kFullStatisticsTitle[] = u"Full Report Statistics";
inline constexpr char16_t kSelectionStatisticsTitle[] = u"Selected Measurements Statistics";

// What every value but the count shows until it is computed.
inline constexpr char16_t kNotAvailableText[] = u"Not Available";

// What the figures depend on besides the records.
struct structStatisticsInputs {
    std::int64_t notationKind = 0;
    std::int64_t fixedExponent = -4;
    std::int64_t digits = 4;
    // The unit of the displayed characteristic in the report's unit list (0 SI, 1 cgs).
    std::int64_t displayUnit = 0;
    // Kind of the meter attached to the report's view; 1 = first-generation.
    std::int64_t meterKind = -1;
    // The smallest steps between distinct grid coordinates (0 for selection statistics).
    double minimumIntervalX = 0.0;
    double minimumIntervalY = 0.0;
};

// The inputs from a report's display settings and the store's grid steps.
structStatisticsInputs StatisticsInputs(const structDisplaySettings& display,
                                        double minimumIntervalX, double minimumIntervalY);

// The fourteen value texts of the dialog, each initialised to what an empty list shows.
struct structStatisticsTexts {
    std::u16string count = u"0";
    std::u16string period = kNotAvailableText;
    std::u16string maximum = kNotAvailableText;
    std::u16string minimum = kNotAvailableText;
    std::u16string average = kNotAvailableText;
    std::u16string deviation = kNotAvailableText;
    std::u16string depthMinimum = kNotAvailableText;
    std::u16string depthMaximum = kNotAvailableText;
    std::u16string positionMinimumX = kNotAvailableText;
    std::u16string positionMinimumY = kNotAvailableText;
    std::u16string positionMaximumX = kNotAvailableText;
    std::u16string positionMaximumY = kNotAvailableText;
    std::u16string intervalX = kNotAvailableText;
    std::u16string intervalY = kNotAvailableText;

    bool operator==(const structStatisticsTexts&) const = default;
};

// All figures for the records, in list order (the order decides only which of two equal
// extremes is taken, which never changes a text). An empty list gives the initial texts.
structStatisticsTexts ComputeStatistics(std::span<const CMeasurement> records,
                                        const structStatisticsInputs& inputs);
// The same over records that stay where they are (a store's, a selection's): nothing is
// copied, which matters for reports of tens of thousands of records.
structStatisticsTexts ComputeStatistics(std::span<const CMeasurement* const> records,
                                        const structStatisticsInputs& inputs);

// A record's time stamp as whole seconds of calendar time since 1970 (milliseconds
// ignored). The fields are read as UTC, as the records hold them, so a change of daylight
// saving time between two records never shifts a period. Fields outside their range carry
// over as the C library's calendar conversion carries them (month 13 is January of the next
// year); a year before 1900 counts as 0.
std::int64_t StatisticsCalendarSeconds(const structDateTime& time);

// A period of whole seconds as the dialog writes it: "MM m SS s" below an hour,
// "D d HH h MM m" from a day on, "HH h MM m SS s" in between. A negative period (which the
// dialog never forms) is written by its magnitude with a leading "-".
std::u16string FormatTestingPeriod(std::int64_t seconds);

}  // namespace kestrion
