// Shared by the report view's benchmark program and its memory figure: the Qt set-up both
// run under, and the Qt event loop driven until a widget has painted.
#pragma once

#include <QWidget>
#include <cstdint>

namespace kestrion {

// Before the QApplication: the offscreen platform unless another one was asked for.
void UseOffscreenPlatformByDefault();
// After it: the program's organisation and application names, with its settings (the
// recent-file list a report window's opening writes) kept in the run's own folder rather
// than the user's.
void UseBenchSettings();

// Counts the paint events `widget` receives while the counter lives.
class CPaintCounter final : public QObject {
public:
    explicit CPaintCounter(QWidget& widget);
    std::int64_t Count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::int64_t count_ = 0;
};

// Runs the event loop until `paints` has counted more than `before`, or for at most
// `timeoutMs`; false on the time-out.
bool WaitForPaint(const CPaintCounter& paints, std::int64_t before, int timeoutMs = 10000);
// Runs the event loop for `ms` milliseconds (what is posted by then is handled).
void SettleEvents(int ms);

}  // namespace kestrion
