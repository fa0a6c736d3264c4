// Shared pieces of the USB transport tests: second-generation command packets built byte by
// byte, a fixture with a simulated bus on a hand-driven clock, and real-time polling helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/MeterMessages.h"
#include "meters/transport/MeterPacket.h"
#include "meters/transport/UsbConnection.h"
#include "meters/transport/UsbManager.h"
#include "meters/transport/UsbSettings.h"
#include "platform/Clock.h"
#include "platform/MessageProbe.h"

namespace kestrion::usbtest {

using metersim::CSimulatedUsbBackend;
using metersim::SimConfig;
using metersim::SimFault;
using metersim::SimUsbFault;

inline std::shared_ptr<structMeterPacket> MakePacket(const std::vector<std::uint8_t>& command,
                                                     std::uint32_t replyLength,
                                                     std::uint32_t duration,
                                                     EndpointId completion = 0) {
    auto packet = std::make_shared<structMeterPacket>();
    std::copy(command.begin(), command.end(), packet->command.begin());
    packet->commandLength = static_cast<std::uint32_t>(command.size());
    packet->replyLength = replyLength;
    packet->duration = duration;
    packet->completionThread = completion;
    return packet;
}

inline std::shared_ptr<structMeterPacket> Ping(EndpointId completion = 0) {
    return MakePacket({0x55, 0x00, 0x00}, 0, 200, completion);
}
inline std::shared_ptr<structMeterPacket> ReadTexts(EndpointId completion = 0) {
    return MakePacket({0x01, 0x00, 0x00}, 240, 400, completion);
}
inline std::shared_ptr<structMeterPacket> ReadPortLetter() {
    return MakePacket({0x06, 0x00, 0x00}, 1, 450);
}

// Measure: code, 0, N = 21, five little-endian words, checksum of the 20 data bytes.
inline std::shared_ptr<structMeterPacket> Measure(std::uint32_t kind, std::uint32_t duration,
                                                  EndpointId completion = 0) {
    std::vector<std::uint8_t> command = {0x03, 0x00, 0x15};
    for (const std::uint32_t word : {kind, duration, 1u, 0u, 26u}) {
        for (int shift = 0; shift < 32; shift += 8)
            command.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    std::uint8_t sum = 0;
    for (std::size_t i = 3; i < command.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + command[i]);
    command.push_back(sum);
    return MakePacket(command, 28, duration, completion);
}

inline std::uint32_t BigEndianWord(const structMeterPacket& packet, std::size_t index) {
    const std::uint8_t* at = packet.replyData.data() + 4 * index;
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | at[3];
}

inline std::string TextRecord(const structMeterPacket& packet, std::size_t record) {
    const char* at = reinterpret_cast<const char*>(packet.replyData.data()) + 40 * record;
    std::size_t length = 0;
    while (length < 40 && at[length] != 0) ++length;
    return std::string(at, length);
}

// Polls `condition` in real time; true once it holds, false after `realMs`.
template <class Condition>
bool Eventually(Condition condition, int realMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

inline bool Done(const std::shared_ptr<structMeterPacket>& packet, int realMs = 5000) {
    return Eventually([&] { return packet->doneEvent.IsSet(); }, realMs);
}

// A meter whose readings are exact: no drift, no noise, nothing in the sensor.
inline SimConfig QuietMeter() {
    SimConfig config;
    config.reading.baseline = 0.0;
    config.reading.driftPerMinute = 0.0;
    config.reading.noise = 0.0;
    return config;
}

// A simulated bus on a manual clock whose pauses pass at once: the meter's latencies cost
// no time, and a time-out ends only when a test moves the clock.
class UsbBusTest : public ::testing::Test {
protected:
    std::shared_ptr<CManualClock> clock_ = std::make_shared<CManualClock>(true);
    ScopedClock scopedClock_{clock_};
    std::shared_ptr<CSimulatedUsbBackend> backend_ = std::make_shared<CSimulatedUsbBackend>(clock_);
    CMessageProbe switchboard_{EndpointKind::Thread};
    CMessageProbe meterThread_{EndpointKind::Thread};
    std::unique_ptr<CUsbManager> manager_;
    CSimulatedUsbBackend::DeviceId meter_ = 0;
    std::unique_ptr<CUsbConnection> connection_;

    void TearDown() override {
        connection_.reset();
        manager_.reset();
    }

    // The next attach notice's connection (null when none comes).
    std::unique_ptr<CUsbConnection> NextAttached(int realMs = 5000) {
        auto notice = switchboard_.WaitFor(WM_SB_USB_DEVICE, realMs);
        if (!notice)
            return nullptr;
        EXPECT_EQ(notice->message.wParam, kUsbDeviceAttached);
        return notice->message.payload.Take<CUsbConnection>();
    }

    // Plugs in one meter, starts the manager and takes the connected connection.
    void Attach(const SimConfig& config = QuietMeter()) {
        meter_ = backend_->AddDevice(config, DefaultUsbMeterIdentifiers());
        manager_ = std::make_unique<CUsbManager>(backend_, clock_);
        ASSERT_TRUE(manager_->Start(switchboard_.Id(), DefaultUsbMeterIdentifiers()));
        connection_ = NextAttached();
        ASSERT_NE(connection_, nullptr);
        ASSERT_EQ(connection_->Connect(), kConnectionSuccess);
    }

    metersim::CSimEngine& Engine() { return *backend_->Engine(meter_); }

    // Submits and waits (real time) for the end of a transaction that needs no clock moves.
    void Run(const std::shared_ptr<structMeterPacket>& packet) {
        ASSERT_EQ(connection_->Submit(packet), kConnectionSuccess);
        ASSERT_TRUE(Done(packet));
        ASSERT_TRUE(Eventually([&] { return connection_->IsIdle(); }));
    }
};

}  // namespace kestrion::usbtest
