#include "ui/meters/MeterSerialStatusBar.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

QColor IndicatorQColor(IndicatorColour colour) {
    switch (colour) {
        case IndicatorColour::Red:
            return Qt::red;
        case IndicatorColour::Yellow:
            return Qt::yellow;
        case IndicatorColour::Green:
            return Qt::green;
        case IndicatorColour::White:
            break;
    }
    return Qt::white;
}

// The texts the strip must show whole: the scan in progress and the longest meter count
// the Meters menu can hold.
constexpr char16_t kWidestTexts[][24] = {u"Scanning for Meters...", u"No Meter Detected",
                                         u"19 Meters Detected"};

}  // namespace

// A plain coloured square with a dark rim, so that white reads as "no scan yet" on a light
// status bar too. It is as tall as the text beside it.
class CMeterSerialStatusBar::CIndicator final : public QWidget {
public:
    explicit CIndicator(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void SetColour(const QColor& colour) {
        if (colour_ == colour)
            return;
        colour_ = colour;
        update();
    }

    QSize sizeHint() const override {
        const int side = QFontMetrics(font()).ascent();
        return QSize(side, side);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect square = rect().adjusted(0, 0, -1, -1);
        painter.fillRect(square, colour_);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(square);
    }

    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            updateGeometry();
    }

private:
    QColor colour_ = Qt::white;
};

CMeterSerialStatusBar::CMeterSerialStatusBar(const CMeterStatusBarModel& model,
                                             IOperatorMessages& messages, QWidget* parent)
    : QWidget(parent), model_(model), messages_(messages) {
    indicator_ = new CIndicator(this);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    help_ = new QToolButton(this);
    help_->setText(ToQString(u"?"));
    help_->setToolTip(ToQString(kScanInfoCaption));
    help_->setAccessibleName(ToQString(kScanInfoCaption));
    help_->setAutoRaise(true);
    // Status bar buttons are skipped by Tab in most styles; this one must be reachable.
    help_->setFocusPolicy(Qt::StrongFocus);
    connect(help_, &QToolButton::clicked, this, &CMeterSerialStatusBar::ShowScanInfo);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(indicator_, 0, 0, Qt::AlignVCenter);
    layout->addWidget(text_, 0, 1, Qt::AlignVCenter);
    layout->addWidget(help_, 0, 2, Qt::AlignVCenter);
    layout->setColumnStretch(1, 1);

    FitToFont();
    Refresh(0, 0);
}

void CMeterSerialStatusBar::Refresh(int beepHz, int /*beepMs*/) {
    indicator_->SetColour(IndicatorQColor(model_.Colour()));
    const QString text = ToQString(model_.Text());
    if (text_->text() != text)
        text_->setText(text);
    if (beepHz != 0)
        QApplication::beep();
}

void CMeterSerialStatusBar::ShowScanInfo() {
    messages_.ShowMessage(kScanInfoText, kScanInfoCaption, MessageIcon::Information,
                          MessageButtons::Ok);
    Q_EMIT focusReturned();
}

void CMeterSerialStatusBar::FitToFont() {
    // The height of a status bar line: the text or the "?" button, whichever is taller, so
    // that the strip lines up with the status bar it is laid over.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const auto* text : kWidestTexts)
        widest = std::max(widest, metrics.horizontalAdvance(ToQString(text)));
    text_->setMinimumWidth(widest + metrics.averageCharWidth());
    const int line =
        std::max({metrics.height(), help_->sizeHint().height(), indicator_->sizeHint().height()});
    const QMargins margins = layout()->contentsMargins();
    setFixedHeight(line + margins.top() + margins.bottom());
    setMinimumWidth(layout()->minimumSize().width());
}

void CMeterSerialStatusBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) &&
        layout() != nullptr)
        FitToFont();
}

}  // namespace kestrion
