/*
 * Runs posted callbacks one at a time, in posting order, on a single worker thread. Post appends
 * under the mutex and wakes the worker, Run takes one notice at a time, and Stop discards what is
 * still queued and joins. Notices posted before Start or during Stop are dropped.
 */
#include "meters/transport/UsbNoticeQueue.h"

#include <utility>

#include "platform/MessageThread.h"

namespace kestrion {

bool CUsbNoticeQueue::Start() {
    std::lock_guard lock(mutex_);
    if (running_)
        return false;
    running_ = true;
    stopping_ = false;
    thread_ = std::thread(&CUsbNoticeQueue::Run, this);
    return true;
}

void CUsbNoticeQueue::Post(std::function<void()> notice) {
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_)
        return;
    notices_.push_back(std::move(notice));
    cv_.notify_one();
}

void CUsbNoticeQueue::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        stopping_ = true;
        notices_.clear();
        cv_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    running_ = false;
    stopping_ = false;
}

void CUsbNoticeQueue::Run() {
    SetCurrentThreadName("UsbNotices");
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !notices_.empty(); });
        if (stopping_)
            return;
        std::function<void()> notice = std::move(notices_.front());
        notices_.pop_front();
        // The mutex is released during the call so a notice can Post again, and its captured state
        // is destroyed before the mutex is retaken.
        lock.unlock();
        notice();
        notice = nullptr;
        lock.lock();
    }
}

}  // namespace kestrion
