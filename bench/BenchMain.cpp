// The benchmarks' entry point. Besides Google Benchmark's own table it prints, for every
// benchmark run at both report sizes, the ratio of the large time to the small one: an
// operation that grows like n log n stays well under 12 between 8,192 and 65,534 records,
// a quadratic one comes out near 64. Times are compared only within one run; on a busy
// machine, run with --benchmark_repetitions=5 or so.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/Allocator.h"

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // The family and the size argument from the name's parts, not from the full
            // name, which also carries settings such as the warm-up time.
            const std::string& family = run.run_name.function_name;
            const std::string& args = run.run_name.args;
            // Benchmarks with a documented least time report against it instead.
            if (const auto minimum = run.counters.find("minimum_ms");
                minimum != run.counters.end() && minimum->second.value > 0) {
                toMinimum_[family + "/" + args] = {run.GetAdjustedRealTime(), run.time_unit,
                                                   minimum->second.value};
                continue;
            }
            if (args.empty() || args.find_first_not_of("0123456789") != std::string::npos)
                continue;
            // With --benchmark_repetitions the fastest repetition counts, at both sizes
            // alike: the least disturbed by whatever else the machine was doing.
            const long size = std::stol(args);
            const double time = run.GetAdjustedCPUTime();
            const auto [it, first] = times_[family].try_emplace(size, time);
            if (!first && time < it->second)
                it->second = time;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-48s %12s\n", "growth from 8192 to 65534 records", "time ratio");
        bool warmOver = false;
        for (const auto& [family, bySize] : times_) {
            const auto small = bySize.find(8192);
            const auto large = bySize.find(65534);
            if (small == bySize.end() || large == bySize.end() || small->second <= 0)
                continue;
            const double ratio = large->second / small->second;
            const bool warm = family.ends_with("_WarmCache");
            std::printf("%-48s %12.2f%s\n", family.c_str(), ratio,
                        ratio <= 12.0 ? ""
                        : warm        ? "  <-- over 12 with the small report cached"
                                      : "  <-- over 12");
            warmOver = warmOver || (warm && ratio > 12.0);
        }
        if (warmOver) {
            std::printf(
                "(A _WarmCache run repeats the operation on data the processor caches still "
                "hold: all of an 8,192-record report, not a 65,534-record one. Its _ColdCache "
                "twin starts both sizes from empty caches and shows the growth of the work.)\n");
        }
        if (toMinimum_.empty())
            return;
        std::printf("\n%-48s %12s %12s %8s\n", "measured against the documented minimum",
                    "measured ms", "minimum ms", "ratio");
        for (const auto& [name, entry] : toMinimum_) {
            const double ms = entry.time * 1000.0 / benchmark::GetTimeUnitMultiplier(entry.unit);
            std::printf("%-48s %12.1f %12.1f %8.2f\n", name.c_str(), ms, entry.minimumMs,
                        ms / entry.minimumMs);
        }
    }

private:
    std::map<std::string, std::map<long, double>> times_;
    struct MinimumEntry {
        double time;
        benchmark::TimeUnit unit;
        double minimumMs;
    };
    std::map<std::string, MinimumEntry> toMinimum_;
};

}  // namespace

int main(int argc, char** argv) {
    // The allocator settings of the programs that open reports.
    kestrion::TuneAllocatorForLargeReports();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
