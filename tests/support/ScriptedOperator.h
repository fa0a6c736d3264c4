// A scripted operator for acquisition tests: answers every prompt, question and message box
// from queues the test fills, and records everything it was shown, in order. A prompt with
// no scripted answer is a test failure (it would hang a real operator's day), answered with
// Cancel so the run ends.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/AcquisitionOperator.h"
#include "platform/Text.h"

namespace kestrion::testing {

// What the operator was shown, one entry per dialog or box.
struct ShownItem {
    std::string kind;  // "message", "prompt", "promptRepeat", "text", "value", "select",
                       // "resolve", "delay"
    std::u16string caption;
    std::u16string text;
    std::u16string field;  // pre-filled record ID / answer / label
    bool idEditable = false;
    bool repeatEnabled = false;
    bool boxEnabled = false;
    MessageIcon icon = MessageIcon::None;         // message boxes only
    MessageButtons buttons = MessageButtons::Ok;  // message boxes only
    std::u16string label{};                       // prompts: the label of the ID field
    bool boxTicked = false;                       // prompts: box 1191 as it came
    int steps = 0;                                // the stabilising delay's waits
    int stepMs = 0;
};

// One scripted prompt answer.
struct PromptAnswer {
    int result = kPromptProceed;         // kPromptProceed, kPromptRepeat, kPromptCancel
    std::optional<std::u16string> name;  // typed into the record-ID field when editable
    std::optional<bool> enableIdForAll;  // box 1191
};

class ScriptedOperator : public IAcquisitionOperator {
public:
    std::deque<MessageAnswer> messageAnswers;  // for boxes with a choice (OK/Cancel, Yes/No...)
    std::deque<PromptAnswer> promptAnswers;    // for both "Next Measurement" prompts
    std::deque<std::optional<std::u16string>> textAnswers;  // AskText: nullopt = Cancel
    std::deque<std::optional<double>> valueAnswers;         // AskValue: nullopt = Cancel
    std::deque<std::int64_t> selectAnswers;  // SelectMeasurement: position in the list, -1 Cancel
    std::deque<bool> resolveAnswers;         // ResolveRepeatsNotice: the box's state
    std::vector<ShownItem> shown;
    std::vector<structValueQuestion> valueQuestions;  // every AskValue, as it was put
    // Runs while a message box is open, as the event loop of a real box would deliver what
    // comes meanwhile (an answer of the meter, a notice of the switchboard).
    std::function<void()> whileMessageOpen;

