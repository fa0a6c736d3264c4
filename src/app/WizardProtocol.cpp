/*
 * Builds the measurement protocol a report runs: a list of commands, each with a kind, an
 * iteration count and a period in milliseconds, repeated over a number of cycles.
 * DefaultWizardProtocol proposes a protocol from the wizard data according to the report family.
 * CProtocolEditor keeps the protocol being edited together with the command names and period
 * choices on offer, and checks each added command and the whole list through the protocol rules.
 * It returns the result with clamped cycles and a recomputed measurement total.
 * CWizardMeasuringPage opens the editor with the proposal when reinitialising, otherwise with the
 * stored protocol, and writes the editor's protocol back into the session on Hide.
 */
#include "app/WizardProtocol.h"

#include "acquisition/ProtocolRules.h"
#include "app/WizardPositions.h"
#include "core/Catalogues.h"
#include "core/Notation.h"
#include "meters/MeterInfo.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

// A core or down-hole survey without an automatic stop measures until the operator stops.
constexpr std::int64_t kOpenEndedSamples = 9999;
constexpr std::int64_t kDriftCheckSamples = 10000;
constexpr float kSampleStudyPeriod = 5000.0f;
constexpr float kSurveyPeriod = 1000.0f;
constexpr float kFastDriftPeriod = 100.0f;

// Builds one command line; a single iteration unless the caller asks for more.
structCommand Step(std::int64_t kind, float period, std::int64_t iterations = 1) {
    structCommand command;
    command.kind = kind;
    command.iterations = iterations;
    command.period = period;
    return command;
}

// How many depths a survey with an automatic stop visits: every whole increment from the
// initial depth up to the maximum, both ends included.
std::int64_t SurveySamples(const structWizardData& data) {
    if (data.autoDepth == 0 || data.autoDepthInterruption == 0)
        return kOpenEndedSamples;
    // Without a positive increment the stop cannot be counted, so the survey stays open-ended.
    if (!(data.depthIncrement > 0.0))
        return kOpenEndedSamples;
    // For example, initial 0, maximum 2 and increment 0.5 give 4 whole steps, so 5 samples. A
    // maximum below the initial depth gives 0 steps, so 1 sample.
    return WholeSteps(data.maxDepth - data.initialDepth, data.depthIncrement) + 1;
}

}  // namespace

// Picks the unit by size: 5000 ms is 5 in seconds, 90000 ms is 1.5 in minutes, and 7200000 ms is 2
// in hours. The text always has a leading space.
std::u16string ProtocolPeriodText(float milliseconds) {
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    if (seconds < 60.0)
        return u" " + FormatAxisReal(seconds) + u" sec";
    if (seconds < 3600.0)
        return u" " + FormatAxisReal(seconds / 60.0) + u" min";
    return u" " + FormatAxisReal(seconds / 3600.0) + u" hour";
}

// For example: "3 x <command name>  <period text>".
std::u16string ProtocolLineText(const structCommand& command) {
    return Sprintf("%lld x %s  %s", static_cast<long long>(command.iterations),
                   ToUtf8(GetCommandName(command.kind)).c_str(),
                   ToUtf8(ProtocolPeriodText(command.period)).c_str());
}

// TQ4 lists depend on the command kind, while TQ6 gets the long list for every kind. Any other
// meter gets a single no-meter entry with 0 ms and no manual entry.
std::vector<structPeriodChoice> PeriodChoicesFor(std::int64_t meterKind, std::int64_t kind) {
    if (meterKind == kMeterModelTQ4)
        return PeriodListFor(true, kind);
    if (meterKind == kMeterModelTQ6)
        return LongPeriodList();
    return {{kNoMeterSelectedText, 0, false}};
}

