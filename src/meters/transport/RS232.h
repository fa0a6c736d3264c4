// One serial port, opened by its COM number through the port map: exclusive open, settings
// from communications-property codes, reads with the meters' time-out rules, writes, purge
// and close. Every field that another thread may read is atomic, and Close or CancelIo
// from another thread ends a read or write that is blocked on a silent port.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Clock.h"
#include "platform/SerialDevice.h"

namespace kestrion {

class RS232 {
public:
    // The file flag that asks for overlapped I/O; on this platform every port works that
    // way, so the flag is accepted and has no further effect.
    static constexpr std::uint32_t kFileFlagOverlapped = 0x40000000;

    // State byte values; kStateWorking is or-ed in while an open, read or write runs.
    static constexpr std::uint8_t kStateClosed = 0;
    static constexpr std::uint8_t kStateOpen = 2;
    static constexpr std::uint8_t kStateWorking = 4;
    static constexpr std::uint8_t kStateOpenFailed = 64;

    static constexpr std::uint32_t kPurgeTxAbort = 0x0001;
    static constexpr std::uint32_t kPurgeRxAbort = 0x0002;
    static constexpr std::uint32_t kPurgeTxClear = 0x0004;
    static constexpr std::uint32_t kPurgeRxClear = 0x0008;

    // Total read time-out per byte asked for, on top of the read time-out constant.
    static constexpr std::uint32_t kReadMsPerByte = 100;
    // Pause before the second attempt of a read that delivered only part of the bytes.
    static constexpr std::uint32_t kRetryPauseMs = 50;

    RS232();
    explicit RS232(std::shared_ptr<IClock> clock);
    ~RS232();
    RS232(const RS232&) = delete;
    RS232& operator=(const RS232&) = delete;

    // Refused unless the state byte is 0 (closed): a port whose open failed stays refused
    // until Close. Success: port stored, error -1, state 2. Failure (no device for the
    // port, not a serial device, held by another program or handle): error 11, state 64.
    void Open(int port, std::uint32_t fileFlags = 0);

    // Open, Configure; on any error the port is closed again with the error code kept.
    // Returns whether the port is open afterwards.
    bool OpenConfigured(int port, std::uint32_t baud, std::uint16_t parity, std::uint16_t dataBits,
                        std::uint16_t stopBits);

    // Checks parity, baud, data bits, stop bits in this order (a later failure overwrites an
    // earlier code, 3 to 6) and applies them only when all four are valid. Error -1 on
    // success, 20 when the device refuses the settings, 15 when the port is not open.
    void Configure(std::uint32_t baud, std::uint16_t parity, std::uint16_t dataBits,
                   std::uint16_t stopBits);

    // Purges both directions, ends transfers in progress, closes. Error 1, configuration
    // error 1, state 0 afterwards.
    void Close();

    // Writes all bytes (without a time-out, but ended by Close or CancelIo). Error 15 when
    // the port is not open, 13 when the write fails or is cancelled.
    bool Write(const std::uint8_t* data, std::size_t count);

    // Reads `count` bytes within 100 ms per byte plus the read time-out constant. A read
    // that got some but not all bytes pauses 50 ms and reads `count` bytes once more into
    // the start of the buffer. A short result sets error 14; a closed port error 15.
    // Returns the number of bytes of the last attempt.
    std::size_t Read(std::uint8_t* buffer, std::size_t count);
    // Why the last read came short, told apart more finely than by ErrorCode(): 17 (device
    // not responding) when not one byte came before the time-out, 25 (device disconnected)
    // when the device went away (an unplugged adapter, a closed line), otherwise ErrorCode().
    // The meters tell the operator a silent meter from a gone one and from a damaged answer.
    int ReadShortfallCode() const;

    // kPurge* flags: the clear flags discard buffered bytes, the abort flags end transfers
    // in progress.
    bool Purge(std::uint32_t flags);

    // Ends a read or write in progress on another thread at once; the port stays open.
    void CancelIo();

    // Whether a device exists for `port` and can be opened now (it is closed again).
    static bool Probe(int port);

    bool IsOpen() const { return device_.IsOpen(); }
    int Port() const { return port_.load(); }
    int ErrorCode() const { return error_.load(); }
    int ConfigErrorCode() const { return configError_.load(); }
    std::uint8_t State() const { return state_.load(); }
    std::uint32_t ReadTimeout() const { return readTimeout_.load(); }
    void SetReadTimeout(std::uint32_t ms) { readTimeout_.store(ms); }

    // The settings last applied: baud rate in bit/s, parity (NOPARITY...), byte size, stop
    // bits (ONESTOPBIT...).
    std::uint32_t AppliedBaudRate() const { return baudRate_.load(); }
    std::uint8_t AppliedParity() const { return parity_.load(); }
    std::uint8_t AppliedByteSize() const { return byteSize_.load(); }
    std::uint8_t AppliedStopBits() const { return stopBits_.load(); }

private:
    std::size_t ReadOnce(std::uint8_t* buffer, std::size_t count, CSerialDevice::IoEnd& end);

    std::shared_ptr<IClock> clock_;
    CSerialDevice device_;
    std::atomic<int> port_{0};
    std::atomic<int> error_{-1};
    // How the last read ended and how many bytes its attempts got together.
    std::atomic<CSerialDevice::IoEnd> lastReadEnd_{CSerialDevice::IoEnd::Complete};
    std::atomic<std::size_t> lastReadGot_{0};
    std::atomic<std::uint32_t> readTimeout_{0};
    std::atomic<std::uint8_t> state_{kStateClosed};
    std::atomic<int> configError_{-1};
    std::atomic<std::uint32_t> baudRate_{0};
    std::atomic<std::uint8_t> parity_{0};
    std::atomic<std::uint8_t> byteSize_{0};
    std::atomic<std::uint8_t> stopBits_{0};
};

}  // namespace kestrion
