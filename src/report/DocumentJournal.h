// CDocumentJournal: the run journal of one open report. Once begun (a measurement run or
// Manual Entry starts), every change to the report's records goes into the journal file
// and reaches the disk before the call that made it returns, until the report is saved
// (the journal then starts again on the saved file) or its changes are given up.
//
// A write that fails (a full disk, a failing disk) does not throw: the journal says so
// (Failed, Error) and keeps nothing more, and the run that made the change stops.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "report/MeasurementStore.h"
#include "report/RunJournal.h"

namespace kestrion {

class CKestrionDoc;

class CDocumentJournal final : private IStoreObserver {
public:
    explicit CDocumentJournal(CKestrionDoc& document);
    // Stops watching the records. The file stays: a report that goes away without being
    // saved or given up (the program ends abnormally) is recovered from it.
    ~CDocumentJournal() override;
    CDocumentJournal(const CDocumentJournal&) = delete;
    CDocumentJournal& operator=(const CDocumentJournal&) = delete;

    // Begins journalling at `path` (empty: JournalPathFor the report's path). The base is
    // the saved file when the report is unmodified and its file is still what was opened
    // or saved, else a snapshot of the whole report. Already begun: true at once. False,
    // with the reason, when the file cannot be made.
    bool Begin(std::string& error, const std::filesystem::path& path = {});
    bool IsActive() const { return writer_.IsOpen() || armed_; }
    // Waits until every change so far is on the disk (the writer flushes in the background
    // while a run goes on); a run settles its journal before it takes its next reading.
    // False when a change could not be written or flushed (Failed, Error).
    bool Settle();
    // A change that could not be written since the journal began; the reason.
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Path() const { return writer_.Path(); }

    // Goes on with the journal a recovery replayed (`recovery` says how much of it): the
    // recovered records stay recoverable until the report is saved. The journal of a
    // report never saved is renamed as this program's own first.
    bool Adopt(const std::filesystem::path& path, std::uint64_t completeBytes, std::string& error);
    // The report's file was just opened: remembered (size and time) for a later base.
    void Opened();
    // The report was saved: everything the journal kept is in the file, so its file is
    // removed. A journal that was begun goes on: the next change starts a new file on the
    // saved report (a run saved midway stays protected; a report saved and closed leaves
    // nothing behind).
    void Saved();
    // The changes are given up (the report is closed without saving): the file goes.
    void Discard();
    // Stops journalling but leaves the file for a later recovery (a save failed).
    void Keep();

private:
    void RecordInserted(std::uint16_t id, const CMeasurement& record) override;
    void RecordRestored(std::uint16_t id, const CMeasurement& record) override;
    void RecordReplaced(std::uint16_t id, const CMeasurement& record) override;
    void RecordRemoved(std::uint16_t id) override;
    void RecordsCleared() override;
    void ChangesDone() override;
    void Add(JournalEntryKind kind, std::uint16_t id, const CMeasurement* record);
    bool CreateOn(const std::filesystem::path& path, std::string& error);

    CKestrionDoc& document_;
    CJournalWriter writer_;
    std::vector<structJournalEntry> pending_;
    std::string error_;
    // Begun, with its file to be made at the next change.
    bool armed_ = false;
    // The saved file as last opened or saved (its size and modification time; -1: none).
    std::int64_t savedSize_ = -1;
    std::int64_t savedTime_ = 0;
};

// The operator's message when a journal cannot be made or written (`error` says why).
std::u16string JournalFailureText(const std::string& error);
inline constexpr char16_t kJournalCaption[] = u"RUN JOURNAL";

// What recovering a report from its journal gave.
struct structRecovery {
    std::size_t applied = 0;   // changes replayed
    std::size_t recorded = 0;  // changes the journal holds
    bool tornTail = false;     // the last entry was cut off (a crash mid-write)
    bool fromSnapshot = false;
    // The journal's length up to its last complete entry (for CDocumentJournal::Adopt).
    std::uint64_t completeBytes = 0;
};

// Recovers a report: reads the journal at `journalPath`, loads its base into `document` (a
// freshly made one) — the snapshot the journal holds, or the report file at `reportPath`,
// which must still be the file the journal began on — and replays the changes. The
// document is then modified and named `reportPath` (empty: unnamed). False, with the
// reason, when nothing can be recovered.
bool RecoverReport(const std::filesystem::path& journalPath, const std::u16string& reportPath,
                   CKestrionDoc& document, structRecovery& recovery, std::string& error);

// Journals of reports never saved, in the user's data folder, whose program no longer runs.
std::vector<std::filesystem::path> OrphanJournals();

}  // namespace kestrion
