// A named pipe (FIFO) that nobody writes to, for tests of readers that must refuse one at
// once. Should the reader open it and wait for a writer after all, a writer comes after
// `patience` and lets it go: the test then fails on the time taken instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrion::test {

class CWaitingPipe {
public:
    CWaitingPipe(std::filesystem::path path, std::chrono::milliseconds patience)
        : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed for " + path_.string());
        rescuer_ = std::thread([this, patience] { Rescue(patience); });
    }
    ~CWaitingPipe() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        rescuer_.join();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    CWaitingPipe(const CWaitingPipe&) = delete;
    CWaitingPipe& operator=(const CWaitingPipe&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    void Rescue(std::chrono::milliseconds patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, patience, [this] { return done_; }))
            return;
        // A reader waiting in open() is let go by a writer that opens and closes at once;
        // without a reader the open fails and is tried again.
        while (!done_) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
        }
    }

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread rescuer_;
};

}  // namespace kestrion::test
