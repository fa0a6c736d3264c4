// POSIX serial device access: an exclusive, non-blocking open of a terminal device, its line
// settings, and reads and writes that end on a poll() time-out or when another thread
// cancels them, so that no thread ever hangs on a silent or vanished port.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Clock.h"

namespace kestrion {

class CSerialDevice {
public:
    enum class OpenResult { Ok, NotFound, NotSerial, Busy, Failed };
    enum class Parity { None, Odd, Even, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };
    enum class IoEnd { Complete, TimedOut, Cancelled, Failed };

    struct LineSettings {
        std::uint32_t baudRate = 9600;
        int dataBits = 8;  // 5 to 8
        Parity parity = Parity::None;
        StopBits stopBits = StopBits::One;
    };

    CSerialDevice() = default;
    ~CSerialDevice();
    CSerialDevice(const CSerialDevice&) = delete;
    CSerialDevice& operator=(const CSerialDevice&) = delete;

    // Opens `path` for reading and writing, exclusively: the terminal's exclusive mode
    // (TIOCEXCL) keeps other programs out and an advisory lock (flock) also keeps out
    // privileged ones and other handles of this process. A path that is not a terminal
    // device is refused. Refused when already open.
    OpenResult Open(const std::string& path);
    bool IsOpen() const;

    // Applies raw mode with the given line settings, no flow control, modem lines ignored,
    // DTR and RTS dropped. 0 on success, otherwise an errno value (EINVAL for settings the
    // device cannot take, such as 1.5 stop bits with more than 5 data bits).
    int Apply(const LineSettings& settings);

    // Reads up to `count` bytes until `deadlineMs` on `clock` (kNoDeadline: no limit).
    // Returns the number of bytes read; `end` (if given) says why it stopped.
    std::size_t Read(std::uint8_t* buffer, std::size_t count, IClock& clock,
                     std::int64_t deadlineMs, IoEnd* end = nullptr);

    // Writes all `count` bytes, waiting as long as the device needs unless cancelled.
    bool Write(const std::uint8_t* data, std::size_t count, IoEnd* end = nullptr);

    // Discards unread input and/or unsent output.
    bool Purge(bool input, bool output);

    // Ends every read or write in progress at once (they report Cancelled) and returns when
    // none is left. The device stays open.
    void Cancel();

    // Cancels as above, then closes. Safe while another thread is inside Read or Write.
    void Close();

private:
    bool BeginIo(int& fd, int& wakeFd);
    void EndIo();
    void CancelLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int fd_ = -1;
    int wakeFd_ = -1;  // eventfd that wakes every poll() when I/O is cancelled
    int inFlight_ = 0;
    int cancelling_ = 0;
};

// The line speed a terminal device is set to (any rate, also non-standard ones); 0 when it
// cannot be read. Works on a pseudo-terminal's master side too.
std::uint32_t TerminalBaudRate(int fd);

}  // namespace kestrion
