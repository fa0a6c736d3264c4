// Whole-report operations a user triggers on a full report: open, save, text export and
// statistics, at 8,192 and 65,534 records.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ReportFiles.h"
#include "acquisition/TextExport.h"
#include "platform/Text.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"
#include "report/Statistics.h"

namespace kestrion {
namespace {

void BM_ReportSave(benchmark::State& state) {
    CKestrionDoc& doc = CachedReport(state.range(0));
    const std::u16string path = FromUtf8((BenchDirectory() / "save.ksr").string());
    SilentOperator messages;
    for (auto _ : state) {
        if (!doc.OnSaveDocument(path, messages))
            state.SkipWithError("save failed");
    }
}

void BM_ReportOpen(benchmark::State& state) {
    const std::u16string path = FromUtf8(SavedReport(state.range(0)).string());
    for (auto _ : state) {
        CKestrionDoc doc;
        if (doc.OnOpenDocument(path) != OpenResult::Opened)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(doc.store.Count());
    }
}

void BM_TextExport(benchmark::State& state) {
    CKestrionDoc& doc = CachedReport(state.range(0));
    CMeasurementStore::RecordIdList ids;
    doc.GetSortedMeasurements(0x0001, ids, false);
    structExportRequest request;
    request.settings = ReportTextSettings(doc, -1);
    request.count = ids.size();
    request.source = RecordsFromStore(doc.store, ids);
    for (auto _ : state) {
        const std::string bytes = TextExportBytes(request);
        benchmark::DoNotOptimize(bytes.data());
    }
}

// The figures of the statistics window over every record. Warm: one window after
// another on the same report; cold: the caches emptied before each (see EvictCaches).
void Statistics(benchmark::State& state, bool cold) {
    CKestrionDoc& doc = CachedReport(state.range(0));
    const structReportTextSettings settings = ReportTextSettings(doc, -1);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            EvictCaches();
            state.ResumeTiming();
        }
        std::vector<const CMeasurement*> records;
        records.reserve(static_cast<size_t>(doc.store.Count()));
        for (const auto& [id, record] : doc.store.Records()) records.push_back(&record);
        const structStatisticsTexts texts =
            ComputeStatistics(records, StatisticsInputs(settings.display, 0.0, 0.0));
        benchmark::DoNotOptimize(texts.average.data());
    }
}

void BM_Statistics_WarmCache(benchmark::State& state) {
    Statistics(state, false);
}
void BM_Statistics_ColdCache(benchmark::State& state) {
    Statistics(state, true);
}

constexpr std::int64_t kSmall = 8192;
constexpr std::int64_t kFull = 65534;

// Each size is warmed up first (see StoreBench.cpp). A full report's save or export runs
// once per repetition, and its first run still finds the heap growing: three repetitions,
// of which the reporter keeps the fastest.
#define REPORT_SIZES Arg(kSmall)->Arg(kFull)->MinWarmUpTime(0.1)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_ReportSave)->REPORT_SIZES->Repetitions(3);
BENCHMARK(BM_ReportOpen)->REPORT_SIZES;
BENCHMARK(BM_TextExport)->REPORT_SIZES->Repetitions(3);
BENCHMARK(BM_Statistics_WarmCache)->REPORT_SIZES;
BENCHMARK(BM_Statistics_ColdCache)
    ->Arg(kSmall)
    ->Arg(kFull)
    ->Iterations(10)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrion
