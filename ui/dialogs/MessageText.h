// The message block of the small run dialogs: the run's texts carry "\r\n" and "\n" line
// breaks and padding blanks, and are shown as plain text (a sample name such as "<b>" is
// not markup), wrapped at a width that suits a prompt.
#pragma once

#include <QString>
#include <string_view>

class QLabel;
class QWidget;

namespace kestrion {

// The text with "\r\n" and lone "\r" turned into "\n".
QString DialogLines(std::u16string_view text);

// A read-only, word-wrapping plain-text label of about `columns` average characters' width.
// With `panel`, it sits in a sunken frame on the menu background, as a message field.
QLabel* MakeMessageText(QWidget* parent, std::u16string_view text, int columns, bool panel);

}  // namespace kestrion
