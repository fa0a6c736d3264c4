// The report view's graphs and printed pages on the offscreen platform: the 2D graph's axis
// titles as the table's order changes, a grid map's painted cells, zoom by right-drag,
// reset by double-click, pointing by a click, Copy Graph; and the PDF the program and the
// command line write, read back with poppler's pdfinfo and pdftotext. Screenshots go to
// /tmp/graph-shots.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "app/PrintPlan.h"
#include "app/ReportGraph.h"
#include "core/Catalogues.h"
#include "report/ReportDocument.h"
#include "report/StoreTestSupport.h"
#include "support/FileSizeLimit.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"
#include "ui/view/ReportPrinter.h"

namespace kestrion::testing {
namespace {

void SaveShot(const QImage& image, const char* name) {
    QDir().mkpath("/tmp/graph-shots");
    image.save(QStringLiteral("/tmp/graph-shots/%1.png").arg(QString::fromLatin1(name)));
}

QColor FromRgb(std::uint32_t rgb) {
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>((rgb >> 16) & 0xFF));
}

// White background, black axes, blue curve; lowest blue, highest red.
constexpr std::array<std::uint32_t, 5> kColours = {0xFFFFFF, 0x000000, 0xFF0000, 0xFF0000,
                                                   0x0000FF};

class ReportGraphViewTest : public ::testing::Test {
protected:
    // A core: `count` samples every 0.1 m from 1 m, values rising and falling.
    void FillCore(int count) {
        for (int i = 0; i < count; ++i) {
            test::RecordSpec spec;
            spec.name = u"C" + FromQString(QString::number(i + 1));
            spec.depth = 1.0 + 0.1 * i;
            spec.value = 1.0e-4 * (2.0 + std::sin(i / 3.0));
            spec.second = static_cast<std::uint16_t>(i % 60);
            Add(spec, i);
        }
        doc.graphKind = kGraph2D;
        doc.columns = kColumnSampleId | kColumnDepth | kColumnValue;
    }
    // A surface survey on a columns x rows grid of 0.5 m steps from (x0, y0).
    void FillGrid(int columns, int rows, double x0 = 0.0, double y0 = 0.0) {
        int i = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c, ++i) {
                test::RecordSpec spec;
                spec.name = u"G" + FromQString(QString::number(i + 1));
                spec.x = x0 + 0.5 * c;
                spec.y = y0 + 0.5 * r;
                spec.value = 1.0e-5 * (1 + i);
                Add(spec, i);
            }
        doc.graphKind = kGraphGrid;
        doc.columns = kColumnSampleId | kColumnPosition | kColumnValue;
    }
    void Add(const test::RecordSpec& spec, int i) {
        CMeasurement record = test::MakeRecord(spec);
        record.time.hour = static_cast<std::uint16_t>(8 + i / 3600);
        record.time.minute = static_cast<std::uint16_t>(i / 60 % 60);
        record.time.second = static_cast<std::uint16_t>(i % 60);
        doc.AddMeasurement(record);
    }
    CKestrionView& Show(int width = 1200, int height = 900) {
        doc.graphColours = kColours;
        doc.SetTitle(u"Graph survey.ksr");
        view = std::make_unique<CKestrionView>(doc, boxes);
        view->resize(width, height);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }
    QImage Shot() { return view->grab().toImage(); }
    const structViewRect& Plot() const { return view->Graph().Layout().plot; }
    QPoint PlotPoint(double fx, double fy) const {
        const structViewRect& p = Plot();
        return {p.left + static_cast<int>(fx * p.Width()),
                p.top + static_cast<int>(fy * p.Height())};
    }

    CKestrionDoc doc;
    CRecordingMessages boxes;
    std::unique_ptr<CKestrionView> view;
};

TEST_F(ReportGraphViewTest, TheCoreGraphsAxisFollowsTheTablesOrder) {
    FillCore(40);
    Show();
    SaveShot(Shot(), "core-2d");
    const CGraph2D& graph = view->Graph().Graph2D();
    EXPECT_EQ(graph.XTitle(), u"Table Index");
    ASSERT_TRUE(graph.Plots());

    // A click on the depth column's header orders the table, and the graph, by depth.
    view->Model().ClickHeader(kColumnDepth);
    view->repaint();
    const QImage byDepth = Shot();
    SaveShot(byDepth, "core-2d-by-depth");
    EXPECT_EQ(view->Graph().Graph2D().XTitle(), u"Depth in meters");
    EXPECT_EQ(view->Graph().Graph2D().YTitle().rfind(u"Meas. in ", 0), 0u);

    // The curve is painted in the plot colour somewhere on the plot.
    int curvePixels = 0;
    const structViewRect& p = Plot();
    for (int y = p.top; y < p.bottom; ++y)
        for (int x = p.left; x < p.right; ++x)
            curvePixels += byDepth.pixelColor(x, y) == FromRgb(kColours[2]) ? 1 : 0;
    EXPECT_GT(curvePixels, p.Width() / 2);
}

