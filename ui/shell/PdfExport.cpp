/*
 * Reads a report file into a document, builds a view over it that is never shown, sizes that view
 * and hands it to the report printer, which writes the PDF. Every message goes to standard error
 * through a message sink that answers without asking anyone. The exit code and a one-line page
 * count on standard output are the only other results.
 */
#include "ui/shell/PdfExport.h"

#include <cstdio>

#include "core/OperatorMessages.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"
#include "ui/view/ReportPrinter.h"

namespace kestrion {

namespace {

// Without a window nothing can be asked: boxes go to standard error.
class CStandardErrorMessages final : public IOperatorMessages {
public:
    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption, MessageIcon,
                              MessageButtons buttons) override {
        std::fprintf(stderr, "kestrion: %s: %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
        // Only a box with the single Ok button answers Ok. Every question with other buttons
        // answers Cancel, so nothing is ever confirmed without an operator.
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
    // Text and value questions are refused, since nobody can type an answer.
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }
};

// The size of the window the view is laid out in (the print layout does not depend on it).
constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 900;

}  // namespace

int ExportPdfFromCommandLine(const QString& report, const QString& output) {
    CKestrionDoc document;
    const OpenResult opened = document.OnOpenDocument(FromQString(report));
    // Failed and UnknownVersion stop the export with exit code 1. OpenedWithRepairs goes on to
    // export, but it prints the repair note first.
    if (opened == OpenResult::Failed || opened == OpenResult::UnknownVersion) {
        std::fprintf(stderr, "kestrion: %s: %s\n", qPrintable(report),
                     ToUtf8(document.GetLastFileError()).c_str());
        return 1;
    }
    if (opened == OpenResult::OpenedWithRepairs)
        std::fprintf(stderr, "kestrion: %s: %s\n", qPrintable(report),
                     ToUtf8(document.GetLastFileError()).c_str());
    CStandardErrorMessages messages;
    CKestrionView view(document, messages);
    // No run exists here, so group values come from what the document stored.
    view.SetGroupValueProvider(StoredGroupValues(document));
    view.resize(kViewWidth, kViewHeight);
    const structPrintOutcome outcome = ExportReportPdf(view, output);
    if (!outcome.ok) {
        std::fprintf(stderr, "kestrion: %s\n", qPrintable(outcome.error));
        return 1;
    }
    // For example, "out.pdf: 1 page" or "out.pdf: 3 pages".
    std::printf("%s: %lld page%s\n", qPrintable(output),
                static_cast<long long>(outcome.pagesPrinted), outcome.pagesPrinted == 1 ? "" : "s");
    return 0;
}

}  // namespace kestrion
