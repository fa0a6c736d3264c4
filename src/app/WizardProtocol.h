// The measurement protocol editor without widgets, as the wizard's measuring page and the
// measuring settings dialog show it: the command and period lists, the typed period, the
// iterations, "Add" under the single-command rules, the protocol's lines, "Remove", the
// cycles; plus the protocol a new report of each family proposes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/OnceOnlyNotes.h"
#include "acquisition/PeriodChoices.h"
#include "app/WizardSession.h"
#include "core/OperatorMessages.h"
#include "report/Command.h"

namespace kestrion {

inline constexpr char16_t kNoMeterSelectedText[] = u"No Meter Selected!";

// A period as a protocol line shows it: a blank, the number of seconds, minutes or hours
// without trailing zeros, a blank and the unit (" 5 sec", " 2 min", " 1.5 hour").
std::u16string ProtocolPeriodText(float milliseconds);
// "%s x %s  %s": iterations, command name, period.
std::u16string ProtocolLineText(const structCommand& command);

// The periods offered for a command kind with a meter of `meterKind`: the short list for a
// first-generation meter's blanks and samples, the long list otherwise; without a meter the
// single line "No Meter Selected!".
std::vector<structPeriodChoice> PeriodChoicesFor(std::int64_t meterKind, std::int64_t kind);

// The protocol a new report starts with: one cycle of blanks and samples for the family,
// with the closing blank under drift correction. The drift check measures every 100 ms
// with a second-generation meter. Empty without a family.
structMeasurementProtocol DefaultWizardProtocol(const structWizardData& data,
                                                std::int64_t meterKind);

// What the editor works with besides the protocol.
struct structProtocolSetup {
    bool driftCorrection = false;
    bool frequencyDependent = false;
    std::int64_t meterKind = -1;
    std::int64_t measurementType = MEAS_SUSCEPTIBILITY;
};

class CProtocolEditor {
public:
    enum class Layout {
        // The sample command(s) first and the first command chosen from the start.
        WizardPage,
        // "Blank measurement" first; until a command is chosen only "1   sec" is offered.
        SettingsDialog,
    };

    CProtocolEditor(IOperatorMessages& messages, Layout layout,
                    structOnceOnlyNotes& notes = ProcessOnceOnlyNotes());

    // Starts editing `protocol`. The period list preselects `periodMs` when it offers it.
    void Open(const structMeasurementProtocol& protocol, const structProtocolSetup& setup,
              std::optional<float> periodMs = std::nullopt);

    const std::vector<std::u16string>& Commands() const { return commands_; }
    std::optional<std::size_t> SelectedCommand() const { return selectedCommand_; }
    void ChooseCommand(std::size_t item);

    const std::vector<structPeriodChoice>& Periods() const { return periods_; }
    std::optional<std::size_t> SelectedPeriod() const { return selectedPeriod_; }
    // The period the next "Add" takes.
    std::uint32_t PeriodMs() const { return periodMs_; }
    // Choosing "Manual Entry" asks for a typed period: an accepted answer becomes a line of
    // the list, chosen; any other answer leaves the period at 0.
    void ChoosePeriod(std::size_t item);

    std::int64_t Iterations() const { return iterations_; }
    bool IterationsEnabled() const { return iterationsEnabled_; }
    void SetIterations(std::int64_t iterations);

    // "Add": the chosen command, its iterations and period, appended when the single-
    // command rules allow it (a refusal is told to the operator).
    bool Add();

    std::vector<std::u16string> Lines() const;
    std::optional<std::size_t> SelectedLine() const { return selectedLine_; }
    void SelectLine(std::optional<std::size_t> line);
    bool RemoveEnabled() const { return selectedLine_.has_value(); }
    void Remove();
    void RemoveAll();

    std::int64_t Cycles() const { return cycles_; }
    void SetCycles(std::int64_t cycles) { cycles_ = cycles; }

    // The whole-protocol rules. With drift correction a missing closing blank is appended
    // (the lines show it) and false returned, so that the operator confirms again.
    bool Validate();

    // The protocol as the editor holds it: the cycle count within the editor limits, the
    // total recomputed, the protocol flag as opened.
    structMeasurementProtocol Protocol() const;
    const std::vector<structCommand>& EditedCommands() const { return protocol_.commands; }

private:
    void RebuildCommands();
    void RebuildPeriods(std::optional<float> preferredMs);

    IOperatorMessages& messages_;
    Layout layout_;
    structOnceOnlyNotes& notes_;
    structProtocolSetup setup_;
    structMeasurementProtocol protocol_;
    std::int64_t cycles_ = 1;

    std::vector<std::u16string> commands_;
    std::optional<std::size_t> selectedCommand_;
    std::vector<structPeriodChoice> periods_;
    std::optional<std::size_t> selectedPeriod_;
    std::uint32_t periodMs_ = 0;
    std::int64_t iterations_ = 1;
    bool iterationsEnabled_ = true;
    std::optional<std::size_t> selectedLine_;
};

class CWizardMeasuringPage {
public:
    CWizardMeasuringPage(structWizardSession& session, IOperatorMessages& messages,
                         structOnceOnlyNotes& notes = ProcessOnceOnlyNotes());

    // The family, the medium, drift correction or frequency dependence changed: the next
    // Show proposes the family's default protocol.
    void RequestReinitialise() { reinitialise_ = true; }
    bool ReinitialisePending() const { return reinitialise_; }
    // Shown: the default protocol after a reinitialisation, else the wizard's protocol.
    void Show();
    // Leaving: commands, cycles (within the editor limits) and total into the wizard data.
    void Hide();

    CProtocolEditor& Editor() { return editor_; }
    const CProtocolEditor& Editor() const { return editor_; }

private:
    structProtocolSetup Setup() const;

    structWizardSession& session_;
    bool reinitialise_ = true;
    CProtocolEditor editor_;
};

}  // namespace kestrion
