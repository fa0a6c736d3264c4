// The rules both protocol editors apply: one set when a single command is added, one over
// the whole protocol when the editor is confirmed, and the closing blank that drift
// correction needs. They encode the meters' physical needs: zero on a blank, zero again
// after a change of frequency, and a blank at the end of every cycle under drift correction.
#pragma once

#include <cstdint>

#include "acquisition/OnceOnlyNotes.h"
#include "core/OperatorMessages.h"
#include "report/Command.h"

namespace kestrion {

// The nearest command before `index` whose kind is a sample, or -1. An index past the end
// searches from the last command.
std::int64_t FindPreviousSample(const structMeasurementProtocol& protocol, std::int64_t index);

// Whether `candidate` may be appended to `protocol`. A refusal is told to the operator
// (one error box) and leaves everything unchanged. `measurementType` is the program-wide
// measurement type (MEAS_SUSCEPTIBILITY or MEAS_TIME_PERIOD).
bool ValidateAddCommand(IOperatorMessages& owner, const structCommand& candidate,
                        const structMeasurementProtocol& protocol, bool driftCorrection,
                        bool frequencyDependent, std::int64_t measurementType,
                        structOnceOnlyNotes& notes = ProcessOnceOnlyNotes());

// Whether the whole protocol can be run. A refusal is told to the operator by one box. With
// drift correction on and no closing blank, a blank is appended and false is returned so
// that the editor shows it and the operator confirms again; callers refresh their list when
// the command count changed.
bool ValidateProtocol(IOperatorMessages& owner, structMeasurementProtocol& protocol,
                      bool driftCorrection, bool frequencyDependent, std::int64_t measurementType,
                      structOnceOnlyNotes& notes = ProcessOnceOnlyNotes());

// Makes the protocol end in a blank: a copy of its nearest blank, or a 1 s blank when it
// has none. False only for an empty protocol, which is left empty.
bool AppendFinalBlank(structMeasurementProtocol& protocol);

}  // namespace kestrion
