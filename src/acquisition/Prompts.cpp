#include "acquisition/OnceOnlyNotes.h"
#include "acquisition/Sequencer.h"
#include "core/Notation.h"
#include "core/TextFormat.h"
#include "platform/Text.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

constexpr std::int64_t kFamilyIndividual = 0;
constexpr std::int64_t kFamilyCore = 2;
constexpr std::int64_t kFamilySurface = 3;
constexpr std::int64_t kFamilyDriftCheck = 4;

constexpr char16_t kRemoveSample[] = u"Please remove any sample from the sensing range";
constexpr char16_t kNameDriftTest[] = u"Enter the name of this drift test";

// The frequency-change texts of a blank and of a sample, by the frequency asked for.
std::u16string BlankFrequencyText(std::int64_t followingKind) {
    return followingKind == CMD_SAMPLE_HF
               ? u"Please remove any sample from the sensor and select 'HF' on the device, "
                 u"before you continue."
               : u"Please remove any sample from the sensor and select 'LF' on the device, "
                 u"before you continue.";
}

std::u16string SampleFrequencyText(std::int64_t kind) {
    const std::u16string band = kind == CMD_SAMPLE_HF ? u"HF" : u"LF";
    return u"Please select '" + band +
           u"' on the device and ensure that the sensor is empty. The sensor will be zeroed "
           u"after the frequency setting is changed.";
}

int NextPromptMode(int mode) {
    return mode == kPromptModeNormal ? kPromptModeRepeat : kPromptModeRepeatAgain;
}

// Whether the blank prompt asks for the record ID: what the operator measures after the
// blank decides. The blank inserted ahead of a protocol that starts with a sample is
// followed by that sample; the last blank of a cycle by the next cycle's first command.
bool BlankAsksForRecordId(const structRunState& state, const std::vector<structCommand>& commands,
                          bool driftCheck) {
    const structCommand* following = nullptr;
    bool followingSameCycle = true;
    const auto index = state.position.commandIndex;
    const auto count = static_cast<std::int64_t>(commands.size());
    if (state.extraInitialBlank && index >= 0 && index < count) {
        following = &commands[static_cast<std::size_t>(index)];
    } else if (index + 1 >= 0 && index + 1 < count) {
        following = &commands[static_cast<std::size_t>(index + 1)];
    } else if (state.position.cyclesLeft >= 2 && count > 0) {
        following = &commands.front();
        followingSameCycle = false;
    }
    const bool followingIsSample = following != nullptr && !IsBlankKind(following->kind);
    return (index == 0 && !driftCheck) ||
           (following != nullptr &&
            (state.recordName.empty() || (followingIsSample && !followingSameCycle) ||
             (state.enableIdForAll && followingIsSample && followingSameCycle)));
}

// The blank prompt's message and label: a drift check asks for the test's name, any other
// report for the record ID its family names, when the ID is asked.
structPromptNextMeas BlankPromptText(std::int64_t family, bool idEditable) {
    structPromptNextMeas prompt;
    if (family == kFamilyDriftCheck) {
        prompt.message = std::u16string(kRemoveSample) + u" \n and \n " + kNameDriftTest;
        prompt.label = u"Drift ID:";
        return prompt;
    }
    prompt.message = kRemoveSample;
    if (idEditable) {
        prompt.message += u"\n and \n";
        if (family == kFamilyCore)
            prompt.message += u"Enter the core(hole) name or identification number";
        else if (family == kFamilySurface)
            prompt.message += u"Enter the grid  name or identification number";
        else
            prompt.message += u"Enter the sample name or identification number";
    } else {
        prompt.message += u" ";
    }
    prompt.label = u"Record ID:";
    return prompt;
}

