// Everything a measurement run asks or tells the operator: the two "Next Measurement"
// prompts, the sample-value question, the matching-record choice, the repeats notice, the
// stabilising delay and plain message boxes. The desktop implements it with dialogs; the
// command line and the tests with scripted operators that answer from a list.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/OperatorMessages.h"

namespace kestrion {

// Results of the two "Next Measurement" prompts.
inline constexpr int kPromptProceed = 1;
inline constexpr int kPromptCancel = 2;
inline constexpr int kPromptRepeat = 12;

// The prompt with the record-ID field (caption "Next Measurement" unless one is given).
// In: every field. Out: recordId (on OK), enableIdForAll, repeatTicked, result.
struct structPromptNextMeas {
    std::u16string caption = u"Next Measurement";
    std::u16string message;
    std::u16string label = u"Record ID:";
    std::u16string recordId;
    bool idEditable = false;
    bool enableIdForAllEnabled = false;  // box "Enable ID input for all records"
    bool enableIdForAll = false;
    bool repeatEnabled = false;  // box "Repeat last measurement"
    bool repeatTicked = false;
    int result = kPromptCancel;  // kPromptProceed, kPromptRepeat or kPromptCancel
};

// The prompt without the ID field ("Next" / "Cancel" and "Repeat last measurement").
struct structPromptNextMeasRepeat {
    std::u16string message;
    bool repeatEnabled = false;
    bool repeatTicked = false;
    int result = kPromptCancel;
};

// One candidate of "Select Matching Record": the record's id and name.
using MeasurementChoice = std::pair<std::int64_t, std::u16string>;

class IAcquisitionOperator : public IOperatorMessages {
public:
    // "Next Measurement" with the record-ID field; fills the out fields of `prompt`.
    virtual void PromptNextMeasurement(structPromptNextMeas& prompt) = 0;
    // "Next Measurement" without it.
    virtual void PromptNextMeasurementRepeat(structPromptNextMeasRepeat& prompt) = 0;
    // "Select Matching Record": the names in the given order, the first selected. The
    // chosen pair, or {-1, u""} on Cancel.
    virtual MeasurementChoice SelectMeasurement(const std::vector<MeasurementChoice>& choices,
                                                std::u16string_view message) = 0;
    // "Repeated Measurements": the message and the box "I will resolve repeats at the end of
    // the program (continue)", enabled or not. Returns the box's state on OK.
    virtual bool ResolveRepeatsNotice(std::u16string_view message, bool boxEnabled) = 0;
    // The stabilising delay's progress window: `steps` waits of `stepMs` milliseconds with
    // the given title and text; returns early when the operator skips it (ESC). A scripted
    // operator returns at once.
    virtual void StabilisingDelay(std::u16string_view title, std::u16string_view text, int steps,
                                  int stepMs) = 0;
    // The view is brought to the foreground before each prompt (nothing for scripts).
    virtual void BringToFront() {}
};

}  // namespace kestrion