    // Plain OK boxes are answered OK without a script entry.
    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override {
        ShownItem item{"message", std::u16string(caption), std::u16string(text), {}};
        item.icon = icon;
        item.buttons = buttons;
        shown.push_back(item);
        if (whileMessageOpen)
            whileMessageOpen();
        if (buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        if (messageAnswers.empty()) {
            ADD_FAILURE() << "unscripted message box: " << ToUtf8(text);
            return MessageAnswer::Cancel;
        }
        MessageAnswer answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }

    bool AskText(structTextQuestion& question) override {
        shown.push_back({"text", u"", question.question, question.answer});
        if (textAnswers.empty()) {
            ADD_FAILURE() << "unscripted text question: " << ToUtf8(question.question);
            return false;
        }
        auto answer = textAnswers.front();
        textAnswers.pop_front();
        if (!answer)
            return false;
        question.answer = *answer;
        return true;
    }

    bool AskValue(structValueQuestion& question) override {
        shown.push_back({"value", question.caption, question.message, question.label});
        valueQuestions.push_back(question);
        if (valueAnswers.empty()) {
            ADD_FAILURE() << "unscripted value question: " << ToUtf8(question.message);
            return false;
        }
        auto answer = valueAnswers.front();
        valueAnswers.pop_front();
        if (!answer)
            return false;
        question.value = *answer;
        return true;
    }

    void PromptNextMeasurement(structPromptNextMeas& prompt) override {
        ShownItem item{"prompt", prompt.caption, prompt.message, prompt.recordId};
        item.idEditable = prompt.idEditable;
        item.repeatEnabled = prompt.repeatEnabled;
        item.boxEnabled = prompt.enableIdForAllEnabled;
        item.label = prompt.label;
        item.boxTicked = prompt.enableIdForAll;
        shown.push_back(item);
        PromptAnswer answer = NextPrompt(prompt.message);
        if (answer.result == kPromptRepeat && !prompt.repeatEnabled)
            ADD_FAILURE() << "repeat answered while the box is disabled";
        prompt.result = answer.result;
        prompt.repeatTicked = answer.result == kPromptRepeat;
        if (answer.name && prompt.idEditable)
            prompt.recordId = *answer.name;
        if (answer.enableIdForAll && prompt.enableIdForAllEnabled)
            prompt.enableIdForAll = *answer.enableIdForAll;
    }

    void PromptNextMeasurementRepeat(structPromptNextMeasRepeat& prompt) override {
        ShownItem item{"promptRepeat", u"Next Measurement", prompt.message, {}};
        item.repeatEnabled = prompt.repeatEnabled;
        shown.push_back(item);
        PromptAnswer answer = NextPrompt(prompt.message);
        if (answer.result == kPromptRepeat && !prompt.repeatEnabled)
            ADD_FAILURE() << "repeat answered while the box is disabled";
        prompt.result = answer.result;
        prompt.repeatTicked = answer.result == kPromptRepeat;
    }

    MeasurementChoice SelectMeasurement(const std::vector<MeasurementChoice>& choices,
                                        std::u16string_view message) override {
        std::u16string listed;
        for (const auto& choice : choices) listed += choice.second + u"\n";
        shown.push_back({"select", u"Select Matching Record", std::u16string(message), listed});
        if (selectAnswers.empty()) {
            ADD_FAILURE() << "unscripted selection: " << ToUtf8(message);
            return {-1, u""};
        }
        std::int64_t pick = selectAnswers.front();
        selectAnswers.pop_front();
        if (pick < 0 || pick >= static_cast<std::int64_t>(choices.size()))
            return {-1, u""};
        return choices[static_cast<std::size_t>(pick)];
    }

    bool ResolveRepeatsNotice(std::u16string_view message, bool boxEnabled) override {
        ShownItem item{"resolve", u"Repeated Measurements", std::u16string(message), {}};
        item.boxEnabled = boxEnabled;
        shown.push_back(item);
        if (resolveAnswers.empty())
            return false;
        bool ticked = resolveAnswers.front();
        resolveAnswers.pop_front();
        return ticked && boxEnabled;
    }

    void StabilisingDelay(std::u16string_view title, std::u16string_view text, int steps,
                          int stepMs) override {
        ShownItem item{"delay", std::u16string(title), std::u16string(text), {}};
        item.steps = steps;
        item.stepMs = stepMs;
        shown.push_back(item);
    }

    // The items of one kind, in order.
    std::vector<ShownItem> ShownOf(const std::string& kind) const {
        std::vector<ShownItem> items;
        for (const auto& item : shown)
            if (item.kind == kind)
                items.push_back(item);
        return items;
    }
    // Whether any item's caption or text contains `needle`.
    bool WasShown(std::u16string_view needle) const {
        for (const auto& item : shown)
            if (item.text.find(needle) != std::u16string::npos ||
                item.caption.find(needle) != std::u16string::npos)
                return true;
        return false;
    }

private:
    PromptAnswer NextPrompt(const std::u16string& message) {
        if (promptAnswers.empty()) {
            ADD_FAILURE() << "unscripted prompt: " << ToUtf8(message);
            return PromptAnswer{kPromptCancel, std::nullopt, std::nullopt};
        }
        PromptAnswer answer = promptAnswers.front();
        promptAnswers.pop_front();
        return answer;
    }
};

}  // namespace kestrion::testing
