/*
 * Prints the report through Qt. A CPrintPlan, built from the printer's orientation, a flag taken
 * from the document's graphKind and the model's row count, gives the page count and the virtual
 * page size. PrintReport fits that virtual page into the printer's printable area and has the view
 * paint each page under that scale. Print, Preview and Setup all share one lazily created
 * application printer, so Setup's choices carry over to them and to the PDF export's orientation.
 * ExportReportPdf prints into a temporary PDF, checks that it is complete, and passes its bytes to
 * WriteFileSafely.
 */
#include "ui/view/ReportPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "app/PrintPlan.h"
#include "platform/SafeFile.h"
#include "report/ReportDocument.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"

namespace kestrion {

namespace {

// The plan depends on the printer's current orientation, so it has to be built after any dialog
// has changed the printer.
CPrintPlan PlanFor(CKestrionView& view, const QPrinter& printer) {
    const bool portrait = printer.pageLayout().orientation() == QPageLayout::Portrait;
    return CPrintPlan(portrait, view.Document().graphKind != 0, view.Model().RowCount());
}

}  // namespace

QPrinter& ApplicationPrinter() {
    // A function-local static is created once, on first use. The printer is never deleted, so the
    // setup it holds lasts for the rest of the run.
    static QPrinter* printer = [] {
        auto* made = new QPrinter(QPrinter::HighResolution);
        made->setPageSize(QPageSize(QPageSize::A4));
        made->setPageOrientation(QPageLayout::Landscape);
        return made;
    }();
    return *printer;
}

std::int64_t CountPages(CKestrionView& view, const QPrinter& printer) {
    return PlanFor(view, printer).PageCount();
}

structPrintOutcome PrintReport(CKestrionView& view, QPrinter& printer) {
    structPrintOutcome outcome;
    const CPrintPlan plan = PlanFor(view, printer);
    outcome.pageCount = plan.PageCount();
    std::int64_t first = 1;
    std::int64_t last = plan.PageCount();
    // The range applies only when a page range was asked for with a from-page. A to-page of 0
    // means the last page, and any to-page is clamped to the plan. With 5 pages, 3–9 prints 3 to
    // 5, while 7–9 gives first 7 > last 5 and the error below.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage();
        last = std::min<std::int64_t>(printer.toPage() > 0 ? printer.toPage() : last, last);
    }
    if (first > last) {
        outcome.error = QStringLiteral("The report has no page %1.").arg(first);
        return outcome;
    }

    QPainter painter;
    // begin fails when the device cannot start. The message names the output file when one is set,
    // and the printer otherwise.
    if (!painter.begin(&printer)) {
        outcome.error =
            printer.outputFileName().isEmpty()
                ? QStringLiteral("The printer could not be started.")
                : QStringLiteral("The file %1 could not be written.").arg(printer.outputFileName());
        return outcome;
    }
    // The printable area in the painter's own units; the virtual page is fitted inside it,
    // the device's pixel shape taken into account.
    const QRect printable = printer.pageLayout().paintRectPixels(printer.resolution());
    const structViewRect fitted =
        FitVirtualPage({0, 0, printable.width(), printable.height()}, plan.PageWidth(),
                       plan.PageHeight(), printer.logicalDpiX(), printer.logicalDpiY());
    // The x and y scales are kept apart because FitVirtualPage uses both logical DPIs. A fitted
    // width of 2000 for a page width of 1000 gives sx = 2.0.
    const double sx = static_cast<double>(fitted.Width()) / plan.PageWidth();
    const double sy = static_cast<double>(fitted.Height()) / plan.PageHeight();
    for (std::int64_t page = first; PrintsPage(page, last, plan.PageCount()); ++page) {
        // After begin the first page is already open, so newPage is needed only before each later
        // page. A refusal ends the loop, and the pages already drawn stay counted.
        if (page > first && !printer.newPage()) {
            outcome.error = QStringLiteral("The printer refused page %1.").arg(page);
            break;
        }
        // save and restore let each page start from the untransformed painter; without them the
        // translations and scales would pile up from page to page.
        painter.save();
        painter.translate(fitted.left, fitted.top);
        painter.scale(sx, sy);
        view.PaintPrintedPage(painter, plan, page);
        painter.restore();
        ++outcome.pagesPrinted;
    }
    // end is called even after a refused page. The outcome is ok only when end succeeded and no
    // error was recorded.
    outcome.ok = painter.end() && outcome.error.isEmpty();
    if (!outcome.ok && outcome.error.isEmpty())
        outcome.error = QStringLiteral("The printer reported an error.");
    return outcome;
}

