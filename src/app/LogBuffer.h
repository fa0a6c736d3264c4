// The desktop's log: the entries of the program's log kept in memory (the most recent ones,
// up to a bound) for the Log window, which shows them as they come. The buffer is the log's
// sink while it is installed; it may echo each entry to standard error as well
// (`kestrion --verbose`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace kestrion {

struct structLogLine {
    std::uint64_t sequence = 0;  // 1 for the first entry ever kept, then one more each
    LogLevel level = LogLevel::Info;
    std::string text;  // "[trace] usb: sent 01 02"
};

class CLogBuffer {
public:
    explicit CLogBuffer(std::size_t capacity = 20000) : capacity_(capacity) {}

    // Keeps one entry (any thread); the oldest goes once the buffer is full.
    void Add(LogLevel level, std::string_view area, std::string_view text);
    // The entries after `sequence` that are still kept, oldest first; `dropped` tells how
    // many after `sequence` were no longer kept.
    std::vector<structLogLine> Since(std::uint64_t sequence, std::uint64_t& dropped) const;
    void Clear();
    // The sequence number of the last entry kept so far (0: none).
    std::uint64_t Last() const;

    // Installs the buffer as the log's sink for its lifetime (and echoes to standard error
    // with `echo`); the previous sink comes back after.
    class CInstalled {
    public:
        CInstalled(CLogBuffer& buffer, bool echo);
        ~CInstalled();
        CInstalled(const CInstalled&) = delete;
        CInstalled& operator=(const CInstalled&) = delete;

    private:
        LogSink previous_;
    };

private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<structLogLine> lines_;
    std::uint64_t last_ = 0;
};

}  // namespace kestrion
