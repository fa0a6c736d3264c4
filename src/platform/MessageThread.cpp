/*
 * Runs a handler on a thread of its own for every message in that thread's queue. Start creates
 * the queue and publishes the thread's identifier in id_ before it returns. Quit posts WM_QUIT to
 * that identifier. The loop then stores the exit code and clears id_, so a later Quit returns
 * false. The destructor quits before it joins; joining first would wait forever.
 */
#include "platform/MessageThread.h"

#include <pthread.h>

#include <future>
#include <memory>
#include <utility>

namespace kestrion {

void SetCurrentThreadName(const std::string& name) {
    if (!name.empty())
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

CMessageThread::~CMessageThread() {
    Quit();
    Join();
}

bool CMessageThread::Start(Handler handler, const std::string& name) {
    if (thread_.joinable())
        return false;
    // Shared so that neither side can outlive the promise while the other still uses it.
    auto ready = std::make_shared<std::promise<EndpointId>>();
    auto readyFuture = ready->get_future();
    thread_ = std::thread([this, handler = std::move(handler), name, ready]() mutable {
        SetCurrentThreadName(name);
        EnsureMessageQueue();
        const EndpointId self = GetCurrentThreadId();
        id_.store(self);
        ready->set_value(self);
        Message message;
        while (GetMessage(message)) {
            handler(message);
            message = Message{};  // free the payload before waiting again
        }
        exitCode_.store(static_cast<int>(message.wParam));
        id_.store(0);
    });
    readyFuture.wait();
    return true;
}

bool CMessageThread::Quit(int exitCode) {
    const EndpointId id = id_.load();
    return id != 0 && PostThreadMessage(id, WM_QUIT, static_cast<std::uint64_t>(exitCode));
}

void CMessageThread::Join() {
    // Joining the calling thread itself throws, so a destructor or Join run from inside the
    // handler skips the join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

}  // namespace kestrion
