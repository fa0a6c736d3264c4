#include "ui/shell/WindowBridge.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace kestrion {

CWindowBridge::structEventFd::structEventFd() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd < 0)
        throw std::runtime_error("the window messages' event descriptor could not be made");
}

CWindowBridge::structEventFd::~structEventFd() {
    close(fd);
}

CWindowBridge::CWindowBridge(QObject* parent) : QObject(parent), dispatcher_([this] { Wake(); }) {
    notifier_ = new QSocketNotifier(wake_.fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

CWindowBridge::~CWindowBridge() {
    // Posts until the dispatcher goes still write to the descriptor; nobody reads it.
    delete notifier_;
}

void CWindowBridge::Wake() {
    if (wakePending_.exchange(true))
        return;
    // Runs on whatever thread posted; Drain runs on the bridge's (GUI) thread.
    const std::uint64_t one = 1;
    while (write(wake_.fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void CWindowBridge::Drain() {
    std::uint64_t count = 0;
    while (read(wake_.fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    wakePending_.store(false);
    dispatcher_.Drain();
    // A handler may have posted again after the flag was cleared: that post woke us anew.
}

}  // namespace kestrion