TEST_F(ReportGraphViewTest, AGridCellIsPaintedInItsLevelsColour) {
    FillGrid(5, 4);
    Show();
    const QImage shot = Shot();
    SaveShot(shot, "grid-5x4");
    const CGridMap& grid = view->Graph().Grid();
    ASSERT_TRUE(grid.Draws());
    ASSERT_EQ(grid.Cells().size(), 20u);
    const structGraphWindow window = view->Graph().Window();
    const structViewRect& plot = Plot();
    // Every cell's centre shows the colour of its level between blue and red.
    for (const struct3DGraph& cell : grid.Cells()) {
        const int x =
            plot.left + static_cast<int>((cell.cell.left + cell.cell.right) / 2 - window.panX);
        const int y =
            plot.top + static_cast<int>((cell.cell.top + cell.cell.bottom) / 2 - window.panY);
        ASSERT_TRUE(plot.Contains(x, y)) << cell.recordId;
        EXPECT_EQ(shot.pixelColor(x, y),
                  FromRgb(GridLevelColour(kColours[3], kColours[4], cell.level)))
            << "record " << cell.recordId << " level " << cell.level;
    }
    // The lowest record is pure blue, the highest pure red.
    EXPECT_EQ(GridLevelColour(kColours[3], kColours[4], 0), kColours[3]);
    EXPECT_EQ(GridLevelColour(kColours[3], kColours[4], grid.Distance()), kColours[4]);
}

TEST_F(ReportGraphViewTest, ARightDragZoomsADoubleClickResetsAndAClickPointsTheRecord) {
    FillCore(40);
    Show();
    const QPoint from = PlotPoint(0.25, 0.25);
    const QPoint to = PlotPoint(0.5, 0.6);
    QTest::mousePress(view.get(), Qt::RightButton, Qt::NoModifier, from);
    QTest::mouseMove(view.get(), to);
    QTest::mouseRelease(view.get(), Qt::RightButton, Qt::NoModifier, to);
    EXPECT_GT(view->Graph().Zoom().ZoomX(), 3.0);
    EXPECT_GT(view->Graph().Zoom().ZoomY(), 2.0);
    SaveShot(Shot(), "core-2d-zoomed");

    QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, PlotPoint(0.5, 0.5));
    EXPECT_EQ(view->Graph().Zoom().ZoomX(), 1.0);
    EXPECT_EQ(view->Graph().Zoom().ZoomY(), 1.0);
    EXPECT_EQ(view->Graph().Zoom().PanX(), 0);

    // A short right drag opens the graph's menu instead of zooming.
    QTest::mousePress(view.get(), Qt::RightButton, Qt::NoModifier, from);
    QTest::mouseRelease(view.get(), Qt::RightButton, Qt::NoModifier, from + QPoint(8, 50));
    EXPECT_EQ(view->Graph().Zoom().ZoomX(), 1.0);
    EXPECT_TRUE(WaitFor([&] { return view->GraphPopupMenu()->isVisible(); }, 2000));
    view->GraphPopupMenu()->close();

    // A left click points the record nearest to it horizontally: at the plot's right end,
    // the last row.
    const structViewRect& plot = Plot();
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(plot.right - 2, (plot.top + plot.bottom) / 2));
    EXPECT_EQ(view->Model().PointedRow(), view->Model().RowCount() - 1);
}

TEST_F(ReportGraphViewTest, CopyGraphPutsAPictureOfTheGraphAreaOnTheClipboard) {
    FillGrid(5, 4);
    Show();
    QGuiApplication::clipboard()->clear();
    view->CopyGraph();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    const structViewRect& area = view->Layout().graph;
    EXPECT_EQ(copied.size(), QSize(area.Width(), area.Height()));
    // The copy shows the cells as the screen does.
    EXPECT_EQ(copied.pixelColor(Plot().left - area.left + 2, Plot().bottom - area.top - 3),
              Shot().pixelColor(Plot().left + 2, Plot().bottom - 3));
}

