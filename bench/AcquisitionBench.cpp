// How much a measurement run adds to each reading beyond the waits the meter protocol
// prescribes: one report view runs the protocol Blank x1, Sample x N (one cycle) against one
// simulated TQ6 meter, on the simulated USB bus or on a serial port (a pseudo-terminal),
// with an operator who answers every prompt "proceed" at once. Measured is the wall time
// from the start command to the run being idle again; the app layer's main frame ticks the
// switchboard every 300 ms and attaches the meter window on a headless loop, and the view's
// timers run on that loop meanwhile, as in the desktop program.
//
// The least such a run can take: a TQ6 takes one measure transaction per reading. On USB
// the only wait the protocol prescribes for it is the measuring period (the transaction
// job waits for events, not for fixed pauses; the fixed pauses of the meter side belong to
// connecting, to serial transports and to frequency changes, none of which a run on USB
// without frequency dependence meets). On a serial port the transaction also keeps the
// serial transport's pauses: the pause before the acknowledgement is read and the pause
// before the data reply is read (which includes the period). The blank is measured with
// the same period as the samples, so
//     minimum = (1 blank + N samples) x (period on USB, or the two serial pauses).
// The simulated meter is given no answering latency of its own, so whatever the run takes
// beyond that is the program's: prompts, records, message round trips through the
// switchboard and meter threads, the transaction job, and the processing of the cycle at
// its end. `to_minimum` is the measured time over the minimum; `overhead_per_reading_ms`
// spreads the difference over the readings. Real time; compare within one run only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "HeadlessRun.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/Rs232Connection.h"

namespace kestrion {
namespace {

using bench::BenchTransport;
using bench::CBenchSession;
using bench::kBlankReadings;
using bench::structRunFigures;

// The least one measure transaction of `periodMs` takes on `transport`.
std::int64_t PrescribedPerReadingMs(BenchTransport transport, std::int64_t periodMs) {
    if (transport == BenchTransport::Usb)
        return periodMs;
    const auto duration = static_cast<std::uint32_t>(periodMs);
    return static_cast<std::int64_t>(CRs232Connection::kAckPauseMs) +
           static_cast<std::int64_t>(CRs232Connection::ReplyPauseMs(duration));
}

void RunOverheadTq6(benchmark::State& state, BenchTransport transport) {
    // No serial port of the machine takes part (the serial run maps its own).
    const CPortMap previous = ActivePortMap();
    SetActivePortMap(CPortMap{});
    const std::int64_t samples = state.range(0);
    const std::int64_t periodMs = state.range(1);
    const std::int64_t readings = kBlankReadings + samples;
    const std::int64_t minimumMs = readings * PrescribedPerReadingMs(transport, periodMs);
    double total = 0;
    for (auto _ : state) {
        structRunFigures figures;
        {
            CBenchSession session(samples, static_cast<float>(periodMs), transport);
            figures = session.Run();
        }
        if (!figures.error.empty() || figures.runMs < 0) {
            state.SkipWithError(figures.error.empty() ? "the run did not end"
                                                      : figures.error.c_str());
            break;
        }
        if (figures.records != samples) {
            const std::string error = "the run stored " + std::to_string(figures.records) +
                                      " records instead of " + std::to_string(samples);
            state.SkipWithError(error.c_str());
            break;
        }
        total += figures.runMs;
        state.SetIterationTime(figures.runMs / 1000.0);
    }
    SetActivePortMap(previous);
    const double mean =
        state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
    state.counters["readings"] = static_cast<double>(readings);
    state.counters["minimum_ms"] = static_cast<double>(minimumMs);
    state.counters["to_minimum"] = mean / static_cast<double>(minimumMs);
    state.counters["overhead_per_reading_ms"] =
        (mean - static_cast<double>(minimumMs)) / static_cast<double>(readings);
}

void BM_RunOverheadUsbTq6(benchmark::State& state) {
    RunOverheadTq6(state, BenchTransport::Usb);
}

void BM_RunOverheadSerialTq6(benchmark::State& state) {
    RunOverheadTq6(state, BenchTransport::Serial);
}

// Samples and period in milliseconds: a short period shows the overhead plainly; a long one
// shows whether it grows with the period (it should not).
void RunOverheadRuns(benchmark::internal::Benchmark* runs) {
    runs->Args({20, 100})
        ->Args({5, 1000})
        ->ArgNames({"samples", "period_ms"})
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RunOverheadUsbTq6)->Apply(RunOverheadRuns);
BENCHMARK(BM_RunOverheadSerialTq6)->Apply(RunOverheadRuns);

// The run journal's cost: the same run with every record flushed to the journal and
// without, one after the other in each iteration; journal_ratio is their ratio.
void BM_RunJournal(benchmark::State& state) {
    const std::int64_t samples = state.range(0);
    const auto periodMs = static_cast<float>(state.range(1));
    double with = 0;
    double without = 0;
    for (auto _ : state) {
        double thisRun = 0;
        for (const bool journal : {false, true}) {
            structRunFigures figures;
            {
                CBenchSession session(samples, periodMs, BenchTransport::Usb, journal);
                figures = session.Run();
            }
            if (!figures.error.empty() || figures.records != samples) {
                state.SkipWithError(figures.error.empty() ? "the run lost records"
                                                          : figures.error.c_str());
                return;
            }
            (journal ? with : without) += figures.runMs;
            thisRun = figures.runMs;
        }
        state.SetIterationTime(thisRun / 1000.0);
    }
    state.counters["journal_ratio"] = without > 0 ? with / without : 0;
}
BENCHMARK(BM_RunJournal)
    ->Args({20, 100})
    ->ArgNames({"samples", "period_ms"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrion
