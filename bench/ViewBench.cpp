// The desktop program's report view on a report of 100 records and on a full one of 65,534:
// painting one screen of the table, scrolling it by a page, making the view, and opening
// the report into a report window of the main frame against reading its file into a
// document alone. The view formats only the rows on screen, so the two sizes should paint
// and scroll alike.
// The ratios are printed by ViewBenchMain.cpp.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QString>
#include <algorithm>
#include <memory>
#include <string>

#include "ReportFiles.h"
#include "ViewBenchSupport.h"
#include "platform/Text.h"
#include "report/MeasurementStore.h"
#include "report/ReportDocument.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"
#include "ui/view/KestrionView.h"

namespace kestrion {
namespace {

constexpr std::int64_t kSmall = 100;
constexpr std::int64_t kFull = CMeasurementStore::kMaxRecords;
// The view's size, and the main frame's (whose report windows open at 17/20 of its client
// area: about as large as the view).
constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 800;
constexpr int kFrameWidth = 1400;
constexpr int kFrameHeight = 1000;

QString ReportPath(std::int64_t count) {
    return QString::fromStdString(SavedReport(count).string());
}

// The report of `count` records read from its file, in a view of its own on screen.
class CShownReport {
public:
    explicit CShownReport(std::int64_t count) {
        if (document_.OnOpenDocument(FromUtf8(SavedReport(count).string())) != OpenResult::Opened)
            return;
        view_ = std::make_unique<CKestrionView>(document_, messages_);
        view_->resize(kViewWidth, kViewHeight);
        CPaintCounter paints(*view_);
        view_->show();
        painted_ = WaitForPaint(paints, 0);
    }

    // False, with the benchmark skipped, when the report was not read or not painted, or
    // when its rows fit on one screen.
    bool Ready(benchmark::State& state) {
        if (!view_ || !painted_) {
            state.SkipWithError("the report was not opened or not painted");
            return false;
        }
        if (!view_->Model().VerticalScrollBarShown() ||
            view_->Model().DataRows() >= view_->Model().RowCount()) {
            state.SkipWithError("every row fits on one screen");
            return false;
        }
        return true;
    }

    CKestrionView& View() { return *view_; }

private:
    SilentOperator messages_;
    CKestrionDoc document_;
    std::unique_ptr<CKestrionView> view_;
    bool painted_ = false;
};

// What every iteration of a paint benchmark must have done: painted the view once, with
// a full screen of rows.
void CheckRepaints(benchmark::State& state, const CKestrionView& view, std::int64_t paints,
                   std::int64_t dataRows) {
    if (paints != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("the view was not painted once per iteration");
    else if (view.LastPaintRowCount() != dataRows)
        state.SkipWithError("the last paint did not fill the table");
    state.counters["rows"] = static_cast<double>(view.LastPaintRowCount());
}

// One screen of the table painted again where it stands (the view's Invalidate, as after
// any change the model reports, then the paint itself).
void BM_ViewPaintScreen(benchmark::State& state) {
    CShownReport report(state.range(0));
    if (!report.Ready(state))
        return;
    CKestrionView& view = report.View();
    const CPaintCounter paints(view);
    for (auto _ : state) {
        view.Invalidate();
        view.repaint();
    }
    CheckRepaints(state, view, paints.Count(), view.Model().DataRows());
}

// The vertical scroll bar moved on by one page (as a click in its trough does) and the
// screen painted; from the last page back to the first.
void BM_ViewScrollPage(benchmark::State& state) {
    CShownReport report(state.range(0));
    if (!report.Ready(state))
        return;
    CKestrionView& view = report.View();
    QScrollBar* bar = view.VerticalScrollBar();
    const CPaintCounter paints(view);
    std::int64_t misplaced = 0;
    for (auto _ : state) {
        const int next = bar->value() == bar->maximum()
                             ? 0
                             : std::min(bar->value() + bar->pageStep(), bar->maximum());
        bar->setValue(next);
        view.repaint();
        misplaced += view.LastPaintFirstRow() != next ? 1 : 0;
    }
    CheckRepaints(state, view, paints.Count(), view.Model().DataRows());
    if (misplaced != 0)
        state.SkipWithError("a paint did not start at the page scrolled to");
}

// A report window as File > Open makes it: the main frame reads the file, makes the
// window with its view and shows it; timed to the view's first paint. Closing the window
// is not timed.
void BM_OpenReportWindow(benchmark::State& state) {
    const QString path = ReportPath(state.range(0));
    SilentOperator messages;
    CMainFrame frame;
    frame.SetMessages(&messages);
    // The switchboard is never started here; no port or USB device would be looked at.
    frame.Controller().Board().includeUsb = false;
    frame.Controller().Board().includeSerial = false;
    frame.resize(kFrameWidth, kFrameHeight);
    frame.show();
    SettleEvents(50);
    for (auto _ : state) {
        CChildFrame* child = frame.OpenFile(path);
        if (child == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        bool painted = false;
        {
            const CPaintCounter paints(child->View());
            painted = WaitForPaint(paints, 0);
        }
        state.PauseTiming();
        state.counters["view_width"] = child->View().width();
        state.counters["view_height"] = child->View().height();
        delete child;
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!painted) {
            state.SkipWithError("the report window was not painted");
            break;
        }
    }
}

// The view's share of opening a report, without painting: the view made over a document
// already read (the display list built, every record's selected flag cleared and read
// back, the layout), and sized as the window sizes it. Its destruction is not timed.
void BM_ViewCreate(benchmark::State& state) {
    CKestrionDoc document;
    SilentOperator messages;
    if (document.OnOpenDocument(FromUtf8(SavedReport(state.range(0)).string())) !=
        OpenResult::Opened) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        auto view = std::make_unique<CKestrionView>(document, messages);
        view->resize(kViewWidth, kViewHeight);
        benchmark::DoNotOptimize(view->Model().RowCount());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

// The same file read into a document alone (as BM_ReportOpen does; its destruction not
// timed, as the window's closing is not).
void BM_OpenDocumentOnly(benchmark::State& state) {
    const std::u16string path = FromUtf8(SavedReport(state.range(0)).string());
    for (auto _ : state) {
        auto doc = std::make_unique<CKestrionDoc>();
        if (doc->OnOpenDocument(path) != OpenResult::Opened) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(doc->store.Count());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}

// The small report first; each size warmed up, three repetitions of which the reporter
// keeps the fastest. The CPU time is the whole process's, should Qt hand part of a paint to
// its worker threads.
constexpr benchmark::TimeUnit kMs = benchmark::kMillisecond;
#define VIEW_SIZES \
    Arg(kSmall)->Arg(kFull)->MinWarmUpTime(0.1)->Repetitions(3)->MeasureProcessCPUTime()->Unit(kMs)

BENCHMARK(BM_ViewPaintScreen)->VIEW_SIZES;
BENCHMARK(BM_ViewScrollPage)->VIEW_SIZES;
BENCHMARK(BM_ViewCreate)->VIEW_SIZES;
BENCHMARK(BM_OpenDocumentOnly)->VIEW_SIZES;
BENCHMARK(BM_OpenReportWindow)->VIEW_SIZES;

}  // namespace
}  // namespace kestrion
