// kestrion-cli acquire: the answers file, the operator that answers a run from it, the
// timers of the command line's report view, and whole runs against meters simulated on
// pseudo-terminals.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AcquireCommand.h"
#include "CliCommands.h"
#include "CliOperator.h"
#include "CliRunSupport.h"
#include "ScriptOperator.h"
#include "app/TimerWheel.h"
#include "core/Catalogues.h"
#include "meter-sim/SimEngine.h"
#include "meter-sim/SimPtyServer.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"
#include "support/SimOnPty.h"

namespace kestrion {
namespace {

namespace fs = std::filesystem;

using test::CCapture;

// Parses a script for the tests below. A parse error is recorded as a non-fatal failure that shows
// its message, and the answers are returned anyway, so the test goes on and fails on its own
// checks. A script that does not parse gives an empty list, as the bad-line test expects.
std::vector<structScriptAnswer> Script(const std::string& text) {
    structScriptParse parse = ParseAnswerScript(text);
    EXPECT_TRUE(parse.Ok()) << parse.error;
    return parse.answers;
}

// ---- The answers file --------------------------------------------------------------------

TEST(AnswerScriptTest, ReadsEveryAnswerKindWithItsLineNumber) {
    const std::string text =
        "\xEF\xBB\xBF# answers for core A\r\n"
        "name  Core A-1 \r\n"
        "\n"
        "next\n"
        "  REPEAT\n"
        "value -2.5e-3\n"
        "value +7\n"
        "select 0\n"
        "select 12\n"
        "yes\n"
        "no\n"
        "   # a comment after blanks\n"
        "cancel";
    const structScriptParse parse = ParseAnswerScript(text);
    ASSERT_TRUE(parse.Ok()) << parse.error;
    // Each answer kind fills only its own field and leaves the others at zero or empty. Comparing
    // all five fields for every answer therefore also shows that nothing leaks into a field the
    // kind does not use.
    struct Expected {
        ScriptAnswerKind kind;
        int line;
        std::u16string text;
        double value;
        std::int64_t position;
    };
    const std::vector<Expected> expected = {
        {ScriptAnswerKind::Name, 2, u"Core A-1", 0, 0},
        {ScriptAnswerKind::Next, 4, u"", 0, 0},
        {ScriptAnswerKind::Repeat, 5, u"", 0, 0},
        {ScriptAnswerKind::Value, 6, u"", -2.5e-3, 0},
        {ScriptAnswerKind::Value, 7, u"", 7.0, 0},
        {ScriptAnswerKind::Select, 8, u"", 0, 0},
        {ScriptAnswerKind::Select, 9, u"", 0, 12},
        {ScriptAnswerKind::Yes, 10, u"", 0, 0},
        {ScriptAnswerKind::No, 11, u"", 0, 0},
        {ScriptAnswerKind::Cancel, 13, u"", 0, 0},
    };
    // The size is asserted first so that indexing `parse.answers` with the positions of `expected`
    // stays in range.
    ASSERT_EQ(parse.answers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const structScriptAnswer& answer = parse.answers[i];
        EXPECT_EQ(answer.kind, expected[i].kind);
        EXPECT_EQ(answer.line, expected[i].line);
        EXPECT_EQ(answer.text, expected[i].text);
        // A double comparison within a few units in the last place, because the values are read
        // from text such as "-2.5e-3".
        EXPECT_DOUBLE_EQ(answer.value, expected[i].value);
        EXPECT_EQ(answer.position, expected[i].position);
    }
    // DescribeAnswer gives an answer back in its script form. The name is shown trimmed, as it was
    // stored, and the select position as read, so index 6 is "select 12".
    EXPECT_EQ(DescribeAnswer(parse.answers[0]), "name Core A-1");
    EXPECT_EQ(DescribeAnswer(parse.answers[6]), "select 12");
}

// A '#' starts a comment only at the start of a line, after any blanks. Inside a name it is kept
// as text, and the non-ASCII 'Ö' survives the conversion to UTF-16.
TEST(AnswerScriptTest, NamesKeepTheirCharacters) {
    const auto answers = Script("name Ölprobe Nr. 7 # not a comment\n");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text, u"Ölprobe Nr. 7 # not a comment");
}

TEST(AnswerScriptTest, TheFirstBadLineIsReportedWithItsNumber) {
    struct Case {
        const char* text;
        int line;
        const char* message;  // part of the error
    };
    const Case cases[] = {
        {"next\nskip\n", 2, "unknown answer 'skip'"},
        {"name\n", 1, "'name' needs the record name"},
        {"next\n\n# c\nvalue\n", 4, "'value' needs a number"},
        {"value 1,5\n", 1, "'value' needs a number"},
        {"value nan\n", 1, "'value' needs a number"},
        {"value 1e999\n", 1, "'value' needs a number"},
        {"select -1\n", 1, "'select' needs a list position"},
        {"select two\n", 1, "'select' needs a list position"},
        {"select 99999999\n", 1, "'select' needs a list position"},
        {"next please\n", 1, "'next' takes nothing after it"},
        {"cancel\nyes no\n", 2, "'yes' takes nothing after it"},
        {"nextt\n", 1, "unknown answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const structScriptParse parse = ParseAnswerScript(c.text);
        EXPECT_FALSE(parse.Ok());
        EXPECT_EQ(parse.errorLine, c.line);
        EXPECT_NE(parse.error.find(c.message), std::string::npos) << parse.error;
        // A failed parse keeps none of the answers that came before the bad line.
        EXPECT_TRUE(parse.answers.empty());
    }
}

TEST(AnswerScriptTest, OneLineTextShowsLineBreaksAndDropsTrailingBlanks) {
    // Trace: "\r\n", "\n" and "\r" each become a literal backslash-n, the tab becomes a space, and
    // the two trailing blanks are dropped. That gives "a \\nb\\nc\\nd e". An all-blank text
    // becomes empty.
    EXPECT_EQ(OneLineText(u"a \r\nb\nc\rd\te  "), "a \\nb\\nc\\nd e");
    EXPECT_EQ(OneLineText(u"   "), "");
}

// ---- The operator ------------------------------------------------------------------------

class ScriptOperatorTest : public testing::Test {
protected:
    // `emplace` destroys any earlier operator and builds a new one, so each case in a loop starts
    // from its own script. `capture_` is not reset, so printed output builds up across the cases,
    // and several tests search it after their loop. The returned reference is valid only until the
    // next call.
    CScriptOperator& Operator(const std::string& script) {
        operator_.emplace(Script(script), capture_.Out(), capture_.Err());
        return *operator_;
    }
    // Declared before `operator_` on purpose: members are destroyed in reverse order, so the
    // operator, which writes to these capture streams, is gone before they are.
    CCapture capture_;
    std::optional<CScriptOperator> operator_;
};

TEST_F(ScriptOperatorTest, PromptWithRecordIdTakesEachAnswerKind) {
    struct Case {
        const char* answer;
        bool idEditable;
        bool repeatEnabled;
        int result;
        const char16_t* recordId;
        bool misfit;
    };
    // A name fits only when the record id is editable, and it replaces the proposed id. "repeat"
    // fits only when repeat is enabled. Any answer that does not fit cancels the prompt and counts
    // one misfit. A plain "cancel" is never a misfit.
    const Case cases[] = {
        {"next", true, false, kPromptProceed, u"Rock_0002", false},
        {"name Basalt", true, false, kPromptProceed, u"Basalt", false},
        {"name Basalt", false, false, kPromptCancel, u"Rock_0002", true},
        {"repeat", false, true, kPromptRepeat, u"Rock_0002", false},
        {"repeat", true, false, kPromptCancel, u"Rock_0002", true},
        {"cancel", true, true, kPromptCancel, u"Rock_0002", false},
        {"value 3", true, true, kPromptCancel, u"Rock_0002", true},
        {"select 1", true, true, kPromptCancel, u"Rock_0002", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        CScriptOperator& op = Operator(c.answer);
        structPromptNextMeas prompt;
        prompt.caption = u"BLANK MEASUREMENT:";
        prompt.message = u"Please remove any sample from the sensing range\n and \n Enter";
        prompt.recordId = u"Rock_0002";
        prompt.idEditable = c.idEditable;
        prompt.repeatEnabled = c.repeatEnabled;
        op.PromptNextMeasurement(prompt);
        EXPECT_EQ(prompt.result, c.result);
        // The repeat box is ticked exactly when the prompt's result is repeat, never for proceed
        // or cancel.
        EXPECT_EQ(prompt.repeatTicked, c.result == kPromptRepeat);
        EXPECT_EQ(prompt.recordId, c.recordId);
        EXPECT_EQ(op.Misfits(), c.misfit ? 1 : 0);
        // Zero remaining shows that the one script line is used up even when it was a misfit. It
        // is not left for a later prompt.
        EXPECT_EQ(op.Remaining(), 0u);
    }
}

TEST_F(ScriptOperatorTest, PromptWithoutRecordIdTakesNextRepeatOrCancel) {
    struct Case {
        const char* answer;
        bool repeatEnabled;
        int result;
        bool misfit;
    };
    // Without a record id, only next, repeat (when enabled) and cancel fit. A name or a yes is a
    // misfit that cancels.
    const Case cases[] = {
        {"next", false, kPromptProceed, false},   {"repeat", true, kPromptRepeat, false},
        {"repeat", false, kPromptCancel, true},   {"cancel", true, kPromptCancel, false},
        {"name Rock", true, kPromptCancel, true}, {"yes", true, kPromptCancel, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        CScriptOperator& op = Operator(c.answer);
        structPromptNextMeasRepeat prompt;
        prompt.message = u"Please place the sample 'Rock' within measurement range of the sensor.";
        prompt.repeatEnabled = c.repeatEnabled;
        op.PromptNextMeasurementRepeat(prompt);
        EXPECT_EQ(prompt.result, c.result);
        EXPECT_EQ(prompt.repeatTicked, c.result == kPromptRepeat);
        EXPECT_EQ(op.Misfits(), c.misfit ? 1 : 0);
    }
}

TEST_F(ScriptOperatorTest, PromptsArePrintedOnOneLineWithTheirAnswer) {
    CScriptOperator& op = Operator("name Basalt\nnext\n");
    structPromptNextMeas prompt;
    prompt.caption = u"BLANK MEASUREMENT:";
    prompt.message = u"Please remove any sample from the sensing range\n and \n Enter the name";
    prompt.recordId = u"Rock";
    prompt.idEditable = true;
    op.PromptNextMeasurement(prompt);
    structPromptNextMeasRepeat sample;
    sample.message = u"Please place the sample 'Basalt'.\nIteration 1 of Task 1 in Cycle 1";
    op.PromptNextMeasurementRepeat(sample);
    // Each prompt prints as one line: the caption, the message with its line breaks shown as \n,
    // the record id in brackets when there is one, then "=> " and the answer as written in the
    // script. The second prompt sets no caption, yet it prints under "Next Measurement".
    EXPECT_EQ(capture_.OutText(),
              "BLANK MEASUREMENT: Please remove any sample from the sensing range\\n and \\n "
              "Enter the name [Record ID: Rock] => name Basalt\n"
              "Next Measurement: Please place the sample 'Basalt'.\\nIteration 1 of Task 1 in "
              "Cycle 1 => next\n");
    EXPECT_EQ(capture_.ErrText(), "");
}

TEST_F(ScriptOperatorTest, MessageBoxesTakeAnAnswerOnlyWhenTheyOfferAChoice) {
    struct Case {
        const char* script;
        MessageButtons buttons;
        MessageAnswer expected;
        bool misfit;
    };
    // For OK/Cancel, both next and yes mean OK. For Yes/No there is no Cancel, so a cancel is a
    // misfit that gives No. For Yes/No/Cancel a misfit gives Cancel. For Retry/Cancel, repeat
    // means Retry.
    const Case cases[] = {
        {"next", MessageButtons::OkCancel, MessageAnswer::Ok, false},
        {"yes", MessageButtons::OkCancel, MessageAnswer::Ok, false},
        {"cancel", MessageButtons::OkCancel, MessageAnswer::Cancel, false},
        {"repeat", MessageButtons::OkCancel, MessageAnswer::Cancel, true},
        {"yes", MessageButtons::YesNo, MessageAnswer::Yes, false},
        {"no", MessageButtons::YesNo, MessageAnswer::No, false},
        {"cancel", MessageButtons::YesNo, MessageAnswer::No, true},
        {"yes", MessageButtons::YesNoCancel, MessageAnswer::Yes, false},
        {"no", MessageButtons::YesNoCancel, MessageAnswer::No, false},
        {"cancel", MessageButtons::YesNoCancel, MessageAnswer::Cancel, false},
        {"next", MessageButtons::YesNoCancel, MessageAnswer::Cancel, true},
        {"repeat", MessageButtons::RetryCancel, MessageAnswer::Retry, false},
        {"cancel", MessageButtons::RetryCancel, MessageAnswer::Cancel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.script << " " << static_cast<int>(c.buttons));
        CScriptOperator& op = Operator(c.script);
        EXPECT_EQ(op.ShowMessage(u"text", u"CAPTION", MessageIcon::Warning, c.buttons), c.expected);
        EXPECT_EQ(op.Misfits(), c.misfit ? 1 : 0);
        EXPECT_EQ(op.Remaining(), 0u);
    }

    // A plain OK box is shown, recorded and answered without using the script.
    CScriptOperator& op = Operator("cancel");
    // A box with only OK offers no choice. It is printed as "CAPTION: text" and its caption is
    // recorded, but no script line is read, so the one line stays: Remaining is still 1.
    EXPECT_EQ(op.ShowMessage(u"The selected acquisition device seems to be in use!",
                             u"HARDWARE ERROR", MessageIcon::Information, MessageButtons::Ok),
              MessageAnswer::Ok);
    EXPECT_EQ(op.Remaining(), 1u);
    ASSERT_EQ(op.Captions().size(), 1u);
    EXPECT_EQ(op.Captions()[0], u"HARDWARE ERROR");
    EXPECT_NE(capture_.OutText().find(
                  "HARDWARE ERROR: The selected acquisition device seems to be in use!\n"),
              std::string::npos);
}

TEST_F(ScriptOperatorTest, ValuesAreCheckedAgainstTheQuestionsLimitsAndAskedAgain) {
    // 100 is the upper limit itself, -5 the lower one: both are refused, as is 0.
    CScriptOperator& op = Operator("value 100\nvalue 0\nvalue -5\nvalue -4.5\nnext\n");
    structValueQuestion question;
    question.message = u"Enter the volume of the sample";
    question.label = u"Volume (ml):";
    question.limitsOn = true;
    question.zeroAllowed = false;
    question.lower = -5.0;
    question.upper = 100.0;
    ASSERT_TRUE(op.AskValue(question));
    EXPECT_DOUBLE_EQ(question.value, -4.5);
    EXPECT_EQ(op.Remaining(), 1u);
    const std::string out = capture_.OutText();
    EXPECT_NE(out.find("Upper-Limit error: The value entered must be smaller than 100.000"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Lower-Limit error: The value entered must be larger than zero"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Lower-Limit error: The value entered must be larger than -5.000"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Information Required: Enter the volume of the sample Volume (ml): => "
                       "value -4.5"),
              std::string::npos)
        << out;
}

TEST_F(ScriptOperatorTest, ValueQuestionCancelAndMisfit) {
    structValueQuestion question;
    // A cancel declines the value without a misfit. A name does not answer a value question, so it
    // fails the question and counts a misfit.
    CScriptOperator& cancel = Operator("cancel\n");
    EXPECT_FALSE(cancel.AskValue(question));
    EXPECT_EQ(cancel.Misfits(), 0);
    CScriptOperator& misfit = Operator("name 12\n");
    EXPECT_FALSE(misfit.AskValue(question));
    EXPECT_EQ(misfit.Misfits(), 1);
    // -3 is below the lower limit of 0, so it is refused and the question reads again. The cancel
    // then ends it, and both lines are used.
    CScriptOperator& below = Operator("value -3\ncancel\n");
    question.limitsOn = true;
    question.lower = 0.0;
    question.upper = 10.0;
    EXPECT_FALSE(below.AskValue(question));
    EXPECT_EQ(below.Remaining(), 0u);
}

TEST_F(ScriptOperatorTest, TextQuestionsTakeANameOrKeepTheProposal) {
    // The fields are, in order: the question, the answer (which starts as the proposal), and the
    // flag that makes an answer required. A name replaces the answer.
    structTextQuestion typed{u"Enter the name of this drift test", u"", true};
    ASSERT_TRUE(Operator("name Drift A").AskText(typed));
    EXPECT_EQ(typed.answer, u"Drift A");

    structTextQuestion kept{u"Question", u"Proposal", false};
    // "next" accepts the proposal as it stands.
    ASSERT_TRUE(Operator("next").AskText(kept));
    EXPECT_EQ(kept.answer, u"Proposal");

    // OK is refused while a required answer is empty.
    structTextQuestion required{u"Enter the name of this drift test", u"", true};
    // "next" on a required question whose answer is empty is refused as a misfit, and the question
    // fails.
    CScriptOperator& op = Operator("next");
    EXPECT_FALSE(op.AskText(required));
    EXPECT_EQ(op.Misfits(), 1);

    structTextQuestion cancelled{u"Question", u"Proposal", false};
    // A cancel fails the question and leaves the proposal in place as the answer.
    EXPECT_FALSE(Operator("cancel").AskText(cancelled));
    EXPECT_EQ(cancelled.answer, u"Proposal");
}

TEST_F(ScriptOperatorTest, SelectTakesAOneBasedPosition) {
    const std::vector<MeasurementChoice> choices = {{4, u"Rock"}, {9, u"Basalt"}};
    struct Case {
        const char* script;
        std::int64_t id;
        bool misfit;
    };
    // Positions count from 1: 1 picks id 4 and 2 picks id 9. "select 0" and "cancel" choose
    // nothing, giving id -1 without a misfit. A position past the end of the list, or an answer
    // that is not a select, gives -1 and a misfit.
    const Case cases[] = {
        {"select 1", 4, false}, {"select 2", 9, false}, {"select 0", -1, false},
        {"cancel", -1, false},  {"select 3", -1, true}, {"next", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        CScriptOperator& op = Operator(c.script);
        const MeasurementChoice chosen = op.SelectMeasurement(choices, u"Which record?");
        EXPECT_EQ(chosen.first, c.id);
        if (c.id == 9) {
            EXPECT_EQ(chosen.second, u"Basalt");
        }
        EXPECT_EQ(op.Misfits(), c.misfit ? 1 : 0);
    }
    // The question is printed with its choices numbered from 1 in brackets. The output is searched
    // after the loop because the capture keeps every case's text.
    EXPECT_NE(capture_.OutText().find("Select Matching Record: Which record? [1 Rock, 2 Basalt]"),
              std::string::npos);
}

TEST_F(ScriptOperatorTest, ResolveNoticeTicksTheBoxOnlyWhenOffered) {
    struct Case {
        const char* script;
        bool boxEnabled;
        bool ticked;
        bool misfit;
    };
    // A yes ticks the box only when it is offered. Otherwise it is a misfit and the box stays
    // clear. No and next leave it clear without a misfit, and cancel is a misfit.
    const Case cases[] = {
        {"yes", true, true, false},   {"yes", false, false, true},   {"no", true, false, false},
        {"next", true, false, false}, {"cancel", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        CScriptOperator& op = Operator(c.script);
        EXPECT_EQ(op.ResolveRepeatsNotice(u"Resolve the repeats", c.boxEnabled), c.ticked);
        EXPECT_EQ(op.Misfits(), c.misfit ? 1 : 0);
    }
}

TEST_F(ScriptOperatorTest, AnExhaustedScriptCancelsEveryPromptWithAWarning) {
    // A script with only a comment has no answers. Every prompt after it takes its cancelling
    // answer: cancel, Cancel for Yes/No/Cancel, No for Yes/No, a failed value and id -1. Each
    // counts once as unanswered, six in all, with a warning on the error stream.
    CScriptOperator& op = Operator("# nothing but a comment\n");
    structPromptNextMeas prompt;
    prompt.idEditable = true;
    prompt.recordId = u"Rock";
    op.PromptNextMeasurement(prompt);
    EXPECT_EQ(prompt.result, kPromptCancel);
    structPromptNextMeasRepeat repeat;
    op.PromptNextMeasurementRepeat(repeat);
    EXPECT_EQ(repeat.result, kPromptCancel);
    EXPECT_EQ(op.ShowMessage(u"t", u"MAX DEPTH REACHED", MessageIcon::Question,
                             MessageButtons::YesNoCancel),
              MessageAnswer::Cancel);
    EXPECT_EQ(op.ShowMessage(u"t", u"QUESTION", MessageIcon::Question, MessageButtons::YesNo),
              MessageAnswer::No);
    structValueQuestion value;
    EXPECT_FALSE(op.AskValue(value));
    EXPECT_EQ(op.SelectMeasurement({{1, u"Rock"}}, u"m").first, -1);
    EXPECT_EQ(op.Unanswered(), 6);
    const std::string err = capture_.ErrText();
    EXPECT_NE(err.find("warning: no answer left for \"Next Measurement\"; answered cancel"),
              std::string::npos)
        << err;
    EXPECT_NE(capture_.OutText().find("=> cancel (no answer left)"), std::string::npos);
}

// Once the run is stopping, every prompt takes its cautious answer and leaves the script's
// lines for nobody; before, and if the stop comes to nothing, the lines are read as usual.
TEST_F(ScriptOperatorTest, WhileTheRunStopsEveryPromptTakesTheCautiousAnswerAndNoLine) {
    // Five lines. Only the first, the yes, is read before the stop, so four are left at the end.
    CScriptOperator& op = Operator("yes\nvalue 31.5\nselect 1\nname Rock\nnext\n");
    bool stopping = false;
    // The callable is consulted at each prompt. It captures `stopping` by reference, so setting
    // the flag afterwards changes the answers from then on.
    op.SetStopping([&stopping] { return stopping; });
    EXPECT_EQ(op.ShowMessage(u"t", u"QUESTION", MessageIcon::Question, MessageButtons::YesNo),
              MessageAnswer::Yes);
    // From here on, every prompt takes its cautious answer: cancel, No, an unticked box or no
    // choice. None of them reads a line.
    stopping = true;

    structPromptNextMeas prompt;
    prompt.caption = u"Next Measurement";
    prompt.idEditable = true;
    prompt.recordId = u"Rock";
    prompt.repeatEnabled = true;
    op.PromptNextMeasurement(prompt);
    EXPECT_EQ(prompt.result, kPromptCancel);
    EXPECT_FALSE(prompt.repeatTicked);
    structPromptNextMeasRepeat repeat;
    op.PromptNextMeasurementRepeat(repeat);
    EXPECT_EQ(repeat.result, kPromptCancel);
    EXPECT_EQ(op.ShowMessage(u"Please remove any sample", u"WARNING: NO FINAL BLANK MEASUREMENT",
                             MessageIcon::Warning, MessageButtons::OkCancel),
              MessageAnswer::Cancel);
    EXPECT_EQ(op.ShowMessage(u"t", u"MAX DEPTH REACHED", MessageIcon::Question,
                             MessageButtons::YesNoCancel),
              MessageAnswer::Cancel);
    EXPECT_EQ(op.ShowMessage(u"t", u"QUESTION", MessageIcon::Question, MessageButtons::YesNo),
              MessageAnswer::No);
    // A box with OK alone still answers OK and prints its plain line, whether or not the run is
    // stopping.
    EXPECT_EQ(
        op.ShowMessage(u"Noted.", u"DRIFT WARNING!", MessageIcon::Warning, MessageButtons::Ok),
        MessageAnswer::Ok);
    structValueQuestion value;
    value.caption = u"Information Required";
    value.message = u"Sample name: Rock";
    value.label = u"Full container Mass in g";
    EXPECT_FALSE(op.AskValue(value));
    structTextQuestion text;
    text.question = u"Core name?";
    text.answer = u"Core";
    EXPECT_FALSE(op.AskText(text));
    EXPECT_EQ(text.answer, u"Core");
    EXPECT_EQ(op.SelectMeasurement({{1, u"Rock_LF"}}, u"Pair it").first, -1);
    EXPECT_FALSE(op.ResolveRepeatsNotice(u"Resolve now?", true));

    // Answers given while stopping are neither unanswered nor misfits, and they write nothing to
    // the error stream. Only the "(the run is stopping)" note on the output shows them.
    EXPECT_EQ(op.Remaining(), 4u) << "no line was read while stopping";
    EXPECT_EQ(op.Unanswered(), 0);
    EXPECT_EQ(op.Misfits(), 0);
    EXPECT_EQ(capture_.ErrText(), "");
    const std::string out = capture_.OutText();
    EXPECT_NE(out.find("Information Required: Sample name: Rock Full container Mass in g => "
                       "cancel (the run is stopping)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("WARNING: NO FINAL BLANK MEASUREMENT: Please remove any sample => cancel "
                       "(the run is stopping)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("QUESTION: t => no (the run is stopping)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Repeated Measurements: Resolve now? [box offered] => no (the run is "
                       "stopping)\n"),
              std::string::npos)
        << out;
    // A box with OK alone needs no answer: it is printed as ever.
    EXPECT_NE(out.find("DRIFT WARNING!: Noted.\n"), std::string::npos) << out;
}

TEST_F(ScriptOperatorTest, TheStabilisingDelayIsSkippedAndTakesNoAnswer) {
    CScriptOperator& op = Operator("next\n");
    // The delay is printed with "(skipped)" and returns without waiting. It reads no line, so
    // "next" is still there afterwards.
    op.StabilisingDelay(u"STABILISING DELAY",
                        u"Please wait to ensure that the sensor's temperature is settled... \n "
                        u"(press 'ESC' to skip this step)",
                        10, 1000);
    EXPECT_EQ(op.Remaining(), 1u);
    EXPECT_EQ(capture_.OutText(),
              "STABILISING DELAY: Please wait to ensure that the sensor's temperature is "
              "settled... \\n (press 'ESC' to skip this step) (skipped)\n");
}

TEST_F(ScriptOperatorTest, AMisfitNamesTheLineAndTheAnswer) {
    CScriptOperator& op = Operator("\n\nvalue 2\n");
    structPromptNextMeasRepeat prompt;
    op.PromptNextMeasurementRepeat(prompt);
    EXPECT_EQ(prompt.result, kPromptCancel);
    const std::string err = capture_.ErrText();
    EXPECT_NE(err.find("answers line 3: 'value 2' does not answer \"Next Measurement\""),
              std::string::npos)
        << err;
}

// ---- The view's timers -------------------------------------------------------------------

TEST(TimerWheelTest, TimersRepeatUntilKilledAndFireEarliestFirst) {
    // Set takes an id, a period and the current time in ms. NextDueMs and TakeDue give nothing
    // when no timer is due. TakeDue returns one id per call.
    CTimerWheel wheel;
    EXPECT_FALSE(wheel.NextDueMs());
    wheel.Set(4, 50, 1000);    // progress
    wheel.Set(1, 5000, 1000);  // watchdog
    // Trace: timer 4 is due at 1000 + 50 = 1050 and timer 1 at 1000 + 5000 = 6000, so the earliest
    // is 1050.
    EXPECT_EQ(wheel.NextDueMs(), 1050);
    EXPECT_FALSE(wheel.TakeDue(1049));
    EXPECT_EQ(wheel.TakeDue(1050), 4);
    EXPECT_FALSE(wheel.TakeDue(1050));
    // After it fires, a timer is due again one period later: 1050 + 50 = 1100.
    EXPECT_EQ(wheel.NextDueMs(), 1100);
    // A late loop gets one firing and the next one a period later, not a burst.
    EXPECT_EQ(wheel.TakeDue(1400), 4);
    EXPECT_FALSE(wheel.TakeDue(1400));
    EXPECT_EQ(wheel.NextDueMs(), 1450);
    // Both due: the one that was due first (the progress timer, at 1450) fires first.
    EXPECT_EQ(wheel.TakeDue(7000), 4);
    EXPECT_EQ(wheel.TakeDue(7000), 1);
    wheel.Kill(4);
    EXPECT_FALSE(wheel.IsSet(4));
    EXPECT_EQ(wheel.NextDueMs(), 12000);
    // Setting a running timer restarts it.
    wheel.Set(1, 5000, 9000);
    // The restart counts from the new time: 9000 + 5000 = 14000.
    EXPECT_EQ(wheel.NextDueMs(), 14000);
    wheel.Kill(1);
    // Killing a timer that is no longer set is allowed and changes nothing.
    wheel.Kill(1);
    EXPECT_TRUE(wheel.Empty());
    // A zero period still leaves time between firings.
    wheel.Set(2, 0, 100);
    // A zero period fires once by 101. It is not due again at the same time, so a loop cannot spin
    // on it.
    EXPECT_EQ(wheel.TakeDue(101), 2);
    EXPECT_FALSE(wheel.TakeDue(101));
}

// ---- The command -------------------------------------------------------------------------

class AcquireTest : public testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the process and the test, so concurrent test programs and
        // different tests do not share it. It is removed first so that anything left by an earlier
        // run that crashed does not count.
        dir_ = fs::temp_directory_path() /
               ("kestrion-acquire-test-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    std::string WriteText(const std::string& name, const std::string& text) {
        // Binary mode, so the bytes are written exactly as given, with no newline translation. The
        // path is returned for use as an argument.
        std::ofstream(PathOf(name), std::ios::binary) << text;
        return PathOf(name);
    }

    // A report of individual samples with the protocol Blank x1, Sample x`samples`, one
    // cycle.
    std::string WriteReport(const std::string& name, float periodMs,
                            const std::u16string& meterDescription, std::int64_t samples = 2) {
        // The meter description is saved into the report. Some tests leave it empty and others
        // name a TQ6 on COM4.
        CKestrionDoc document;
        document.meterDescription = meterDescription;
        document.protocol.commands = {{CMD_BLANK, 1, periodMs, 0},
                                      {CMD_SAMPLE, samples, periodMs, 0}};
        document.protocol.cycles = 1;
        // One blank plus the samples: 3 for the default of two samples.
        document.protocol.totalMeasurements = 1 + samples;
        // The save reports through an operator that writes to a temporary file, so nothing it
        // prints reaches the test's output.
        std::FILE* sink = std::tmpfile();
        CCliOperator quiet(sink);
        EXPECT_TRUE(document.OnSaveDocument(FromUtf8(PathOf(name)), quiet));
        std::fclose(sink);
        return PathOf(name);
    }

    using Run = test::CliRun;
    Run Acquire(const std::vector<std::string>& args) {
        return test::RunCapturing(
            [&](std::FILE* out, std::FILE* err) { return RunAcquire(args, out, err); });
    }

    // Runs the command with its standard output through a pipe that a thread reads as it
    // comes; once `trigger` has been written, `action` runs on that thread, once. This is how
    // a test acts in the middle of a run: a signal, a fault of the meter.
    Run AcquireWatching(const std::vector<std::string>& args, const std::string& trigger,
                        const std::function<void()>& action) {
        // Returned unchanged, with its default code, if no pipe can be made.
        Run run;
        int fds[2];
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "no pipe";
            return run;
        }
        std::FILE* out = ::fdopen(fds[1], "w");
        // Line buffering hands each finished line to the pipe at once, so the watcher sees the
        // trigger while the run is still going, not when the stream is closed.
        std::setvbuf(out, nullptr, _IOLBF, 0);
        // The trigger is searched for in all the text read so far, so a trigger split between two
        // reads still matches. `action` runs on this thread while RunAcquire goes on in the main
        // thread. Only this thread writes `run.out` until the join.
        std::thread watcher([&] {
            bool acted = false;
            char buffer[512];
            ssize_t n;
            while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
                run.out.append(buffer, static_cast<std::size_t>(n));
                if (!acted && run.out.find(trigger) != std::string::npos) {
                    action();
                    acted = true;
                }
            }
        });
        CCapture capture;
        run.code = RunAcquire(args, out, capture.Err());
        // Closing the write end is what lets the watcher's read return 0 and its loop end. Joining
        // before this would wait for ever.
        std::fclose(out);
        watcher.join();
        ::close(fds[0]);
        run.err = capture.ErrText();
        return run;
    }

    fs::path dir_;
};

// Each case must fail as a usage error, naming its fault and the usage line on the error stream
// and printing nothing on the output. The "--meter=0" case fails only on the unknown --json, so
// the option=value form is accepted.
TEST_F(AcquireTest, CommandLineMistakesAreUsageErrors) {
    const std::string report = WriteReport("r.ksr", 1000.0f, u"");
    const std::string answers = WriteText("a.txt", "next\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--meter", "0", "--answers", answers}, "acquire needs the report file"},
        {{report, report, "--meter", "0", "--answers", answers}, "takes one report file"},
        {{report, "--answers", answers}, "acquire needs --meter INDEX"},
        {{report, "--meter", "0"}, "acquire needs --answers FILE"},
        {{report, "--meter", "first", "--answers", answers}, "--meter needs a meter index"},
        {{report, "--meter", "-1", "--answers", answers}, "--meter needs a meter index"},
        {{report, "--meter", "0", "--answers"}, "--answers needs the answers file"},
        {{report, "--meter=0", "--answers", answers, "--json"}, "unknown option --json"},
        {{report, "--meter", "0", "--answers", answers, "--port", "COM16=/dev/null"},
         "--port needs COMn=PATH"},
        {{report, "--meter", "0", "--answers", answers, "--only-port", "0"},
         "--only-port needs a port number"},
        {{report, "--meter", "0", "--answers", answers, "--no-usb=1"}, "--no-usb takes no value"},
        {{report, "--meter", "0", "--answers", answers, "--no-serial", "--tq6-serial"},
         "--tq6-serial searches serial ports"},
        {{report, "--meter", "0", "--answers", answers, "--out", PathOf("out.txt")},
         "needs the .ksr extension"},
        {{WriteText("r.dat", "x"), "--meter", "0", "--answers", answers},
         "needs the .ksr extension (or give --out OUT.ksr)"},
        {{report, "--meter", "0", "--answers", WriteText("bad.txt", "next\n\nnxt\n")},
         "bad.txt:3: unknown answer 'nxt'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Run run = Acquire(c.args);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: kestrion-cli acquire"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
}

// An output that cannot be written is found before anything is measured, not after the run.
TEST_F(AcquireTest, AnOutputThatCannotBeWrittenFailsBeforeAnyScan) {
    const std::string report = WriteReport("r.ksr", 1000.0f, u"");
    const std::string answers = WriteText("a.txt", "next\n");
    // A folder with the .ksr extension, to be given as the output path.
    fs::create_directories(PathOf("folder.ksr"));
    struct Case {
        std::string out;
        const char* reason;
    };
    const Case cases[] = {
        {PathOf("missing") + "/out.ksr", "No such file or directory"},
        {PathOf("folder.ksr"), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const Run run = Acquire({report, "--meter", "0", "--answers", answers, "--out", c.out,
                                 "--no-usb", "--no-serial"});
        EXPECT_EQ(run.code, kExitFailure);
        // The message must start with the program name and the output path. It ends with the
        // system's reason, checked just below.
        EXPECT_EQ(run.err.rfind("kestrion-cli: " + c.out +
                                    ": the report cannot be saved there, so nothing was measured: ",
                                0),
                  0u)
            << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // No scan: the command ends before it names a meter.
        EXPECT_EQ(run.out.find("Meter "), std::string::npos) << run.out;
    }
    // A failing output path does not create its missing folder.
    EXPECT_FALSE(fs::exists(PathOf("missing")));
}

TEST_F(AcquireTest, ReportsThatCannotBeRunFailBeforeAnyScan) {
    const std::string answers = WriteText("a.txt", "next\n");
    // A report whose meter is "Manual Entry" cannot be run against a meter.
    CKestrionDoc manual;
    manual.meterDescription = u"Manual Entry";
    manual.protocol.commands = {{CMD_SAMPLE, 1, 1000.0f, 0}};
    manual.protocol.cycles = 1;
    std::FILE* sink = std::tmpfile();
    CCliOperator quiet(sink);
    ASSERT_TRUE(manual.OnSaveDocument(FromUtf8(PathOf("manual.ksr")), quiet));
    // A default document is saved with no protocol commands.
    CKestrionDoc empty;
    ASSERT_TRUE(empty.OnSaveDocument(FromUtf8(PathOf("empty.ksr")), quiet));
    std::fclose(sink);
    const std::string damaged = WriteText("damaged.ksr", "not a report at all");

    struct Case {
        std::string report;
        const char* message;
    };
    // Neither r.ksr nor none.txt exists in this test's folder. That case checks only that the
    // unreadable answers file is named.
    const Case cases[] = {
        {PathOf("missing.ksr"), "missing.ksr: "},
        {damaged, "damaged.ksr: "},
        {PathOf("manual.ksr"), "made for manual entry"},
        {PathOf("empty.ksr"), "has no measurement protocol"},
        {PathOf("r.ksr"), "the answers file cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const bool noAnswers = c.report == PathOf("r.ksr");
        // COM4 points to a path that does not exist, so the scan reaches no real device.
        const Run run = Acquire({c.report, "--meter", "0", "--answers",
                                 noAnswers ? PathOf("none.txt") : answers, "--no-usb", "--port",
                                 "COM4=" + PathOf("no-such-device")});
        EXPECT_EQ(run.code, kExitFailure);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The reader's own words for a file it refuses.
    CKestrionDoc reader;
    // The reader must refuse the damaged file. Its own error text is then expected in the
    // command's message.
    ASSERT_NE(reader.OnOpenDocument(FromUtf8(damaged)), OpenResult::Opened);
    const Run run = Acquire({damaged, "--meter", "0", "--answers", answers, "--no-usb"});
    EXPECT_NE(run.err.find(ToUtf8(reader.GetLastFileError())), std::string::npos) << run.err;
}

TEST_F(AcquireTest, NoMeterAtTheIndexFailsAndLeavesTheReportAlone) {
    const std::string report = WriteReport("r.ksr", 1000.0f, u"");
    // The modification time is kept to show afterwards that a failed run did not write the report.
    const auto before = fs::last_write_time(report);
    const std::string answers = WriteText("a.txt", "name Rock\nnext\nnext\n");
    const Run run = Acquire({report, "--meter", "0", "--answers", answers, "--no-usb", "--port",
                             "COM4=" + PathOf("no-such-device")});
    EXPECT_EQ(run.code, kExitFailure);
    // The scan finds nothing at the given port, so index 0 is out of range and the message gives
    // the count found.
    EXPECT_NE(run.err.find("no meter at index 0 (the scan found 0 meters)"), std::string::npos)
        << run.err;
    EXPECT_EQ(fs::last_write_time(report), before);
}

// A meter without drift or noise; `setup` prepares the engine before it serves.
class CSerialSimMeter : public test::CSimOnPty {
public:
    // Zero drift and noise make every reading the same, so the runs below do not depend on timing.
    // `setup` goes to the base class, which runs it on the engine before it serves.
    explicit CSerialSimMeter(metersim::SimMeterModel model,
                             const std::function<void(metersim::CSimEngine&)>& setup = {})
        : test::CSimOnPty(Config(model), setup) {}

private:
    static metersim::SimConfig Config(metersim::SimMeterModel model) {
        metersim::SimConfig config;
        config.model = model;
        config.reading.driftPerMinute = 0;
        config.reading.noise = 0;
        return config;
    }
};

// Opens a saved report, checks that every record is of a sample kind, and returns the names in the
// order the store yields them.
std::vector<std::u16string> RecordNames(const std::string& path) {
    CKestrionDoc document;
    EXPECT_EQ(document.OnOpenDocument(FromUtf8(path)), OpenResult::Opened);
    std::vector<std::u16string> names;
    for (const auto& [id, record] : document.store.Records()) {
        EXPECT_TRUE(IsSampleKind(record.kind)) << ToUtf8(record.name);
        names.push_back(record.name);
    }
    return names;
}

TEST_F(AcquireTest, RunsTheProtocolOnATq4AndSavesTheNamedRecordsToOut) {
    CSerialSimMeter meter(metersim::SimMeterModel::TQ4);
    ASSERT_TRUE(meter.Ok());
    // The report names no meter yet: it takes the one chosen here.
    const std::string report = WriteReport("core.ksr", 1000.0f, u"");
    const std::string out = PathOf("core-run.ksr");
    const std::string answers =
        WriteText("answers.txt", "# blank: the sample's name\nname Rock\nnext\nnext\n");
    // --only-port 4 limits the serial scan to COM4, which --port maps to the simulator's device.
    const Run run = Acquire({report, "--meter", "0", "--answers", answers, "--out", out, "--no-usb",
                             "--only-port", "4", "--port", "COM4=" + meter.DevicePath()});
    ASSERT_EQ(run.code, kExitOk) << run.err << run.out;
    EXPECT_EQ(run.err, "");

    // The blank takes no record of its own. Its name answer names the first sample, and the second
    // sample gets the suffix "_0001".
    EXPECT_EQ(RecordNames(out), (std::vector<std::u16string>{u"Rock", u"Rock_0001"}));
    CKestrionDoc saved;
    ASSERT_EQ(saved.OnOpenDocument(FromUtf8(out)), OpenResult::Opened);
    EXPECT_EQ(saved.meterTransport, 0);
    EXPECT_NE(saved.meterDescription.find(u"TQ4"), std::u16string::npos)
        << ToUtf8(saved.meterDescription);
    // --out leaves the report that was run untouched.
    EXPECT_TRUE(RecordNames(report).empty());

    // One line per prompt, each with its answer, then the summary.
    std::istringstream lines(run.out);
    std::vector<std::string> prompts;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" => ") != std::string::npos)
            prompts.push_back(line);
    }
    // The blank prompt and one prompt per sample: 1 + 2 = 3 answered lines.
    ASSERT_EQ(prompts.size(), 3u) << run.out;
    EXPECT_EQ(prompts[0].rfind("BLANK MEASUREMENT: Please remove any sample from the sensing "
                               "range",
                               0),
              0u)
        << prompts[0];
    EXPECT_NE(prompts[0].find("=> name Rock"), std::string::npos);
    EXPECT_NE(prompts[1].find("Please place the sample 'Rock'"), std::string::npos) << prompts[1];
    EXPECT_NE(prompts[2].find("Iteration 2 of Task 1 in Cycle 1"), std::string::npos) << prompts[2];
    EXPECT_NE(run.out.find("Meter 0: TQ4"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Records added: 2\n  Rock  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Saved to " + out), std::string::npos) << run.out;
}

TEST_F(AcquireTest, RunsTheProtocolOnASerialTq6AndSavesBackToTheReport) {
    CSerialSimMeter meter(metersim::SimMeterModel::TQ6);
    ASSERT_TRUE(meter.Ok());
    // The report already names a TQ6 on COM4, and --tq6-serial lets the scan look for a TQ6 on
    // serial ports.
    const std::string report = WriteReport("basalt.ksr", 100.0f, u"TQ6 Via RS232 COM4");
    const std::string answers = WriteText("answers.txt", "name Basalt\nnext\nnext\n");
    const Run run = Acquire({report, "--meter", "0", "--answers", answers, "--tq6-serial",
                             "--no-usb", "--port", "COM4=" + meter.DevicePath()});
    ASSERT_EQ(run.code, kExitOk) << run.err << run.out;
    // No --out, so the records are saved into the report that was run.
    EXPECT_EQ(RecordNames(report), (std::vector<std::u16string>{u"Basalt", u"Basalt_0001"}));
    EXPECT_NE(run.out.find("Records added: 2"), std::string::npos) << run.out;
}

TEST_F(AcquireTest, AnExhaustedScriptEndsTheRunAndKeepsWhatWasTaken) {
    CSerialSimMeter meter(metersim::SimMeterModel::TQ6);
    ASSERT_TRUE(meter.Ok());
    const std::string report = WriteReport("short.ksr", 100.0f, u"TQ6 Via RS232 COM4");
    // Answers for the blank and the first sample only.
    const std::string answers = WriteText("answers.txt", "name Gabbro\nnext\n");
    const Run run = Acquire({report, "--meter", "0", "--answers", answers, "--tq6-serial",
                             "--no-usb", "--port", "COM4=" + meter.DevicePath()});
    // The operator's side ended the run: the report is saved and the command succeeds.
    ASSERT_EQ(run.code, kExitOk) << run.err << run.out;
    EXPECT_NE(run.err.find("warning: no answer left for \"Next Measurement\""), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("=> cancel (no answer left)"), std::string::npos) << run.out;
    // Only the first sample was taken before the cancel, so one record is saved.
    EXPECT_EQ(RecordNames(report), (std::vector<std::u16string>{u"Gabbro"}));
}

TEST_F(AcquireTest, AMeterErrorEndsTheRunFailsTheCommandAndStillSaves) {
    // The meter identifies itself, but none of its readings is a number.
    CSerialSimMeter meter(metersim::SimMeterModel::TQ6, [](metersim::CSimEngine& engine) {
        // With -1, as the comment above says, every reading is bad. The case test below passes 1
        // for a single fault.
        engine.SetFault(metersim::SimFault::BadReading, -1);
    });
    ASSERT_TRUE(meter.Ok());
    const std::string report = WriteReport("faulty.ksr", 100.0f, u"");
    const std::string out = PathOf("faulty-run.ksr");
    const std::string answers = WriteText("answers.txt", "name Dolerite\nnext\nnext\n");
    const Run run = Acquire({report, "--meter", "0", "--answers", answers, "--out", out,
                             "--tq6-serial", "--no-usb", "--port", "COM4=" + meter.DevicePath()});
    EXPECT_EQ(run.code, kExitFailure) << run.err << run.out;
    EXPECT_NE(run.out.find("HARDWARE ERROR: "), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("the run ended with an error; the records taken are saved"),
              std::string::npos)
        << run.err;
    // Saved all the same, with the meter it was run against.
    CKestrionDoc saved;
    ASSERT_EQ(saved.OnOpenDocument(FromUtf8(out)), OpenResult::Opened);
    EXPECT_FALSE(saved.meterDescription.empty());
    // No reading could be used, so the saved report has no records, but it keeps the meter's
    // description.
    EXPECT_EQ(saved.store.Count(), 0);
}

// Does nothing. With C linkage it can be used as a signal handler.
extern "C" void IgnoreInterruptInTest(int) {}

// Ctrl-C, and every other signal that ends a session (a second Ctrl-C, SIGTERM, a closed
// terminal, SIGQUIT, a closed output pipe), stops the run the Stop way and saves what was
// measured.
TEST_F(AcquireTest, CtrlCStopsTheRunAndSavesTheRecordsTaken) {
    struct Case {
        const char* what;
        std::vector<int> signals;
    };
    const Case cases[] = {
        {"Ctrl-C", {SIGINT}},   {"Ctrl-C twice", {SIGINT, SIGINT}},
        {"SIGTERM", {SIGTERM}}, {"SIGHUP", {SIGHUP}},
        {"SIGQUIT", {SIGQUIT}}, {"SIGPIPE", {SIGPIPE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSerialSimMeter meter(metersim::SimMeterModel::TQ6);
        ASSERT_TRUE(meter.Ok());
        // Forty samples keep the run going long after the signal is sent at the second sample, so
        // the stop always comes mid-run.
        constexpr int kSamples = 40;
        const std::string report = WriteReport("long.ksr", 100.0f, u"TQ6 Via RS232 COM4", kSamples);
        std::string script = "name Granite\n";
        for (int i = 0; i < kSamples; ++i) script += "next\n";
        const std::string answers = WriteText("answers.txt", script);

        // Should a signal come after the command has put back the previous handler, it
        // must not end the test program.
        struct sigaction quiet {};
        // `sa_flags` stays zero from the value-initialisation.
        quiet.sa_handler = IgnoreInterruptInTest;
        sigemptyset(&quiet.sa_mask);
        // One saved handler per entry. For the double Ctrl-C, the first entry holds the original
        // handler and the second holds `quiet`, which was installed by the first call.
        std::vector<struct sigaction> previous(c.signals.size());
        for (std::size_t i = 0; i < c.signals.size(); ++i)
            ASSERT_EQ(sigaction(c.signals[i], &quiet, &previous[i]), 0);

        // Once the second sample is asked for, the first one has been taken, and the signals
        // come.
        const Run run =
            AcquireWatching({report, "--meter", "0", "--answers", answers, "--tq6-serial",
                             "--no-usb", "--port", "COM4=" + meter.DevicePath()},
                            "Iteration 2 of Task 1", [&] {
                                // The signal goes to this process while the command's handler is
                                // still in place. Sending it twice checks that a repeat does not
                                // end the stop.
                                for (const int signal : c.signals) ::kill(::getpid(), signal);
                            });
        // Restored in reverse so that, for a signal listed twice, the original handler from the
        // first entry is the last one put back.
        for (std::size_t i = c.signals.size(); i-- > 0;)
            sigaction(c.signals[i], &previous[i], nullptr);
        const int code = run.code;
        const std::string& outText = run.out;
        const std::string& err = run.err;

        EXPECT_EQ(code, kExitFailure) << err << outText;
        EXPECT_NE(err.find("interrupted: stopping the run"), std::string::npos) << err;
        EXPECT_NE(err.find("the run was interrupted; the records taken are saved"),
                  std::string::npos)
            << err;
        EXPECT_NE(outText.find("Saved to " + report), std::string::npos) << outText;
        // What was measured before the signal is in the report; the rest of the protocol is
        // not.
        const std::vector<std::u16string> names = RecordNames(report);
        // At least the first sample, named after the blank's answer, was measured before the
        // signal.
        ASSERT_GE(names.size(), 1u);
        EXPECT_LT(names.size(), static_cast<std::size_t>(kSamples)) << outText;
        EXPECT_EQ(names.front(), u"Granite");
    }
}

// The run journal: a finished run leaves none; a journal of an earlier session is never
// written over (its records would be lost), so such a run does not start.
TEST_F(AcquireTest, ARunKeepsAJournalOnlyUntilItsReportIsSaved) {
    CSerialSimMeter meter(metersim::SimMeterModel::TQ6);
    ASSERT_TRUE(meter.Ok());
    const std::string report = WriteReport("core.ksr", 100.0f, u"TQ6 Via RS232 COM4");
    const std::string out = PathOf("core-run.ksr");
    const std::string answers = WriteText("answers.txt", "name Basalt\nnext\nnext\n");
    const std::vector<std::string> args = {report,
                                           "--meter",
                                           "0",
                                           "--answers",
                                           answers,
                                           "--out",
                                           out,
                                           "--tq6-serial",
                                           "--no-usb",
                                           "--port",
                                           "COM4=" + meter.DevicePath()};
    const Run run = Acquire(args);
    ASSERT_EQ(run.code, kExitOk) << run.err << run.out;
    // A run that ends with its report saved removes the journal it kept next to the output.
    EXPECT_FALSE(fs::exists(out + ".journal"));

    // Bytes written as a journal of an earlier session. Only their survival is checked.
    const std::vector<std::uint8_t> earlier = {'K', 'S', 'R', 'J', 'N', 'L', '1', '\n', 9};
    WriteText("core-run.ksr.journal", std::string(earlier.begin(), earlier.end()));
    const Run refused = Acquire(args);
    EXPECT_EQ(refused.code, kExitFailure) << refused.err << refused.out;
    EXPECT_NE(refused.err.find("nothing was measured"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("of an earlier session is still there"), std::string::npos)
        << refused.err;
    std::ifstream kept(out + ".journal", std::ios::binary);
    // The refused run left the existing journal byte for byte as it was.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
              std::string(earlier.begin(), earlier.end()));
}

// The final save fails (the output became a folder during the run): the records stay in the
// journal, the message says how to get them back, and recover does.
TEST_F(AcquireTest, AFailedFinalSaveKeepsTheRecordsForRecover) {
    CSerialSimMeter meter(metersim::SimMeterModel::TQ6);
    ASSERT_TRUE(meter.Ok());
    // The output does not exist when the run starts, so the check before the scan passes.
    const std::string report = WriteReport("core.ksr", 100.0f, u"TQ6 Via RS232 COM4");
    const std::string out = PathOf("lost.ksr");
    const std::string answers = WriteText("answers.txt", "name Basalt\nnext\nnext\n");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* outStream = ::fdopen(fds[1], "w");
    ASSERT_NE(outStream, nullptr);
    std::setvbuf(outStream, nullptr, _IOLBF, 0);
    std::string outText;
    std::thread watcher([&] {
        bool blocked = false;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
            outText.append(buffer, static_cast<std::size_t>(n));
            // Once the first sample is asked for, a folder takes the output path, so the final
            // save must fail.
            if (!blocked && outText.find("Please place the sample") != std::string::npos) {
                fs::create_directory(out);
                blocked = true;
            }
        }
    });
    CCapture capture;
    const int code =
        RunAcquire({report, "--meter", "0", "--answers", answers, "--out", out, "--tq6-serial",
                    "--no-usb", "--port", "COM4=" + meter.DevicePath()},
                   outStream, capture.Err());
    std::fclose(outStream);
    watcher.join();
    ::close(fds[0]);
    const std::string err = capture.ErrText();
    // The journal written during the run is kept. The error names the recover command to use, and
    // the next step runs it.
    EXPECT_EQ(code, kExitFailure) << err << outText;
    EXPECT_NE(err.find("the report could not be saved"), std::string::npos) << err;
    EXPECT_NE(err.find("kestrion-cli recover " + out + " --out OTHER.ksr"), std::string::npos)
        << err;
    ASSERT_TRUE(fs::exists(out + ".journal"));

    const std::string other = PathOf("found.ksr");
    const Run recovered = test::RunCapturing([&](std::FILE* o, std::FILE* e) {
        // Recover reads the journal for `out`, writes the records to another file, and then
        // removes the journal.
        return RunCli({"recover", out, "--out", other}, o, e);
    });
    ASSERT_EQ(recovered.code, kExitOk) << recovered.err << recovered.out;
    EXPECT_EQ(RecordNames(other), (std::vector<std::u16string>{u"Basalt", u"Basalt_0001"}));
    EXPECT_FALSE(fs::exists(out + ".journal"));
}

// The prompts a stop raises are no prompts the answers file was written for. Here the end of
// the cycle asks every sample's mass; Ctrl-C comes during the second sample, and the stop
// asks the masses of the samples taken. Each such question is printed with its cautious
// answer and takes no line: no record gets a mass meant for another, or none because an
// answer for a later prompt did not fit.
TEST_F(AcquireTest, PromptsThatAStopRaisesTakeTheCautiousAnswerAndNoLine) {
    CSerialSimMeter meter(metersim::SimMeterModel::TQ6);
    ASSERT_TRUE(meter.Ok());
    CKestrionDoc document;
    document.meterDescription = u"TQ6 Via RS232 COM4";
    // A blank and three samples, with a mass correction. The answers include a mass for each
    // sample for the end of the cycle.
    document.protocol.commands = {{CMD_BLANK, 1, 100.0f, 0}, {CMD_SAMPLE, 3, 100.0f, 0}};
    document.protocol.cycles = 1;
    document.protocol.totalMeasurements = 4;
    document.correctionKind = kCorrectionMass;
    document.correctionReference = CGreat(20.0);
    const std::string report = PathOf("masses.ksr");
    {
        std::FILE* sink = std::tmpfile();
        CCliOperator quiet(sink);
        ASSERT_TRUE(document.OnSaveDocument(FromUtf8(report), quiet));
        std::fclose(sink);
    }
    const std::string answers =
        WriteText("answers.txt",
                  "name Quartz\nnext\nnext\nnext\n# the masses at the end of the cycle\n"
                  "value 31.5\nvalue 30.8\nvalue 29.9\n");

    struct sigaction quiet {};
    quiet.sa_handler = IgnoreInterruptInTest;
    sigemptyset(&quiet.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGINT, &quiet, &previous), 0);
    const Run run = AcquireWatching({report, "--meter", "0", "--answers", answers, "--tq6-serial",
                                     "--no-usb", "--port", "COM4=" + meter.DevicePath()},
                                    "Iteration 2 of Task 1", [] { ::kill(::getpid(), SIGINT); });
    sigaction(SIGINT, &previous, nullptr);

    EXPECT_EQ(run.code, kExitFailure) << run.err << run.out;
    EXPECT_NE(run.out.find("Information Required: The following information is needed for "
                           "correcting the last measurement. \\n \\n Sample name: Quartz  Full "
                           "container Mass in g => cancel (the run is stopping)"),
              std::string::npos)
        << run.out;
    // No mass was given from the file, not even for the samples already taken.
    EXPECT_EQ(run.out.find("=> value"), std::string::npos) << run.out;
    // The prompt that the signal followed is the last one answered from the file.
    const std::size_t afterSignal = run.out.find('\n', run.out.find("Iteration 2 of Task 1"));
    ASSERT_NE(afterSignal, std::string::npos) << run.out;
    // Trace: name, next and next were used, for the blank and two samples. The third next and the
    // three values stay unread: 7 - 3 = 4, as the warning below expects.
    EXPECT_EQ(run.out.find("=> next", afterSignal), std::string::npos) << run.out;
    // Stop prompts take no line, so no answer was put to a prompt it was not written for, and
    // nothing was counted as a misfit.
    EXPECT_EQ(run.err.find("does not answer"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("warning: 4 answers were not used"), std::string::npos) << run.err;

    CKestrionDoc saved;
    ASSERT_EQ(saved.OnOpenDocument(FromUtf8(report)), OpenResult::Opened);
    std::vector<std::u16string> names;
    for (const auto& [id, record] : saved.store.Records()) {
        names.push_back(record.name);
        // The two samples taken have no correction and a zero sample value, since no mass was
        // accepted.
        EXPECT_EQ(record.correctionKind, kCorrectionNone) << ToUtf8(record.name);
        EXPECT_TRUE(record.sampleValue.IsZero()) << ToUtf8(record.name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Quartz", u"Quartz_0001"}));
}

// Faults of the simulated meter in the middle of a run, armed once the first sample is asked
// for. One damaged answer or unusable reading is asked for again, noted in the log only, and
// the run completes; any other fault (or a second one in a row) stops it the Stop way with a
// message naming the meter and the cause, the records taken are saved, and the command fails.
TEST_F(AcquireTest, MeterFaultsInTheMiddleOfARun) {
    const std::string meterName = "Multi-Susceptibility Meter Via RS232  ID: 42 - COM:4";
    // Messages are printed on one line, so their line breaks appear as a literal backslash-n, and
    // each message ends with a real newline.
    const std::string stopped =
        "HARDWARE ERROR: The run on the meter '" + meterName + "' has stopped.\\n";
    const std::string repeated =
        "\\nThe request had already been repeated once after a first fault.";
    const std::string kept = "\\nThe records taken so far are kept.\n";
    using metersim::CSimEngine;
    using metersim::SimFault;
    struct Case {
        const char* what;
        std::function<void(CSimEngine&)> arm;
        std::string logged;   // the log line of a repeat ("" none)
        std::string message;  // the line of the message that stopped the run ("" none)
    };
    // A single bad checksum or an unusable reading is logged once and asked again. Silence on
    // every request is logged, asked again, and then stops the run. The two status-flag cases and
    // the unplug stop it without a logged repeat.
    const Case cases[] = {
        {"one bad checksum", [](CSimEngine& e) { e.SetFault(SimFault::BadChecksum, 1); },
         "a damaged answer (14)", ""},
        {"one unusable reading", [](CSimEngine& e) { e.SetFault(SimFault::BadReading, 1); },
         "a reading that is no usable number", ""},
        {"a silent meter", [](CSimEngine& e) { e.SetFault(SimFault::Silence, -1); },
         "no answer (17)",
         stopped +
             "The meter has failed to respond to the last measurement request.\\nMake sure that "
             "the sensor is still connected to the PC." +
             repeated + kept},
        {"a sensor error", [](CSimEngine& e) { e.SetStatusFlags(0x21); }, "",
         stopped + "The meter reports an error: Sensor (hardware) error (21)." + kept},
        {"a sensor warning", [](CSimEngine& e) { e.SetStatusFlags(0x24); }, "",
         stopped +
             "The meter reports a warning: Sensor (hardware) warning (24). As at the start of a "
             "run, measuring goes on only once the meter reports no warning." +
             kept},
        {"unplugged", [](CSimEngine& e) { e.Unplug(); }, "",
         stopped +
             "Connection to the meter has been lost. Please check all connections, and repeat "
             "scan (F5)" +
             kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSerialSimMeter meter(metersim::SimMeterModel::TQ6);
        ASSERT_TRUE(meter.Ok());
        const std::string report = WriteReport("faults.ksr", 100.0f, u"TQ6 Via RS232 COM4", 3);
        const std::string answers = WriteText("answers.txt", "name Granite\nnext\nnext\nnext\n");
        // The log's lines as the standard-error sink writes them.
        std::mutex logMutex;
        std::string logged;
        // Captures warnings and above in the form the error sink prints them. The callback appends
        // under a lock, and the main thread reads the text under the same lock.
        CLogCapture log(
            [&](LogLevel level, std::string_view area, std::string_view text) {
                std::lock_guard lock(logMutex);
                logged += FormatLogLine(level, area, text) + "\n";
            },
            LogLevel::Warning);
        // Armed on the first sample's prompt, so the blank has already been measured without a
        // fault.
        const Run run =
            AcquireWatching({report, "--meter", "0", "--answers", answers, "--tq6-serial",
                             "--no-usb", "--port", "COM4=" + meter.DevicePath()},
                            "Iteration 1 of Task 1", [&] { c.arm(meter.Engine()); });
        const std::vector<std::u16string> names = RecordNames(report);
        {
            std::lock_guard lock(logMutex);
            if (c.logged.empty()) {
                EXPECT_EQ(logged.find("kestrion [warning] acquisition"), std::string::npos)
                    << logged;
            } else {
                EXPECT_NE(logged.find("kestrion [warning] acquisition: " + meterName + ": " +
                                      c.logged + "; the request goes to the meter once more\n"),
                          std::string::npos)
                    << logged;
            }
        }
        if (c.message.empty()) {
            EXPECT_EQ(run.code, kExitOk) << run.err << run.out;
            EXPECT_EQ(run.out.find("HARDWARE ERROR"), std::string::npos) << run.out;
            EXPECT_EQ(names,
                      (std::vector<std::u16string>{u"Granite", u"Granite_0001", u"Granite_0002"}));
            // The blank, three samples, and the one asked for again.
            EXPECT_EQ(meter.Measures().size(), 5u) << meter.LogText();
        } else {
            EXPECT_EQ(run.code, kExitFailure) << run.err << run.out;
            EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
            EXPECT_NE(run.err.find("the run ended with an error; the records taken are saved"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.out.find("Saved to " + report), std::string::npos) << run.out;
            // The run stopped before its third sample, so at most two records were saved.
            EXPECT_LT(names.size(), 3u);
        }
    }
}

}  // namespace
}  // namespace kestrion
