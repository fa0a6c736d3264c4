/*
 * Opens one serial port through the process-wide port map and drives a CSerialDevice to configure
 * it, read, write, purge and close it. The helpers below turn the program's
 * communications-property bit codes into device enums, giving nullopt for an unknown code, and
 * then into the operating-system numbers that the Applied* getters report. A state byte changed by
 * compare-exchange lets only a closed object start an open, and Read and Write set kStateWorking
 * around each transfer. Every failure leaves a code in error_, and Read also records how it ended
 * so that ReadShortfallCode can tell a silent meter from a lost device.
 */
#include "meters/transport/RS232.h"

#include <optional>
#include <utility>

#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/SerialSettings.h"

namespace kestrion {

namespace {

// The code must be exactly one PARITY_* bit. A combination such as PARITY_NONE|PARITY_ODD matches
// no case and yields nullopt, which Configure turns into kErrorParity.
std::optional<CSerialDevice::Parity> ParityOf(std::uint16_t code) {
    switch (code) {
        case PARITY_NONE:
            return CSerialDevice::Parity::None;
        case PARITY_ODD:
            return CSerialDevice::Parity::Odd;
        case PARITY_EVEN:
            return CSerialDevice::Parity::Even;
        case PARITY_MARK:
            return CSerialDevice::Parity::Mark;
        case PARITY_SPACE:
            return CSerialDevice::Parity::Space;
        default:
            return std::nullopt;
    }
}

// Maps a single BAUD_* bit to bits per second, so BAUD_56K gives 56000 and BAUD_128K gives 128000.
// Zero, two bits together or any other value gives nullopt.
std::optional<std::uint32_t> BaudOf(std::uint32_t code) {
    switch (code) {
        case BAUD_1200:
            return 1200;
        case BAUD_1800:
            return 1800;
        case BAUD_2400:
            return 2400;
        case BAUD_4800:
            return 4800;
        case BAUD_7200:
            return 7200;
        case BAUD_9600:
            return 9600;
        case BAUD_14400:
            return 14400;
        case BAUD_19200:
            return 19200;
        case BAUD_38400:
            return 38400;
        case BAUD_56K:
            return 56000;
        case BAUD_128K:
            return 128000;
        case BAUD_115200:
            return 115200;
        case BAUD_57600:
            return 57600;
        default:
            return std::nullopt;
    }
}

// DATABITS_16 and DATABITS_16X both come out as 16 data bits.
std::optional<int> DataBitsOf(std::uint16_t code) {
    switch (code) {
        case DATABITS_5:
            return 5;
        case DATABITS_6:
            return 6;
        case DATABITS_7:
            return 7;
        case DATABITS_8:
            return 8;
        case DATABITS_16:
        case DATABITS_16X:
            return 16;
        default:
            return std::nullopt;
    }
}

// Only the three STOPBITS_* bits are accepted; zero or any other value gives nullopt.
std::optional<CSerialDevice::StopBits> StopBitsOf(std::uint16_t code) {
    switch (code) {
        case STOPBITS_10:
            return CSerialDevice::StopBits::One;
        case STOPBITS_15:
            return CSerialDevice::StopBits::OneAndHalf;
        case STOPBITS_20:
            return CSerialDevice::StopBits::Two;
        default:
            return std::nullopt;
    }
}

// Converts the device enum into the NOPARITY... numbers kept for AppliedParity. The return after
// the switch covers an enum value that no case names.
std::uint8_t ParityValue(CSerialDevice::Parity parity) {
    switch (parity) {
        case CSerialDevice::Parity::None:
            return NOPARITY;
        case CSerialDevice::Parity::Odd:
            return ODDPARITY;
        case CSerialDevice::Parity::Even:
            return EVENPARITY;
        case CSerialDevice::Parity::Mark:
            return MARKPARITY;
        case CSerialDevice::Parity::Space:
            return SPACEPARITY;
    }
    return NOPARITY;
}

std::uint8_t StopBitsValue(CSerialDevice::StopBits stopBits) {
    switch (stopBits) {
        case CSerialDevice::StopBits::One:
            return ONESTOPBIT;
        case CSerialDevice::StopBits::OneAndHalf:
            return ONE5STOPBITS;
        case CSerialDevice::StopBits::Two:
            return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

}  // namespace

RS232::RS232() : RS232(CurrentClock()) {}

RS232::RS232(std::shared_ptr<IClock> clock) : clock_(std::move(clock)) {}

// Only an open device is closed here; Close also purges both directions first.
RS232::~RS232() {
    if (device_.IsOpen())
        Close();
}

void RS232::Open(int port, std::uint32_t /*fileFlags*/) {
    // The compare-exchange tests for state 0 and claims the object in one step, so two threads
    // calling Open at once cannot both open the port. Any other state, such as 2 when already open
    // or 64 after a failed open, returns with error_ unchanged.
    std::uint8_t expected = kStateClosed;
    if (!state_.compare_exchange_strong(expected, kStateWorking))
        return;
    device_.Close();  // a handle left from an earlier life of this object
    // The COM number is resolved through the process-wide port map on each open, so a change to
    // the map takes effect at the next Open.
    const std::string path = PortDevicePath(port);
    if (device_.Open(path) == CSerialDevice::OpenResult::Ok) {
        // Port and error are stored before the state, so a thread that reads state 2 also reads
        // this port number and no-error.
        port_.store(port);
        error_.store(kConnectionNoError);
        state_.store(kStateOpen);
    } else {
        error_.store(kErrorOpenFailed);
        state_.store(kStateOpenFailed);
    }
}

bool RS232::OpenConfigured(int port, std::uint32_t baud, std::uint16_t parity,
                           std::uint16_t dataBits, std::uint16_t stopBits) {
    Open(port, kFileFlagOverlapped);
    // When the open was refused or failed, Configure is not tried, and callers read the error that
    // Open left behind.
    if (device_.IsOpen()) {
        Configure(baud, parity, dataBits, stopBits);
        const int error = error_.load();
        if (error != kConnectionNoError) {
            // Close marks the port "parameters not set"; the caller needs the reason why
            // the port could not be used, so it is kept.
            const int configError = configError_.load();
            Close();
            error_.store(error);
            configError_.store(configError);
        }
    }
    // After the close in the error branch this is false, so the return value tells whether the
    // port is usable.
    return device_.IsOpen();
}

void RS232::Configure(std::uint32_t baud, std::uint16_t parity, std::uint16_t dataBits,
                      std::uint16_t stopBits) {
    // A closed port records kErrorNotOpened but leaves configError_ as it was.
    if (!device_.IsOpen()) {
        error_.store(kErrorNotOpened);
        return;
    }
    const auto parityValue = ParityOf(parity);
    const auto baudValue = BaudOf(baud);
    const auto dataBitsValue = DataBitsOf(dataBits);
    const auto stopBitsValue = StopBitsOf(stopBits);
    int code = kConnectionNoError;
    // Each failed check overwrites code, so the last invalid setting wins. With a bad parity and a
    // bad stop-bits code, code ends as kErrorStopBits.
    if (!parityValue)
        code = kErrorParity;
    if (!baudValue)
        code = kErrorBaudRate;
    if (!dataBitsValue)
        code = kErrorDataBits;
    if (!stopBitsValue)
        code = kErrorStopBits;
    // Written on every call that reaches here, so a valid set of codes resets an earlier
    // configuration error to no-error even if Apply then fails.
    configError_.store(code);
    if (code != kConnectionNoError) {
        error_.store(code);
        return;
    }
    CSerialDevice::LineSettings settings;
    settings.baudRate = *baudValue;
    settings.dataBits = *dataBitsValue;
    settings.parity = *parityValue;
    settings.stopBits = *stopBitsValue;
    // When the device refuses, the Applied* values keep those of the last successful
    // configuration, and only error_ shows the refusal.
    if (device_.Apply(settings) != 0) {
        error_.store(kErrorConfigure);
        return;
    }
    // Stored only after Apply succeeded. For example, BAUD_9600, PARITY_EVEN, DATABITS_7 and
    // STOPBITS_10 give 9600, EVENPARITY (2), 7 and ONESTOPBIT (0).
    baudRate_.store(*baudValue);
    parity_.store(ParityValue(*parityValue));
    byteSize_.store(static_cast<std::uint8_t>(*dataBitsValue));
    stopBits_.store(StopBitsValue(*stopBitsValue));
    error_.store(kConnectionNoError);
}

void RS232::Close() {
    device_.Purge(true, true);
    device_.Close();  // ends and waits out any transfer in progress first
    error_.store(kErrorParametersNotSet);
    configError_.store(kErrorParametersNotSet);
    // The closed state is stored last, so an Open racing with Close cannot claim the object before
    // the device is closed.
    state_.store(kStateClosed);
}

bool RS232::Write(const std::uint8_t* data, std::size_t count) {
    if (!device_.IsOpen()) {
        error_.store(kErrorNotOpened);
        return false;
    }
    // fetch_or and fetch_and keep the open bit, so during a write the state goes from 2 to 6 and
    // back to 2.
    state_.fetch_or(kStateWorking);
    const bool written = device_.Write(data, count);
    state_.fetch_and(static_cast<std::uint8_t>(~kStateWorking));
    if (!written)
        error_.store(kErrorTransmission);
    return written;
}

std::size_t RS232::ReadOnce(std::uint8_t* buffer, std::size_t count, CSerialDevice::IoEnd& end) {
    // The deadline covers the whole read and is computed in 64 bits. For example, 7 bytes with a
    // read time-out of 150 give 7*100+150 = 850 ms.
    const std::int64_t total =
        static_cast<std::int64_t>(kReadMsPerByte) * static_cast<std::int64_t>(count) +
        readTimeout_.load();
    return device_.Read(buffer, count, *clock_, clock_->DeadlineAfter(total), &end);
}

std::size_t RS232::Read(std::uint8_t* buffer, std::size_t count) {
    if (!device_.IsOpen()) {
        error_.store(kErrorNotOpened);
        // A read on a closed port counts as complete with zero bytes, so ReadShortfallCode then
        // reports error_, which is kErrorNotOpened.
        lastReadEnd_.store(CSerialDevice::IoEnd::Complete);
        lastReadGot_.store(0);
        return 0;
    }
    state_.fetch_or(kStateWorking);
    CSerialDevice::IoEnd end = CSerialDevice::IoEnd::Complete;
    std::size_t got = ReadOnce(buffer, count, end);
    std::size_t gotInAll = got;
    if (got < count) {
        error_.store(kErrorReceivedBuffer);
        // A second chance for a reply that came only in part, unless the read was
        // cancelled or the device is gone.
        if (got > 0 && end == CSerialDevice::IoEnd::TimedOut) {
            clock_->SleepMs(kRetryPauseMs);
            // The retry reads into the start of the buffer again, over the first part. For
            // example, with count 10, a first attempt of 4 bytes that timed out and a second of 10
            // bytes, Read returns 10 and lastReadGot_ is 14.
            got = ReadOnce(buffer, count, end);
            gotInAll += got;
            if (got < count)
                error_.store(kErrorReceivedBuffer);
        }
    }
    lastReadEnd_.store(end);
    lastReadGot_.store(gotInAll);
    state_.fetch_and(static_cast<std::uint8_t>(~kStateWorking));
    // Returns only the last attempt's count; the total over both attempts goes to lastReadGot_.
    return got;
}

int RS232::ReadShortfallCode() const {
    const CSerialDevice::IoEnd end = lastReadEnd_.load();
    if (end == CSerialDevice::IoEnd::Failed)
        return kErrorDeviceLost;
    // The zero test uses the total over both attempts. A first attempt that timed out with no
    // bytes is never retried, so it gives kErrorNotResponding; any other end falls through to
    // error_.
    if (end == CSerialDevice::IoEnd::TimedOut && lastReadGot_.load() == 0)
        return kErrorNotResponding;
    return error_.load();
}

bool RS232::Purge(std::uint32_t flags) {
    if (!device_.IsOpen())
        return false;
    // Transfers in progress are cancelled before the buffers are cleared. On a closed port nothing
    // happens and false is returned.
    if ((flags & (kPurgeRxAbort | kPurgeTxAbort)) != 0)
        device_.Cancel();
    return device_.Purge((flags & kPurgeRxClear) != 0, (flags & kPurgeTxClear) != 0);
}

void RS232::CancelIo() {
    device_.Cancel();
}

bool RS232::Probe(int port) {
    // A temporary object with the default clock does the open, so this does not disturb any RS232
    // the caller holds; it purges everything and closes again before answering.
    RS232 probe;
    probe.Open(port);
    if (!probe.IsOpen())
        return false;
    probe.Purge(kPurgeRxAbort | kPurgeTxAbort | kPurgeRxClear | kPurgeTxClear);
    probe.Close();
    return true;
}

}  // namespace kestrion
