// The measurement periods the protocol editors offer, and the reading of a period the
// operator types in after choosing "Manual Entry".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/OperatorMessages.h"

namespace kestrion {

inline constexpr std::u16string_view kManualEntryText = u"Manual Entry";
inline constexpr std::u16string_view kManualPeriodQuestion =
    u"Please enter a time period, followed by 's', 'm' or 'h' ";

// One line of a period list. The "Manual Entry" line has no period of its own: choosing it
// asks for one.
struct structPeriodChoice {
    std::u16string text;
    std::uint32_t milliseconds = 0;
    bool manualEntry = false;

    bool operator==(const structPeriodChoice&) const = default;
};

// Every fixed period from 0.1 s to 5 min, then "Manual Entry".
std::vector<structPeriodChoice> LongPeriodList();
// "1   sec" and "10  sec": all a first-generation meter measures with.
std::vector<structPeriodChoice> ShortPeriodList();
// The list an editor offers for a command kind: the short list for the blanks and samples
// of a first-generation meter, the long list otherwise (a delay is timed by the program,
// not the meter).
std::vector<structPeriodChoice> PeriodListFor(bool firstGenerationMeter, std::int64_t kind);

// A typed period. Only an accepted answer becomes a line of the period list; the period of a
// refused answer is 0.
struct structManualPeriod {
    bool accepted = false;
    std::u16string text;  // the answer, lowercased, as the list shows it
    std::uint32_t milliseconds = 0;
};

// Reads an answer such as "2.5 m", "90s" or "1 h". The first "s" decides the unit, else the
// first "m", else the first "h"; the trimmed text before that letter is read as a number with
// "." as decimal mark whatever the process locale, up to the first character that cannot
// continue it (no number reads as 0). The product is taken in single precision and
// truncated to whole milliseconds. Refused: fewer than two characters, no unit letter, a
// negative period, or one of 2^31 ms or more.
structManualPeriod ParseManualPeriod(std::u16string_view answer);

// Asks the operator for a period (empty answer, not required) and reads it; Cancel refuses.
structManualPeriod AskManualPeriod(IOperatorMessages& owner);

// Puts an accepted period into the list where "Manual Entry" stands (which moves one place
// down), or at the end of a list without it. Returns the new line's index, to be selected.
std::size_t InsertManualPeriod(std::vector<structPeriodChoice>& list,
                               const structManualPeriod& period);

}  // namespace kestrion
