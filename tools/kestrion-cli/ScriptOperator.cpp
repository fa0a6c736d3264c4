/*
 * Answers the program's operator dialogs from a prepared script instead of a person.
 * ParseAnswerScript turns the script text into keyword answers, each tagged with its line number,
 * and yields none at all if any line is bad. CScriptOperator holds those answers as a queue. Each
 * dialog method first checks the stopping callback, then takes the next answer and maps it onto
 * the dialog's buttons or fields. It then prints one log line, "caption: text extra => answer", to
 * `out`. If the queue is empty or the answer does not fit, the dialog gets its cautious choice,
 * cancel or no, and a warning goes to `err`; these cases are counted in `unanswered_` and
 * `misfits_`.
 */
#include "ScriptOperator.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "platform/CommandLine.h"
#include "platform/Text.h"

namespace kestrion {

namespace {

// A list position larger than any report can hold records.
constexpr std::int64_t kMaxSelectPosition = 65535;

// Captions used for dialogs that bring none of their own; they appear in log lines and in
// warnings.
constexpr char16_t kSelectCaption[] = u"Select Matching Record";
constexpr char16_t kResolveCaption[] = u"Repeated Measurements";
constexpr char16_t kPromptCaption[] = u"Next Measurement";

// Only spaces and tabs count as blanks. An all-blank text gives an empty view. For example, "  a
// b\t" becomes "a b".
std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// ASCII letters only; every other byte, including UTF-8 sequences, passes through unchanged, so
// keywords are matched without regard to case.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The whole text must be consumed, so "12.5x" and "" are refused. Non-finite results such as "inf"
// or "nan" are refused too, even though from_chars accepts them.
std::optional<double> ParseReal(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading '+'; a typed "+2.5" is still a number.
    const char* begin = text.data();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Pairs a script keyword with its answer kind.
struct structKeyword {
    const char* word;
    ScriptAnswerKind kind;
};
// Serves both ParseLine and KeywordOf, so a logged answer is spelled the same way it is typed.
constexpr structKeyword kKeywords[] = {
    {"next", ScriptAnswerKind::Next},     {"cancel", ScriptAnswerKind::Cancel},
    {"repeat", ScriptAnswerKind::Repeat}, {"name", ScriptAnswerKind::Name},
    {"value", ScriptAnswerKind::Value},   {"select", ScriptAnswerKind::Select},
    {"yes", ScriptAnswerKind::Yes},       {"no", ScriptAnswerKind::No},
};

// Returns "?" for a kind that has no entry in the table.
const char* KeywordOf(ScriptAnswerKind kind) {
    for (const auto& keyword : kKeywords) {
        if (keyword.kind == kind)
            return keyword.word;
    }
    return "?";
}

// Reads one non-blank line; an empty error means success.
std::string ParseLine(std::string_view line, structScriptAnswer& answer) {
    // The keyword is the text up to the first space or tab, in lowercase; the rest is trimmed. For
    // example, "Value  12.5" gives word "value" and rest "12.5". A bare keyword gives an empty
    // rest.
    const auto space = line.find_first_of(" \t");
    const std::string word = Lower(line.substr(0, space));
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(space));
    const structKeyword* keyword = nullptr;
    for (const auto& candidate : kKeywords) {
        if (word == candidate.word)
            keyword = &candidate;
    }
    if (keyword == nullptr) {
        // Quotes the whole line, not only the word, so the message shows exactly what was typed.
        return "unknown answer '" + std::string(line) +
               "' (answers: next, cancel, repeat, name TEXT, value NUMBER, select N, yes, no)";
    }
    // The kind is set before the argument is checked, but an error makes ParseAnswerScript discard
    // the answer.
    answer.kind = keyword->kind;
    switch (keyword->kind) {
        case ScriptAnswerKind::Name:
            if (rest.empty())
                return "'name' needs the record name after it";
            answer.text = FromUtf8(rest);
            return {};
        case ScriptAnswerKind::Value: {
            const auto value = ParseReal(rest);
            if (!value)
                return "'value' needs a number after it, e.g. 'value 12.5'";
            answer.value = *value;
            return {};
        }
        case ScriptAnswerKind::Select: {
            // Zero is accepted here; SelectMeasurement treats position 0 as a cancel rather than a
            // misfit.
            const auto position = ParseWhole(rest, 0, kMaxSelectPosition);
            if (!position)
                return "'select' needs a list position after it (1 for the first, 0 cancels)";
            answer.position = *position;
            return {};
        }
        default:
            // Covers next, cancel, repeat, yes and no: any text after them is an error. For
            // example, "next 3" is refused.
            if (!rest.empty())
                return "'" + word + "' takes nothing after it";
            return {};
    }
}

}  // namespace

// Splits on '\n', drops a trailing '\r' and trims blanks. Blank lines and lines starting with '#'
// are skipped but still counted, so `line` and `errorLine` match the file's own numbering,
// starting at 1.
structScriptParse ParseAnswerScript(std::string_view text) {
    structScriptParse result;
    // A byte-order mark some editors write is not part of the first answer.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a closing newline is still read; a trailing newline ends the loop
        // without an extra empty line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = TrimBlanks(line);
        if (line.empty() || line.front() == '#')
            continue;
        structScriptAnswer answer;
        answer.line = lineNumber;
        std::string error = ParseLine(line, answer);
        if (!error.empty()) {
            result.errorLine = lineNumber;
            result.error = std::move(error);
            // On the first bad line, all earlier answers are dropped too, so a caller gets either
            // the whole script or nothing.
            result.answers.clear();
            return result;
        }
        result.answers.push_back(std::move(answer));
    }
    return result;
}

