#include "meter-sim/SimPtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "meter-sim/SimCommandInterpreter.h"

namespace kestrion::metersim {

namespace {

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void MakeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
}

// Raw mode at the speed a new pseudo-terminal starts with. A host's next session then
// changes the speed along with the character size; Linux pseudo-terminals ignore a
// change to 7 data bits that comes alone, so a TQ4 host would otherwise find its meter
// only in the first session.
void MakeFresh(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, B38400);
        ::cfsetospeed(&settings, B38400);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
}

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

CSimPtyServer::CSimPtyServer(CSimEngine& engine, std::ostream* log) : engine_(engine), log_(log) {
    if (::pipe2(stopPipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        stopPipe_[0] = stopPipe_[1] = -1;
    }
}

CSimPtyServer::~CSimPtyServer() {
    ClosePty();
    RemoveLink();
    CloseFd(stopPipe_[0]);
    CloseFd(stopPipe_[1]);
}

bool CSimPtyServer::Open(std::string& error) {
    ClosePty();
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        error = ErrnoText("cannot create a pseudo-terminal");
        return false;
    }
    char name[PATH_MAX];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        error = ErrnoText("cannot name the pseudo-terminal");
        ::close(master);
        ::close(slave);
        return false;
    }
    // Raw from the start: with echo on, the meter's own answers would come back to it.
    MakeRaw(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    master_ = master;
    // We keep the terminal side open ourselves: the pseudo-terminal then stays usable
    // between host sessions (no hang-up storm on the master), and through this descriptor
    // we can lift the exclusive-use mark that the host's serial code sets, which outlives
    // its close and would keep a non-root host from opening the port again. The host's
    // own opens and closes are followed with inotify instead.
    keeper_ = slave;
    devicePath_ = name;
    hostOpens_ = 0;
    unsent_.clear();
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0 &&
        ::inotify_add_watch(inotify_, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        CloseFd(inotify_);
    }
    if (inotify_ < 0 && log_) {
        *log_ << "warning: cannot follow the host's opens and closes; a closed session is not "
                 "noticed\n"
              << std::flush;
    }
    return true;
}

void CSimPtyServer::ClosePty() {
    CloseFd(inotify_);
    CloseFd(keeper_);
    CloseFd(master_);
    devicePath_.clear();
    hostOpens_ = 0;
    unsent_.clear();
}

bool CSimPtyServer::SetLink(const std::string& path, std::string& error) {
    RemoveLink();
    linkPath_ = path;
    if (!PlaceLink(error)) {
        linkPath_.clear();
        return false;
    }
    return true;
}

bool CSimPtyServer::PlaceLink(std::string& error) {
    if (linkPath_.empty() || devicePath_.empty()) {
        return true;
    }
    struct stat info {};
    if (::lstat(linkPath_.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        error = linkPath_ + " exists and is not a symbolic link; not replaced";
        return false;
    }
    // Made under a temporary name and renamed over the old link, so a host never finds
    // the path missing or half made while we re-point it.
    const std::string temporary = linkPath_ + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(devicePath_.c_str(), temporary.c_str()) != 0) {
        error = ErrnoText("cannot create the link " + linkPath_);
        return false;
    }
    if (::rename(temporary.c_str(), linkPath_.c_str()) != 0) {
        error = ErrnoText("cannot create the link " + linkPath_);
        ::unlink(temporary.c_str());
        return false;
    }
    linkTarget_ = devicePath_;
    return true;
}

void CSimPtyServer::RemoveLink() {
    if (linkPath_.empty()) {
        return;
    }
    // Only our own link: someone may have pointed the path elsewhere meanwhile.
    char target[PATH_MAX];
    const ssize_t length = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (length > 0) {
        target[length] = '\0';
        if (linkTarget_ == target) {
            ::unlink(linkPath_.c_str());
        }
    }
    linkTarget_.clear();
}

void CSimPtyServer::Stop() {
    if (stopPipe_[1] >= 0) {
        const char byte = 'x';
        [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &byte, 1);
    }
}

void CSimPtyServer::HandleHostEvents() {
    alignas(inotify_event) char buffer[4096];
    bool closedAll = false;
    for (;;) {
        const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
        if (length <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->mask & IN_OPEN) {
                ++hostOpens_;
                if (log_) {
                    *log_ << "host opened the port\n" << std::flush;
                }
            } else if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (hostOpens_ > 0 && --hostOpens_ == 0) {
                    closedAll = true;
                }
                if (log_) {
                    *log_ << "host closed the port\n" << std::flush;
                }
            }
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (!closedAll) {
        return;
    }
    // The session ended: the meter forgets it, like a real meter whose cable was pulled
    // and put back. When no new session has begun meanwhile, the terminal is made ready
    // for the next one: nothing stale in its queues, no exclusive mark, raw mode.
    engine_.HangUp();
    unsent_.clear();
    if (hostOpens_ == 0) {
        ::tcflush(keeper_, TCIOFLUSH);
        ::ioctl(keeper_, TIOCNXCL);
        MakeFresh(keeper_);
    }
}

void CSimPtyServer::ReadHost() {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t length = ::read(master_, buffer, sizeof buffer);
        if (length > 0) {
            engine_.Write(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(length)));
            continue;
        }
        return;
    }
}

void CSimPtyServer::WriteHost() {
    while (!unsent_.empty() && master_ >= 0) {
        const ssize_t written = ::write(master_, unsent_.data(), unsent_.size());
        if (written > 0) {
            unsent_.erase(unsent_.begin(), unsent_.begin() + written);
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        unsent_.clear();  // nobody can receive them
        return;
    }
}

void CSimPtyServer::DrainToHost(int timeoutMs) {
    // Closing the master throws away whatever the host has not read yet, and a meter told
    // to go after its last answer must still deliver that answer.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        WriteHost();
        int queued = 0;
        if (::ioctl(keeper_, FIONREAD, &queued) != 0) {
            queued = 0;
        }
        if (unsent_.empty() && queued == 0) {
            return;
        }
        ::usleep(10000);
    }
}

void CSimPtyServer::Serve(int commandFd, std::ostream& out) {
    CSimCommandInterpreter interpreter(engine_);
    std::string lineBuffer;
    for (;;) {
        if (master_ >= 0) {
            const std::vector<std::uint8_t> bytes = engine_.Read();
            unsent_.insert(unsent_.end(), bytes.begin(), bytes.end());
            WriteHost();
        }

        // Checked after the read: the meter may have just sent its last answer.
        const bool unplugged = engine_.IsUnplugged();
        if (unplugged && master_ >= 0) {
            DrainToHost(500);
            ClosePty();
            RemoveLink();
            out << "unplugged: the device is gone (type plug to bring it back)\n" << std::flush;
        } else if (!unplugged && master_ < 0) {
            std::string error;
            if (Open(error) && PlaceLink(error)) {
                out << "plugged in: " << devicePath_ << "\n" << std::flush;
            } else {
                out << "error: " << error << "\n" << std::flush;
                engine_.Unplug();
            }
        }

        int timeout = -1;
        if (const std::optional<std::uint64_t> due = engine_.NextOutputDueMs()) {
            const std::uint64_t now = engine_.NowMs();
            timeout = *due > now ? static_cast<int>(std::min<std::uint64_t>(*due - now, 60000)) : 0;
        }

        pollfd fds[4];
        nfds_t count = 0;
        const auto add = [&](int fd, short events) -> int {
            if (fd < 0) {
                return -1;
            }
            fds[count] = pollfd{fd, events, 0};
            return static_cast<int>(count++);
        };
        const int stopIndex = add(stopPipe_[0], POLLIN);
        const int commandIndex = add(commandFd, POLLIN);
        const int masterIndex =
            add(master_, static_cast<short>(POLLIN | (unsent_.empty() ? 0 : POLLOUT)));
        const int inotifyIndex = add(inotify_, POLLIN);

        const int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            out << "error: " << ErrnoText("poll") << "\n" << std::flush;
            return;
        }
        if (stopIndex >= 0 && (fds[stopIndex].revents & POLLIN)) {
            char drained[16];
            while (::read(stopPipe_[0], drained, sizeof drained) > 0) {
            }
            return;
        }
        if (inotifyIndex >= 0 && (fds[inotifyIndex].revents & POLLIN)) {
            HandleHostEvents();
        }
        if (masterIndex >= 0 && master_ >= 0) {
            const short events = fds[masterIndex].revents;
            if (events & POLLIN) {
                ReadHost();
            } else if (events & (POLLHUP | POLLERR)) {
                ::usleep(20000);  // no terminal side open; wait instead of spinning
            }
            if (events & POLLOUT) {
                WriteHost();
            }
        }
        if (commandIndex >= 0 && (fds[commandIndex].revents & (POLLIN | POLLHUP))) {
            char chunk[1024];
            const ssize_t length = ::read(commandFd, chunk, sizeof chunk);
            if (length == 0 || (length < 0 && errno != EAGAIN && errno != EINTR)) {
                return;  // end of the operator's input
            }
            if (length > 0) {
                lineBuffer.append(chunk, static_cast<std::size_t>(length));
            }
            std::size_t end;
            while ((end = lineBuffer.find('\n')) != std::string::npos) {
                const std::string line = lineBuffer.substr(0, end);
                lineBuffer.erase(0, end + 1);
                const CSimCommandInterpreter::Result result = interpreter.Execute(line);
                out << result.reply << std::flush;
                if (result.quit) {
                    return;
                }
            }
        }
    }
}

}  // namespace kestrion::metersim
