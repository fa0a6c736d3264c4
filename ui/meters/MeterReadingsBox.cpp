#include "ui/meters/MeterReadingsBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>
#include <algorithm>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// The readings are read at arm's length: well above the dialog's text size.
constexpr double kReadingsScale = 1.6;

// The widest reading expected in practice (sign, digits, exponent, the longer unit name),
// with a blank on either side as the windows write them.
constexpr char16_t kWidestReading[] = u" -888.8888e-4 CGS ";

}  // namespace

CMeterReadingsBox::CMeterReadingsBox(int lines, QWidget* parent)
    : QPlainTextEdit(parent), lines_(std::max(lines, 1)) {
    QFont readings = font();
    readings.setBold(true);
    if (readings.pointSizeF() > 0)
        readings.setPointSizeF(readings.pointSizeF() * kReadingsScale);
    else if (readings.pixelSize() > 0)
        readings.setPixelSize(static_cast<int>(readings.pixelSize() * kReadingsScale + 0.5));
    setFont(readings);
    setReadOnly(true);
    // Read-only still lets the operator select and copy with the keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CMeterReadingsBox::SetText(const QString& text) {
    // A window's texts end each reading with a line break; shown, the last one would only
    // add an empty line (and a scroll bar).
    QString shown = text;
    while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r'))) shown.chop(1);
    if (toPlainText() != shown)
        setPlainText(shown);
}

QSize CMeterReadingsBox::TextAreaSize(int lines) const {
    const QFontMetrics metrics(font());
    const int margin = static_cast<int>(document()->documentMargin() + 0.5);
    const int frame = 2 * frameWidth() + 2 * margin;
    const QMargins viewport = viewportMargins();
    return QSize(metrics.horizontalAdvance(ToQString(kWidestReading)) + frame + viewport.left() +
                     viewport.right(),
                 metrics.lineSpacing() * lines + frame + viewport.top() + viewport.bottom());
}

QSize CMeterReadingsBox::sizeHint() const {
    return TextAreaSize(lines_ + 1);
}

QSize CMeterReadingsBox::minimumSizeHint() const {
    return TextAreaSize(lines_);
}

void CMeterReadingsBox::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
}

}  // namespace kestrion
