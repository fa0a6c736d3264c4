// The report view benchmarks' entry point: one QApplication (on the offscreen platform
// unless QT_QPA_PLATFORM names another) for every benchmark. Besides Google Benchmark's
// own table it prints each comparison the view is held to: a screen painted or scrolled
// on a full report against one of 100 records, and a report window opened against its
// document read alone. The fastest repetition of each counts; times are compared only
// within one run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ViewBenchSupport.h"
#include "platform/Allocator.h"

namespace {

struct structComparison {
    const char* measure;
    const char* measured;  // run name of the figure held to the target
    const char* against;   // run name of the figure it is compared with
    double target;         // the most the ratio measured / against may be; 0 none
};

constexpr structComparison kComparisons[] = {
    {"paint one screen: 65534 vs 100 records", "BM_ViewPaintScreen/65534", "BM_ViewPaintScreen/100",
     1.2},
    {"scroll one page: 65534 vs 100 records", "BM_ViewScrollPage/65534", "BM_ViewScrollPage/100",
     1.2},
    {"open 65534 records: window vs document", "BM_OpenReportWindow/65534",
     "BM_OpenDocumentOnly/65534", 1.3},
    // The graphs and printed pages (GraphBench.cpp).
    {"graph points: 65534 vs 8192 records", "BM_GraphBuild2D/65534", "BM_GraphBuild2D/8192", 10.0},
    {"grid cells: 65534 vs 8192 records", "BM_GraphBuildGrid/65534", "BM_GraphBuildGrid/8192",
     10.0},
    {"paint the graph: 65534 vs 8192 records", "BM_GraphPaint/65534", "BM_GraphPaint/8192", 1.5},
    {"print page: last vs first of 65534", "BM_PrintPage/1", "BM_PrintPage/0", 1.2},
    {"print to PDF: 65534 vs 8192 records", "BM_PrintPdf/65534", "BM_PrintPdf/8192", 9.0},
    // No target: what of a window's opening grows with the report.
    {"make the view: 65534 vs 100 records", "BM_ViewCreate/65534", "BM_ViewCreate/100", 0.0},
    {"open a window: 65534 vs 100 records", "BM_OpenReportWindow/65534", "BM_OpenReportWindow/100",
     0.0},
};

class ComparisonReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // The family and the size from the name's parts, without the settings the
            // full name carries (warm-up time, repetitions).
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const double toMs = 1000.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Keep(cpuMs_, name, run.GetAdjustedCPUTime() * toMs);
            Keep(realMs_, name, run.GetAdjustedRealTime() * toMs);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-42s %11s %11s %7s %7s %11s\n", "comparison (CPU time, fastest run)",
                    "measured ms", "against ms", "ratio", "target", "wall ratio");
        for (const structComparison& c : kComparisons) {
            const auto measured = cpuMs_.find(c.measured);
            const auto against = cpuMs_.find(c.against);
            if (measured == cpuMs_.end() || against == cpuMs_.end() || against->second <= 0) {
                std::printf("%-42s %11s\n", c.measure, "not run");
                continue;
            }
            const double ratio = measured->second / against->second;
            const double wallRatio = realMs_[c.measured] / realMs_[c.against];
            if (c.target <= 0) {
                std::printf("%-42s %11.3f %11.3f %7.2f %7s %11.2f\n", c.measure, measured->second,
                            against->second, ratio, "-", wallRatio);
                continue;
            }
            std::printf("%-42s %11.3f %11.3f %7.2f %7.2f %11.2f%s\n", c.measure, measured->second,
                        against->second, ratio, c.target, wallRatio,
                        ratio <= c.target ? "" : "  <-- over the target");
        }
    }

private:
    static void Keep(std::map<std::string, double>& fastest, const std::string& name, double ms) {
        const auto [it, first] = fastest.try_emplace(name, ms);
        if (!first && ms < it->second)
            it->second = ms;
    }

    std::map<std::string, double> cpuMs_;
    std::map<std::string, double> realMs_;
};

}  // namespace

int main(int argc, char** argv) {
    // The allocator settings of the desktop program.
    kestrion::TuneAllocatorForLargeReports();
    // Google Benchmark's flags first; Qt takes its own (-platform ...) from what is left.
    benchmark::Initialize(&argc, argv);
    kestrion::UseOffscreenPlatformByDefault();
    QApplication application(argc, argv);
    kestrion::UseBenchSettings();
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ComparisonReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
