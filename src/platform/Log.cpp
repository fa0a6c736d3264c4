/*
 * Keeps the threshold in an atomic that is read without any lock, and the sink in a function-local
 * static guarded by one mutex. That mutex stays held while an entry is handed to the sink, so a
 * sink receives entries one at a time and cannot be replaced while it runs. An empty sink sends
 * lines to standard error. CLogCapture swaps both settings for its lifetime.
 */
#include "platform/Log.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace kestrion {

namespace {

// The order must match LogLevel's enumerators, because LogLevelName and ParseLogLevel use the enum
// value as the index.
constexpr std::array<std::string_view, 6> kLevelNames = {"trace",   "debug", "info",
                                                         "warning", "error", "off"};

std::atomic<LogLevel>& Threshold() {
    static std::atomic<LogLevel> threshold{LogLevel::Warning};
    return threshold;
}

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& CurrentSink() {
    static LogSink sink;
    return sink;
}

void WriteToStandardError(LogLevel level, std::string_view area, std::string_view text) {
    std::string line = FormatLogLine(level, area, text);
    line += '\n';
    // One write per line, so that lines of several threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void SetLogThreshold(LogLevel level) {
    // Relaxed ordering is enough here, because no other data is published together with the
    // threshold.
    Threshold().store(level, std::memory_order_relaxed);
}

LogLevel GetLogThreshold() {
    return Threshold().load(std::memory_order_relaxed);
}

bool LogEnabled(LogLevel level) {
    // An entry written at Off never passes, even when the threshold is Trace.
    return level != LogLevel::Off && level >= Threshold().load(std::memory_order_relaxed);
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard lock(SinkMutex());
    return std::exchange(CurrentSink(), std::move(sink));
}

void LogWrite(LogLevel level, std::string_view area, std::string_view text) {
    if (!LogEnabled(level))
        return;
    // The level check above runs without the lock. The lock is taken only for entries that pass,
    // so dropped entries cost no locking.
    std::lock_guard lock(SinkMutex());
    if (CurrentSink())
        CurrentSink()(level, area, text);
    else
        WriteToStandardError(level, area, text);
}

std::string_view LogLevelName(LogLevel level) {
    const auto index = static_cast<std::size_t>(level);
    // Any value outside the table gives "?".
    return index < kLevelNames.size() ? kLevelNames[index] : std::string_view("?");
}

std::optional<LogLevel> ParseLogLevel(std::string_view name) {
    // The match is exact and case-sensitive, so "Info" gives nullopt.
    for (std::size_t i = 0; i < kLevelNames.size(); ++i)
        if (kLevelNames[i] == name)
            return static_cast<LogLevel>(i);
    return std::nullopt;
}

std::string FormatLogLine(LogLevel level, std::string_view area, std::string_view text) {
    std::string line = "kestrion [";
    line += LogLevelName(level);
    line += "] ";
    line += area;
    line += ": ";
    line += text;
    return line;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // The reserve allows two digits and a separator for each byte.
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// The sink is swapped before the old threshold is read and replaced. This follows the member
// order, previousSink_ before previousThreshold_.
CLogCapture::CLogCapture(LogSink sink, LogLevel threshold)
    : previousSink_(SetLogSink(std::move(sink))), previousThreshold_(GetLogThreshold()) {
    SetLogThreshold(threshold);
}

// Restores the threshold and then the sink.
CLogCapture::~CLogCapture() {
    SetLogThreshold(previousThreshold_);
    SetLogSink(std::move(previousSink_));
}

}  // namespace kestrion
