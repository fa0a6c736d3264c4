/*
 * Sets up the Qt environment the view benchmarks run under and drives the event loop for them.
 * UseOffscreenPlatformByDefault has to run before the QApplication is made, and UseBenchSettings
 * after it. CPaintCounter counts paint events through an event filter, and WaitForPaint polls that
 * count while processing events.
 */
#include "ViewBenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSettings>
#include <QString>

#include "ReportFiles.h"
#include "ui/shell/KestrionApp.h"

namespace kestrion {

void UseOffscreenPlatformByDefault() {
    // An unset variable and an empty one both count as empty, so only a platform named explicitly
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void UseBenchSettings() {
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    const QString folder = QString::fromStdString((BenchDirectory() / "settings").string());
    // Both the native and INI formats point at the run's folder, so whichever format the program's
    // QSettings use is written there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

CPaintCounter::CPaintCounter(QWidget& widget) {
    widget.installEventFilter(this);
}

bool CPaintCounter::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint)
        ++count_;
    // Returning false passes the event on, so the widget still paints as it would without the
    // counter.
    return false;
}

bool WaitForPaint(const CPaintCounter& paints, std::int64_t before, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (paints.Count() <= before) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Events are handled between checks; the paint arrives as one of them, and the time-out is
        // checked before each pass.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

void SettleEvents(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace kestrion
