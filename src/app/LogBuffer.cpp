/*
 * Keeps the most recent formatted log lines in a mutex-guarded deque, each stamped with a running
 * sequence number. A reader polls with Since, passing the last number it saw, and also learns how
 * many lines fell off the front in between. CInstalled puts a lambda into the log sink that feeds
 * Add and may echo to stderr, then restores the previous sink when it is destroyed.
 */
#include "app/LogBuffer.h"

#include <cstdio>

namespace kestrion {

void CLogBuffer::Add(LogLevel level, std::string_view area, std::string_view text) {
    structLogLine line;
    line.level = level;
    // The line is formatted before the lock is taken, so other threads wait only for the numbering
    // and the push.
    line.text.reserve(area.size() + text.size() + 12);
    line.text += '[';
    line.text += LogLevelName(level);
    line.text += "] ";
    line.text += area;
    line.text += ": ";
    line.text += text;
    std::lock_guard lock(mutex_);
    // Numbering under the lock keeps sequences strictly increasing in deque order, which Since
    // relies on to find its start by subtraction.
    line.sequence = ++last_;
    lines_.push_back(std::move(line));
    while (lines_.size() > capacity_) lines_.pop_front();
}

std::vector<structLogLine> CLogBuffer::Since(std::uint64_t sequence, std::uint64_t& dropped) const {
    std::lock_guard lock(mutex_);
    std::vector<structLogLine> lines;
    dropped = 0;
    if (lines_.empty() || sequence >= last_)
        return lines;
    const std::uint64_t first = lines_.front().sequence;
    if (sequence + 1 < first)
        dropped = first - sequence - 1;
    const std::size_t from =
        sequence + 1 <= first ? 0 : static_cast<std::size_t>(sequence + 1 - first);
    lines.assign(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end());
    return lines;
}

void CLogBuffer::Clear() {
    std::lock_guard lock(mutex_);
    // last_ is left as it is, so numbering goes on and a reader still behind the cleared lines
    // gets them counted as dropped once a new line arrives.
    lines_.clear();
}

std::uint64_t CLogBuffer::Last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

CLogBuffer::CInstalled::CInstalled(CLogBuffer& buffer, bool echo)
    : previous_(
          SetLogSink([&buffer, echo](LogLevel level, std::string_view area, std::string_view text) {
              buffer.Add(level, area, text);
              if (echo) {
                  const std::string line = FormatLogLine(level, area, text) + "\n";
                  std::fwrite(line.data(), 1, line.size(), stderr);
              }
          })) {}

CLogBuffer::CInstalled::~CInstalled() {
    SetLogSink(std::move(previous_));
}

}  // namespace kestrion
