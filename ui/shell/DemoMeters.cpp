#include "ui/shell/DemoMeters.h"

#include <sstream>
#include <utility>

#include "meter-sim/SimEngine.h"
#include "meter-sim/SimPtyServer.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/UsbSettings.h"

namespace kestrion {

// A simulated serial meter and the server that plays it on a pseudo-terminal, on a thread
// of its own.
struct CDemoMeters::structPtyMeter {
    explicit structPtyMeter(const metersim::SimConfig& config) : engine(config), server(engine) {}
    ~structPtyMeter() {
        if (serving.joinable()) {
            server.Stop();
            serving.join();
        }
    }
    metersim::CSimEngine engine;
    metersim::CSimPtyServer server;
    std::ostringstream notices;  // plug notices of the server, not shown
    std::thread serving;
};

CDemoMeters::CDemoMeters() = default;

CDemoMeters::~CDemoMeters() {
    ptyMeters_.clear();
    if (portsReplaced_)
        SetActivePortMap(previousPorts_);
}

bool CDemoMeters::Start(std::string& error) {
    // A TQ6 on the USB bus with a sample of 1.5e-3 SI in its sensor.
    bus_ = std::make_shared<metersim::CSimulatedUsbBackend>();
    metersim::SimConfig usb;
    usb.model = metersim::SimMeterModel::TQ6;
    usb.texts.serialNumber = "1001";
    if (usbAnswerDelayMs_)
        usb.timing.ackDelayMs = *usbAnswerDelayMs_;
    usbDevice_ = bus_->AddDevice(usb, DefaultUsbMeterIdentifiers());
    if (auto engine = bus_->Engine(usbDevice_))
        engine->PlaceSample(1.5e-3);

    metersim::SimConfig tq4;
    tq4.model = metersim::SimMeterModel::TQ4;
    metersim::SimConfig tq6;
    tq6.model = metersim::SimMeterModel::TQ6;
    tq6.texts.serialNumber = "2002";
    const std::pair<int, metersim::SimConfig> serial[] = {{kTq4Port, tq4}, {kTq6Port, tq6}};

    CPortMap ports;  // no port of the machine takes part in the demo
    for (int port = CPortMap::kFirstPort; port <= CPortMap::kLastPort; ++port) ports.Set(port, "");
    for (const auto& [port, config] : serial) {
        auto meter = std::make_unique<structPtyMeter>(config);
        meter->engine.PlaceSample(port == kTq4Port ? 2.5e-3 : 0.8e-3);
        if (!meter->server.Open(error))
            return false;
        ports.Set(port, meter->server.DevicePath());
        structPtyMeter* served = meter.get();
        meter->serving = std::thread([served] { served->server.Serve(-1, served->notices); });
        ptyMeters_.push_back(std::move(meter));
    }
    previousPorts_ = ActivePortMap();
    SetActivePortMap(ports);
    portsReplaced_ = true;
    return true;
}

void CDemoMeters::Attach(CSwitchBoard& board) const {
    board.SetUsbBackend(bus_);
    board.SetUsbIdentifiers(DefaultUsbMeterIdentifiers());
}

}  // namespace kestrion
