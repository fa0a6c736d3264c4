// Printing a report view: the application's printer (Print Setup's choice), printing with or
// without the print dialog, print preview, and a PDF written without dialogs. Pages are laid
// out only once the printer's orientation and page size are known (after the dialog), and
// drawn as vectors through a transform that fits the virtual page into the printable area.
#pragma once

#include <QString>
#include <cstdint>

class QPrinter;
class QWidget;

namespace kestrion {

class CKestrionView;

// The printer Print Setup chose for the whole application; Print and Print Preview start
// from it. It starts as the system's default printer, A4 landscape (the report view's shape).
QPrinter& ApplicationPrinter();

struct structPrintOutcome {
    bool ok = false;
    std::int64_t pageCount = 0;  // pages the report has on this printer
    std::int64_t pagesPrinted = 0;
    QString error;  // why nothing (or not everything) was printed
};

// Prints the view's report on `printer` as it is set up (orientation, page size, and the
// page range when one was asked for).
structPrintOutcome PrintReport(CKestrionView& view, QPrinter& printer);

// Writes every page of the view's report as a PDF file at `path`, A4 in the application
// printer's orientation. The file is written beside the target and moved over it only when
// complete: a failure leaves an existing file as it was.
structPrintOutcome ExportReportPdf(CKestrionView& view, const QString& path);

// The pages the view's report has on `printer` as it is set up now.
std::int64_t CountPages(CKestrionView& view, const QPrinter& printer);

// The window commands: "&Print..." (with the print dialog unless `showDialog` is false),
// "Print Pre&view" and "P&rint Setup...". Printing reports its own failures in a box.
void PrintCommand(CKestrionView& view, QWidget* parent, bool showDialog);
void PrintPreviewCommand(CKestrionView& view, QWidget* parent);
void PrintSetupCommand(QWidget* parent);

}  // namespace kestrion