TEST_F(ReportGraphViewTest, GridsOfOneColumnOrOneRowDrawWithoutFailing) {
    struct Case {
        int columns;
        int rows;
        double x0;
    };
    for (const Case c : {Case{1, 5, 0.0}, Case{6, 1, -1.5}, Case{1, 1, 2.0}}) {
        SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows);
        view.reset();
        doc.store.Clear();
        FillGrid(c.columns, c.rows, c.x0);
        Show();
        const QImage shot = Shot();
        const CGridMap& grid = view->Graph().Grid();
        if (c.columns * c.rows < 3) {
            EXPECT_FALSE(grid.Draws());
            continue;
        }
        ASSERT_TRUE(grid.Draws());
        // Every cell lies on the plot and is painted.
        for (const struct3DGraph& cell : grid.Cells()) {
            EXPECT_GT(cell.cell.Width(), 0);
            EXPECT_GT(cell.cell.Height(), 0);
        }
        const struct3DGraph& first = grid.Cells().front();
        EXPECT_EQ(shot.pixelColor(Plot().left + static_cast<int>(first.cell.left + 1),
                                  Plot().top + static_cast<int>(first.cell.bottom - 2)),
                  FromRgb(GridLevelColour(kColours[3], kColours[4], first.level)));
    }
}

// --- printed pages ----------------------------------------------------------------------------

struct structPdf {
    int pages = -1;
    QString text;
};

structPdf ReadPdf(const QString& path) {
    structPdf pdf;
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    if (!info.waitForFinished(30000) || info.exitCode() != 0) {
        ADD_FAILURE() << "pdfinfo (poppler-utils) could not read " << path.toStdString();
        return pdf;
    }
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.readAllStandardOutput());
    pdf.pages = pages.hasMatch() ? pages.captured(1).toInt() : -1;
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!text.waitForFinished(30000) || text.exitCode() != 0)
        ADD_FAILURE() << "pdftotext could not read " << path.toStdString();
    pdf.text = QString::fromUtf8(text.readAllStandardOutput());
    return pdf;
}

// A report of `count` records named R0001 ..., each with the comment "remark", saved at
// `path`.
void SaveNumberedReport(const QString& path, int count, std::int64_t graphKind,
                        std::int64_t columns = kColumnSampleId | kColumnDepth | kColumnValue) {
    CKestrionDoc document;
    for (int i = 0; i < count; ++i) {
        test::RecordSpec spec;
        spec.name = FromQString(QStringLiteral("R%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        spec.depth = 0.02 * i;
        spec.value = 1.0e-5 * (1 + i % 17);
        spec.comment = u"remark";
        CMeasurement record = test::MakeRecord(spec);
        record.time.hour = static_cast<std::uint16_t>(8 + i / 3600);
        record.time.minute = static_cast<std::uint16_t>(i / 60 % 60);
        record.time.second = static_cast<std::uint16_t>(i % 60);
        document.AddMeasurement(record);
    }
    document.graphKind = graphKind;
    document.graphColours = kColours;
    document.columns = columns;
    document.author = u"Ann Example";
    CRecordingMessages messages;
    ASSERT_TRUE(document.OnSaveDocument(FromQString(path), messages))
        << ToUtf8(document.GetLastFileError());
}

// A report file opened in the program's main frame, as File > Open does.
struct OpenedReport {
    explicit OpenedReport(const QString& path) {
        frame.SetMessages(&messages);
        child = frame.OpenFile(path);
        EXPECT_NE(child, nullptr) << path.toStdString();
    }
    CMainFrame frame;
    CRecordingMessages messages;
    CChildFrame* child = nullptr;
};

TEST(ReportPdf, EveryRowIsPrintedOnceOnTheCountedPagesWithTheirLabels) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        int records;
        std::int64_t graphKind;
        std::int64_t columns;
    };
    // The last report shows every column: wider than the page, they share its width.
    const std::int64_t narrow = kColumnSampleId | kColumnDepth | kColumnValue;
    for (const Case c :
         {Case{5, kGraph2D, narrow}, Case{500, kGraph2D, narrow}, Case{120, kGraphNone, 0x1FFF}}) {
        SCOPED_TRACE(::testing::Message() << c.records << " records, graph kind " << c.graphKind);
        const QString report = folder.filePath(QStringLiteral("r%1.ksr").arg(c.records));
        SaveNumberedReport(report, c.records, c.graphKind, c.columns);
        OpenedReport opened(report);
        ASSERT_NE(opened.child, nullptr);
        const QString pdfPath = folder.filePath(QStringLiteral("r%1.pdf").arg(c.records));
        ASSERT_TRUE(opened.child->ExportPdf(pdfPath));
        const structPdf pdf = ReadPdf(pdfPath);

        // A4 landscape: one page while the rows fit the first page, then as many pages as
        // the remaining rows fill.
        const CPrintPlan plan(false, c.graphKind != kGraphNone, c.records);
        const std::int64_t r1 = plan.RowsOnFirstPage();
        const std::int64_t rn = plan.RowsPerFollowingPage();
        const std::int64_t expected = c.records <= r1 ? 1 : 1 + (c.records - r1 + rn - 1) / rn;
        EXPECT_EQ(pdf.pages, expected);
        for (std::int64_t k = 1; k <= expected; ++k)
            EXPECT_EQ(pdf.text.count(QStringLiteral("Page %1 / %2").arg(k).arg(expected)), 1)
                << "page " << k;
        std::map<QString, int> seen;
        QRegularExpressionMatchIterator names =
            QRegularExpression(QStringLiteral("\\bR\\d{4}\\b")).globalMatch(pdf.text);
        while (names.hasNext()) ++seen[names.next().captured(0)];
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.records));
        for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name.toStdString();
        // The comment column, last of all, is printed with the others.
        EXPECT_EQ(pdf.text.count(QStringLiteral("remark")),
                  (c.columns & kColumnComment) != 0 ? c.records : 0);
    }
}

