#include "ui/dialogs/DialogBoxes.h"

#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// The width a line edit needs to show `text` whole: the text, the edit's inner margins and
// its frame, as the style computes them.
int WidthFor(const QLineEdit* box, const QString& text) {
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    const QMargins margins = box->textMargins();
    const int textWidth = box->fontMetrics().horizontalAdvance(text) + margins.left() +
                          margins.right() + 2 * 2;  // QLineEdit's own horizontal margin
    const QSize needed = box->style()->sizeFromContents(
        QStyle::CT_LineEdit, &option, QSize(textWidth, box->fontMetrics().height()), box);
    // The cursor's width, kept free even when read-only, and a blank's room on either side
    // so that no text touches the frame.
    return needed.width() + 2 + 2 * box->fontMetrics().horizontalAdvance(QLatin1Char(' '));
}

}  // namespace

QLineEdit* MakeValueBox(QWidget* parent, std::u16string_view text, std::u16string_view typical) {
    auto* box = new QLineEdit(parent);
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignCenter);
    box->setMinimumWidth(WidthFor(box, ToQString(typical)));
    SetValueBoxText(box, text);
    return box;
}

void SetValueBoxText(QLineEdit* box, std::u16string_view text) {
    const QString shown = ToQString(text);
    box->setText(shown);
    box->setCursorPosition(0);
    box->setMinimumWidth(std::max(box->minimumWidth(), WidthFor(box, shown)));
}

}  // namespace kestrion
