/*
 * Exercises the acquisition protocol rules through their public functions: sorting command kinds
 * into classes, saturating measurement totals, clamping typed editor values, searching back for
 * the previous sample, checking one command before it is added, checking and repairing a whole
 * protocol, and appending a final blank. Protocols are built from lists of kinds by ProtocolOf and
 * read back by KindsOf, so most cases are rows of a table. A ScriptedOperator records every
 * message shown, and each case compares that record with the exact expected list, icon and buttons
 * included. Most cases pass their own structOnceOnlyNotes, so once-only notes do not leak between
 * cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "acquisition/ProtocolRules.h"
#include "acquisition/ScriptedOperator.h"
#include "platform/Text.h"
#include "report/Command.h"

namespace kestrion {
namespace {

// Short aliases for the command kinds keep the case tables narrow; their values come from
// report/Command.h.
constexpr std::int64_t B = CMD_BLANK;
constexpr std::int64_t S = CMD_SAMPLE;
constexpr std::int64_t LF = CMD_SAMPLE_LF;
constexpr std::int64_t HF = CMD_SAMPLE_HF;
constexpr std::int64_t D = CMD_DELAY;

// The operator's texts, written out here rather than shared with the code so that a typo
// on either side shows.
const std::u16string kInvalidCommand = u"INVALID COMMAND:";
// Caption for refusals of the protocol as a whole, such as having no sample; per-command rule
// failures carry kInvalidCommand even when ValidateProtocol finds them.
const std::u16string kInvalidProtocol = u"INVALID PROTOCOL:";
// Refused for a blank directly after a blank, whether drift is on or off; frequency mode lifts
// this rule.
const std::u16string kTwoBlanks = u"Two consecutive Measurements can not be Blank.";
// With drift correction on, the cases accept a change between LF and HF only with two blanks
// between them; one blank or a delay between gets this text.
const std::u16string kZeroBeforeAndAfter =
    u"Device needs to be zeroed before and after the frequency of the device is changed. "
    u"Ensure that there are two blank measurements inserted between two different "
    u"frequencies.";
// With drift off, any single command between two differing frequency samples is enough; this text
// is for samples that are adjacent.
const std::u16string kZeroAfter =
    u"Device needs to be zeroed after the frequency of the device is changed. Ensure that "
    u"there is a blank measurement inserted before the frequency is switched.";
// Raised by ValidateProtocol when nothing in the protocol counts as a sample, including a protocol
// of blanks and delays only.
const std::u16string kNoSample = u"The Protocol must contain at least 1 Sample Measurement.";
// Informative only: it never refuses by itself, and each structOnceOnlyNotes lets it show once.
const structShownMessage kNote{u"The program will start by taking a Blank (air) Measurement first.",
                               u"NOTE:", MessageIcon::Warning, MessageButtons::Ok};
// Shown once per notes object, but the final blank is appended and false is returned on every call
// that needs one.
const structShownMessage kFinalBlankWarning{
    u"To enable drift correction, a blank measurement will be added at the end of the cycle",
    u"WARNING: NO FINAL BLANK MEASUREMENT", MessageIcon::Warning, MessageButtons::Ok};
// A complete message with its own caption rather than one built by Error; shown when the LF and HF
// counts differ.
const structShownMessage kUnequalFrequencies{
    u"The program sequence is invalid! please make sure that the total number of 'LF' & 'HF' "
    u"measurements are equal and that there are two blank measurements, whenever frequency "
    u"is switched (e.g. from LF to HF)",
    u"INVALID PROGRAM SEQUENCE!", MessageIcon::Error, MessageButtons::Ok};

// Builds the refusal form shared by the rule failures: error icon and a single Ok button.
structShownMessage Error(const std::u16string& text, const std::u16string& caption) {
    return {text, caption, MessageIcon::Error, MessageButtons::Ok};
}

// Every command gets one iteration, 1000.0f and a zero reserved field, the same values the
// candidate commands below use, so whole-command equality checks hold.
structMeasurementProtocol ProtocolOf(const std::vector<std::int64_t>& kinds) {
    structMeasurementProtocol protocol;
    protocol.cycles = 1;
    for (std::int64_t kind : kinds) {
        protocol.commands.push_back(structCommand{kind, 1, 1000.0f, 0});
    }
    return protocol;
}

// Keeps only the kinds, so expectations about added blanks compare the sequence without the other
// fields.
std::vector<std::int64_t> KindsOf(const structMeasurementProtocol& protocol) {
    std::vector<std::int64_t> kinds;
    for (const structCommand& command : protocol.commands) {
        kinds.push_back(command.kind);
    }
    return kinds;
}

// Flags as they stand once the blank-first note has been seen, so that cases about other
// rules are not disturbed by it.
structOnceOnlyNotes NoteAlreadyShown() {
    // Presetting this flag keeps kNote out of the shown list, leaving only the messages of the
    // rule under test.
    structOnceOnlyNotes notes;
    notes.blankFirstNoteShown = true;
    return notes;
}

// The table checks both edges of each class: 99 and 100, 199 and 200 for blanks, 2 and 300 for
// samples, with -1, 0 and 1 also counted as samples.
TEST(CommandKinds, ClassesUsedByEveryRule) {
    struct Case {
        std::int64_t kind;
        bool blank;
        bool sample;
    };
    const Case cases[] = {
        {-1, false, true},  {0, false, true},   {1, false, true},   {2, false, false},
        {99, false, false}, {100, true, false}, {102, true, false}, {199, true, false},
        {200, false, true}, {202, false, true}, {299, false, true}, {300, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBlankKind(c.kind), c.blank) << "kind " << c.kind;
        EXPECT_EQ(IsSampleKind(c.kind), c.sample) << "kind " << c.kind;
    }
    // Only the LF and HF pair, in either order, counts as a change of frequency; a plain sample or
    // another sample-range kind such as 203 does not.
    EXPECT_TRUE(AreOtherFrequencies(LF, HF));
    EXPECT_TRUE(AreOtherFrequencies(HF, LF));
    EXPECT_FALSE(AreOtherFrequencies(LF, LF));
    EXPECT_FALSE(AreOtherFrequencies(S, HF));
    EXPECT_FALSE(AreOtherFrequencies(LF, 203));
}

// Delays count too: (1 + 12 + 3) iterations times 4 cycles gives 64.
TEST(CommandTotals, SumOfIterationsTimesCyclesWithoutWrapping) {
    std::vector<structCommand> commands = {
        {B, 1, 1000.0f, 0}, {S, 12, 1000.0f, 0}, {D, 3, 5000.0f, 0}};
    EXPECT_EQ(ComputeTotalMeasurements(commands, 4), 64);
    EXPECT_EQ(ComputeTotalMeasurements({}, 4), 0);

    // Editor limits allow 2^31 - 1 iterations per command and 2^31 - 1 cycles: the exact
    // product of a few such commands no longer fits, and must not come out negative.
    const std::int64_t big = 2147483647;
    // Two commands give 2 * (2^31 - 1)^2 = 2^63 - 2^33 + 2, still below INT64_MAX, so the exact
    // value is expected.
    commands = {{S, big, 1000.0f, 0}, {S, big, 1000.0f, 0}};
    EXPECT_EQ(ComputeTotalMeasurements(commands, big), 2 * big * big);
    // A third such command pushes the sum past INT64_MAX, and the result must stop at INT64_MAX
    // instead of wrapping negative.
    commands.push_back({S, big, 1000.0f, 0});
    EXPECT_EQ(ComputeTotalMeasurements(commands, big), INT64_MAX);
}

// Typed values below 1 become 1 and values up to 2^31 - 1 pass unchanged; anything larger becomes
// 9999 iterations and 1000 cycles rather than the upper limit.
TEST(CommandEntry, TypedIterationsAndCyclesAreBroughtWithinTheEditorLimits) {
    struct Case {
        std::int64_t typed;
        std::int64_t iterations;
        std::int64_t cycles;
    };
    const Case cases[] = {
        {-5, 1, 1},
        {0, 1, 1},
        {1, 1, 1},
        {250, 250, 250},
        {2147483647, 2147483647, 2147483647},
        {2147483648LL, 9999, 1000},
        {INT64_MAX, 9999, 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClampEnteredIterations(c.typed), c.iterations) << c.typed;
        EXPECT_EQ(ClampEnteredCycles(c.typed), c.cycles) << c.typed;
    }
    // A blank is always added once, whatever the iterations field held.
    EXPECT_EQ(MakeEnteredCommand(B, 7, 5000.0f), (structCommand{B, 1, 5000.0f, 0}));
    // Non-blank commands keep the iterations typed; a delay with -3 typed is raised to 1.
    EXPECT_EQ(MakeEnteredCommand(S, 7, 5000.0f), (structCommand{S, 7, 5000.0f, 0}));
    EXPECT_EQ(MakeEnteredCommand(D, -3, 100.0f), (structCommand{D, 1, 100.0f, 0}));
}

TEST(FindPreviousSample, NearestSampleBeforeTheIndex) {
    // Indices are 0 B, 1 S, 2 D, 3 LF, 4 B, 5 kind 2, 6 kind 1, 7 D; the search starts just before
    // the index, so index 6 skips kinds 2 and B and stops at the LF at 3, and index 100 starts
    // from the last command.
    const structMeasurementProtocol protocol = ProtocolOf({B, S, D, LF, B, 2, 1, D});
    struct Case {
        std::int64_t index;
        std::int64_t expected;
    };
    const Case cases[] = {
        {8, 6},  // kind 1 is a sample
        {6, 3},  // kind 2 is not
        {4, 3},   {3, 1},  {2, 1},
        {1, -1},  {0, -1}, {100, 6},  // past the end: from the last command
        {-3, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindPreviousSample(protocol, c.index), c.expected) << "index " << c.index;
    }
    // Without any sample before the index, -1 comes back: an empty protocol, or only blanks and
    // delays.
    EXPECT_EQ(FindPreviousSample(ProtocolOf({}), 0), -1);
    EXPECT_EQ(FindPreviousSample(ProtocolOf({B, D, B}), 3), -1);
}

// One row of the add-command table: the commands already present, the kind offered, the drift and
// frequency flags, and the one refusal expected.
struct AddCase {
    const char* name;
    std::vector<std::int64_t> existing;
    std::int64_t candidate;
    bool drift;
    bool frequency;
    std::optional<structShownMessage> refusal;  // nullopt: accepted silently
};

// Each row starts with the note already shown, so a refusal is the only message allowed, and
// exactly one of them.
TEST(ValidateAddCommand, AcceptsOrRefusesWithOneMessage) {
    const AddCase cases[] = {
        {"blank into an empty protocol", {}, B, false, false, std::nullopt},
        {"blank after a blank", {B}, B, false, false, Error(kTwoBlanks, kInvalidCommand)},
        {"blank after a blank, drift on",
         {S, B},
         B,
         true,
         false,
         Error(kTwoBlanks, kInvalidCommand)},
        {"blank after a blank in frequency mode", {B}, B, false, true, std::nullopt},
        {"blank after a sample", {B, S}, B, false, false, std::nullopt},
        {"blank after a blank and a delay", {B, D}, B, false, false, std::nullopt},
        {"sample after a sample", {B, S}, S, true, false, std::nullopt},
        {"delay after a delay", {B, D}, D, true, true, std::nullopt},
        {"first frequency sample", {}, LF, true, true, std::nullopt},
        {"same frequency again", {B, LF}, LF, true, true, std::nullopt},
        {"HF straight after LF", {B, LF}, HF, false, true, Error(kZeroAfter, kInvalidCommand)},
        {"LF straight after HF", {B, HF}, LF, false, true, Error(kZeroAfter, kInvalidCommand)},
        {"HF straight after LF, drift on",
         {B, LF},
         HF,
         true,
         true,
         Error(kZeroBeforeAndAfter, kInvalidCommand)},
        {"one blank between, drift off", {B, LF, B}, HF, false, true, std::nullopt},
        {"one blank between, drift on",
         {B, LF, B},
         HF,
         true,
         true,
         Error(kZeroBeforeAndAfter, kInvalidCommand)},
        {"two blanks between, drift on", {B, LF, B, B}, HF, true, true, std::nullopt},
        // Any command counts as the one between, a delay included.
        {"delay between, drift off", {LF, D}, HF, false, true, std::nullopt},
        {"delay between, drift on",
         {LF, D},
         HF,
         true,
         true,
         Error(kZeroBeforeAndAfter, kInvalidCommand)},
        // Only the nearest sample matters: a plain sample hides an older LF.
        {"plain sample since the LF", {LF, S}, HF, false, true, std::nullopt},
        {"LF since the plain sample",
         {S, B, LF},
         HF,
         false,
         true,
         Error(kZeroAfter, kInvalidCommand)},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOperator owner;
        structOnceOnlyNotes notes = NoteAlreadyShown();
        const structMeasurementProtocol protocol = ProtocolOf(c.existing);
        const bool accepted =
            ValidateAddCommand(owner, structCommand{c.candidate, 1, 1000.0f, 0}, protocol, c.drift,
                               c.frequency, MEAS_SUSCEPTIBILITY, notes);
        EXPECT_EQ(accepted, !c.refusal.has_value());
        if (c.refusal) {
            EXPECT_EQ(owner.shown, std::vector<structShownMessage>{*c.refusal});
        } else {
            EXPECT_TRUE(owner.shown.empty());
        }
        // ValidateAddCommand only judges: the protocol it gets must come back equal to the one
        // built from the row.
        EXPECT_EQ(protocol, ProtocolOf(c.existing));
        // Only ValidateProtocol deals with the final blank, so no row may set this flag.
        EXPECT_FALSE(notes.finalBlankWarningShown);
    }
}

// The note needs an empty protocol, a sample candidate (S or LF) and the susceptibility type; a
// delay already present suppresses it.
TEST(ValidateAddCommand, BlankFirstNoteOnlyForAnOpeningSusceptibilitySample) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> existing;
        std::int64_t candidate;
        std::int64_t measurementType;
        bool noted;
    };
    const Case cases[] = {
        {"opening sample", {}, S, MEAS_SUSCEPTIBILITY, true},
        {"opening LF", {}, LF, MEAS_SUSCEPTIBILITY, true},
        {"opening sample, time period", {}, S, MEAS_TIME_PERIOD, false},
        {"opening blank", {}, B, MEAS_SUSCEPTIBILITY, false},
        {"opening delay", {}, D, MEAS_SUSCEPTIBILITY, false},
        {"sample after a delay", {D}, S, MEAS_SUSCEPTIBILITY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOperator owner;
        // A fresh notes object starts with the flag false, so the expected flag equals whether the
        // note was shown.
        structOnceOnlyNotes notes;
        EXPECT_TRUE(ValidateAddCommand(owner, structCommand{c.candidate, 1, 1000.0f, 0},
                                       ProtocolOf(c.existing), false, false, c.measurementType,
                                       notes));
        EXPECT_EQ(notes.blankFirstNoteShown, c.noted);
        EXPECT_EQ(owner.shown, c.noted ? std::vector<structShownMessage>{kNote}
                                       : std::vector<structShownMessage>{});
    }
}

// One notes object shared across editors with different drift and frequency settings, and across
// both validators, yields a single kNote.
TEST(ValidateAddCommand, NoteComesOnceAcrossEditorsAndRules) {
    ScriptedOperator owner;
    structOnceOnlyNotes notes;
    const structCommand sample{S, 1, 1000.0f, 0};
    EXPECT_TRUE(ValidateAddCommand(owner, sample, ProtocolOf({}), false, false, MEAS_SUSCEPTIBILITY,
                                   notes));
    // Another report, another editor: the note is not repeated, by either rule set.
    EXPECT_TRUE(
        ValidateAddCommand(owner, sample, ProtocolOf({}), true, true, MEAS_SUSCEPTIBILITY, notes));
    structMeasurementProtocol opensWithSample = ProtocolOf({S, B});
    // The protocol opens with a sample, which would bring the note from ValidateProtocol had the
    // shared flag not been set already.
    EXPECT_TRUE(ValidateProtocol(owner, opensWithSample, false, false, MEAS_SUSCEPTIBILITY, notes));
    EXPECT_EQ(owner.shown, std::vector<structShownMessage>{kNote});
}

TEST(ValidateAddCommand, ProcessFlagsAreUsedByDefault) {
    // The only test that touches the program-wide flags: it runs the note once and checks
    // that a second, equal request stays silent.
    ScriptedOperator owner;
    const structCommand sample{S, 1, 1000.0f, 0};
    // The overload without a notes argument falls back to ProcessOnceOnlyNotes, whose flag must be
    // set afterwards.
    ValidateAddCommand(owner, sample, ProtocolOf({}), false, false, MEAS_SUSCEPTIBILITY);
    EXPECT_TRUE(ProcessOnceOnlyNotes().blankFirstNoteShown);
    const std::size_t shownBefore = owner.shown.size();
    // The flag may already be set before this call, so zero or one message is accepted; the second
    // call must add none.
    EXPECT_LE(shownBefore, 1u);
    ValidateAddCommand(owner, sample, ProtocolOf({}), false, false, MEAS_SUSCEPTIBILITY);
    EXPECT_EQ(owner.shown.size(), shownBefore);
}

// messages lists every message in the order shown; kindsAfter names the kinds expected after
// ValidateProtocol has appended a final blank.
struct ProtocolCase {
    const char* name;
    std::vector<std::int64_t> kinds;
    bool drift;
    bool frequency;
    bool valid;
    std::vector<structShownMessage> messages;
    std::vector<std::int64_t> kindsAfter;  // empty: unchanged
};

// Each row starts with the blank-first note already shown; the rows cover the no-sample, double
// blank, frequency bracket, equal-count and final blank rules.
TEST(ValidateProtocol, WholeProtocolRules) {
    const ProtocolCase cases[] = {
        {"empty", {}, false, false, false, {Error(kNoSample, kInvalidProtocol)}, {}},
        {"blank, sample, blank", {B, S, B}, false, false, true, {}, {}},
        {"two blanks in a row",
         {B, B, S},
         false,
         false,
         false,
         {Error(kTwoBlanks, kInvalidCommand)},
         {}},
        // The order of the checks: the blanks fail before the frequencies are counted.
        {"two blanks before an odd LF",
         {B, B, LF},
         false,
         false,
         false,
         {Error(kTwoBlanks, kInvalidCommand)},
         {}},
        {"two blanks in frequency mode", {B, B, S}, false, true, true, {}, {}},
        {"frequency bracket, drift on", {B, LF, B, B, HF, B}, true, true, true, {}, {}},
        {"single blank bracket, drift on",
         {B, LF, B, HF, B},
         true,
         true,
         false,
         {Error(kZeroBeforeAndAfter, kInvalidCommand)},
         {}},
        {"single blank bracket, drift off", {B, LF, B, HF, B}, false, true, true, {}, {}},
        {"no blank between frequencies",
         {B, LF, HF, B},
         false,
         true,
         false,
         {Error(kZeroAfter, kInvalidCommand)},
         {}},
        {"delay between frequencies, drift off", {LF, D, HF}, false, true, true, {}, {}},
        {"delay between frequencies, drift on",
         {LF, D, HF, B},
         true,
         true,
         false,
         {Error(kZeroBeforeAndAfter, kInvalidCommand)},
         {}},
        {"LF without HF", {B, LF, B}, false, true, false, {kUnequalFrequencies}, {}},
        {"LF without HF, drift on, no final blank",
         {B, LF},
         true,
         true,
         false,
         {kUnequalFrequencies},
         {}},
        {"blanks and delays only",
         {B, D, B, D},
         true,
         false,
         false,
         {Error(kNoSample, kInvalidProtocol)},
         {}},
        // Kinds 1 and 2 are not protocol commands: they count for nothing.
        {"measurement-type kinds only",
         {B, 1, 2},
         false,
         false,
         false,
         {Error(kNoSample, kInvalidProtocol)},
         {}},
        {"no final blank, drift off", {B, S}, false, false, true, {}, {}},
        {"no final blank, drift on",
         {B, S, D},
         true,
         false,
         false,
         {kFinalBlankWarning},
         {B, S, D, B}},
        {"no blank at all, drift on", {S}, true, false, false, {kFinalBlankWarning}, {S, B}},
        {"final blank before a delay, drift on", {B, S, B, D}, true, false, true, {}, {}},
        // Only a kind-100 blank sets the run; any blank kind closes the cycle.
        {"other blank kind last, drift on", {B, S, 150}, true, false, true, {}, {}},
        {"other blank kind, then a delay",
         {B, S, 150, D},
         true,
         false,
         false,
         {kFinalBlankWarning},
         {B, S, 150, D, 150}},
    };
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOperator owner;
        structOnceOnlyNotes notes = NoteAlreadyShown();
        structMeasurementProtocol protocol = ProtocolOf(c.kinds);
        EXPECT_EQ(
            ValidateProtocol(owner, protocol, c.drift, c.frequency, MEAS_SUSCEPTIBILITY, notes),
            c.valid);
        EXPECT_EQ(owner.shown, c.messages);
        // Only rows that need a final blank with drift on change the protocol; all others must
        // leave the kinds as built.
        EXPECT_EQ(KindsOf(protocol), c.kindsAfter.empty() ? c.kinds : c.kindsAfter);
    }
}

// Two blanks differ in iterations, period and reserved field, so the copy shows which one was
// taken: the nearest blank from the end.
TEST(ValidateProtocol, AddedFinalBlankCopiesTheNearestBlankAndPassesTheSecondTime) {
    ScriptedOperator owner;
    structOnceOnlyNotes notes = NoteAlreadyShown();
    structMeasurementProtocol protocol;
    protocol.cycles = 3;
    protocol.protocolFlag = true;
    protocol.commands = {{B, 1, 5000.0f, 7},
                         {S, 4, 5000.0f, 0},
                         {B, 2, 2000.0f, 9},
                         {S, 1, 1000.0f, 0},
                         {D, 1, 30000.0f, 0}};

    EXPECT_FALSE(ValidateProtocol(owner, protocol, true, false, MEAS_SUSCEPTIBILITY, notes));
    ASSERT_EQ(protocol.commands.size(), 6u);
    // The added command equals the blank at index 2, reserved 9 included, not the opening one.
    EXPECT_EQ(protocol.commands.back(), (structCommand{B, 2, 2000.0f, 9}));
    // Cycles and the protocol flag stay untouched; only the command list grows.
    EXPECT_EQ(protocol.cycles, 3);
    EXPECT_TRUE(protocol.protocolFlag);
    EXPECT_TRUE(notes.finalBlankWarningShown);

    // The operator confirms again and the protocol now passes untouched.
    owner.shown.clear();
    // The protocol now ends with a blank, so the second pass finds nothing to add and stays
    // silent.
    EXPECT_TRUE(ValidateProtocol(owner, protocol, true, false, MEAS_SUSCEPTIBILITY, notes));
    EXPECT_EQ(protocol.commands.size(), 6u);
    EXPECT_TRUE(owner.shown.empty());
}

// Two protocols share one notes object: the warning is shown for the first only, yet both get a
// blank and both return false.
TEST(ValidateProtocol, FinalBlankWarningComesOnceButTheBlankIsAddedEveryTime) {
    ScriptedOperator owner;
    structOnceOnlyNotes notes = NoteAlreadyShown();
    structMeasurementProtocol first = ProtocolOf({B, S});
    structMeasurementProtocol second = ProtocolOf({B, S, S});

    EXPECT_FALSE(ValidateProtocol(owner, first, true, false, MEAS_SUSCEPTIBILITY, notes));
    EXPECT_FALSE(ValidateProtocol(owner, second, true, false, MEAS_SUSCEPTIBILITY, notes));
    EXPECT_EQ(owner.shown, std::vector<structShownMessage>{kFinalBlankWarning});
    EXPECT_EQ(KindsOf(first), (std::vector<std::int64_t>{B, S, B}));
    EXPECT_EQ(KindsOf(second), (std::vector<std::int64_t>{B, S, S, B}));
}

// Unlike ValidateAddCommand, a leading delay does not suppress the note: any sample met before the
// first blank brings it.
TEST(ValidateProtocol, BlankFirstNoteWhenASampleComesBeforeAnyBlank) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> kinds;
        std::int64_t measurementType;
        bool noted;
    };
    const Case cases[] = {
        {"opening sample", {S, B}, MEAS_SUSCEPTIBILITY, true},
        {"sample after a delay", {D, S, B}, MEAS_SUSCEPTIBILITY, true},
        {"blank first", {B, S}, MEAS_SUSCEPTIBILITY, false},
        {"delay, then blank first", {D, B, S}, MEAS_SUSCEPTIBILITY, false},
        {"opening sample, time period", {S, B}, MEAS_TIME_PERIOD, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOperator owner;
        structOnceOnlyNotes notes;
        structMeasurementProtocol protocol = ProtocolOf(c.kinds);
        EXPECT_TRUE(ValidateProtocol(owner, protocol, false, false, c.measurementType, notes));
        EXPECT_EQ(notes.blankFirstNoteShown, c.noted);
        EXPECT_EQ(owner.shown, c.noted ? std::vector<structShownMessage>{kNote}
                                       : std::vector<structShownMessage>{});
    }

    // The note is informative: the pass goes on to a refusal after it.
    ScriptedOperator owner;
    structOnceOnlyNotes notes;
    // The note is shown first, then the double blank at the end refuses the protocol, and both
    // messages are recorded in that order.
    structMeasurementProtocol protocol = ProtocolOf({S, B, B});
    EXPECT_FALSE(ValidateProtocol(owner, protocol, false, false, MEAS_SUSCEPTIBILITY, notes));
    EXPECT_EQ(owner.shown,
              (std::vector<structShownMessage>{kNote, Error(kTwoBlanks, kInvalidCommand)}));
}

// An empty protocol gets nothing and false; one already ending in any blank kind, 101 here, is
// left as it is and true comes back.
TEST(AppendFinalBlank, EndsTheProtocolWithABlank) {
    structMeasurementProtocol empty;
    EXPECT_FALSE(AppendFinalBlank(empty));
    EXPECT_TRUE(empty.commands.empty());

    structMeasurementProtocol endsInBlank = ProtocolOf({B, S, 101});
    EXPECT_TRUE(AppendFinalBlank(endsInBlank));
    EXPECT_EQ(KindsOf(endsInBlank), (std::vector<std::int64_t>{B, S, 101}));

    structMeasurementProtocol noBlank;
    noBlank.commands = {{S, 3, 5000.0f, 0}, {D, 1, 100.0f, 0}};
    // With no blank anywhere, the appended blank has one iteration, 1000.0f and a zero reserved
    // field.
    EXPECT_TRUE(AppendFinalBlank(noBlank));
    ASSERT_EQ(noBlank.commands.size(), 3u);
    EXPECT_EQ(noBlank.commands.back(), (structCommand{B, 1, 1000.0f, 0}));

    // The nearest blank from the end is copied whole, its unread reserved field included.
    structMeasurementProtocol twoBlanks;
    // The kind-101 blank at index 2 is nearer the end than the B at index 0, so it is the one
    // duplicated.
    twoBlanks.commands = {
        {B, 1, 5000.0f, 1}, {S, 1, 5000.0f, 0}, {101, 1, 500.0f, 42}, {S, 2, 5000.0f, 0}};
    EXPECT_TRUE(AppendFinalBlank(twoBlanks));
    ASSERT_EQ(twoBlanks.commands.size(), 5u);
    EXPECT_EQ(twoBlanks.commands.back(), (structCommand{101, 1, 500.0f, 42}));
    EXPECT_EQ(twoBlanks.commands[2], (structCommand{101, 1, 500.0f, 42}));
}

}  // namespace
}  // namespace kestrion
