// The measurement store's user-triggered operations on reports of 8,192 and 65,534
// records: filling a report one record at a time, one insertion, update, sort by a
// column, remove a selection, rebuild, distinct values, and writing and reading the store
// section. Compare the two sizes within one run: an O(n log n) operation grows by about
// 9x between them, a quadratic one by about 64x.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "core/Archive.h"
#include "platform/Text.h"
#include "report/Measurement.h"
#include "report/MeasurementStore.h"

namespace kestrion {
namespace {

constexpr std::int64_t kSmall = 8192;
constexpr std::int64_t kFull = CMeasurementStore::kMaxRecords;

// A record as an acquisition makes them: numbered names, one comment, a grid walk, rising
// depth and time, scattered values. The numbers have five digits, so that names come in
// ascending order at both sizes: with four, every name from 10,000 on would sort among
// the earlier ones, and the full report alone would insert its names mid-index.
CMeasurement AcquiredRecord(std::int64_t i, std::mt19937& random) {
    CMeasurement r;
    r.name = Sprintf("Temp~%05lld~core", static_cast<long long>(i));
    r.sensorIndex = 1;
    r.SetValue(CGreat(static_cast<double>(random() % 100000) / 1000.0), 1, 0, 1);
    r.SetCorrectionOffset(CGreat(static_cast<double>(random() % 5)));
    r.positionX = CGreat(static_cast<std::int64_t>(i % 256));
    r.positionY = CGreat(static_cast<std::int64_t>(i / 256));
    r.depth = CGreat(static_cast<double>(i) * 0.05);
    r.latitude = 51.0 + static_cast<double>(random() % 10000) / 1e6;
    r.longitude = -0.1 + static_cast<double>(random() % 10000) / 1e6;
    r.time = structDateTime{2023,
                            6,
                            4,
                            15,
                            static_cast<std::uint16_t>(i / 3600000 % 24),
                            static_cast<std::uint16_t>(i / 60000 % 60),
                            static_cast<std::uint16_t>(i / 1000 % 60),
                            static_cast<std::uint16_t>(i % 1000)};
    r.recordId = i + 1;
    return r;
}

// A store of n records, built the quick way: the reader rebuilds the indexes of a section
// whose check text does not match.
CMeasurementStore MakeStore(std::int64_t n) {
    std::mt19937 random(1);
    CArchive out;
    out.WriteInt32(0);
    out.WriteByte(0);
    out.WriteInt32(static_cast<std::int32_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        CMeasurement r = AcquiredRecord(i, random);
        r.Serialize(out, 5, CMeasurement::kPlatformPc);
    }
    out.WriteString(u"rebuild");
    CArchive in(out.Buffer());
    CMeasurementStore store;
    store.Serialize(in, 5, CMeasurement::kPlatformPc);
    return store;
}

const CMeasurementStore& CachedStore(std::int64_t n) {
    static const CMeasurementStore small = MakeStore(kSmall);
    static const CMeasurementStore full = MakeStore(kFull);
    return n == kSmall ? small : full;
}

// A report filled the way an acquisition fills it: every record inserted on its own into
// the store, from empty to the size.
void BM_InsertOneByOne(benchmark::State& state) {
    std::mt19937 random(2);
    std::vector<CMeasurement> acquired;
    for (std::int64_t i = 0; i < state.range(0); ++i) acquired.push_back(AcquiredRecord(i, random));
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<CMeasurementStore>();
        std::vector<CMeasurement> records = acquired;
        state.ResumeTiming();
        for (CMeasurement& r : records) benchmark::DoNotOptimize(store->Insert(r));
        state.PauseTiming();
        store.reset();
        records.clear();
        state.ResumeTiming();
    }
}

// One insertion into a store one record short of the size (the record is taken out again
// outside the timing): what a measurement adds to a large report. Warm: insertions back
// to back; cold: as in a run, where each reading comes after seconds of other work.
void InsertIntoLargeReport(benchmark::State& state, bool cold) {
    CMeasurementStore store = CachedStore(state.range(0));
    std::mt19937 random(2);
    const CMeasurement newest = AcquiredRecord(state.range(0), random);
    store.Remove(store.Records().rbegin()->first);
    for (auto _ : state) {
        CMeasurement r = newest;
        if (cold) {
            state.PauseTiming();
            EvictCaches();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(store.Insert(r));
        state.PauseTiming();
        store.Remove(r.recordId);
        state.ResumeTiming();
    }
}

void BM_InsertIntoLargeReport_WarmCache(benchmark::State& state) {
    InsertIntoLargeReport(state, false);
}
void BM_InsertIntoLargeReport_ColdCache(benchmark::State& state) {
    InsertIntoLargeReport(state, true);
}

// A correction changes one record's corrected value and offset.
void BM_UpdateField(benchmark::State& state) {
    CMeasurementStore store = CachedStore(state.range(0));
    const std::int64_t id = store.Count() / 2;
    CMeasurement r;
    store.GetRecord(id, r);
    int flip = 0;
    for (auto _ : state) {
        r.SetCorrectionOffset(CGreat(static_cast<std::int64_t>(flip++ % 7)));
        benchmark::DoNotOptimize(store.UpdateField(kFieldOffset, r, id));
        benchmark::DoNotOptimize(store.UpdateField(kFieldCorrected, r, id));
    }
}

const std::int64_t kSortKeys[] = {kFieldName, kFieldCorrected, kFieldPosition, kFieldComment};

// A click on a column header: the identifiers in that column's order. Warm: clicks one
// after another on the same report.
void BM_SortByColumn_WarmCache(benchmark::State& state) {
    CMeasurementStore store = CachedStore(state.range(0));
    CMeasurementStore::RecordIdList ids;
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.GetSortedIds(kSortKeys[k++ % 4], ids, true));
    }
}

