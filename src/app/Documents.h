// The frame's reports without windows: naming new reports, the four-entry recent-file
// list, and opening, saving and closing a report with the operator told of every outcome.
// The Qt frame asks the operator for file names and shows the windows; what happens to a
// report, and what the operator is told, is decided here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/ReportCreation.h"
#include "core/OperatorMessages.h"
#include "report/ReportDocument.h"

namespace kestrion {

// New reports are called "New Report 1", "New Report 2", ... in the order they are made.
class CNewReportNames {
public:
    std::u16string Next();

private:
    int count_ = 0;
};

// The settings of a new report while the report wizard does not exist yet: what the
// wizard starts with (a drift check with the first sensor, for manual entry).
structWizardData DefaultNewReportSettings();

// The most recently used report files, most recent first, at most four, each once.
class CRecentFiles {
public:
    static constexpr std::size_t kMaxEntries = 4;

    // Replaces the list (as read from the settings); empty and repeated entries are dropped.
    void Load(const std::vector<std::u16string>& paths);
    void Add(const std::u16string& path);
    void Remove(const std::u16string& path);
    const std::vector<std::u16string>& Entries() const { return entries_; }

private:
    std::vector<std::u16string> entries_;
};

// Opens `path` into a new document. Tells the operator when it fails (naming the file and
// the reason) or when the report was opened with its indexes rebuilt; a report of an
// unknown version is refused and its file left alone. Null when nothing can be shown.
// When a run journal of an earlier session that did not end normally lies beside the
// report, the operator is offered its records (OfferRecovery).
std::unique_ptr<CKestrionDoc> OpenReport(const std::u16string& path, IOperatorMessages& messages);

// What the operator made of a run journal offered for recovery.
enum class RecoveryOutcome {
    Recovered,  // the document holds the recovered records, modified; the journal goes on
    Declined,   // the journal was removed (or held nothing): the document is as opened
    Postponed,  // the operator left the journal for later (Cancel)
    Failed,     // the journal could not be read or replayed; it is left, and the operator told
};
// Offers the records of the run journal at `journal` for `document`, which holds the
// report as last saved (opened from `reportPath`), or nothing for a report never saved. On
// Recovered `document` is replaced by the recovered report.
RecoveryOutcome OfferRecovery(const std::filesystem::path& journal,
                              const std::u16string& reportPath,
                              std::unique_ptr<CKestrionDoc>& document, IOperatorMessages& messages);
// The reports never saved whose program ended abnormally (their journals in the user's data
// folder), each offered to the operator; the recovered ones, unnamed and modified.
std::vector<std::unique_ptr<CKestrionDoc>> RecoverUnsavedReports(IOperatorMessages& messages);
// Closing a report without saving gives up the changes its run journal kept.
void DiscardChanges(CKestrionDoc& document);

// Saves `document` to `path`. A failed save tells the operator why and leaves the report
// modified; a save whose read-back check failed is reported once, as the report view does.
bool SaveReport(CKestrionDoc& document, const std::u16string& path, IOperatorMessages& messages);

// What closing a report may do.
enum class CloseAnswer { Save, Discard, Cancel };
// Asks "Save changes to %1?" when the report is modified; Discard without asking otherwise.
CloseAnswer AskSaveChanges(const CKestrionDoc& document, IOperatorMessages& messages);

// The caption of a report window: the title, with " *" while it has unsaved changes.
std::u16string ReportWindowTitle(const CKestrionDoc& document);

// The file a report is saved to by "Save": its own file, or nothing when it has none yet
// (then "Save As" asks for one). A name without the report extension gets it.
std::u16string WithReportExtension(const std::u16string& path);

}  // namespace kestrion
