// Whole-report operations a user triggers on a full report: open, save, text export and
// statistics, at 8,192 and 65,534 records.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "BenchSupport.h"
#include "acquisition/TextExport.h"
#include "core/OperatorMessages.h"
#include "platform/Text.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"
#include "report/Statistics.h"

namespace kestrion {
namespace {

namespace fs = std::filesystem;

class SilentOperator : public IOperatorMessages {
public:
    MessageAnswer ShowMessage(std::u16string_view, std::u16string_view, MessageIcon,
                              MessageButtons) override {
        return MessageAnswer::Ok;
    }
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }
};

// A folder of this run's report files, removed with everything in it when the program
// ends (a full report is a 44 MB file).
class CBenchDirectory {
public:
    CBenchDirectory()
        : path_(fs::temp_directory_path() / ("kestrion-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~CBenchDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

fs::path BenchDirectory() {
    static const CBenchDirectory dir;
    return dir.Path();
}

// A report with every column shown and `count` records of varied names, times, values,
// depths and positions (deterministic).
std::unique_ptr<CKestrionDoc> MakeReport(std::int64_t count) {
    auto doc = std::make_unique<CKestrionDoc>();
    doc->columns = 0x1FFF;
    doc->notationKind = 0;
    doc->digits = 4;
    doc->fixedExponent = -4;
    std::mt19937_64 random(count);
    std::uniform_real_distribution<double> value(-1e-3, 1e-2);
    std::uniform_int_distribution<int> cell(0, 99);
    structDateTime time{2024, 5, 0, 17, 8, 0, 0, 0};
    for (std::int64_t i = 0; i < count; ++i) {
        CMeasurement record;
        record.SetValue(CGreat(value(random)), 1, 0, 1);
        record.SetCorrectionOffset(CGreat(value(random) / 100));
        record.name = Sprintf("S%05lld", static_cast<long long>(random() % 50000));
        record.comment = Sprintf("c%d", cell(random));
        record.kind = 200;
        record.sensorIndex = 1;
        time.minute = static_cast<std::uint16_t>(i / 60 % 60);
        time.hour = static_cast<std::uint16_t>(8 + i / 3600 % 12);
        time.second = static_cast<std::uint16_t>(i % 60);
        time.day = static_cast<std::uint16_t>(1 + i / 43200 % 28);
        record.time = time;
        record.SetDepth(CGreat(cell(random) * 0.05));
        record.SetPosition(CGreat(cell(random) * 0.5), CGreat(cell(random) * 0.25));
        record.latitude = 50.0 + cell(random) * 1e-4;
        record.longitude = -1.0 + cell(random) * 1e-4;
        doc->AddMeasurement(record);
    }
    return doc;
}

CKestrionDoc& CachedReport(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<CKestrionDoc>> cache;
    auto& slot = cache[count];
    if (!slot)
        slot = MakeReport(count);
    return *slot;
}

fs::path SavedReport(std::int64_t count) {
    const fs::path path = BenchDirectory() / ("report-" + std::to_string(count) + ".ksr");
    if (!fs::exists(path)) {
        SilentOperator messages;
        CachedReport(count).OnSaveDocument(FromUtf8(path.string()), messages);
    }
    return path;
}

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
