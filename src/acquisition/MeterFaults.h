// What a meter's answer to a run's request says when it brings no good reading, whether one
// more try may clear it, and what the operator is told when it stops the run: the meter by
// the name its menu entry gives it, and the cause in words.
#pragma once

#include <cstdint>
#include <string>

#include "meters/MeterInfo.h"
#include "meters/MeterRequest.h"

namespace kestrion {

enum class MeterFault {
    None,             // a good reading (or a delay that ran its time)
    NoAnswer,         // the meter did not answer in time
    Gone,             // the meter was unplugged, or its port failed
    Damaged,          // the answer came incomplete, garbled or with a failed checksum
    UnusableReading,  // the answer holds no usable number
    MeterError,       // the meter reports an error (its status flags)
    MeterWarning,     // the meter reports a warning (its status flags)
    Scanning,         // a scan for meters began
    Busy,             // another window holds the meter
    Other,            // any other connection error
};

struct structMeterFault {
    MeterFault kind = MeterFault::None;
    int code = 0;            // the answer's result code (the low word of WM_METER_RESULT)
    std::int64_t flags = 0;  // the meter's status flags, for an error or a warning
};

// Error and warning bits of a second-generation meter's status flags (the low half of its
// state byte). The high half names the subsystem; alone, it is no condition.
inline constexpr std::int64_t kMeterErrorFlags = 0x03;
inline constexpr std::int64_t kMeterWarningFlags = 0x0C;

// The fault in the answer to a request of a run: `resultCode` is the low word of the
// WM_METER_RESULT, `request` the request it carried (null when the switchboard refused the
// request or reports its meter gone).
structMeterFault ClassifyMeterAnswer(int resultCode, const structMeterRequest* request);

// A fault that the same request may well not meet again: no answer, a damaged answer, an
// unusable reading. The meter's own error or warning, a gone meter and the switchboard's
// refusals are not.
bool IsTransientFault(MeterFault kind);

// A fault whose answer still carries the reading: the meter's error or warning came with it.
bool KeepsReading(MeterFault kind);

// The cause in a few words, for the log ("a damaged answer (14)").
std::string MeterFaultSummary(const structMeterFault& fault);

// What the operator is told when `fault` stops a run on `meter`: the meter by the name its
// menu entry and the report give it, the cause, that the request had been
// repeated once already (`repeated`), and that the records taken are kept.
std::u16string MeterFaultText(const structMeterFault& fault, const structMeterInfo& meter,
                              bool repeated);

// The same message for a meter that let the run's watchdog run out: the cause names the
// meter's last reported status.
std::u16string MeterSilenceText(const structMeterInfo& meter, bool repeated);

}  // namespace kestrion
