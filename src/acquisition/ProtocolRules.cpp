/*
 * Checks measurement protocols before they run. ValidateAddCommand judges one command about to be
 * appended, and ValidateProtocol walks the whole list when the editor is confirmed. Both refuse
 * through a single error box, and both share FindPreviousSample and FrequencyChangeRefusal to keep
 * enough commands between samples of different frequencies. Both may also raise the blank-first
 * note, whose shown flag lives in the caller's structOnceOnlyNotes. ValidateProtocol can call
 * AppendFinalBlank, which changes the protocol, so after a false result the command count may have
 * grown.
 */
#include "acquisition/ProtocolRules.h"

#include <string_view>

namespace kestrion {

namespace {

constexpr std::u16string_view kBlankFirstNote =
    u"The program will start by taking a Blank (air) Measurement first.";
constexpr std::u16string_view kNoteCaption = u"NOTE:";
constexpr std::u16string_view kInvalidCommandCaption = u"INVALID COMMAND:";
constexpr std::u16string_view kTwoBlanks = u"Two consecutive Measurements can not be Blank.";
constexpr std::u16string_view kZeroBeforeAndAfter =
    u"Device needs to be zeroed before and after the frequency of the device is changed. "
    u"Ensure that there are two blank measurements inserted between two different "
    u"frequencies.";
constexpr std::u16string_view kZeroAfter =
    u"Device needs to be zeroed after the frequency of the device is changed. Ensure that "
    u"there is a blank measurement inserted before the frequency is switched.";
constexpr std::u16string_view kInvalidProtocolCaption = u"INVALID PROTOCOL:";
constexpr std::u16string_view kNoSample =
    u"The Protocol must contain at least 1 Sample Measurement.";
constexpr std::u16string_view kInvalidSequenceCaption = u"INVALID PROGRAM SEQUENCE!";
constexpr std::u16string_view kUnequalFrequencies =
    u"The program sequence is invalid! please make sure that the total number of 'LF' & "
    u"'HF' measurements are equal and that there are two blank measurements, whenever "
    u"frequency is switched (e.g. from LF to HF)";
constexpr std::u16string_view kFinalBlankCaption = u"WARNING: NO FINAL BLANK MEASUREMENT";
constexpr std::u16string_view kFinalBlankWarning =
    u"To enable drift correction, a blank measurement will be added at the end of the cycle";

// Every refusal uses the error icon and a single Ok button; the caption tells which kind of rule
// was broken.
void ShowError(IOperatorMessages& owner, std::u16string_view text, std::u16string_view caption) {
    owner.ShowMessage(text, caption, MessageIcon::Error, MessageButtons::Ok);
}

// The operator is told once per program run that a protocol opening with a sample gets a
// blank (air) zeroing first; only a susceptibility measurement zeroes that way.
void NoteBlankFirstOnce(IOperatorMessages& owner, std::int64_t measurementType,
                        structOnceOnlyNotes& notes) {
    // Once the flag is set, every later call with the same notes object returns here, so the note
    // appears at most once per notes object.
    if (measurementType != MEAS_SUSCEPTIBILITY || notes.blankFirstNoteShown) {
        return;
    }
    owner.ShowMessage(kBlankFirstNote, kNoteCaption, MessageIcon::Warning, MessageButtons::Ok);
    notes.blankFirstNoteShown = true;
}

// A change of frequency needs a fresh zeroing, and with drift correction a blank closing
// the old frequency as well: `distance` is how many places after the previous sample of the
// other frequency the new one stands. Returns the refusal text, or empty when allowed.
std::u16string_view FrequencyChangeRefusal(std::int64_t distance, bool driftCorrection) {
    // Distance counts every command between the two samples, delays included. With drift
    // correction, an LF sample at 3 and an HF sample at 6 give distance 3, which is allowed, while
    // distance 2 is refused. Without drift correction, distance 2 is allowed and adjacent samples
    // (distance 1) are refused.
    if (driftCorrection) {
        return distance > 2 ? std::u16string_view{} : kZeroBeforeAndAfter;
    }
    return distance > 1 ? std::u16string_view{} : kZeroAfter;
}

}  // namespace

std::int64_t FindPreviousSample(const structMeasurementProtocol& protocol, std::int64_t index) {
    const auto count = static_cast<std::int64_t>(protocol.commands.size());
    // The start is clamped to the last command, so index n searches the whole list. An index of 0
    // or less starts below 0 and returns -1 at once.
    for (std::int64_t i = (index > count ? count : index) - 1; i >= 0; --i) {
        if (IsSampleKind(protocol.commands[static_cast<std::size_t>(i)].kind)) {
            return i;
        }
    }
    return -1;
}

bool ValidateAddCommand(IOperatorMessages& owner, const structCommand& candidate,
                        const structMeasurementProtocol& protocol, bool driftCorrection,
                        bool frequencyDependent, std::int64_t measurementType,
                        structOnceOnlyNotes& notes) {
    const auto n = static_cast<std::int64_t>(protocol.commands.size());
    // For an empty protocol `last` is set to 0 so the blank check below always has a value to
    // compare.
    const std::int64_t last = n == 0 ? 0 : protocol.commands.back().kind;

    // The note is considered only when a sample would become the very first command.
    if (n == 0 && IsSampleKind(candidate.kind)) {
        NoteBlankFirstOnce(owner, measurementType, notes);
    }

    if (candidate.kind == CMD_BLANK) {
        // In frequency mode two blanks in a row are how a frequency change is bracketed.
        if (frequencyDependent || last != CMD_BLANK) {
            return true;
        }
        ShowError(owner, kTwoBlanks, kInvalidCommandCaption);
        return false;
    }

    if (IsFrequencySampleKind(candidate.kind)) {
        // Passing n searches from the last existing command, so any earlier sample of the other
        // frequency is found.
        const std::int64_t previous = FindPreviousSample(protocol, n);
        if (previous == -1 ||
            !AreOtherFrequencies(protocol.commands[static_cast<std::size_t>(previous)].kind,
                                 candidate.kind)) {
            return true;
        }
        // For example, n = 5 and previous = 2 give distance 3.
        const std::u16string_view refusal = FrequencyChangeRefusal(n - previous, driftCorrection);
        if (refusal.empty()) {
            return true;
        }
        ShowError(owner, refusal, kInvalidCommandCaption);
        return false;
    }

    // Plain samples, delays and any other kind are accepted on adding without further checks.
    return true;
}

bool ValidateProtocol(IOperatorMessages& owner, structMeasurementProtocol& protocol,
                      bool driftCorrection, bool frequencyDependent, std::int64_t measurementType,
                      structOnceOnlyNotes& notes) {
    const std::vector<structCommand>& commands = protocol.commands;
    // An empty protocol gets the same refusal as one without samples.
    if (commands.empty()) {
        ShowError(owner, kNoSample, kInvalidProtocolCaption);
        return false;
    }

    std::int64_t samples = 0;
    std::int64_t lf = 0;
    std::int64_t hf = 0;
    bool sawBlank = false;
    bool lastIsBlank = false;
    // The loop stops at the first refusal, so the operator sees only one box.
    for (std::size_t j = 0; j < commands.size(); ++j) {
        const std::int64_t kind = commands[j].kind;
        if (IsBlankKind(kind)) {
            sawBlank = true;
        }
        // Here any blank kind counts, whereas the two-blank rule below checks CMD_BLANK only.
        if (!sawBlank && IsSampleKind(kind)) {
            NoteBlankFirstOnce(owner, measurementType, notes);
        }

        if (kind == CMD_BLANK) {
            if (!frequencyDependent && j > 0 && commands[j - 1].kind == CMD_BLANK) {
                ShowError(owner, kTwoBlanks, kInvalidCommandCaption);
                return false;
            }
            lastIsBlank = true;
        } else if (kind == CMD_SAMPLE) {
            ++samples;
            lastIsBlank = false;
        } else if (IsFrequencySampleKind(kind)) {
            ++samples;
            // Every frequency sample that is not LF is counted as HF.
            ++(kind == CMD_SAMPLE_LF ? lf : hf);
            lastIsBlank = false;
            const auto index = static_cast<std::int64_t>(j);
            // The search runs strictly before j, so the current sample cannot find itself.
            const std::int64_t previous = FindPreviousSample(protocol, index);
            if (previous != -1 &&
                AreOtherFrequencies(commands[static_cast<std::size_t>(previous)].kind, kind)) {
                const std::u16string_view refusal =
                    FrequencyChangeRefusal(index - previous, driftCorrection);
                if (!refusal.empty()) {
                    ShowError(owner, refusal, kInvalidCommandCaption);
                    return false;
                }
            }
        }
        // A delay (or any other kind) neither counts nor ends a blank run: a blank followed
        // by a delay still closes the cycle.
    }

    // For example, LF, blank, blank, HF, HF gives lf = 1 and hf = 2, and the protocol is refused.
    if (lf != hf) {
        ShowError(owner, kUnequalFrequencies, kInvalidSequenceCaption);
        return false;
    }
    if (samples == 0) {
        ShowError(owner, kNoSample, kInvalidProtocolCaption);
        return false;
    }
    // `lastIsBlank` stays set through trailing delays, and the check on the last command covers
    // blank kinds other than CMD_BLANK.
    if (driftCorrection && !lastIsBlank && !IsBlankKind(commands.back().kind)) {
        // The warning is shown once per notes object, but the blank is appended on every
        // confirmation that lacks one.
        if (!notes.finalBlankWarningShown) {
            notes.finalBlankWarningShown = true;
            owner.ShowMessage(kFinalBlankWarning, kFinalBlankCaption, MessageIcon::Warning,
                              MessageButtons::Ok);
        }
        // The protocol cannot be empty at this point, so the append always happens and its result
        // is not needed.
        AppendFinalBlank(protocol);
        // The editor stays open so the operator sees the added blank and confirms again.
        return false;
    }
    return true;
}

bool AppendFinalBlank(structMeasurementProtocol& protocol) {
    std::vector<structCommand>& commands = protocol.commands;
    if (commands.empty()) {
        return false;
    }
    // A protocol already ending in a blank is left as it is.
    if (IsBlankKind(commands.back().kind)) {
        return true;
    }
    // Searching backwards copies the latest blank, so the closing blank repeats its settings.
    for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
        if (IsBlankKind(it->kind)) {
            const structCommand copy = *it;  // push_back may move the element
            commands.push_back(copy);
            return true;
        }
    }
    // With no blank to copy, a blank built from fixed values is appended.
    commands.push_back(structCommand{CMD_BLANK, 1, 1000.0f, 0});
    return true;
}

}  // namespace kestrion