// Rebuilds an answer in script form for logs and warnings. Values go through "%g", so "value
// 12.50" is shown as "value 12.5".
std::string DescribeAnswer(const structScriptAnswer& answer) {
    std::string text = KeywordOf(answer.kind);
    switch (answer.kind) {
        case ScriptAnswerKind::Name:
            return text + " " + ToUtf8(answer.text);
        case ScriptAnswerKind::Value:
            return text + " " + ToUtf8(Sprintf("%g", answer.value));
        case ScriptAnswerKind::Select:
            return text + " " + std::to_string(answer.position);
        default:
            return text;
    }
}

// Makes text fit one log line: each CR, LF or CR LF becomes the two characters "\n", and tabs
// become spaces. Trailing spaces are dropped but leading ones are kept. For example, "A\r\nB\t"
// becomes "A\nB".
std::string OneLineText(std::u16string_view text) {
    const std::string utf8 = ToUtf8(text);
    std::string line;
    line.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r' || c == '\n') {
            line += "\\n";
            // CR LF is one line break.
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
        } else if (c == '\t') {
            line += ' ';
        } else {
            line += c;
        }
    }
    const auto last = line.find_last_not_of(' ');
    line.resize(last == std::string::npos ? 0 : last + 1);
    return line;
}

// The answers are kept in script order; Next takes from the front.
CScriptOperator::CScriptOperator(std::vector<structScriptAnswer> answers, std::FILE* out,
                                 std::FILE* err)
    : answers_(answers.begin(), answers.end()), out_(out), err_(err) {}

