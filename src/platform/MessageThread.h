// A thread with its own message queue that hands every message to a handler until WM_QUIT
// (a GetMessage loop), and that is always joined by its owner.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/Messages.h"

namespace kestrion {

class CMessageThread {
public:
    using Handler = std::function<void(Message&)>;

    CMessageThread() = default;
    // Posts WM_QUIT if the thread still runs and joins it.
    ~CMessageThread();
    CMessageThread(const CMessageThread&) = delete;
    CMessageThread& operator=(const CMessageThread&) = delete;

    // Starts the thread and returns once its queue takes messages, so that a message posted
    // right after Start is never lost. Refused (false) while a thread exists. `name` is the
    // thread's name for debuggers (at most 15 characters are kept).
    bool Start(Handler handler, const std::string& name = {});

    // The thread's identifier while it runs; 0 before Start and after it ended.
    EndpointId Id() const { return id_.load(); }
    bool IsRunning() const { return id_.load() != 0; }
    // The exit code of the WM_QUIT that ended the loop.
    int ExitCode() const { return exitCode_.load(); }

    // Posts WM_QUIT; false when the thread does not run.
    bool Quit(int exitCode = 0);
    // Waits for the thread to end (it must have been told to quit). Harmless without one.
    void Join();

private:
    std::thread thread_;
    std::atomic<EndpointId> id_{0};
    std::atomic<int> exitCode_{0};
};

// Names the calling thread for debuggers (at most 15 characters are kept).
void SetCurrentThreadName(const std::string& name);

}  // namespace kestrion
