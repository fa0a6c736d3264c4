// How long a scan takes from its start to the switchboard's ready state, with 1 and with 8
// simulated TQ6 meters on the simulated USB bus, run by the app layer's main frame on a
// headless loop, which ticks the switchboard every 300 ms and attaches the meter windows.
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

#include "CliOperator.h"
#include "app/HeadlessFrame.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/UsbSettings.h"

namespace kestrion {
namespace {

using Clock = std::chrono::steady_clock;

// The pauses of one second-generation identification: after the ping and after the
// device texts.
constexpr std::int64_t kIdentificationPausesMs = 200 + 200;
constexpr std::int64_t kMinimumMs =
    (kIdentificationPausesMs + kFrameTickMs - 1) / kFrameTickMs * kFrameTickMs;
// A scan that has not ended by then has failed.
constexpr std::int64_t kGiveUpMs = 30000;

// Milliseconds from the frame's "Find Meters" to the list its scan's finish sends; -1 when
// it did not end. `found` receives the number of meters listed.
double ScanToReady(int meters, std::size_t& found) {
    auto bus = std::make_shared<metersim::CSimulatedUsbBackend>();
    for (int i = 0; i < meters; ++i) {
        metersim::SimConfig config;
        config.model = metersim::SimMeterModel::TQ6;
        // Distinct serial numbers give distinct meter numbers.
        config.texts.serialNumber = std::to_string(1001 + i);
        bus->AddDevice(config, DefaultUsbMeterIdentifiers());
    }
    CHeadlessLoop loop;
    CCliOperator messages;
    CHeadlessFrame frame(loop, messages);
    frame.Board().includeSerial = false;
    frame.Board().SetUsbBackend(bus);
    frame.Board().SetUsbIdentifiers(DefaultUsbMeterIdentifiers());
    // Started right before the scan, the frame's tick first comes a tick after the scan's
    // start.
    if (!frame.Start())
        return -1;

    const auto start = Clock::now();
    const auto list = frame.Scan(kGiveUpMs);
    if (!list)
        return -1;
    found = list->size();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
