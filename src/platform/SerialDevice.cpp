/*
 * Drives a serial port whose descriptor several threads share. Open publishes fd_ and an eventfd
 * wakeFd_ under mutex_. Apply, Read and Write run outside the lock between BeginIo and EndIo,
 * which count them in inFlight_. Cancel and Close write to the eventfd so every pending poll()
 * returns, then wait on idle_ until inFlight_ reaches zero; while cancelling_ is nonzero BeginIo
 * refuses new work, so Close never closes a descriptor another thread is still using. Rates
 * without a classic speed code are set through termios2 after the other attributes.
 */
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/SerialAttributes.h"
#include "platform/SerialBaud.h"

namespace kestrion {

namespace {

// Standard rates go through the classic speed codes; the rest through termios2.
speed_t StandardSpeed(std::uint32_t baud) {
    // B0 is the answer for every unlisted rate, 0 included, such as 230400 or 250000; Apply treats
    // it as a signal to use termios2, not as a hang-up speed.
    switch (baud) {
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

void CloseQuietly(int fd) {
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

// After cfmakeraw, software flow control, hardware flow control and every size, stop and parity
// bit are cleared, so each switch only sets bits. CLOCAL ignores modem control lines and CREAD
// enables the receiver. On EINVAL the function returns with tio already partly changed, and Apply
// then skips tcsetattr.
int MakeLineAttributes(termios& tio, const CSerialDevice::LineSettings& settings) {
    using Parity = CSerialDevice::Parity;
    using StopBits = CSerialDevice::StopBits;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    switch (settings.dataBits) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        case 8:
            tio.c_cflag |= CS8;
            break;
        default:
            return EINVAL;
    }
    switch (settings.parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            tio.c_cflag |= PARENB;
            break;
        case Parity::Mark:
            // Mark is a parity bit fixed at 1, expressed as CMSPAR plus PARODD; Space is CMSPAR
            // without PARODD.
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
    }
    switch (settings.stopBits) {
        case StopBits::One:
            break;
        // A UART sends 1.5 stop bits for the two-stop-bit setting with 5-bit characters only.
        case StopBits::OneAndHalf:
            if (settings.dataBits != 5)
                return EINVAL;
            tio.c_cflag |= CSTOPB;
            break;
        case StopBits::Two:
            tio.c_cflag |= CSTOPB;
            break;
    }
    // With both at zero, read() returns at once with whatever is buffered; all waiting is done by
    // poll() in Read.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return 0;
}

CSerialDevice::~CSerialDevice() {
    Close();
}

// Already open gives Failed, leaving the open device untouched.
CSerialDevice::OpenResult CSerialDevice::Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        return OpenResult::Failed;
    if (path.empty())
        return OpenResult::NotFound;
    // O_NONBLOCK also keeps open() from waiting for a carrier on a modem line.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing path or absent device maps to NotFound; denied permission or another holder of
        // exclusive mode (EBUSY) maps to Busy.
        switch (errno) {
            case ENOENT:
            case ENOTDIR:
            case ENXIO:
            case ENODEV:
                return OpenResult::NotFound;
            case EBUSY:
            case EACCES:
            case EPERM:
                return OpenResult::Busy;
            default:
                return OpenResult::Failed;
        }
    }
    if (!::isatty(fd)) {
        CloseQuietly(fd);
        return OpenResult::NotSerial;
    }
    // The non-blocking flock fails at once when another handle holds it, and that is reported as
    // Busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        CloseQuietly(fd);
        return OpenResult::Busy;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        CloseQuietly(fd);
        return OpenResult::Failed;
    }
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::ioctl(fd, TIOCNXCL);
        CloseQuietly(fd);
        return OpenResult::Failed;
    }
    // Both descriptors are published together under the lock, so BeginIo sees either both or
    // neither.
    fd_ = fd;
    wakeFd_ = wakeFd;
    return OpenResult::Ok;
}

bool CSerialDevice::IsOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

// Counted as I/O through BeginIo, so Close waits for it and a cancel in progress makes it return
// EBADF; the Guard calls EndIo on every return path.
int CSerialDevice::Apply(const LineSettings& settings) {
    int fd = -1;
    int wakeFd = -1;
    if (!BeginIo(fd, wakeFd))
        return EBADF;
    struct Guard {
        CSerialDevice* self;
        ~Guard() { self->EndIo(); }
    } guard{this};

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return errno;
    if (const int error = MakeLineAttributes(tio, settings); error != 0)
        return error;
    // Example: 115200 gets B115200 before tcsetattr. 250000 gets B0, so tcsetattr applies the
    // format at the old speed and SetAnyBaudRate then sets 250000. A rate of 0 returns EINVAL
    // after the format has already been applied.
    const speed_t speed = StandardSpeed(settings.baudRate);
    if (speed != B0) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return errno;
    if (speed == B0) {
        if (settings.baudRate == 0)
            return EINVAL;
        if (const int error = serial_baud::SetAnyBaudRate(fd, settings.baudRate); error != 0) {
            return error;
        }
    }
    // Modem lines down, as the meters expect; a device without them (a pseudo-terminal)
    // refuses the request, which does not matter.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    return 0;
}