// The highest number a stored record's name carries after "<name>_"; 0 when none does. A
// drift check numbers its records on from there.
std::int64_t HighestDriftNumber(const CMeasurementStore& store, const std::u16string& name) {
    std::int64_t highest = 0;
    const std::u16string prefix = name + u"_";
    for (const auto& entry : store.Records()) {
        const std::u16string& stored = entry.second.name;
        if (stored.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::optional<std::int64_t> number =
            NameNumber(std::u16string_view(stored).substr(prefix.size()));
        if (number && *number > highest)
            highest = *number;
    }
    return highest;
}

// The uniqueness check of an entered record name: a name that a stored record already
// holds is asked again once, with the next numbered name proposed. Returns the prompt's
// result (cancel when the second prompt is cancelled); `candidate` and `enableIdForAll`
// take what the second prompt gave.
int ConfirmUniqueName(IAcquisitionOperator& operatorUi, const CMeasurementStore& store,
                      const structPromptNextMeas& prompt, std::u16string& candidate, int result,
                      bool& enableIdForAll) {
    if (!NameExists(store, candidate))
        return result;
    structPromptNextMeas again = prompt;
    again.message = u"The record name '" + candidate + u"' exists, Please enter a different name.";
    again.caption = u"Warning!";
    again.recordId = NextNumberedName(store, candidate);
    again.repeatTicked = false;
    operatorUi.PromptNextMeasurement(again);
    if (again.result != kPromptProceed && again.result != kPromptRepeat)
        return kPromptCancel;
    candidate = again.recordId;
    enableIdForAll = again.enableIdForAll;
    return again.result;
}

}  // namespace

// "\nIteration i of Task t in Cycle c": where the run stands, for the sample prompts.
static std::u16string IterationLine(const CAcquisitionSequencer& run,
                                    const structCommand& command) {
    const structRunPosition& position = run.RunState().position;
    return u"\nIteration " + FormatInteger(command.iterations - position.iterationsLeft + 1) +
           u" of Task " + FormatInteger(position.commandIndex) + u" in Cycle " +
           FormatInteger(run.document.protocol.cycles - position.cyclesLeft + 1);
}

static std::u16string PreviousMeasurementLine(const CAcquisitionSequencer& run) {
    const structRunState& state = run.RunState();
    const CMeasurement& previous = state.lastMeasurement;
    const std::int64_t meterKind =
        state.selectedMeterIndex >= 0 ? state.meterDescription.model : -1;
    const structReportTextSettings settings = ReportTextSettings(run.document, meterKind);
    return u" \r\nPrevious measurement: " +
           FormatMeasurement(previous.measuredValue, previous.unitCode, u'.', settings.display) +
           u" " + (IsBlankKind(previous.kind) ? u"(blank)" : u"(sample)");
}

int CAcquisitionSequencer::PromptStep(std::int64_t kind, const structCommand& command) {
    if (kind == -1)
        kind = command.kind;
    if (selectedMeterIndex == kMeterIndexNone)
        return kPromptCancel;
    if (kind != CMD_BLANK && kind != CMD_SAMPLE)
        return kPromptProceed;
    operator_.BringToFront();
    if (kind == CMD_BLANK)
        return PromptBlank();
    if (document.reportFamily == kFamilyDriftCheck)
        return PromptDriftCheck();
    return PromptSample(command);
}

