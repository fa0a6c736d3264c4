// The answers file of `kestrion-cli acquire` and the operator that answers a measurement
// run from it: one answer per prompt, in order, each prompt printed with its answer as it
// is answered, so that a sample changer (or a test) can drive a run with nobody at the
// keyboard.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/AcquisitionOperator.h"

namespace kestrion {

enum class ScriptAnswerKind { Next, Cancel, Repeat, Name, Value, Select, Yes, No };

// One line of an answers file.
struct structScriptAnswer {
    ScriptAnswerKind kind = ScriptAnswerKind::Next;
    std::u16string text;        // name TEXT
    double value = 0.0;         // value NUMBER
    std::int64_t position = 0;  // select N: 1-based list position, 0 cancels
    int line = 0;               // where it stands in the file, for messages
};

struct structScriptParse {
    std::vector<structScriptAnswer> answers;
    int errorLine = 0;  // the first bad line (0: none)
    std::string error;  // what is wrong with it
    bool Ok() const { return errorLine == 0; }
};

// Reads an answers file (UTF-8): one answer a line -- `next`, `cancel`, `repeat`,
// `name TEXT`, `value NUMBER`, `select N`, `yes`, `no`. Blank lines and lines whose first
// non-blank character is '#' are skipped; blanks around an answer and a final CR do not
// count. The first bad line stops the parse.
structScriptParse ParseAnswerScript(std::string_view text);

// An answer as it is written in a file ("name Rock", "select 2").
std::string DescribeAnswer(const structScriptAnswer& answer);

// A dialog text on one line: every line break becomes the two characters "\n" and trailing
// blanks go.
std::string OneLineText(std::u16string_view text);

class CScriptOperator final : public IAcquisitionOperator {
public:
    // Prompts and their answers go to `out`, warnings about the script to `err`.
    CScriptOperator(std::vector<structScriptAnswer> answers, std::FILE* out, std::FILE* err);

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override;
    bool AskText(structTextQuestion& question) override;
    bool AskValue(structValueQuestion& question) override;
    void PromptNextMeasurement(structPromptNextMeas& prompt) override;
    void PromptNextMeasurementRepeat(structPromptNextMeasRepeat& prompt) override;
    MeasurementChoice SelectMeasurement(const std::vector<MeasurementChoice>& choices,
                                        std::u16string_view message) override;
    bool ResolveRepeatsNotice(std::u16string_view message, bool boxEnabled) override;
    void StabilisingDelay(std::u16string_view title, std::u16string_view text, int steps,
                          int stepMs) override;

    // Once `stopping` answers true (the run was told to stop: Ctrl-C and the other stop
    // signals), every prompt takes its cautious answer without reading a line of the
    // script: the prompts a stop raises (the masses of the cycle's samples, a closing blank)
    // must not take the answers written for the prompts that would have followed. Each is
    // printed with the answer taken and "(the run is stopping)".
    void SetStopping(std::function<bool()> stopping) { stopping_ = std::move(stopping); }

    // The captions of the message boxes shown, in order.
    const std::vector<std::u16string>& Captions() const { return captions_; }
    // Prompts that found the script exhausted, and answers that did not fit their prompt;
    // both were answered with the cautious choice.
    int Unanswered() const { return unanswered_; }
    int Misfits() const { return misfits_; }
    // Answers not used (yet).
    std::size_t Remaining() const { return answers_.size(); }

private:
    // The next answer, or nothing (and a warning) when the script is used up.
    std::optional<structScriptAnswer> Next(std::u16string_view caption);
    // Warns that `answer` does not fit the prompt.
    void Misfit(const structScriptAnswer& answer, std::u16string_view caption,
                std::string_view reason, const char* given);
    void Print(std::u16string_view caption, std::u16string_view text, const std::string& extra,
               const std::string& answer);
    // While the run is stopping: prints the prompt with `cautious` as its answer and returns
    // true; otherwise false.
    bool AnsweredForStop(std::u16string_view caption, std::u16string_view text,
                         const std::string& extra, const char* cautious);

    std::deque<structScriptAnswer> answers_;
    std::FILE* out_;
    std::FILE* err_;
    std::vector<std::u16string> captions_;
    int unanswered_ = 0;
    int misfits_ = 0;
    std::function<bool()> stopping_;
};

}  // namespace kestrion