void BM_SortByColumn_ColdCache(benchmark::State& state) {
    CMeasurementStore store = CachedStore(state.range(0));
    CMeasurementStore::RecordIdList ids;
    std::size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EvictCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.GetSortedIds(kSortKeys[k++ % 4], ids, true));
    }
}

// "Delete Selected" with every third record selected. Warm: the copy of the report made
// just before (outside the timing) is still in the caches.
void RemoveSelection(benchmark::State& state, bool cold) {
    const CMeasurementStore& full = CachedStore(state.range(0));
    // Declared outside the loop so that freeing the previous iteration's store (which is
    // no part of the removal) happens in the assignment, outside the timing.
    CMeasurementStore store;
    for (auto _ : state) {
        state.PauseTiming();
        store = full;
        for (const auto& [id, r] : full.Records()) {
            if (id % 3 == 0)
                store.SetSelected(id, true);
        }
        if (cold)
            EvictCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.RemoveSelected());
    }
}

void BM_RemoveSelection_WarmCache(benchmark::State& state) {
    RemoveSelection(state, false);
}
void BM_RemoveSelection_ColdCache(benchmark::State& state) {
    RemoveSelection(state, true);
}

void BM_RebuildIndexes(benchmark::State& state) {
    CMeasurementStore store = CachedStore(state.range(0));
    for (auto _ : state) {
        store.RebuildIndexes();
        benchmark::ClobberMemory();
    }
}

void BM_DistinctValues(benchmark::State& state) {
    CMeasurementStore store = CachedStore(state.range(0));
    for (auto _ : state) {
        store.DistinctValues(StoreAxis::X);
        store.DistinctValues(StoreAxis::Latitude);
        benchmark::DoNotOptimize(store.xValues.data());
    }
}

void BM_WriteSection(benchmark::State& state) {
    CMeasurementStore store = CachedStore(state.range(0));
    for (auto _ : state) {
        CArchive out;
        store.Serialize(out, 5, CMeasurement::kPlatformPc);
        benchmark::DoNotOptimize(out.Buffer().data());
    }
}

void BM_ReadSection(benchmark::State& state) {
    CMeasurementStore source = CachedStore(state.range(0));
    CArchive out;
    source.Serialize(out, 5, CMeasurement::kPlatformPc);
    const std::vector<std::uint8_t> bytes = out.TakeBuffer();
    for (auto _ : state) {
        CArchive in(bytes);
        CMeasurementStore store;
        store.Serialize(in, 5, CMeasurement::kPlatformPc);
        if (store.LoadError())
            state.SkipWithError("the section did not read back");
        benchmark::DoNotOptimize(store.Count());
    }
}

// A warm-up at each size: otherwise a large-size operation slow enough to run only once
// would be timed on its very first, cold run while the small size averages many warm ones.
#define STORE_SIZES Arg(kSmall)->Arg(kFull)->MinWarmUpTime(0.1)->Unit(benchmark::kMillisecond)
// A fixed number of iterations, repeated: the first repetition is the warm-up, and the
// reporter keeps the fastest one of each size.
#define STORE_SIZES_ITERATIONS(n) \
    Arg(kSmall)->Arg(kFull)->Iterations(n)->Repetitions(3)->Unit(benchmark::kMillisecond)
// Filling a full report takes about a second.
BENCHMARK(BM_InsertOneByOne)->STORE_SIZES_ITERATIONS(3);
BENCHMARK(BM_InsertIntoLargeReport_WarmCache)->STORE_SIZES;
BENCHMARK(BM_InsertIntoLargeReport_ColdCache)->STORE_SIZES_ITERATIONS(20);
BENCHMARK(BM_UpdateField)->STORE_SIZES;
BENCHMARK(BM_SortByColumn_WarmCache)->STORE_SIZES;
// Emptying the caches takes far longer than a click: a fixed number of clicks.
BENCHMARK(BM_SortByColumn_ColdCache)->STORE_SIZES_ITERATIONS(20);
BENCHMARK(BM_RemoveSelection_WarmCache)->STORE_SIZES;
BENCHMARK(BM_RemoveSelection_ColdCache)->STORE_SIZES_ITERATIONS(10);
BENCHMARK(BM_RebuildIndexes)->STORE_SIZES;
BENCHMARK(BM_DistinctValues)->STORE_SIZES;
BENCHMARK(BM_WriteSection)->STORE_SIZES;
BENCHMARK(BM_ReadSection)->STORE_SIZES;

}  // namespace
}  // namespace kestrion
