/*
 * Implements the range check of a value question, producing a warning text and caption or nothing.
 */
#include "core/OperatorMessages.h"

#include "platform/Text.h"

namespace kestrion {

std::optional<structValueRefusal> RefuseValue(const structValueQuestion& question, double value) {
    if (!question.limitsOn)
        return std::nullopt;
    if (value >= question.upper)
        return structValueRefusal{
            Sprintf("The value entered must be smaller than %.3f ", question.upper),
            kUpperLimitCaption};
    // With lower 0, a value of 0 already fails here, so the zero check below only matters when
    // lower is negative.
    if (value <= question.lower)
        return structValueRefusal{
            Sprintf("The value entered must be larger than %.3f ", question.lower),
            kLowerLimitCaption};
    if (value == 0.0 && !question.zeroAllowed)
        return structValueRefusal{kLargerThanZeroText, kLowerLimitCaption};
    return std::nullopt;
}

}  // namespace kestrion
