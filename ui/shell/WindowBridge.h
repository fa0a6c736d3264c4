// Delivers the logic layers' window messages on the Qt GUI thread: posts from any thread
// (switchboard, meter threads) wake the GUI thread with one queued call, which drains the
// dispatcher there. Every window of the desktop (the frame, meter windows) opens its
// endpoint on this bridge's dispatcher.
#pragma once

#include <QObject>
#include <atomic>

#include "app/WindowDispatcher.h"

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

    // One queued call at a time: further posts before it runs are drained with it.
    std::atomic<bool> wakePending_{false};
    CWindowDispatcher dispatcher_;
};

}  // namespace kestrion
