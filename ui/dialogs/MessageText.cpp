/*
 * Turns the run texts' line breaks into Qt's "\n" and builds the plain-text, word-wrapping labels
 * used as the prompts' message blocks, optionally framed on the menu background.
 */
#include "ui/dialogs/MessageText.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include "ui/shell/QtText.h"

namespace kestrion {

QString DialogLines(std::u16string_view text) {
    QString lines = ToQString(text);
    // "\r\n" is replaced first: replacing a lone "\r" first would turn "a\r\nb" into "a\n\nb",
    // adding a blank line.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

QLabel* MakeMessageText(QWidget* parent, std::u16string_view text, int columns, bool panel) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(DialogLines(text));
    // Wide enough for a prompt's longest usual line; longer lines wrap at blanks.
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * columns);
    if (panel) {
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        label->setMargin(label->fontMetrics().averageCharWidth());
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window,
                         QApplication::palette("QMenu").color(QPalette::Active, QPalette::Window));
        label->setPalette(palette);
        label->setAutoFillBackground(true);
    }
    return label;
}

}  // namespace kestrion
