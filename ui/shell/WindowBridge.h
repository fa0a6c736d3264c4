// Delivers the logic layers' window messages on the Qt GUI thread: posts from any thread
// (switchboard, meter threads) wake the GUI thread through an event descriptor that the GUI
// thread's event loop watches, and the GUI thread then drains the dispatcher. Every window
// of the desktop (the frame, meter windows) opens its endpoint on this bridge's dispatcher.
//
// The wake-up is a write to the descriptor rather than a queued call into Qt: a posting
// thread then touches nothing of Qt's, and the hand-over is a system call that the thread
// checker sees (Qt's own locks, from an uninstrumented library, it cannot see).
#pragma once

#include <QObject>
#include <atomic>

#include "app/WindowDispatcher.h"

class QSocketNotifier;

namespace kestrion {

class CWindowBridge final : public QObject {
    Q_OBJECT
public:
    explicit CWindowBridge(QObject* parent = nullptr);
    ~CWindowBridge() override;

    CWindowDispatcher& Dispatcher() { return dispatcher_; }

private:
    void Wake();
    void Drain();

    // The event descriptor, closed after the dispatcher is gone (members go in reverse
    // order), so that a late post never writes to a closed or reused descriptor.
    struct structEventFd {
        structEventFd();
        ~structEventFd();
        structEventFd(const structEventFd&) = delete;
        structEventFd& operator=(const structEventFd&) = delete;
        int fd = -1;
    };

    // One wake-up at a time: further posts before it is handled are drained with it.
    std::atomic<bool> wakePending_{false};
    structEventFd wake_;
    QSocketNotifier* notifier_ = nullptr;
    CWindowDispatcher dispatcher_;
};

}  // namespace kestrion