structPrintOutcome ExportReportPdf(CKestrionView& view, const QString& path) {
    // The printer writes only to a named file: a scratch file of the system's, whose bytes
    // then replace the target the safe way (complete on the disk before it takes the
    // target's name; a link stays a link, a failure leaves the old file as it was).
    QTemporaryFile scratch(QDir::temp().filePath(QStringLiteral("kestrion-pdf-XXXXXX.pdf")));
    structPrintOutcome outcome;
    if (!scratch.open()) {
        outcome.error = QStringLiteral("The file %1 could not be written.").arg(path);
        return outcome;
    }
    {
        // The printer exists only inside this block, so it is gone before the scratch file is read
        // back. Its page size is always A4; only its orientation comes from the application
        // printer.
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(scratch.fileName());
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(ApplicationPrinter().pageLayout().orientation());
        pdf.setCreator(QStringLiteral("Kestrion"));
        pdf.setDocName(ToQString(view.Document().GetTitleWithoutExtension()));
        outcome = PrintReport(view, pdf);
    }
    // The error is replaced with one that names the target path, because the scratch file's name
    // means nothing to the user.
    if (!outcome.ok) {
        outcome.error = QStringLiteral("The file %1 could not be written.").arg(path);
        return outcome;
    }
    // Reads from the start through the handle opened above; the printer wrote the file through its
    // own handle, by name.
    scratch.seek(0);
    const QByteArray bytes = scratch.readAll();
    // The PDF writer does not report a write that failed (a full disk): a PDF is whole only
    // when it ends with its end-of-file marker.
    if (!bytes.startsWith("%PDF") || !bytes.trimmed().endsWith("%%EOF")) {
        outcome.ok = false;
        outcome.error =
            QStringLiteral("The file %1 could not be written: the disk may be full.").arg(path);
        return outcome;
    }
    std::string error;
    if (!WriteFileSafely(std::filesystem::path(path.toStdString()),
                         std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size())),
                         error)) {
        outcome.ok = false;
        outcome.error = QStringLiteral("The file %1 could not be written: %2")
                            .arg(path, QString::fromStdString(error));
    }
    return outcome;
}

void PrintCommand(CKestrionView& view, QWidget* parent, bool showDialog) {
    QPrinter& printer = ApplicationPrinter();
    // Resets the range so a range chosen in an earlier dialog does not carry into this print.
    printer.setPrintRange(QPrinter::AllPages);
    if (showDialog) {
        QPrintDialog dialog(&printer, parent);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        // The dialog's page bounds come from the plan for the printer's setup before the dialog
        // opens.
        dialog.setMinMax(1, static_cast<int>(CountPages(view, printer)));
        // A cancelled dialog prints nothing and leaves the view as it was.
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    const structPrintOutcome outcome = PrintReport(view, printer);
    if (!outcome.ok)
        QMessageBox::warning(parent, QStringLiteral("Print"), outcome.error);
}

void PrintPreviewCommand(CKestrionView& view, QWidget* parent) {
    QPrinter& printer = ApplicationPrinter();
    printer.setPrintRange(QPrinter::AllPages);
    QPrintPreviewDialog preview(&printer, parent);
    // Each paint request builds a new plan for the target printer's current setup. The outcome is
    // dropped, so failures are not reported here. The lambda holds the view by reference, which is
    // fine only while exec keeps the preview modal.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&view](QPrinter* target) { PrintReport(view, *target); });
    preview.exec();
}

void PrintSetupCommand(QWidget* parent) {
    // The setup dialog edits the shared printer itself, so later commands see its choices.
    QPageSetupDialog dialog(&ApplicationPrinter(), parent);
    dialog.exec();
}

}  // namespace kestrion