// A single cycle. A family not listed returns the protocol with no commands and without setting
// the flag or total.
structMeasurementProtocol DefaultWizardProtocol(const structWizardData& data,
                                                std::int64_t meterKind) {
    structMeasurementProtocol protocol;
    protocol.cycles = 1;
    const bool drift = data.driftCorrection != 0;
    std::vector<structCommand>& commands = protocol.commands;
    switch (data.reportFamily) {
        case kFamilySampleStudy:
            if (data.frequencyDependent != 0) {
                // Each frequency change is zeroed, and closed by a blank of its own under
                // drift correction.
                commands = {Step(CMD_BLANK, kSampleStudyPeriod),
                            Step(CMD_SAMPLE_LF, kSampleStudyPeriod),
                            Step(CMD_BLANK, kSampleStudyPeriod)};
                if (drift)
                    commands.push_back(Step(CMD_BLANK, kSampleStudyPeriod));
                commands.push_back(Step(CMD_SAMPLE_HF, kSampleStudyPeriod));
                if (drift)
                    commands.push_back(Step(CMD_BLANK, kSampleStudyPeriod));
            } else {
                // Without frequency dependence: one blank, one sample, then one blank.
                commands = {Step(CMD_BLANK, kSampleStudyPeriod),
                            Step(CMD_SAMPLE, kSampleStudyPeriod),
                            Step(CMD_BLANK, kSampleStudyPeriod)};
            }
            break;
        case kFamilyLinearStudy:
        case kFamilySurfaceStudy:
            // A blank, then the sample repeated once per depth from SurveySamples; drift
            // correction adds a closing blank.
            commands = {Step(CMD_BLANK, kSurveyPeriod),
                        Step(CMD_SAMPLE, kSurveyPeriod, SurveySamples(data))};
            if (drift)
                commands.push_back(Step(CMD_BLANK, kSurveyPeriod));
            break;
        case kFamilyDriftCheck: {
            // The TQ6 checks drift at the fast period; other meters use the survey period.
            const float period = meterKind == kMeterModelTQ6 ? kFastDriftPeriod : kSurveyPeriod;
            commands = {Step(CMD_BLANK, period), Step(CMD_SAMPLE, period, kDriftCheckSamples)};
            if (drift)
                commands.push_back(Step(CMD_BLANK, period));
            break;
        }
        default:
            return protocol;
    }
    // Only drift checks leave the flag false. The total comes from the commands and the cycle
    // count.
    protocol.protocolFlag = data.reportFamily != kFamilyDriftCheck;
    protocol.totalMeasurements = ComputeTotalMeasurements(protocol.commands, protocol.cycles);
    return protocol;
}

// --- the editor ---------------------------------------------------------------------------

CProtocolEditor::CProtocolEditor(IOperatorMessages& messages, Layout layout,
                                 structOnceOnlyNotes& notes)
    : messages_(messages), layout_(layout), notes_(notes) {
    // Starts with an empty protocol and no preferred period, so the lists are built before any
    // Open from a page.
    Open(structMeasurementProtocol{{}, 0, 1, false}, structProtocolSetup{});
}

// Each Open clears the line selection and resets iterations to 1. The wizard layout selects the
// first command and prefers periodMs in the period list. The settings layout selects no command
// and offers a single fixed 1 sec period.
void CProtocolEditor::Open(const structMeasurementProtocol& protocol,
                           const structProtocolSetup& setup, std::optional<float> periodMs) {
    setup_ = setup;
    protocol_ = protocol;
    cycles_ = protocol.cycles;
    selectedLine_.reset();
    iterations_ = 1;
    iterationsEnabled_ = true;
    RebuildCommands();
    if (layout_ == Layout::WizardPage) {
        ChooseCommand(0);
        RebuildPeriods(periodMs);
    } else {
        selectedCommand_.reset();
        periods_ = {{u"1   sec", 1000, false}};
        selectedPeriod_ = 0;
        periodMs_ = 1000;
    }
}

// The order depends on layout. The wizard lists samples (LF before HF), then blank, then delay.
// The settings dialog lists blank, then samples (HF before LF), then delay. So ChooseCommand(0) on
// the wizard page selects a sample.
void CProtocolEditor::RebuildCommands() {
    const std::vector<std::int64_t> samples =
        setup_.frequencyDependent ? (layout_ == Layout::WizardPage
                                         ? std::vector<std::int64_t>{CMD_SAMPLE_LF, CMD_SAMPLE_HF}
                                         : std::vector<std::int64_t>{CMD_SAMPLE_HF, CMD_SAMPLE_LF})
                                  : std::vector<std::int64_t>{CMD_SAMPLE};
    commands_.clear();
    if (layout_ == Layout::SettingsDialog)
        commands_.push_back(GetCommandName(CMD_BLANK));
    for (const std::int64_t kind : samples) commands_.push_back(GetCommandName(kind));
    if (layout_ == Layout::WizardPage)
        commands_.push_back(GetCommandName(CMD_BLANK));
    commands_.push_back(GetCommandName(CMD_DELAY));
}

// Choosing a blank forces one iteration and locks the count. The period list is rebuilt for the
// new kind, keeping the current period when the new list offers it.
void CProtocolEditor::ChooseCommand(std::size_t item) {
    if (item >= commands_.size())
        return;
    selectedCommand_ = item;
    const bool blank = ParseCommandName(commands_[item]) == CMD_BLANK;
    if (blank)
        iterations_ = 1;
    iterationsEnabled_ = !blank;
    RebuildPeriods(static_cast<float>(periodMs_));
}

// With no command selected, the list for a sample is used. Manual entries never match. When
// several entries match, the last one wins; with no match, the first entry is selected.
void CProtocolEditor::RebuildPeriods(std::optional<float> preferredMs) {
    const std::int64_t kind =
        selectedCommand_ ? ParseCommandName(commands_[*selectedCommand_]) : CMD_SAMPLE;
    periods_ = PeriodChoicesFor(setup_.meterKind, kind);
    selectedPeriod_ = 0;
    if (preferredMs) {
        for (std::size_t i = 0; i < periods_.size(); ++i)
            if (!periods_[i].manualEntry &&
                static_cast<float>(periods_[i].milliseconds) == *preferredMs)
                selectedPeriod_ = i;
    }
    periodMs_ = periods_[*selectedPeriod_].milliseconds;
}