// A caption already ending in ':' gets only a space, so "BLANK MEASUREMENT:" does not become
// "BLANK MEASUREMENT::". The flush keeps the log line in order with warnings written to `err`.
void CScriptOperator::Print(std::u16string_view caption, std::u16string_view text,
                            const std::string& extra, const std::string& answer) {
    std::string line = OneLineText(caption);
    // Most captions of the program end in a colon already ("BLANK MEASUREMENT:").
    line += !line.empty() && line.back() == ':' ? " " : ": ";
    line += OneLineText(text) + extra;
    if (!answer.empty())
        line += " => " + answer;
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

// An unset `stopping_` means the run never stops. While stopping, no answer is taken from the
// queue, so the script position stays where it was.
bool CScriptOperator::AnsweredForStop(std::u16string_view caption, std::u16string_view text,
                                      const std::string& extra, const char* cautious) {
    if (!stopping_ || !stopping_())
        return false;
    Print(caption, text, extra, std::string(cautious) + " (the run is stopping)");
    return true;
}

// An empty queue is counted in `unanswered_` and warned about, but the caller decides the cautious
// result and logs it.
std::optional<structScriptAnswer> CScriptOperator::Next(std::u16string_view caption) {
    if (answers_.empty()) {
        ++unanswered_;
        std::fprintf(err_, "kestrion-cli: warning: no answer left for \"%s\"; answered cancel\n",
                     OneLineText(caption).c_str());
        return std::nullopt;
    }
    structScriptAnswer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

void CScriptOperator::Misfit(const structScriptAnswer& answer, std::u16string_view caption,
                             std::string_view reason, const char* given) {
    ++misfits_;
    // The reason is printed with "%.*s" because a string_view need not end in NUL.
    std::fprintf(err_,
                 "kestrion-cli: warning: answers line %d: '%s' does not answer \"%s\" (%.*s); "
                 "answered %s\n",
                 answer.line, DescribeAnswer(answer).c_str(), OneLineText(caption).c_str(),
                 static_cast<int>(reason.size()), reason.data(), given);
}

// OK-only boxes take no answer and always return Ok. Other boxes fall back to No for Yes/No and to
// Cancel otherwise. Answers are mapped loosely where the meaning is plain: for OK/Cancel, next or
// yes mean OK and cancel or no mean Cancel; for Retry/Cancel, repeat or next mean Retry.
MessageAnswer CScriptOperator::ShowMessage(std::u16string_view text, std::u16string_view caption,
                                           MessageIcon, MessageButtons buttons) {
    // Recorded before any return, so every box shown is listed, including the OK-only ones.
    captions_.emplace_back(caption);
    if (buttons == MessageButtons::Ok) {
        Print(caption, text, "", "");
        return MessageAnswer::Ok;
    }
    // Nobody there to ask: the box's cautious choice.
    const bool yesNo = buttons == MessageButtons::YesNo;
    const MessageAnswer cautious = yesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    const char* cautiousWord = yesNo ? "no" : "cancel";
    if (AnsweredForStop(caption, text, "", cautiousWord))
        return cautious;
    const auto answer = Next(caption);
    if (!answer) {
        Print(caption, text, "", std::string(cautiousWord) + " (no answer left)");
        return cautious;
    }
    std::optional<MessageAnswer> chosen;
    const char* expected = "";
    switch (buttons) {
        case MessageButtons::OkCancel:
            expected = "OK/Cancel: next or cancel";
            if (answer->kind == ScriptAnswerKind::Next || answer->kind == ScriptAnswerKind::Yes)
                chosen = MessageAnswer::Ok;
            else if (answer->kind == ScriptAnswerKind::Cancel ||
                     answer->kind == ScriptAnswerKind::No)
                chosen = MessageAnswer::Cancel;
            break;
        case MessageButtons::YesNo:
            expected = "Yes/No: yes or no";
            if (answer->kind == ScriptAnswerKind::Yes)
                chosen = MessageAnswer::Yes;
            else if (answer->kind == ScriptAnswerKind::No)
                chosen = MessageAnswer::No;
            break;
        case MessageButtons::YesNoCancel:
            expected = "Yes/No/Cancel: yes, no or cancel";
            if (answer->kind == ScriptAnswerKind::Yes)
                chosen = MessageAnswer::Yes;
            else if (answer->kind == ScriptAnswerKind::No)
                chosen = MessageAnswer::No;
            else if (answer->kind == ScriptAnswerKind::Cancel)
                chosen = MessageAnswer::Cancel;
            break;
        case MessageButtons::RetryCancel:
            expected = "Retry/Cancel: repeat or cancel";
            if (answer->kind == ScriptAnswerKind::Repeat || answer->kind == ScriptAnswerKind::Next)
                chosen = MessageAnswer::Retry;
            else if (answer->kind == ScriptAnswerKind::Cancel)
                chosen = MessageAnswer::Cancel;
            break;
        // Already returned above; the empty break keeps `chosen` unset so the switch covers every
        // button set.
        case MessageButtons::Ok:
            break;
    }
    if (!chosen) {
        Misfit(*answer, caption, expected, cautiousWord);
        Print(caption, text, "",
              std::string(cautiousWord) + " (answers line " + std::to_string(answer->line) +
                  " does not fit)");
        return cautious;
    }
    Print(caption, text, "", DescribeAnswer(*answer));
    return *chosen;
}

// The bracketed extra shows the current default text. "name TEXT" replaces it; "next" accepts it
// unless an answer is required and the default is blank after Trim. On cancel or a misfit,
// `question.answer` is left unchanged and false is returned.
bool CScriptOperator::AskText(structTextQuestion& question) {
    const std::string extra = " [" + OneLineText(question.answer) + "]";
    if (AnsweredForStop(kPromptCaption, question.question, extra, "cancel"))
        return false;
    const auto answer = Next(kPromptCaption);
    if (!answer) {
        Print(kPromptCaption, question.question, extra, "cancel (no answer left)");
        return false;
    }
    bool confirmed = false;
    std::u16string entered = question.answer;
    std::string_view misfit;
    switch (answer->kind) {
        case ScriptAnswerKind::Name:
            entered = answer->text;
            confirmed = true;
            break;
        case ScriptAnswerKind::Next:
            // The dialog refuses OK while a required answer is empty.
            if (question.requireAnswer && Trim(entered).empty())
                misfit = "an answer is required: name TEXT";
            else
                confirmed = true;
            break;
        case ScriptAnswerKind::Cancel:
            break;
        default:
            misfit = "a text: name TEXT, next or cancel";
            break;
    }
    if (!misfit.empty()) {
        Misfit(*answer, kPromptCaption, misfit, "cancel");
        Print(kPromptCaption, question.question, extra,
              "cancel (answers line " + std::to_string(answer->line) + " does not fit)");
        return false;
    }
    Print(kPromptCaption, question.question, extra, DescribeAnswer(*answer));
    if (confirmed)
        question.answer = entered;
    return confirmed;
}

// This is the only dialog that can take several answers. A value that RefuseValue rejects is shown
// through an OK-only ShowMessage, which takes no answer, and the next answer is read. Any answer
// other than value or cancel ends the dialog as cancel instead of asking again. The stop check is
// made once, before the loop.
bool CScriptOperator::AskValue(structValueQuestion& question) {
    std::u16string text = question.message;
    if (!question.label.empty())
        text += u" " + question.label;
    if (AnsweredForStop(question.caption, text, "", "cancel"))
        return false;
    // The dialog stays open after a refused value: the next answer is asked for.
    while (true) {
        const auto answer = Next(question.caption);
        if (!answer) {
            Print(question.caption, text, "", "cancel (no answer left)");
            return false;
        }
        if (answer->kind == ScriptAnswerKind::Cancel) {
            Print(question.caption, text, "", DescribeAnswer(*answer));
            return false;
        }
        if (answer->kind != ScriptAnswerKind::Value) {
            Misfit(*answer, question.caption, "a number: value NUMBER or cancel", "cancel");
            Print(question.caption, text, "",
                  "cancel (answers line " + std::to_string(answer->line) + " does not fit)");
            return false;
        }
        Print(question.caption, text, "", DescribeAnswer(*answer));
        const double value = answer->value;
        if (const std::optional<structValueRefusal> refusal = RefuseValue(question, value)) {
            ShowMessage(refusal->text, refusal->caption, MessageIcon::Warning, MessageButtons::Ok);
            continue;
        }
        question.value = value;
        return true;
    }
}

// The result and the repeat tick are reset first, so every early return leaves a cancel. "name
// TEXT" sets the record ID only when it is editable; "repeat" needs `repeatEnabled` and also ticks
// the box.
void CScriptOperator::PromptNextMeasurement(structPromptNextMeas& prompt) {
    const std::string extra = prompt.idEditable ? " [" + OneLineText(prompt.label) + " " +
                                                      OneLineText(prompt.recordId) + "]"
                                                : "";
    prompt.repeatTicked = false;
    prompt.result = kPromptCancel;
    if (AnsweredForStop(prompt.caption, prompt.message, extra, "cancel"))
        return;
    const auto answer = Next(prompt.caption);
    if (!answer) {
        Print(prompt.caption, prompt.message, extra, "cancel (no answer left)");
        return;
    }
    std::string_view misfit;
    switch (answer->kind) {
        case ScriptAnswerKind::Next:
            prompt.result = kPromptProceed;
            break;
        case ScriptAnswerKind::Name:
            if (prompt.idEditable) {
                prompt.recordId = answer->text;
                prompt.result = kPromptProceed;
            } else {
                misfit = "the record ID cannot be changed here";
            }
            break;
        case ScriptAnswerKind::Repeat:
            if (prompt.repeatEnabled) {
                prompt.result = kPromptRepeat;
                prompt.repeatTicked = true;
            } else {
                misfit = "\"Repeat last measurement\" is not offered here";
            }
            break;
        case ScriptAnswerKind::Cancel:
            break;
        default:
            misfit = "next, name TEXT, repeat or cancel";
            break;
    }
    if (!misfit.empty()) {
        Misfit(*answer, prompt.caption, misfit, "cancel");
        Print(prompt.caption, prompt.message, extra,
              "cancel (answers line " + std::to_string(answer->line) + " does not fit)");
        return;
    }
    Print(prompt.caption, prompt.message, extra, DescribeAnswer(*answer));
}

// Same as PromptNextMeasurement but without an editable ID, so "name" is always a misfit and
// nothing is added to the log line.
void CScriptOperator::PromptNextMeasurementRepeat(structPromptNextMeasRepeat& prompt) {
    prompt.repeatTicked = false;
    prompt.result = kPromptCancel;
    if (AnsweredForStop(kPromptCaption, prompt.message, "", "cancel"))
        return;
    const auto answer = Next(kPromptCaption);
    if (!answer) {
        Print(kPromptCaption, prompt.message, "", "cancel (no answer left)");
        return;
    }
    std::string_view misfit;
    switch (answer->kind) {
        case ScriptAnswerKind::Next:
            prompt.result = kPromptProceed;
            break;
        case ScriptAnswerKind::Repeat:
            if (prompt.repeatEnabled) {
                prompt.result = kPromptRepeat;
                prompt.repeatTicked = true;
            } else {
                misfit = "\"Repeat last measurement\" is not offered here";
            }
            break;
        case ScriptAnswerKind::Cancel:
            break;
        case ScriptAnswerKind::Name:
            misfit = "the record ID cannot be changed here";
            break;
        default:
            misfit = "next, repeat or cancel";
            break;
    }
    if (!misfit.empty()) {
        Misfit(*answer, kPromptCaption, misfit, "cancel");
        Print(kPromptCaption, prompt.message, "",
              "cancel (answers line " + std::to_string(answer->line) + " does not fit)");
        return;
    }
    Print(kPromptCaption, prompt.message, "", DescribeAnswer(*answer));
}

// Choices are listed in the log from 1. For example, with three choices "select 2" returns
// choices[1], "select 4" is a misfit, and "select 0" returns `none` without a warning, as a cancel
// does.
MeasurementChoice CScriptOperator::SelectMeasurement(const std::vector<MeasurementChoice>& choices,
                                                     std::u16string_view message) {
    std::string extra = " [";
    for (std::size_t i = 0; i < choices.size(); ++i)
        extra +=
            (i == 0 ? "" : ", ") + std::to_string(i + 1) + " " + OneLineText(choices[i].second);
    extra += "]";
    const MeasurementChoice none{-1, u""};
    if (AnsweredForStop(kSelectCaption, message, extra, "cancel"))
        return none;
    const auto answer = Next(kSelectCaption);
    if (!answer) {
        Print(kSelectCaption, message, extra, "cancel (no answer left)");
        return none;
    }
    std::string_view misfit;
    MeasurementChoice chosen = none;
    if (answer->kind == ScriptAnswerKind::Select) {
        if (answer->position > static_cast<std::int64_t>(choices.size()))
            misfit = "no record at that position";
        else if (answer->position > 0)
            chosen = choices[static_cast<std::size_t>(answer->position - 1)];
    } else if (answer->kind != ScriptAnswerKind::Cancel) {
        misfit = "select N or cancel";
    }
    if (!misfit.empty()) {
        Misfit(*answer, kSelectCaption, misfit, "cancel");
        Print(kSelectCaption, message, extra,
              "cancel (answers line " + std::to_string(answer->line) + " does not fit)");
        return none;
    }
    Print(kSelectCaption, message, extra, DescribeAnswer(*answer));
    return chosen;
}

// Returns whether the box was ticked. "yes" ticks it only when the box is offered; "no" and "next"
// both leave it unticked.
bool CScriptOperator::ResolveRepeatsNotice(std::u16string_view message, bool boxEnabled) {
    const std::string extra = boxEnabled ? " [box offered]" : "";
    if (AnsweredForStop(kResolveCaption, message, extra, "no"))
        return false;
    const auto answer = Next(kResolveCaption);
    if (!answer) {
        Print(kResolveCaption, message, extra, "no (no answer left)");
        return false;
    }
    std::string_view misfit;
    bool ticked = false;
    switch (answer->kind) {
        case ScriptAnswerKind::Yes:
            if (boxEnabled)
                ticked = true;
            else
                misfit = "the box is not offered here";
            break;
        case ScriptAnswerKind::No:
        case ScriptAnswerKind::Next:
            break;
        default:
            misfit = "yes (tick the box), no or next";
            break;
    }
    if (!misfit.empty()) {
        Misfit(*answer, kResolveCaption, misfit, "no");
        Print(kResolveCaption, message, extra,
              "no (answers line " + std::to_string(answer->line) + " does not fit)");
        return false;
    }
    Print(kResolveCaption, message, extra, DescribeAnswer(*answer));
    return ticked;
}

// Takes no answer from the queue; both int arguments are ignored.
void CScriptOperator::StabilisingDelay(std::u16string_view title, std::u16string_view text, int,
                                       int) {
    // The command line skips the wait, as ESC does in the progress window; the line keeps
    // the step visible in the log.
    Print(title, text, " (skipped)", "");
}

}  // namespace kestrion
