// Shared pieces of the switchboard tests: meters simulated on pseudo-terminals that the port
// map puts on a COM port, a simulated USB bus, and a fixture that runs a switchboard with
// probes standing in for the main frame and a report view.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "meter-sim/SimEngine.h"
#include "meter-sim/SimPtyServer.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/MeterMessages.h"
#include "meters/MeterTestSupport.h"
#include "meters/ResultWord.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/PseudoTerminal.h"
#include "meters/transport/RS232.h"
#include "meters/transport/UsbSettings.h"
#include "platform/MessageProbe.h"
#include "support/SimOnPty.h"

namespace kestrion::sbtest {

using metersim::CSimEngine;
using metersim::CSimulatedUsbBackend;
using metersim::SimConfig;
using metersim::SimMeterModel;
using testing::CPseudoTerminal;
using testing::CScopedPortMap;
using testing::RequestOf;

inline constexpr int kPort = 4;
// Real time for an answer that should come (a first-generation identification takes one
// measuring period of the simulated meter, 1 s).
inline constexpr std::int64_t kPatienceMs = 5000;
// Real time in which a message that must not come would have come.
inline constexpr std::int64_t kQuietMs = 150;

// A meter whose readings are exact: no drift, no noise, nothing in the sensor.
inline SimConfig QuietConfig(SimMeterModel model) {
    SimConfig config;
    config.model = model;
    config.reading.baseline = 0;
    config.reading.driftPerMinute = 0;
    config.reading.noise = 0;
    return config;
}

// A quiet meter served on a pseudo-terminal by the simulator's own server.
class CSerialSimMeter : public test::CSimOnPty {
public:
    explicit CSerialSimMeter(SimMeterModel model) : test::CSimOnPty(QuietConfig(model)) {}
};

inline MeterDescriptions* ListOf(const ProbeMessage& message) {
    return message.message.payload.Get<MeterDescriptions>();
}

// Polls `condition` in real time; true once it holds, false after `realMs`.
inline bool Eventually(const std::function<bool()>& condition, std::int64_t realMs = kPatienceMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

class SwitchBoardFixture : public ::testing::Test {
protected:
    // `boardClock` times the switchboard's own pauses (real time when none).
    explicit SwitchBoardFixture(std::shared_ptr<IClock> boardClock = nullptr)
        : board_(mainFrame_.Id(), std::move(boardClock)) {}

    void SetUp() override {
        // No real serial port or USB device of the test machine takes part.
        for (int port = CPortMap::kFirstPort; port <= CPortMap::kLastPort; ++port)
            ports_.Map(port, "");
        board_.SetUsbBackend(usb_);
        board_.SetUsbIdentifiers(DefaultUsbMeterIdentifiers());
        ASSERT_TRUE(board_.Start());
    }

    void Post(std::uint32_t id, std::uint64_t wParam = 0, std::int64_t lParam = 0,
              Payload payload = {}) {
        ASSERT_TRUE(PostThreadMessage(board_.ThreadId(), id, wParam, lParam, std::move(payload)));
    }

    void Scan(const CMessageProbe& window) {
        Post(WM_SB_SCAN, 0, static_cast<std::int64_t>(window.Id()));
    }

    // Waits until the switchboard has handled everything posted so far.
    void Settle() {
        CMessageProbe barrier;
        Post(WM_SB_REGISTER, 0, static_cast<std::int64_t>(barrier.Id()));
        ASSERT_TRUE(barrier.WaitFor(WM_SB_STATE, kPatienceMs));
    }

    Payload Request(const CMessageProbe& window, std::int64_t kind = 1,
                    std::int64_t duration = 100) {
        auto request = std::make_unique<structMeterRequest>();
        request->window = window.Id();
        request->kind = kind;
        request->duration = duration;
        request->count = 1;
        return Payload::Owned(std::move(request));
    }

    // A simulated USB meter on the bus with `serialNumber` as its serial number text.
    CSimulatedUsbBackend::DeviceId AddUsbMeter(const std::string& serialNumber = "0042") {
        SimConfig config = QuietConfig(SimMeterModel::TQ6);
        config.texts.serialNumber = serialNumber;
        return usb_->AddDevice(config, DefaultUsbMeterIdentifiers());
    }

    // Scans with the meter on kPort, waits for it to identify and ends the scan with a tick.
    void ScanAndFind(CSerialSimMeter& meter, std::int64_t expectedNumber, std::int64_t model) {
        ASSERT_TRUE(meter.Ok());
        ports_.Map(kPort, meter.DevicePath());
        board_.secondGeneration = model == kMeterModelTQ6;
        Scan(view_);
        const auto found = mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->message.wParam, static_cast<std::uint64_t>(expectedNumber));
        EXPECT_EQ(found->message.lParam, model);
        Post(WM_SB_TICK);
        const auto list = view_.WaitFor(WM_SB_LIST, kPatienceMs);
        ASSERT_TRUE(list);
        ASSERT_TRUE(ListOf(*list));
        ASSERT_EQ(ListOf(*list)->size(), 1u);
        ASSERT_EQ(board_.State(), CSwitchBoard::kStateReady);
    }

    // Scans the USB bus alone, waits for `count` meters to identify and ends the scan.
    void ScanUsbAndFind(std::size_t count) {
        board_.includeSerial = false;
        Scan(view_);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_TRUE(mainFrame_.WaitFor(WM_SB_METER_FOUND, kPatienceMs)) << "meter " << i;
        Post(WM_SB_TICK);
        std::optional<ProbeMessage> list;
        ASSERT_TRUE(Eventually([&] {
            list = view_.WaitFor(WM_SB_LIST, 50);
            return list && ListOf(*list) && ListOf(*list)->size() == count;
        }));
        ASSERT_EQ(board_.State(), CSwitchBoard::kStateReady);
        // Nothing of the scan is left over for the test to read.
        Settle();
        while (view_.WaitNext(0)) {
        }
        while (mainFrame_.WaitNext(0)) {
        }
    }

    // Attaches `window` as the meter window of meter `number` and waits for the release.
    void AttachMeterWindow(const CMessageProbe& window, std::int64_t number) {
        Post(WM_SB_SET_METER_WINDOW, window.Id(), number);
        ASSERT_TRUE(Eventually([&] {
            const auto info = InfoOfNumber(number);
            return info && info->owner == 0;
        }));
    }

    std::optional<structMeterInfo> InfoOfNumber(std::int64_t number) const {
        for (std::int64_t i = 0; i < board_.MeterCount(); ++i) {
            const auto info = board_.MeterInfoAt(static_cast<std::size_t>(i));
            if (info && info->number == number)
                return info;
        }
        return std::nullopt;
    }

    std::shared_ptr<CSimulatedUsbBackend> usb_ = std::make_shared<CSimulatedUsbBackend>();
    CScopedPortMap ports_;
    CMessageProbe mainFrame_;
    CMessageProbe view_;
    CSwitchBoard board_;
};

}  // namespace kestrion::sbtest