// Choosing the manual entry sets the period to 0 while asking. If the operator cancels, that entry
// stays selected with 0 ms. If the operator accepts, the typed period is inserted into the list,
// selected there and used.
void CProtocolEditor::ChoosePeriod(std::size_t item) {
    if (item >= periods_.size())
        return;
    selectedPeriod_ = item;
    periodMs_ = periods_[item].milliseconds;
    if (!periods_[item].manualEntry)
        return;
    periodMs_ = 0;
    const structManualPeriod typed = AskManualPeriod(messages_);
    if (!typed.accepted)
        return;
    selectedPeriod_ = InsertManualPeriod(periods_, typed);
    periodMs_ = typed.milliseconds;
}

void CProtocolEditor::SetIterations(std::int64_t iterations) {
    if (iterationsEnabled_)
        iterations_ = iterations;
}

// The candidate uses the selected command, the iteration count and the period. It is appended only
// when ValidateAddCommand accepts it, and refusal messages come from that call.
bool CProtocolEditor::Add() {
    if (!selectedCommand_)
        return false;
    const std::int64_t kind = ParseCommandName(commands_[*selectedCommand_]);
    const structCommand candidate =
        MakeEnteredCommand(kind, iterations_, static_cast<float>(periodMs_));
    if (!ValidateAddCommand(messages_, candidate, protocol_, setup_.driftCorrection,
                            setup_.frequencyDependent, setup_.measurementType, notes_))
        return false;
    protocol_.commands.push_back(candidate);
    return true;
}

std::vector<std::u16string> CProtocolEditor::Lines() const {
    std::vector<std::u16string> lines;
    for (const structCommand& command : protocol_.commands)
        lines.push_back(ProtocolLineText(command));
    return lines;
}

// A line past the end clears the selection rather than keeping an invalid index.
void CProtocolEditor::SelectLine(std::optional<std::size_t> line) {
    if (line && *line >= protocol_.commands.size())
        line.reset();
    selectedLine_ = line;
}

// The selection is cleared because the lines after the erased one move up.
void CProtocolEditor::Remove() {
    if (!selectedLine_)
        return;
    protocol_.commands.erase(protocol_.commands.begin() +
                             static_cast<std::ptrdiff_t>(*selectedLine_));
    selectedLine_.reset();
}

void CProtocolEditor::RemoveAll() {
    protocol_.commands.clear();
    selectedLine_.reset();
}

// Applying the current selection again clears it if it no longer points at a line.
bool CProtocolEditor::Validate() {
    const bool valid = ValidateProtocol(messages_, protocol_, setup_.driftCorrection,
                                        setup_.frequencyDependent, setup_.measurementType, notes_);
    SelectLine(selectedLine_);
    return valid;
}

// Returns a copy with cycles clamped and the total recomputed; the editor's own state is
// unchanged.
structMeasurementProtocol CProtocolEditor::Protocol() const {
    structMeasurementProtocol protocol = protocol_;
    protocol.cycles = ClampEnteredCycles(cycles_);
    protocol.totalMeasurements = ComputeTotalMeasurements(protocol.commands, protocol.cycles);
    return protocol;
}

// --- wizard page --------------------------------------------------------------------------

CWizardMeasuringPage::CWizardMeasuringPage(structWizardSession& session,
                                           IOperatorMessages& messages, structOnceOnlyNotes& notes)
    : session_(session), editor_(messages, CProtocolEditor::Layout::WizardPage, notes) {}

structProtocolSetup CWizardMeasuringPage::Setup() const {
    const structWizardData& data = session_.data;
    return {data.driftCorrection != 0, data.frequencyDependent != 0, session_.MeterKind(),
            data.displayedCharacteristic};
}

// A new proposal prefers the period of its last command. Otherwise, the stored protocol is
// reopened and the editor's current period is kept.
void CWizardMeasuringPage::Show() {
    if (reinitialise_) {
        const structMeasurementProtocol proposed =
            DefaultWizardProtocol(session_.data, session_.MeterKind());
        std::optional<float> period;
        if (!proposed.commands.empty())
            period = proposed.commands.back().period;
        editor_.Open(proposed, Setup(), period);
    } else {
        editor_.Open(session_.data.protocol, Setup(), static_cast<float>(editor_.PeriodMs()));
    }
    reinitialise_ = false;
}

// No validation here; the protocol is stored as edited.
void CWizardMeasuringPage::Hide() {
    session_.data.protocol = editor_.Protocol();
}

}  // namespace kestrion
