// Puts a simulated meter on a pseudo-terminal, where the program's serial code finds it
// like a meter on a serial port, and runs the operator's commands alongside.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "meter-sim/SimEngine.h"

namespace kestrion::metersim {

class CSimPtyServer {
public:
    // `log`, when given, receives notices of the host opening and closing the port.
    explicit CSimPtyServer(CSimEngine& engine, std::ostream* log = nullptr);
    // Closes the pseudo-terminal and removes the link.
    ~CSimPtyServer();
    CSimPtyServer(const CSimPtyServer&) = delete;
    CSimPtyServer& operator=(const CSimPtyServer&) = delete;

    // Creates the pseudo-terminal in raw mode.
    bool Open(std::string& error);
    // The terminal device the host opens, e.g. /dev/pts/3 (empty while unplugged).
    const std::string& DevicePath() const { return devicePath_; }
    // Keeps a symbolic link at `path` pointing at the device, also across unplug and plug.
    // Refuses to replace anything but a symbolic link.
    bool SetLink(const std::string& path, std::string& error);

    // Serves the meter until Stop(), a "quit" command, or the end of input on `commandFd`
    // (-1: no commands). Command replies and plug notices go to `out`.
    void Serve(int commandFd, std::ostream& out);
    // Ends Serve from any thread or from a signal handler.
    void Stop();

private:
    void ClosePty();
    bool PlaceLink(std::string& error);
    void RemoveLink();
    void HandleHostEvents();
    void ReadHost();
    void WriteHost();
    // Waits up to `timeoutMs` for the host to read what the meter has sent.
    void DrainToHost(int timeoutMs);

    CSimEngine& engine_;
    std::ostream* log_;
    int stopPipe_[2] = {-1, -1};
    int master_ = -1;
    int keeper_ = -1;  // our own descriptor of the terminal side, see Open
    int inotify_ = -1;
    int hostOpens_ = 0;
    std::string devicePath_;
    std::string linkPath_;
    std::string linkTarget_;  // where our link points, to remove only our own
    std::vector<std::uint8_t> unsent_;
};

}  // namespace kestrion::metersim
