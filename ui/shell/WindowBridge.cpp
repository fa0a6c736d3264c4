#include "ui/shell/WindowBridge.h"

#include <QMetaObject>

namespace kestrion {

CWindowBridge::CWindowBridge(QObject* parent) : QObject(parent), dispatcher_([this] { Wake(); }) {}

CWindowBridge::~CWindowBridge() = default;

void CWindowBridge::Wake() {
    if (wakePending_.exchange(true))
        return;
    // Runs on whatever thread posted; the call itself runs on the bridge's (GUI) thread.
    QMetaObject::invokeMethod(
        this, [this] { Drain(); }, Qt::QueuedConnection);
}

void CWindowBridge::Drain() {
    wakePending_.store(false);
    dispatcher_.Drain();
    // A handler may have posted again after the flag was cleared: that post woke us anew.
}

}  // namespace kestrion