// Each round polls the port and the eventfd together for clock.IoSliceMs(deadlineMs). The
// CScopedOutsideWait registration spans the whole loop and ends before EndIo.
std::size_t CSerialDevice::Read(std::uint8_t* buffer, std::size_t count, IClock& clock,
                                std::int64_t deadlineMs, IoEnd* end) {
    IoEnd result = IoEnd::Complete;
    std::size_t got = 0;
    int fd = -1;
    int wakeFd = -1;
    if (!BeginIo(fd, wakeFd)) {
        if (end != nullptr)
            *end = IoEnd::Failed;
        return 0;
    }
    {
        CScopedOutsideWait registration(clock, deadlineMs);
        while (got < count) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int slice = clock.IoSliceMs(deadlineMs);
            const int ready = ::poll(fds, 2, slice);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                result = IoEnd::Failed;
                break;
            }
            // Any event on the eventfd counts as a cancel. It is tested before data, so a cancel
            // wins even with bytes pending; bytes already read are still returned.
            if (fds[1].revents != 0) {
                result = IoEnd::Cancelled;
                break;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                // The port is non-blocking, so asking for all remaining bytes returns whatever has
                // arrived.
                const ssize_t n = ::read(fd, buffer + got, count - got);
                if (n > 0) {
                    got += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                result = IoEnd::Failed;  // end of file or I/O error: the device went away
                break;
            }
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                result = IoEnd::Failed;
                break;
            }
            // Reached only in a round that read nothing.
            if (clock.NowMs() >= deadlineMs) {
                result = IoEnd::TimedOut;
                break;
            }
        }
    }
    EndIo();
    if (end != nullptr)
        *end = result;
    return got;
}

// Writes first and polls only when the port accepts nothing, then waits with no time limit for
// room or a cancel. Progress made before a failure stays in written.
bool CSerialDevice::Write(const std::uint8_t* data, std::size_t count, IoEnd* end) {
    IoEnd result = IoEnd::Complete;
    int fd = -1;
    int wakeFd = -1;
    if (!BeginIo(fd, wakeFd)) {
        if (end != nullptr)
            *end = IoEnd::Failed;
        return false;
    }
    std::size_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(fd, data + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return, like EAGAIN, falls through to poll.
        if (n < 0 && errno != EAGAIN) {
            result = IoEnd::Failed;
            break;
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            result = IoEnd::Failed;
            break;
        }
        if (fds[1].revents != 0) {
            result = IoEnd::Cancelled;
            break;
        }
        // A hang-up or error counts as failure only without POLLOUT; otherwise the next write()
        // reports the outcome.
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (fds[0].revents & POLLOUT) == 0) {
            result = IoEnd::Failed;
            break;
        }
    }
    EndIo();
    if (end != nullptr)
        *end = result;
    return result == IoEnd::Complete;
}

// Runs under the lock and is not counted in inFlight_; with neither flag set it succeeds without a
// call.
bool CSerialDevice::Purge(bool input, bool output) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
        return false;
    if (input && output)
        return ::tcflush(fd_, TCIOFLUSH) == 0;
    if (input)
        return ::tcflush(fd_, TCIFLUSH) == 0;
    if (output)
        return ::tcflush(fd_, TCOFLUSH) == 0;
    return true;
}

void CSerialDevice::Cancel() {
    std::unique_lock lock(mutex_);
    CancelLocked(lock);
}

void CSerialDevice::Close() {
    std::unique_lock lock(mutex_);
    if (fd_ < 0)
        return;
    // Waiting until no I/O remains keeps a running poll() or read() off a descriptor number that
    // close() could free for reuse.
    CancelLocked(lock);
    if (fd_ < 0)
        return;  // another thread closed it while we waited
    ::ioctl(fd_, TIOCNXCL);
    CloseQuietly(fd_);  // also releases the flock
    CloseQuietly(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
}

// cancelling_ counts concurrent cancellers. Each one adds 1 to the eventfd, which stays readable
// until drained, so every poll in flight wakes. Only the last canceller to finish drains it;
// draining earlier could let a Read still waiting miss its wake-up. While cancelling_ is above
// zero BeginIo refuses, so inFlight_ can only fall.
void CSerialDevice::CancelLocked(std::unique_lock<std::mutex>& lock) {
    if (inFlight_ == 0 || wakeFd_ < 0)
        return;
    ++cancelling_;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    // The wait releases mutex_, which lets the in-flight operations reach EndIo.
    idle_.wait(lock, [this] { return inFlight_ == 0; });
    if (--cancelling_ == 0 && wakeFd_ >= 0) {
        std::uint64_t drained = 0;
        [[maybe_unused]] const ssize_t m = ::read(wakeFd_, &drained, sizeof drained);
    }
}

// Hands out copies of the descriptors so I/O runs without the lock; Close cannot close them while
// inFlight_ counts this caller.
bool CSerialDevice::BeginIo(int& fd, int& wakeFd) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || cancelling_ > 0)
        return false;
    ++inFlight_;
    fd = fd_;
    wakeFd = wakeFd_;
    return true;
}

// Notifying only at zero is enough, because waiters wait only for zero.
void CSerialDevice::EndIo() {
    std::lock_guard lock(mutex_);
    if (--inFlight_ == 0)
        idle_.notify_all();
}

std::uint32_t TerminalBaudRate(int fd) {
    return serial_baud::GetBaudRate(fd);
}

}  // namespace kestrion
