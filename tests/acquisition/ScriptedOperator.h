// A stand-in operator for tests: answers message boxes and questions from queues filled by
// the test, and records everything it was shown, in order.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/OperatorMessages.h"
#include "platform/Text.h"

namespace kestrion {

struct structShownMessage {
    std::u16string text;
    std::u16string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;

    bool operator==(const structShownMessage&) const = default;
};

class ScriptedOperator : public IOperatorMessages {
public:
    // Queued answers. A message box with nothing queued gets its affirmative answer (OK,
    // Yes or Retry); a question with nothing queued is a test failure and is cancelled.
    void QueueAnswer(MessageAnswer answer) { messageAnswers_.push_back(answer); }
    // nullopt answers Cancel.
    void QueueText(std::optional<std::u16string> answer) { textAnswers_.push_back(answer); }
    void QueueValue(std::optional<double> answer) { valueAnswers_.push_back(answer); }

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override {
        shown.push_back({std::u16string(text), std::u16string(caption), icon, buttons});
        if (!messageAnswers_.empty()) {
            const MessageAnswer answer = messageAnswers_.front();
            messageAnswers_.pop_front();
            return answer;
        }
        switch (buttons) {
            case MessageButtons::YesNo:
            case MessageButtons::YesNoCancel:
                return MessageAnswer::Yes;
            case MessageButtons::RetryCancel:
                return MessageAnswer::Retry;
            default:
                return MessageAnswer::Ok;
        }
    }

    bool AskText(structTextQuestion& question) override {
        textQuestions.push_back(question);
        if (textAnswers_.empty()) {
            ADD_FAILURE() << "unexpected text question: " << ToUtf8(question.question);
            return false;
        }
        const std::optional<std::u16string> answer = textAnswers_.front();
        textAnswers_.pop_front();
        if (!answer) {
            return false;
        }
        question.answer = *answer;
        return true;
    }

    bool AskValue(structValueQuestion& question) override {
        valueQuestions.push_back(question);
        if (valueAnswers_.empty()) {
            ADD_FAILURE() << "unexpected value question: " << ToUtf8(question.message);
            return false;
        }
        const std::optional<double> answer = valueAnswers_.front();
        valueAnswers_.pop_front();
        if (!answer) {
            return false;
        }
        question.value = *answer;
        return true;
    }

    // Answers that were queued but never asked for.
    std::size_t UnusedAnswers() const {
        return messageAnswers_.size() + textAnswers_.size() + valueAnswers_.size();
    }

    std::vector<structShownMessage> shown;
    // The questions as they were put (before any answer was filled in).
    std::vector<structTextQuestion> textQuestions;
    std::vector<structValueQuestion> valueQuestions;

private:
    std::deque<MessageAnswer> messageAnswers_;
    std::deque<std::optional<std::u16string>> textAnswers_;
    std::deque<std::optional<double>> valueAnswers_;
};

// Readable output of recorded messages in assertion failures.
inline void PrintTo(const structShownMessage& m, std::ostream* os) {
    *os << "{\"" << ToUtf8(m.text) << "\", \"" << ToUtf8(m.caption) << "\", icon "
        << static_cast<int>(m.icon) << "}";
}

}  // namespace kestrion
