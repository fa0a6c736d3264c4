// The thread on which a USB backend delivers its attach and detach notices, one at a time
// and in order, away from the thread that reported the event (libusb's event thread, a
// simulated unplug), so a notice may call back into the backend without deadlock.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrion {

class CUsbNoticeQueue {
public:
    CUsbNoticeQueue() = default;
    ~CUsbNoticeQueue() { Stop(); }
    CUsbNoticeQueue(const CUsbNoticeQueue&) = delete;
    CUsbNoticeQueue& operator=(const CUsbNoticeQueue&) = delete;

    // Starts the thread; false when it is already running.
    bool Start();
    // Queues a notice; dropped when the queue is not running.
    void Post(std::function<void()> notice);
    // Drops the notices not yet delivered, waits for the one being delivered and joins.
    // Never called from a notice.
    void Stop();
    bool IsNoticeThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> notices_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrion
