// A pseudo-terminal for serial tests: the code under test opens the slave side through the
// port map, the test plays the meter on the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "meters/transport/PortMap.h"

namespace kestrion::testing {

using Bytes = std::vector<std::uint8_t>;

class CPseudoTerminal {
public:
    CPseudoTerminal() {
        char name[256] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&master_, &slave_, name, &raw, nullptr) == 0) {
            path_ = name;
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~CPseudoTerminal() {
        CloseMaster();
        if (slave_ >= 0)
            ::close(slave_);
    }
    CPseudoTerminal(const CPseudoTerminal&) = delete;
    CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

    bool Ok() const { return master_ >= 0 && !path_.empty(); }
    const std::string& SlavePath() const { return path_; }
    int MasterFd() const { return master_; }

    // The meter unplugged: the slave side sees a hang-up.
    void CloseMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    void Write(const Bytes& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd fd{master_, POLLOUT, 0};
                ::poll(&fd, 1, 100);
            }
        }
    }

    // Up to `count` bytes that the code under test sent, waiting at most `realTimeoutMs`.
    Bytes Read(std::size_t count, int realTimeoutMs = 2000) const {
        Bytes bytes;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                break;
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left)) <= 0)
                continue;
            std::uint8_t buffer[600];
            const std::size_t want = std::min(count - bytes.size(), sizeof buffer);
            const ssize_t n = ::read(master_, buffer, want);
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    termios Attributes() const {
        termios tio{};
        ::tcgetattr(master_, &tio);
        return tio;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// Maps COM ports to paths for the life of the object, restoring the previous map after.
class CScopedPortMap {
public:
    CScopedPortMap() : previous_(ActivePortMap()) {}
    ~CScopedPortMap() { SetActivePortMap(previous_); }
    CScopedPortMap(const CScopedPortMap&) = delete;
    CScopedPortMap& operator=(const CScopedPortMap&) = delete;

    void Map(int port, const std::string& path) {
        CPortMap map = ActivePortMap();
        map.Set(port, path);
        SetActivePortMap(map);
    }

private:
    CPortMap previous_;
};

}  // namespace kestrion::testing
