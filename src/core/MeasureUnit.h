// The unit a report shows each physical characteristic in: one pair of the report's unit
// list, the list a new report starts with, and the lookup of the unit used for display.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrion {

struct structMeasureUnit {
    std::int64_t characteristic = 0;  // the command kind that measures it: 1 or 2
    std::int64_t unit = 0;            // unit code chosen for it
};

// Susceptibility in SI, time period in milliseconds, in that order.
std::vector<structMeasureUnit> NewMeasureUnitList();

// The unit of the first pair whose characteristic matches; SI (0) when none does.
std::int64_t GetDisplayUnit(const std::vector<structMeasureUnit>& units,
                            std::int64_t characteristic);

}  // namespace kestrion