// "BLANK MEASUREMENT:": the sensor is emptied, and the record ID of what follows may be
// entered (in a drift check, the test's name).
int CAcquisitionSequencer::PromptBlank() {
    const bool driftCheck = document.reportFamily == kFamilyDriftCheck;
    const bool firstStep = position.stepKind == -1;
    idEditEnabled = BlankAsksForRecordId(RunState(), document.protocol.commands, driftCheck);

    structPromptNextMeas prompt = BlankPromptText(document.reportFamily, idEditEnabled);
    if (!firstStep && lastMeasurement.kind != -1)
        prompt.message += PreviousMeasurementLine(*this);
    prompt.caption = u"BLANK MEASUREMENT:";
    prompt.idEditable = idEditEnabled;
    prompt.enableIdForAllEnabled = multiSample;
    prompt.enableIdForAll = enableIdForAll;
    prompt.repeatEnabled = !firstStep;
    // An empty name has no numbered successor worth proposing ("_0001").
    if (!recordName.empty() &&
        (document.autoGrid != 0 || driftCheck || NameExists(document.store, recordName)))
        prompt.recordId = NextNumberedName(document.store, recordName);
    else
        prompt.recordId = recordName;
    operator_.PromptNextMeasurement(prompt);
    int result = prompt.result == kPromptRepeat || prompt.result == kPromptProceed ? prompt.result
                                                                                   : kPromptCancel;

    if (result != kPromptCancel) {
        enableIdForAll = prompt.enableIdForAll;
        std::u16string candidate = prompt.recordId;
        if (driftCheck)
            driftCounter = HighestDriftNumber(document.store, candidate);
        else
            result = ConfirmUniqueName(operator_, document.store, prompt, candidate, result,
                                       enableIdForAll);
        if (result != kPromptCancel)
            recordName = candidate;
    }
    promptMode = result == kPromptRepeat ? NextPromptMode(promptMode) : kPromptModeNormal;
    ProcessOnceOnlyNotes().driftNoteShown = false;
    return result;
}

// A sample of a drift check: the test's name is asked when the blank left none, and the note
// to place the sample shows once until the next blank prompt.
int CAcquisitionSequencer::PromptDriftCheck() {
    if (recordName.empty()) {
        structPromptNextMeas ask;
        ask.message = kNameDriftTest;
        ask.idEditable = true;
        operator_.PromptNextMeasurement(ask);
        if (ask.result != kPromptProceed && ask.result != kPromptRepeat)
            return kPromptCancel;
        recordName = ask.recordId;
    }
    if (!ProcessOnceOnlyNotes().driftNoteShown) {
        operator_.ShowMessage(
            u"Please place the sample (if any) within measurement range of the sensor. ",
            u"Drift Measurement", MessageIcon::Information, MessageButtons::Ok);
        ProcessOnceOnlyNotes().driftNoteShown = true;
    }
    return kPromptProceed;
}

// "Next Measurement" for a sample of any other report: where the run stands, with the record
// ID editable when it is entered for every record and the step before was no blank.
int CAcquisitionSequencer::PromptSample(const structCommand& command) {
    const bool previousWasBlank = IsBlankKind(position.stepKind);
    const bool previousExists = lastMeasurement.kind != -1;
    idEditEnabled = previousWasBlank ? false : (multiSample && enableIdForAll);
    if (!previousWasBlank && promptMode == kPromptModeNormal && !recordName.empty() &&
        NameExists(document.store, recordName))
        recordName = NextNumberedName(document.store, recordName);

    const std::u16string shown =
        recordName.size() > 20 ? CutWithEllipsis(recordName, 17) : recordName;
    std::u16string message = u"Please place the sample '" + shown +
                             u"' within measurement range of the sensor." +
                             IterationLine(*this, command);
    if (previousExists)
        message += PreviousMeasurementLine(*this);
    const bool repeatEnabled = previousExists && document.reportFamily != kFamilyIndividual &&
                               document.frequencyDependent == 0;

    int result;
    if (!idEditEnabled) {
        structPromptNextMeasRepeat prompt;
        prompt.message = message;
        prompt.repeatEnabled = repeatEnabled;
        operator_.PromptNextMeasurementRepeat(prompt);
        result = prompt.result;
    } else {
        structPromptNextMeas prompt;
        prompt.caption = u"Next Measurement";
        prompt.message = message;
        prompt.idEditable = true;
        prompt.recordId = recordName;
        prompt.enableIdForAllEnabled = multiSample;
        prompt.enableIdForAll = enableIdForAll;
        prompt.repeatEnabled = repeatEnabled;
        operator_.PromptNextMeasurement(prompt);
        result = prompt.result;
        if (result == kPromptProceed || result == kPromptRepeat) {
            enableIdForAll = prompt.enableIdForAll;
            std::u16string candidate = prompt.recordId;
            result = ConfirmUniqueName(operator_, document.store, prompt, candidate, result,
                                       enableIdForAll);
            if (result != kPromptCancel)
                recordName = candidate;
        }
    }
    if (result != kPromptProceed && result != kPromptRepeat)
        result = kPromptCancel;
    if (result == kPromptProceed)
        promptMode = kPromptModeNormal;
    else if (result == kPromptRepeat)
        promptMode = NextPromptMode(promptMode);
    idEditEnabled = enableIdForAll;
    return result;
}

