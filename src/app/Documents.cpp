/*
 * Turns the frame's report actions into document calls and operator messages. OpenReport reads a
 * file and, when a run journal lies beside it, hands the document to OfferRecovery, which may swap
 * it for a replayed copy. SaveReport, AskSaveChanges and DiscardChanges cover the other end of a
 * report's life. RecoverUnsavedReports drives OfferRecovery for journals that have no report file.
 * The recent-file list and the new-report counter keep their own small state and touch no
 * document.
 */
#include "app/Documents.h"

#include <algorithm>

#include "core/Catalogues.h"
#include "platform/Text.h"
#include "report/DocumentJournal.h"
#include "report/RunJournal.h"

namespace kestrion {

namespace {

constexpr char16_t kReportExtension[] = u".ksr";

constexpr char16_t kOpenFailedCaption[] = u"FILE OPEN ERROR!";
constexpr char16_t kSaveFailedCaption[] = u"FILE SAVE ERROR!";
constexpr char16_t kLoadErrorCaption[] = u"ARCHIVE LOAD ERROR!";
constexpr char16_t kLoadErrorText[] =
    u"There was an error, while reading the file. The current data and/or settings may not be "
    u"accurate!";
constexpr char16_t kSaveCheckCaption[] = u"File error!";
constexpr char16_t kSaveCheckText[] = u"There was an error, while trying to save the file!";

constexpr char16_t kRecoverCaption[] = u"RECOVER MEASUREMENTS";

std::u16string ManualEntry() {
    return u"Manual Entry";
}

}  // namespace

// Pre-increment makes the first name "New Report 1"; the count only grows, so one object never
// hands out the same name twice.
std::u16string CNewReportNames::Next() {
    return Sprintf("New Report %d", ++count_);
}

structWizardData DefaultNewReportSettings() {
    // The wizard opens on "Drift Check", whose reports take any sensor (stored as 0).
    structWizardData wizard;
    wizard.reportFamily = kFamilyDriftCheck;
    wizard.sensorIndex = 0;
    wizard.columns = GetFamilyDefaultColumns(kFamilyDriftCheck);
    wizard.graphKind = GetFamilyGraphKind(kFamilyDriftCheck);
    wizard.mediumText = ManualEntry();
    wizard.mediumIndex = -2;
    wizard.correctionKind = 0;
    return wizard;
}

// Keeps the first occurrence of a repeated path and stops at four entries, so [a, "", a, b, c, d,
// e] loads as [a, b, c, d].
void CRecentFiles::Load(const std::vector<std::u16string>& paths) {
    entries_.clear();
    for (const std::u16string& path : paths) {
        if (path.empty() || std::find(entries_.begin(), entries_.end(), path) != entries_.end())
            continue;
        if (entries_.size() == kMaxEntries)
            break;
        entries_.push_back(path);
    }
}

// Removing first keeps each path once: [a, b, c, d] with Add(c) gives [c, a, b, d], and a
// following Add(e) gives [e, c, a, b], the oldest falling off.
void CRecentFiles::Add(const std::u16string& path) {
    if (path.empty())
        return;
    Remove(path);
    entries_.insert(entries_.begin(), path);
    if (entries_.size() > kMaxEntries)
        entries_.resize(kMaxEntries);
}

void CRecentFiles::Remove(const std::u16string& path) {
    entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
}

std::unique_ptr<CKestrionDoc> OpenReport(const std::u16string& path, IOperatorMessages& messages) {
    auto document = std::make_unique<CKestrionDoc>();
    // A journal of an earlier session comes first: its records are what the operator would
    // miss, and "Cancel" leaves the report unopened.
    const auto offer = [&]() -> std::unique_ptr<CKestrionDoc> {
        // The lambda captures `document` by reference, so a recovery that replaces it hands back
        // the recovered report; on Declined or Failed the report as read from disk is returned.
        const std::filesystem::path journal = JournalPathFor(path);
        std::error_code missing;
        // exists with an error code returns false when the check itself fails, so a journal that
        // cannot be checked is treated as absent and the report opens plainly.
        if (!std::filesystem::exists(journal, missing))
            return std::move(document);
        // Left for later, the report is not opened: a run would begin a second history
        // beside the first.
        if (OfferRecovery(journal, path, document, messages) == RecoveryOutcome::Postponed)
            return nullptr;
        return std::move(document);
    };
    switch (document->OnOpenDocument(path)) {
        case OpenResult::Opened:
            return offer();
        case OpenResult::OpenedWithRepairs:
            // The report is shown, with the warning the report view gives a report that was
            // not read as it was written, and the reason.
            messages.ShowMessage(
                std::u16string(kLoadErrorText) + u"\n\n" + document->GetLastFileError(),
                kLoadErrorCaption, MessageIcon::Warning, MessageButtons::Ok);
            return offer();
        // Both fall to the shared message below, which carries the document's own reason; the
        // document is dropped and null returned.
        case OpenResult::UnknownVersion:
        case OpenResult::Failed:
            break;
    }
    messages.ShowMessage(u"Cannot open " + path + u":\n" + document->GetLastFileError(),
                         kOpenFailedCaption, MessageIcon::Error, MessageButtons::Ok);
    return nullptr;
}

bool SaveReport(CKestrionDoc& document, const std::u16string& path, IOperatorMessages& messages) {
    if (!document.OnSaveDocument(path, messages)) {
        // The extension refusal has told the operator already; any other failure says why.
        if (!document.GetLastFileError().empty())
            messages.ShowMessage(u"Cannot save " + path + u":\n" + document.GetLastFileError(),
                                 kSaveFailedCaption, MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
    // The save itself succeeded, so true is still returned after this warning.
    if (document.saveCheckFailed)
        messages.ShowMessage(kSaveCheckText, kSaveCheckCaption, MessageIcon::Warning,
                             MessageButtons::Ok);
    return true;
}

RecoveryOutcome OfferRecovery(const std::filesystem::path& journal,
                              const std::u16string& reportPath,
                              std::unique_ptr<CKestrionDoc>& document,
                              IOperatorMessages& messages) {
    const std::u16string shown = FromUtf8(journal.string());
    structJournalContents contents;
    std::string error;
    // A journal that cannot be read is not removed, so the next open of the same report meets it
    // again.
    if (!ReadJournal(journal, contents, error)) {
        messages.ShowMessage(FromUtf8(error) +
                                 u" It was left as it is; remove it to measure "
                                 u"into this report again.",
                             kRecoverCaption, MessageIcon::Warning, MessageButtons::Ok);
        return RecoveryOutcome::Failed;
    }
    std::error_code ignored;
    if (contents.changes.empty()) {
        // A run that changed nothing leaves nothing to recover.
        std::filesystem::remove(journal, ignored);
        return RecoveryOutcome::Declined;
    }
    // An empty report path marks a journal with no saved report behind it, as
    // RecoverUnsavedReports passes; only the wording changes.
    const std::u16string what =
        reportPath.empty()
            ? u"Kestrion ended without saving a new report. "
            : u"A measurement run of " + document->GetTitle() + u" did not end normally. ";
    const MessageAnswer answer = messages.ShowMessage(
        what +
            Sprintf("Its run journal holds %zu change(s) to the records that were never "
                    "saved.",
                    contents.changes.size()) +
            u"\n\nYes: recover them. The report opens with them, marked as changed; save it "
            u"to keep them.\nNo: remove the journal. The changes are lost for good.\nCancel: "
            u"leave the journal for later.",
        kRecoverCaption, MessageIcon::Question, MessageButtons::YesNoCancel);
    if (answer == MessageAnswer::No) {
        std::filesystem::remove(journal, ignored);
        return RecoveryOutcome::Declined;
    }
    // Cancel, or any answer other than Yes and No, keeps the journal on disk.
    if (answer != MessageAnswer::Yes)
        return RecoveryOutcome::Postponed;
    // Replay goes into a fresh document so that, if replay or adoption fails, the caller's
    // document stays the report as opened; Adopt lets the recovered document carry on with the
    // same journal file, up to the bytes replay found complete.
    auto recovered = std::make_unique<CKestrionDoc>();
    structRecovery recovery;
    if (!RecoverReport(journal, reportPath, *recovered, recovery, error) ||
        !recovered->Journal().Adopt(journal, recovery.completeBytes, error)) {
        messages.ShowMessage(u"The measurements could not be recovered: " + FromUtf8(error) +
                                 u" The journal was left at " + shown + u".",
                             kRecoverCaption, MessageIcon::Error, MessageButtons::Ok);
        return RecoveryOutcome::Failed;
    }
    // A never-saved report takes the placeholder title it was offered under, such as "Recovered
    // Report 2".
    if (reportPath.empty())
        recovered->SetTitle(document->GetTitle());
    document = std::move(recovered);
    return RecoveryOutcome::Recovered;
}

std::vector<std::unique_ptr<CKestrionDoc>> RecoverUnsavedReports(IOperatorMessages& messages) {
    std::vector<std::unique_ptr<CKestrionDoc>> reports;
    int number = 0;
    // The number grows for every journal offered, recovered or not: with three journals of which
    // the second is declined, the reports are titled "Recovered Report 1" and "Recovered Report
    // 3".
    for (const std::filesystem::path& journal : OrphanJournals()) {
        auto document = std::make_unique<CKestrionDoc>();
        document->SetTitle(Sprintf("Recovered Report %d", ++number));
        if (OfferRecovery(journal, u"", document, messages) == RecoveryOutcome::Recovered)
            reports.push_back(std::move(document));
    }
    return reports;
}

void DiscardChanges(CKestrionDoc& document) {
    document.Journal().Discard();
}

CloseAnswer AskSaveChanges(const CKestrionDoc& document, IOperatorMessages& messages) {
    if (!document.IsModified())
        return CloseAnswer::Discard;
    // Any answer other than Yes or No, Cancel included, keeps the report open.
    switch (messages.ShowMessage(u"Save changes to " + document.GetTitle() + u"?", u"Kestrion",
                                 MessageIcon::Warning, MessageButtons::YesNoCancel)) {
        case MessageAnswer::Yes:
            return CloseAnswer::Save;
        case MessageAnswer::No:
            return CloseAnswer::Discard;
        default:
            return CloseAnswer::Cancel;
    }
}

std::u16string ReportWindowTitle(const CKestrionDoc& document) {
    return document.GetTitle() + (document.IsModified() ? u" *" : u"");
}

std::u16string WithReportExtension(const std::u16string& path) {
    // An empty path stays empty, so the caller can fall back to Save As.
    if (path.empty() || path.find(kReportExtension) != std::u16string::npos)
        return path;
    return path + kReportExtension;
}

}  // namespace kestrion
