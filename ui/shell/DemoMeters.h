// Demo mode: simulated meters behind the real program. A TQ6 on the simulated USB bus, and
// a TQ4 and a TQ6 on pseudo-terminals that the port map points at for this run only (the
// user's settings file is not touched). Everything else -- switchboard, meter threads,
// transports, protocols -- is the real program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "meters/transport/IUsbBackend.h"
#include "meters/transport/PortMap.h"

namespace kestrion {

namespace metersim {
class CSimEngine;
class CSimPtyServer;
class CSimulatedUsbBackend;
}  // namespace metersim

class CSwitchBoard;

class CDemoMeters {
public:
    // The COM ports the serial demo meters appear on.
    static constexpr int kTq4Port = 3;
    static constexpr int kTq6Port = 4;

    CDemoMeters();
    // Stops the pseudo-terminal servers and gives the port map back.
    ~CDemoMeters();
    CDemoMeters(const CDemoMeters&) = delete;
    CDemoMeters& operator=(const CDemoMeters&) = delete;

    // Creates the meters and points the port map at them; false with `error` filled when
    // a pseudo-terminal cannot be made.
    bool Start(std::string& error);
    // How long the USB meter takes to acknowledge a command (the simulator's default until
    // set; before Start). The run benchmark sets 0 so that it measures the program alone.
    void SetUsbAnswerDelayMs(std::uint32_t ms) { usbAnswerDelayMs_ = ms; }
    // Puts the simulated USB bus behind the switchboard (before it starts).
    void Attach(CSwitchBoard& board) const;

    std::shared_ptr<metersim::CSimulatedUsbBackend> Bus() const { return bus_; }
    int UsbDevice() const { return usbDevice_; }

private:
    struct structPtyMeter;

    CPortMap previousPorts_;
    bool portsReplaced_ = false;
    std::shared_ptr<metersim::CSimulatedUsbBackend> bus_;
    int usbDevice_ = 0;
    std::optional<std::uint32_t> usbAnswerDelayMs_;
    std::vector<std::unique_ptr<structPtyMeter>> ptyMeters_;
};

}  // namespace kestrion