bool CAcquisitionSequencer::PromptFrequencyStep(std::int64_t kind, const structCommand& command) {
    if (kind == -1)
        kind = command.kind;
    if (selectedMeterIndex == kMeterIndexNone)
        return false;
    const auto& commands = document.protocol.commands;
    const std::int64_t i = position.commandIndex;
    const auto count = static_cast<std::int64_t>(commands.size());
    operator_.BringToFront();

    if (kind == CMD_BLANK) {
        // The blank inserted ahead of a protocol that starts with a sample is followed by
        // that sample and counts as the protocol's first command.
        const bool inserted = i >= 0 && i < count && !IsBlankKind(commands[i].kind);
        const structCommand* following = nullptr;
        if (inserted)
            following = &commands[static_cast<std::size_t>(i)];
        else if (i + 1 >= 0 && i + 1 < count)
            following = &commands[static_cast<std::size_t>(i + 1)];

        bool frequencyChange = false;
        if (following != nullptr) {
            if (inserted || i == 0) {
                frequencyChange = true;
            } else {
                std::int64_t earlierKind = 0;
                bool earlierFound = false;
                for (std::int64_t j = i - 1; j >= 0 && !earlierFound; --j) {
                    if (!IsBlankKind(commands[static_cast<std::size_t>(j)].kind)) {
                        earlierKind = commands[static_cast<std::size_t>(j)].kind;
                        earlierFound = true;
                    }
                }
                const bool followingIsSample =
                    following->kind >= CMD_SAMPLE && following->kind <= 299;
                if (followingIsSample && (!earlierFound || following->kind != earlierKind))
                    frequencyChange = true;
                if (i >= 1 && IsBlankKind(commands[static_cast<std::size_t>(i - 1)].kind) &&
                    earlierFound)
                    frequencyChange = true;
            }
        }
        const std::u16string text =
            frequencyChange ? BlankFrequencyText(following->kind) : kRemoveSample;
        const MessageAnswer answer = operator_.ShowMessage(
            text, u"BLANK MEASUREMENT:", MessageIcon::Information, MessageButtons::OkCancel);
        if (answer != MessageAnswer::Ok)
            return false;
        if (frequencyChange)
            StabilisingDelay();
        return true;
    }

    if (kind != CMD_SAMPLE_LF && kind != CMD_SAMPLE_HF)
        return true;
    const bool previousIsOtherSample =
        i >= 1 && i - 1 < count && commands[static_cast<std::size_t>(i - 1)].kind >= CMD_SAMPLE &&
        commands[static_cast<std::size_t>(i - 1)].kind <= 299 &&
        commands[static_cast<std::size_t>(i - 1)].kind != kind;
    if (previousIsOtherSample) {
        const MessageAnswer answer =
            operator_.ShowMessage(SampleFrequencyText(kind), u"SAMPLE MEASUREMENT:",
                                  MessageIcon::Information, MessageButtons::OkCancel);
        if (answer != MessageAnswer::Ok)
            return false;
        StabilisingDelay();
        return true;
    }
    const std::u16string text = u"Please place the sample within measurement range of the sensor." +
                                IterationLine(*this, command);
    return operator_.ShowMessage(text, u"SAMPLE MEASUREMENT:", MessageIcon::Information,
                                 MessageButtons::OkCancel) == MessageAnswer::Ok;
}

void CAcquisitionSequencer::StabilisingDelay() {
    operator_.StabilisingDelay(u"STABILISING DELAY",
                               u"Please wait to ensure that the sensor's temperature is "
                               u"settled... \n (press 'ESC' to skip this step)",
                               100, 100);
}

}  // namespace kestrion
