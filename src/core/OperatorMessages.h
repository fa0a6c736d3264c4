// The one way the logic layers tell the operator something or ask a small question:
// message boxes (text, caption, icon, buttons -> answer) and the two small question
// dialogs (one line of text, one real value). The desktop implements it with dialogs;
// the command line and the tests with scripted answerers.
#pragma once

#include <string>
#include <string_view>

namespace kestrion {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

// A one-line text question (question shown read-only, answer editable). With
// `requireAnswer` set, OK is refused while the answer is empty.
struct structTextQuestion {
    std::u16string question;
    std::u16string answer;
    bool requireAnswer = false;
};

// A question for one real value, with an optional range check: with `limitsOn`, a value at
// or above `upper`, at or below `lower`, or zero when `zeroAllowed` is clear, is refused
// with a warning and asked again.
struct structValueQuestion {
    std::u16string caption = u"Information Required";
    std::u16string message;
    std::u16string label;
    bool limitsOn = false;
    bool zeroAllowed = true;
    double lower = 0.0;
    double upper = 0.0;
    double value = 0.0;
};

class IOperatorMessages {
public:
    virtual ~IOperatorMessages() = default;

    virtual MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                                      MessageIcon icon, MessageButtons buttons) = 0;
    // True when confirmed with OK; the answer is then in question.answer.
    virtual bool AskText(structTextQuestion& question) = 0;
    // True when confirmed with OK; the value is then in question.value.
    virtual bool AskValue(structValueQuestion& question) = 0;
};

}  // namespace kestrion
