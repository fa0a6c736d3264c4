/*
 * Implements the progress window and the stabilising delay that runs in it. Escape, the button and
 * a close request all end in Cancel, which sets a one-way flag and emits cancelled at most once.
 * Open places the window and marks it shown; only a window that has been shown writes its position
 * back when it is hidden or destroyed. RunProgressWait drives the bar from a timer on a local
 * event loop.
 */
#include "ui/dialogs/ProgressWnd.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrion {

namespace {

// The stabilising delay's bar: ten steps of one.
constexpr int kWaitBarSteps = 10;

// Whether a window with the rectangle `frame` lies inside one of the screens.
bool OnAScreen(const QRect& frame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&frame](const QScreen* screen) {
        return screen->availableGeometry().contains(frame);
    });
}

}  // namespace

CProgressWnd::CProgressWnd(QWidget* parent, const QString& title, bool cancelButton)
    : QDialog(parent) {
    setWindowTitle(title);

    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setTextVisible(false);
    bar_->setRange(0, 100);
    bar_->setValue(0);

    auto* row = new QHBoxLayout;
    row->addWidget(bar_, 1);
    if (cancelButton) {
        cancel_ = new QPushButton(QStringLiteral(" Cancel "), this);
        cancel_->setObjectName(QStringLiteral("cancel"));
        // The button never becomes the default on focus, so Enter does not cancel the window.
        cancel_->setAutoDefault(false);
        connect(cancel_, &QPushButton::clicked, this, &CProgressWnd::reject);
        row->addWidget(cancel_);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(row);
}

CProgressWnd::~CProgressWnd() {
    // A window destroyed while shown closes with it: its position is kept as well.
    if (isVisible())
        SavePosition();
}

void CProgressWnd::SetText(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Each piece is one line: "a\nb\nc\nd\ne" keeps "a" to "d" and drops "e".
    QStringList split = lines.split(QLatin1Char('\n'));
    if (split.size() > kProgressTextLines)
        split.erase(split.begin() + kProgressTextLines, split.end());
    text_->setText(split.join(QLatin1Char('\n')));
}

void CProgressWnd::SetRange(int lower, int upper) {
    bar_->setRange(lower, upper);
}

void CProgressWnd::SetStep(int step) {
    step_ = step;
}

int CProgressWnd::SetPos(int position) {
    const int previous = bar_->value();
    // Out-of-range positions stop at the ends: with the range 0 to 10, 12 shows 10 and -3 shows 0.
    bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
    return previous;
}

int CProgressWnd::StepIt() {
    return SetPos(bar_->value() + step_);
}

void CProgressWnd::SetWindowSize(int width, int height) {
    const QSize least = minimumSizeHint();
    resize(std::max(width, least.width()), std::max(height, least.height()));
}

void CProgressWnd::Open() {
    // A window that was never sized, or is narrower than its contents need, takes its natural size
    // before it is placed.
    if (size().isEmpty() || size().width() < minimumSizeHint().width())
        adjustSize();
    QSettings settings;
    const QVariant x = settings.value(QString::fromLatin1(kProgressXKey));
    const QVariant y = settings.value(QString::fromLatin1(kProgressYKey));
    bool xRead = false;
    bool yRead = false;
    const QPoint remembered(x.toInt(&xRead), y.toInt(&yRead));
    // Both values must read as integers, and the whole rectangle at that point must fit in one
    // screen's available area; a window that would straddle two screens is centred instead.
    if (xRead && yRead && OnAScreen(QRect(remembered, size()))) {
        move(remembered);
    } else {
        QPoint centre;
        if (QWidget* over = parentWidget())
            centre = over->window()->frameGeometry().center();
        else if (const QScreen* primary = QGuiApplication::primaryScreen())
            centre = primary->availableGeometry().center();
        // A centre of (960, 540) and a 300 by 100 window give the top-left (810, 490); with
        // neither a parent nor a screen, the centre stays at (0, 0).
        move(centre - QPoint(width() / 2, height() / 2));
    }
    shown_ = true;
    show();
    raise();
    activateWindow();
}

void CProgressWnd::reject() {
    Cancel();
}

void CProgressWnd::closeEvent(QCloseEvent* event) {
    // Closing the window skips the wait too; the owner ends the window.
    event->ignore();
    Cancel();
}

void CProgressWnd::hideEvent(QHideEvent* event) {
    // Spontaneous hides, such as minimising by the window system, leave the stored position as it
    // was.
    if (!event->spontaneous())
        SavePosition();
    QDialog::hideEvent(event);
}

void CProgressWnd::Cancel() {
    if (cancelled_)
        return;
    cancelled_ = true;
    Q_EMIT cancelled();
}

void CProgressWnd::SavePosition() const {
    // Before Open nothing was placed, so there is no position worth keeping.
    if (!shown_)
        return;
    QSettings settings;
    settings.setValue(QString::fromLatin1(kProgressXKey), frameGeometry().x());
    settings.setValue(QString::fromLatin1(kProgressYKey), frameGeometry().y());
}

int RunProgressWait(CProgressWnd& window, int steps, int stepMs) {
    if (steps <= 0)
        return 0;
    window.SetRange(0, kWaitBarSteps);
    window.SetStep(1);
    window.SetPos(0);
    if (!window.isVisible())
        window.Open();
    if (window.Cancelled())
        return 0;

    // The window may be destroyed while the loop runs; the guard turns that into a null check
    // instead of a call on a deleted object.
    QPointer<CProgressWnd> guard(&window);
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(std::max(stepMs, 0));
    int done = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (guard.isNull() || guard->Cancelled()) {
            loop.quit();
            return;
        }
        ++done;
        // One step of the bar for each tenth of the waits.
        guard->SetPos(static_cast<int>(static_cast<long long>(done) * kWaitBarSteps / steps));
        if (done >= steps)
            loop.quit();
    });
    QObject::connect(&window, &CProgressWnd::cancelled, &loop, &QEventLoop::quit);
    QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
    timer.start();
    loop.exec();
    return done;
}

}  // namespace kestrion
