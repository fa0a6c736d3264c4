/*
 * Builds the unit list a new report starts with and looks up a characteristic's display unit by
 * scanning that list, falling back to SI.
 */
#include "core/MeasureUnit.h"

#include "core/Catalogues.h"

namespace kestrion {

std::vector<structMeasureUnit> NewMeasureUnitList() {
    return {{kCommandSusceptibility, kUnitSI}, {kCommandTimePeriod, kUnitMillisecond}};
}

std::int64_t GetDisplayUnit(const std::vector<structMeasureUnit>& units,
                            std::int64_t characteristic) {
    for (const structMeasureUnit& pair : units) {
        if (pair.characteristic == characteristic)
            return pair.unit;
    }
    // Reached for an empty list or a characteristic with no pair.
    return kUnitSI;
}

}  // namespace kestrion
