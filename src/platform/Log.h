// The program's levelled log: one threshold, one replaceable sink. Meter packets and the
// switchboard's decisions go out at Trace, what an operator may want to read afterwards at
// Info and above. The default sink writes one line per entry to standard error; the desktop
// and tests put their own sink in its place. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrion {

enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warning, Error, Off };

// Receives every entry at or above the threshold; `area` names the part of the program that
// wrote it ("usb", "serial", "switchboard", ...). Called under the log's lock, so a sink
// needs no lock of its own but must not write to the log itself.
using LogSink = std::function<void(LogLevel level, std::string_view area, std::string_view text)>;

// Entries below the threshold are dropped before any text is made. Warning by default.
void SetLogThreshold(LogLevel level);
LogLevel GetLogThreshold();

// True when an entry of `level` would reach the sink: test it before building a costly text.
bool LogEnabled(LogLevel level);

// Puts `sink` in place of the current one and answers the one it replaced. An empty sink
// restores the standard-error sink.
LogSink SetLogSink(LogSink sink);

// Hands one entry to the sink when `level` is at or above the threshold.
void LogWrite(LogLevel level, std::string_view area, std::string_view text);

// "trace", "debug", "info", "warning", "error", "off"; and back (nullopt for any other word).
std::string_view LogLevelName(LogLevel level);
std::optional<LogLevel> ParseLogLevel(std::string_view name);

// The line the standard-error sink writes for an entry, without its line end:
// "kestrion [trace] usb: ...".
std::string FormatLogLine(LogLevel level, std::string_view area, std::string_view text);

// Bytes as upper-case hexadecimal pairs separated by spaces ("FF 01 A0"), for packet traces.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// Replaces the sink and the threshold for its lifetime and puts the old ones back after
// (tests and the desktop's log window).
class CLogCapture {
public:
    CLogCapture(LogSink sink, LogLevel threshold);
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

private:
    LogSink previousSink_;
    LogLevel previousThreshold_;
};

}  // namespace kestrion

// Builds the entry's text only when its level is enabled: KESTRION_LOG(LogLevel::Trace,
// "usb", "sent " + HexBytes(packet)).
#define KESTRION_LOG(level, area, text)                    \
    do {                                                   \
        if (::kestrion::LogEnabled(level))                 \
            ::kestrion::LogWrite((level), (area), (text)); \
    } while (false)
