// What the report view's settings commands do to a report once their dialog ends with OK:
// meter selection, measurement protocol, table columns, graph and number format. Each takes
// the report, the view's run and the dialog's values, changes exactly what its command
// changes and marks the report modified; the view then redraws what it shows. No command
// changes anything while a measurement run is on: the refusal comes back for the view to
// show, as it does when the dialog's values cannot be taken.
//
// Also here: how a report finds its meter in the switchboard's list. The list is rebuilt by
// every scan in the order the meters answer, so a position in it means nothing from one scan
// to the next; the report's meter is found by its description (model, connection, port and
// meter number) instead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/WizardDisplayPages.h"
#include "app/WizardPositions.h"
#include "core/MeasureUnit.h"
#include "core/OperatorMessages.h"
#include "meters/MeterInfo.h"
#include "report/Command.h"

namespace kestrion {

class CAcquisitionSequencer;
class CKestrionDoc;

// --- refusals -----------------------------------------------------------------------------

enum class SettingsRefusalKind {
    // A run is on: the command changes nothing and its dialog is not (re)opened.
    RunInProgress,
    // The dialog's values cannot be taken: the view shows the message and opens the dialog
    // again with the values entered.
    InvalidValues,
};

struct structSettingsRefusal {
    SettingsRefusalKind kind = SettingsRefusalKind::RunInProgress;
    std::u16string text;
    std::u16string caption;
    MessageIcon icon = MessageIcon::Information;
};

// Empty when the command was applied.
using SettingsResult = std::optional<structSettingsRefusal>;

inline constexpr char16_t kSettingsRunningText[] =
    u"The settings of a report can not be changed while its measurement is running.\nPlease "
    u"stop the measurement first.";
inline constexpr char16_t kSettingsRunningCaption[] = u"MEASUREMENT IN PROGRESS!";
inline constexpr char16_t kNoMeterChosenText[] =
    u"Please select a meter or \"Manual Entry\" before clicking 'OK'.";
inline constexpr char16_t kNoMeterChosenCaption[] = u"NO HARDWARE SELECTED!";

// A run is on from its start until its reset: a prompt open, a request with the meter, or
// a stop waiting for the answer in flight.
bool RunInProgress(const CAcquisitionSequencer& run);
// The refusal of every settings command while a run is on; checked before a dialog opens
// and again when it ends with OK.
SettingsResult RefuseWhileRunning(const CAcquisitionSequencer& run);

// --- meter selection ----------------------------------------------------------------------

inline constexpr char16_t kManualEntryMeterText[] = u"Manual Entry";

// The position in `list` of the meter a report was made with: the first meter whose
// description text (FormatMeterDescription) is the report's `meterDescription`. None for
// "Manual Entry", an empty description, or a meter not in the list.
std::optional<std::size_t> FindReportMeter(std::u16string_view meterDescription,
                                           const std::vector<structMeterInfo>& list);

// Brings the report's `meterIndex` up to date with a new descriptions list (WM_SB_STATE or
// WM_SB_LIST), before the view binds to it: -2 for a manual entry report, the meter's
// position in the list, or -1 when it is not listed (or no list came). The index is not
// stored in the report file, so this is no change to the report. Returns the index.
std::int64_t UpdateReportMeterIndex(CKestrionDoc& document,
                                    const std::vector<structMeterInfo>* list);

// The hardware settings dialog's item to select when its list arrives: 0 ("Manual Entry")
// for a manual entry report, the report's meter's item (its list position + 1), or none
// when the report's meter is not in the list.
std::optional<std::size_t> PreselectedMediumItem(std::u16string_view meterDescription,
                                                 const std::vector<structMeterInfo>& list);

// The hardware settings dialog's OK: `value` is -2 for "Manual Entry", otherwise the chosen
// meter's position in the dialog's list, and `meter` that meter's description.
struct structMeterChoice {
    std::int64_t value = -1;
    structMeterInfo meter;
};

// The view binds to the chosen meter (or to manual entry); the report keeps the choice in
// `meterIndex` and, so that the next scan finds the same meter again, its description text
// ("Manual Entry" for manual entry) and its transport. The start captions are recomputed.
// An OK without a choice changes nothing.
SettingsResult ApplyMeterSelection(CKestrionDoc& document, CAcquisitionSequencer& run,
                                   const structMeterChoice& choice);

// --- measurement protocol -----------------------------------------------------------------

// The measuring settings dialog's protocol as it ends with OK (its rules already passed).
struct structProtocolChoice {
    std::vector<structCommand> commands;
    std::int64_t cycles = 1;
    bool protocolFlag = false;
};

// The report's protocol becomes the dialog's: the cycle count within the editor limits, a
// closing blank under drift correction, and the total recomputed. When the commands or the
// cycle count changed, the run position goes back to the start of a cycle, so that a run
// stopped part-way never resumes at a command the new protocol does not have.
SettingsResult ApplyProtocolSettings(CKestrionDoc& document, CAcquisitionSequencer& run,
                                     const structProtocolChoice& choice);

// --- table columns ------------------------------------------------------------------------

// The report's column mask becomes the ticked boxes' bits (the settings dialog's layout, in
// which one box stands for both GPS columns).
SettingsResult ApplyTableSettings(CKestrionDoc& document, const CAcquisitionSequencer& run,
                                  const CTableColumnsModel& boxes);

// --- graph --------------------------------------------------------------------------------

struct structGraphChoice {
    std::int64_t graphKind = 0;
    // Background, axis and text, plot, lowest value, highest value.
    std::array<std::uint32_t, 5> colours{};
};

// The report's graph kind and its five colours. (The view then resets its zoom and pan.)
SettingsResult ApplyGraphSettings(CKestrionDoc& document, const CAcquisitionSequencer& run,
                                  const structGraphChoice& choice);

// --- number format ------------------------------------------------------------------------

struct structNumberFormatChoice {
    std::int64_t notationKind = 0;
    // The typed exponent; none when the text is not a whole number.
    std::optional<std::int64_t> fixedExponent;
    std::int64_t digits = 4;
    std::vector<structMeasureUnit> units;
    // The displayed characteristic: 1 magnetic susceptibility, 2 time period.
    std::int64_t measurementType = MEAS_SUSCEPTIBILITY;
};

// With the fixed-exponent notation the exponent must be a whole number from -15 to +15;
// otherwise nothing changes and the refusal asks for the dialog again. Stores exponent,
// digits, notation, units and measurement type.
SettingsResult ApplyNumberFormat(CKestrionDoc& document, const CAcquisitionSequencer& run,
                                 const structNumberFormatChoice& choice);

// --- positions ----------------------------------------------------------------------------

// Applies the position settings dialog's values: the report takes the form's settings, and
// the run continues its grid walk at the dialog's position (from the grid start when that
// is the start). Refused while the run is on.
SettingsResult ApplyPositionSettings(CKestrionDoc& document, CAcquisitionSequencer& run,
                                     const structPositionValues& values, const CGreat& positionX,
                                     const CGreat& positionY);

}  // namespace kestrion
