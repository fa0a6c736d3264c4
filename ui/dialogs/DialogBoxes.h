// Pieces shared by the report window's dialogs: the read-only, centred value box.
#pragma once

#include <QLineEdit>
#include <string_view>

namespace kestrion {

// A read-only box showing `text` centred, wide enough for `typical` and for `text` itself,
// so that no value is clipped whatever the font and the screen's pixel ratio.
QLineEdit* MakeValueBox(QWidget* parent, std::u16string_view text, std::u16string_view typical);

// Sets a value box's text and widens the box when the text needs more room.
void SetValueBoxText(QLineEdit* box, std::u16string_view text);

}  // namespace kestrion
