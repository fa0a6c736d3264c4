/*
 * Prints every operator message or question as one line on the stream given at construction and
 * answers at once: ShowMessage picks the cautious answer for its button set, and both questions
 * return false as if cancelled.
 */
#include "CliOperator.h"

#include <string>

#include "platform/Text.h"

namespace kestrion {

namespace {

// Message texts carry line breaks and padding blanks for dialogs; one line reads better.
std::string OneLine(std::u16string_view text) {
    std::string line = ToUtf8(text);
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    // Only blanks are trimmed, and only at the ends; "\n Hello \r\n" becomes "  Hello   " and then
    // "Hello".
    const size_t first = line.find_first_not_of(' ');
    const size_t last = line.find_last_not_of(' ');
    // An empty or all-blank text has no non-blank character, so it yields an empty string.
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

}  // namespace

MessageAnswer CCliOperator::ShowMessage(std::u16string_view text, std::u16string_view caption,
                                        MessageIcon, MessageButtons buttons) {
    std::fprintf(out_, "%s %s\n", OneLine(caption).c_str(), OneLine(text).c_str());
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
        case MessageButtons::RetryCancel:
            return MessageAnswer::Cancel;
    }
    // Reached only by a value outside the listed enumerators.
    return MessageAnswer::Cancel;
}

bool CCliOperator::AskText(structTextQuestion& question) {
    std::fprintf(out_, "%s (no answer on the command line)\n", OneLine(question.question).c_str());
    // False tells the caller the question went unanswered, as if cancelled.
    return false;
}

bool CCliOperator::AskValue(structValueQuestion& question) {
    std::fprintf(out_, "%s %s (no answer on the command line)\n", OneLine(question.caption).c_str(),
                 OneLine(question.label).c_str());
    return false;
}

}  // namespace kestrion
