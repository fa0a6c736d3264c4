// The report's graphs and printed pages at 8,192 and 65,534 records: building the 2D graph's
// points and the grid's cells (with the scene a paint draws), repainting the view's graph
// area, laying out and painting the first and the last printed page of a full report, and
// printing a whole report to PDF. The ratios are printed by ViewBenchMain.cpp.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "ReportFiles.h"
#include "ViewBenchSupport.h"
#include "app/PrintPlan.h"
#include "app/ReportGraph.h"
#include "core/Catalogues.h"
#include "report/MeasurementStore.h"
#include "report/ReportDocument.h"
#include "ui/view/KestrionView.h"
#include "ui/view/ReportPrinter.h"

namespace kestrion {
namespace {

constexpr std::int64_t kEighth = 8192;
constexpr std::int64_t kFull = CMeasurementStore::kMaxRecords;
constexpr std::array<std::uint32_t, 5> kColours = {0xFFFFFF, 0x000000, 0xFF0000, 0xFF0000,
                                                   0x0000FF};
// A graph area as a report window of about 1200 x 800 has it.
constexpr structViewRect kArea{20, 200, 726, 400};

// A report of `count` records with the given graph kind, in a view on screen (one per size
// and kind for the whole run).
class CGraphReport {
public:
    CGraphReport(std::int64_t count, std::int64_t graphKind) : document_(MakeReport(count)) {
        document_->graphKind = graphKind;
        document_->graphColours = kColours;
        document_->SetTitle(u"report-graph.ksr");
        view_ = std::make_unique<CKestrionView>(*document_, messages_);
        view_->resize(1200, 800);
        CPaintCounter paints(*view_);
        view_->show();
        painted_ = WaitForPaint(paints, 0);
    }
    bool Ready() const { return painted_; }
    CKestrionDoc& Document() { return *document_; }
    CKestrionView& View() { return *view_; }

private:
    SilentOperator messages_;
    std::unique_ptr<CKestrionDoc> document_;
    std::unique_ptr<CKestrionView> view_;
    bool painted_ = false;
};

CGraphReport& GraphReport(std::int64_t count, std::int64_t graphKind) {
    static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<CGraphReport>> cache;
    auto& slot = cache[{count, graphKind}];
    if (!slot)
        slot = std::make_unique<CGraphReport>(count, graphKind);
    return *slot;
}

// Collecting the records, placing them and making the scene: what a change of the records
// or of the table's order costs the graph. It comes after other work, not straight after
// the same build: the caches are emptied first (see EvictCaches), so that the two sizes
// start alike.
void BuildGraph(benchmark::State& state, std::int64_t graphKind, std::int64_t sortKey) {
    CGraphReport& report = GraphReport(state.range(0), graphKind);
    CKestrionDoc& document = report.Document();
    CMeasurementStore::RecordIdList ids;
    document.store.GetSortedIds(sortKey, ids, false);
    const structDisplaySettings& display = report.View().Model().TextSettings().display;
    for (auto _ : state) {
        state.PauseTiming();
        EvictCaches();
        state.ResumeTiming();
        CReportGraph graph;
        graph.Rebuild(document, ids, sortKey, display, nullptr);
        graph.SetArea(kArea);
        benchmark::DoNotOptimize(graph.Scene(kColours));
    }
    state.counters["records"] = static_cast<double>(ids.size());
}

void BM_GraphBuild2D(benchmark::State& state) {
    BuildGraph(state, kGraph2D, kFieldDepth);
}

void BM_GraphBuildGrid(benchmark::State& state) {
    BuildGraph(state, kGraphGrid, 0);
}

// The graph area painted again (a scrolled table, a run's tick): what the screen shows,
// not every record.
void BM_GraphPaint(benchmark::State& state) {
    CGraphReport& report = GraphReport(state.range(0), kGraphGrid);
    if (!report.Ready()) {
        state.SkipWithError("the report was not painted");
        return;
    }
    CKestrionView& view = report.View();
    const structViewRect& area = view.Layout().graph;
    const QRect rect(area.left, area.top, area.Width(), area.Height());
    for (auto _ : state) {
        view.repaint(rect);
    }
}

// One printed page of a full report laid out and painted: the first (title, summary, graph
// and the start of the table) against the last (the table's end).
void BM_PrintPage(benchmark::State& state) {
    CGraphReport& report = GraphReport(kFull, kGraph2D);
    CKestrionView& view = report.View();
    const CPrintPlan plan(false, true, view.Model().RowCount());
    const std::int64_t page = state.range(0) == 0 ? 1 : plan.PageCount();
    QImage sheet(plan.PageWidth(), plan.PageHeight(), QImage::Format_RGB32);
    for (auto _ : state) {
        const CPrintPlan laidOut(false, true, view.Model().RowCount());
        QPainter p(&sheet);
        view.PaintPrintedPage(p, laidOut, page);
    }
    state.counters["page"] = static_cast<double>(page);
}

// A whole report printed to a PDF file.
void BM_PrintPdf(benchmark::State& state) {
    CGraphReport& report = GraphReport(state.range(0), kGraph2D);
    const QString path = QString::fromStdString((BenchDirectory() / "printed.pdf").string());
    std::int64_t pages = 0;
    for (auto _ : state) {
        const structPrintOutcome outcome = ExportReportPdf(report.View(), path);
        if (!outcome.ok) {
            state.SkipWithError("the PDF was not written");
            return;
        }
        pages = outcome.pagesPrinted;
    }
    state.counters["pages"] = static_cast<double>(pages);
}

#define GRAPH_SIZES Arg(kEighth)->Arg(kFull)->Unit(benchmark::kMillisecond)->Repetitions(3)

BENCHMARK(BM_GraphBuild2D)->GRAPH_SIZES;
BENCHMARK(BM_GraphBuildGrid)->GRAPH_SIZES;
BENCHMARK(BM_GraphPaint)->GRAPH_SIZES;
BENCHMARK(BM_PrintPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_PrintPdf)
    ->Arg(kEighth)
    ->Arg(kFull)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2);

}  // namespace
}  // namespace kestrion