TEST(ReportPdf, TheCommandLineWritesTheProgramsPages) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString report = folder.filePath(QStringLiteral("core.ksr"));
    SaveNumberedReport(report, 140, kGraph2D);

    OpenedReport opened(report);
    ASSERT_NE(opened.child, nullptr);
    const QString byProgram = folder.filePath(QStringLiteral("program.pdf"));
    ASSERT_TRUE(opened.child->ExportPdf(byProgram));

    const QString byCli = folder.filePath(QStringLiteral("cli.pdf"));
    QProcess cli;
    cli.start(QStringLiteral(KESTRION_CLI_PATH), {QStringLiteral("pdf"), report, byCli});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    const structPdf program = ReadPdf(byProgram);
    const structPdf commandLine = ReadPdf(byCli);
    EXPECT_GT(program.pages, 1);
    EXPECT_EQ(commandLine.pages, program.pages);
    EXPECT_EQ(commandLine.text, program.text);

    // A report that cannot be read writes nothing and fails.
    QProcess broken;
    broken.start(QStringLiteral(KESTRION_CLI_PATH),
                 {QStringLiteral("pdf"), folder.filePath(QStringLiteral("missing.ksr")),
                  folder.filePath(QStringLiteral("missing.pdf"))});
    ASSERT_TRUE(broken.waitForFinished(60000));
    EXPECT_EQ(broken.exitCode(), 1);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("missing.pdf"))));
}

TEST(ReportPdf, PrintPreviewShowsThePagesThePrinterWouldPrint) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString report = folder.filePath(QStringLiteral("preview.ksr"));
    SaveNumberedReport(report, 140, kGraph2D);
    OpenedReport opened(report);
    ASSERT_NE(opened.child, nullptr);
    CKestrionView& view = opened.child->View();
    const int firstRowBefore = static_cast<int>(view.Model().FirstVisibleRow());

    int previewed = -1;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        if (auto* pages = dialog->findChild<QPrintPreviewWidget*>(); pages != nullptr) {
            pages->updatePreview();
            previewed = pages->pageCount();
        }
        dialog->reject();
    });
    watch.start();
    PrintPreviewCommand(view, &opened.frame);
    watch.stop();

    const std::int64_t expected = CountPages(view, ApplicationPrinter());
    EXPECT_GT(expected, 1);
    EXPECT_EQ(previewed, expected);
    // The screen is left as it was.
    EXPECT_EQ(view.Model().FirstVisibleRow(), firstRowBefore);
}

TEST(ReportPdf, AFailedExportLeavesTheExistingFileAsItWas) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString report = folder.filePath(QStringLiteral("small.ksr"));
    SaveNumberedReport(report, 5, kGraph2D);
    OpenedReport opened(report);
    ASSERT_NE(opened.child, nullptr);
    CChildFrame* child = opened.child;
    CRecordingMessages& messages = opened.messages;
    // A target in a folder that does not exist cannot be written: a box says so.
    EXPECT_FALSE(child->ExportPdf(folder.filePath(QStringLiteral("no/such/folder/out.pdf"))));
    EXPECT_FALSE(messages.shown.empty());
    // An existing file stays whole, and a link to it stays a link, when the new one cannot
    // be written: here the disk is full (a file-size limit below the PDF's size).
    const QString kept = folder.filePath(QStringLiteral("kept.pdf"));
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    const QString link = folder.filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(QStringLiteral("kept.pdf"), link));
    messages.shown.clear();
    {
        test::CFileSizeLimit full(2000);
        ASSERT_TRUE(full.Armed());
        EXPECT_FALSE(child->ExportPdf(link));
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(u"could not be written"), std::u16string::npos);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old contents"));
    old.close();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("kept.pdf"), QStringLiteral("link.pdf"),
                           QStringLiteral("small.ksr")}));

    // Written through the link, the PDF replaces the file the link points to.
    EXPECT_TRUE(child->ExportPdf(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_TRUE(old.readAll().startsWith("%PDF"));
}

}  // namespace
}  // namespace kestrion::testing
