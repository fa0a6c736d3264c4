// How long a scan takes from its start to the switchboard's ready state, with 1 and with 8
// simulated TQ6 meters on the simulated USB bus, ticked every 300 ms as the main frame does.
// The countdown ends at the first tick after every meter has identified itself, so the
// least a scan can take is one identification's prescribed pauses (200 ms after the ping,
// 200 ms after the device texts; the meters identify in parallel, each on its own thread)
// rounded up to the next tick. The figure is the ratio of the measured time to that
// minimum: near 1 the scan adds nothing of its own; a growth with the meter count shows
// meters waiting for one another. Real time; compare within one run only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/MeterMessages.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/UsbSettings.h"
#include "platform/MessageProbe.h"

namespace kestrion {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kTickMs = 300;
// The pauses of one second-generation identification: after the ping and after the
// device texts.
constexpr std::int64_t kIdentificationPausesMs = 200 + 200;
constexpr std::int64_t kMinimumMs = (kIdentificationPausesMs + kTickMs - 1) / kTickMs * kTickMs;
// A scan that has not ended by then has failed.
constexpr std::int64_t kGiveUpMs = 30000;

// Milliseconds from posting the scan to the list its finish sends; -1 when it did not end.
// `found` receives the number of meters listed.
double ScanToReady(int meters, std::size_t& found) {
    auto bus = std::make_shared<metersim::CSimulatedUsbBackend>();
    for (int i = 0; i < meters; ++i) {
        metersim::SimConfig config;
        config.model = metersim::SimMeterModel::TQ6;
        // Distinct serial numbers give distinct meter numbers.
        config.texts.serialNumber = std::to_string(1001 + i);
        bus->AddDevice(config, DefaultUsbMeterIdentifiers());
    }
    CMessageProbe window;
    CSwitchBoard board(window.Id());
    board.includeSerial = false;
    board.SetUsbBackend(bus);
    board.SetUsbIdentifiers(DefaultUsbMeterIdentifiers());
    if (!board.Start())
        return -1;

    const auto start = Clock::now();
    PostThreadMessage(board.ThreadId(), WM_SB_SCAN, 0, static_cast<std::int64_t>(window.Id()));
    auto nextTick = start + std::chrono::milliseconds(kTickMs);
    bool scanning = false;
    double elapsed = -1;
    while (Clock::now() - start < std::chrono::milliseconds(kGiveUpMs)) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now());
        if (auto message = window.WaitNext(std::max<std::int64_t>(wait.count(), 0))) {
            const Message& m = message->message;
            if (m.id == WM_SB_STATE && m.wParam == CSwitchBoard::kStateScanning)
                scanning = true;
            if (scanning && m.id == WM_SB_LIST && m.wParam == CSwitchBoard::kStateReady) {
                elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                const auto* list = m.payload.Get<MeterDescriptions>();
                found = list ? list->size() : 0;
                break;
            }
            continue;
        }
        PostThreadMessage(board.ThreadId(), WM_SB_TICK);
        nextTick += std::chrono::milliseconds(kTickMs);
    }
    board.Exit();
    return elapsed;
}

void BM_ScanToReadyUsbTq6(benchmark::State& state) {
    // No serial port of the machine takes part.
    const CPortMap previous = ActivePortMap();
    SetActivePortMap(CPortMap{});
    const int meters = static_cast<int>(state.range(0));
    double total = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const double ms = ScanToReady(meters, found);
        if (ms < 0) {
            state.SkipWithError("the scan did not end");
            break;
        }
        total += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    SetActivePortMap(previous);
    const double mean =
        state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
    state.counters["meters_found"] = static_cast<double>(found);
    state.counters["minimum_ms"] = static_cast<double>(kMinimumMs);
    state.counters["to_minimum"] = mean / static_cast<double>(kMinimumMs);
}
BENCHMARK(BM_ScanToReadyUsbTq6)
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrion
