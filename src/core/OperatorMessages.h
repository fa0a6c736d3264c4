// The one way the logic layers tell the operator something or ask a small question:
// message boxes (text, caption, icon, buttons -> answer) and the two small question
// dialogs (one line of text, one real value). The desktop implements it with dialogs;
// the command line and the tests with scripted answerers.
#pragma once

#include <optional>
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

// Captions and the fixed text of the range warnings.
inline constexpr char16_t kUpperLimitCaption[] = u"Upper-Limit error:";
inline constexpr char16_t kLowerLimitCaption[] = u"Lower-Limit error:";
inline constexpr char16_t kLargerThanZeroText[] = u"The value entered must be larger than zero ";

// Why a value is refused: the warning's text and caption.
struct structValueRefusal {
    std::u16string text;
    std::u16string caption;
};

// The range check of a value question. With limits on, checked in this order: at or above
// the upper limit, at or below the lower limit, zero when zero is not allowed. Nothing when
// the value is accepted.
std::optional<structValueRefusal> RefuseValue(const structValueQuestion& question, double value);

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
