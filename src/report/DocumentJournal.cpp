/*
 * Keeps a run journal of a report's record changes so that unsaved measurements can be rebuilt
 * later. CDocumentJournal observes the document's record store: change notifications queue entries
 * in pending_, and ChangesDone writes the batch through writer_ and then clears it. A journal
 * starts from a base, which is either the saved file (named by its size and CRC-32) or a
 * serialized snapshot of the report. After a save, an active journal is discarded and armed_ makes
 * the next batch create a new one. RecoverReport reopens the base and replays the entries.
 * OrphanJournals finds unsaved journals whose process has ended.
 */
#include "report/DocumentJournal.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/Archive.h"
#include "platform/PageBuffer.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// The size and modification time (nanoseconds) of a regular file; false when there is none.
bool FileStamp(const std::filesystem::path& path, std::int64_t& size, std::int64_t& time) {
    struct stat info {};
    // Directories and other non-regular files count as missing.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = static_cast<std::int64_t>(info.st_size);
    // Seconds and nanoseconds are folded into one number so that two stamps compare with a single
    // equality.
    time = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

// The size and CRC-32 of a saved report, read through a mapping.
bool FileChecksum(const std::filesystem::path& path, std::uint64_t& size, std::uint32_t& crc,
                  std::string& error) {
    CMappedFile file;
    if (!file.Open(path, kMaxReportFileBytes, error))
        return false;
    const std::span<const std::uint8_t> bytes = file.Bytes();
    // In pieces, so that the pages already summed are given back.
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    crc = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        // Each piece continues the running CRC from the previous one, so the result equals a CRC
        // of the whole file.
        crc = Crc32(bytes.subspan(at, std::min(kPiece, bytes.size() - at)), crc);
        file.Release(at);
    }
    size = bytes.size();
    return true;
}

}  // namespace

CDocumentJournal::CDocumentJournal(CKestrionDoc& document) : document_(document) {
    document_.store.SetObserver(this);
}

CDocumentJournal::~CDocumentJournal() {
    // The observer is cleared only if it is still this journal, so an observer set later is left
    // in place.
    if (document_.store.Observer() == this)
        document_.store.SetObserver(nullptr);
}

bool CDocumentJournal::Adopt(const std::filesystem::path& path, std::uint64_t completeBytes,
                             std::string& error) {
    // The current journal is dropped even if taking over the new one fails below.
    Discard();
    std::filesystem::path own = path;
    // A journal for a never-saved report is renamed to this process's own unsaved-journal path. A
    // journal for a saved report is reopened where it is.
    if (document_.GetPathName().empty()) {
        own = JournalPathFor(u"");
        std::error_code failed;
        std::filesystem::rename(path, own, failed);
        if (failed) {
            error = "Cannot take over the run journal '" + path.string() +
                    "': " + failed.message() + ".";
            return false;
        }
    }
    return writer_.Reopen(own, completeBytes, error);
}

void CDocumentJournal::Opened() {
    // A size of -1 marks the stamp as unknown, which stops CreateOn from basing a journal on the
    // file.
    if (!FileStamp(std::filesystem::path(ToUtf8(document_.GetPathName())), savedSize_, savedTime_))
        savedSize_ = -1;
}

bool CDocumentJournal::Begin(std::string& error, const std::filesystem::path& path) {
    if (IsActive())
        return true;
    error_.clear();
    pending_.clear();
    return CreateOn(path.empty() ? JournalPathFor(document_.GetPathName()) : path, error);
}

bool CDocumentJournal::CreateOn(const std::filesystem::path& path, std::string& error) {
    // Made at the first change after a save, the journal begins on the saved file: the
    // change that makes the report modified is among those waiting to be written.
    const bool sinceSave = armed_;
    armed_ = false;
    structJournalBase base;
    bool onFile = false;
    const std::filesystem::path saved(ToUtf8(document_.GetPathName()));
    std::int64_t size = -1;
    std::int64_t time = 0;
    // The file can serve as the base only under these conditions: the report has no changes beyond
    // it, or only the pending batch after a save; its path is known; and its size and modification
    // time still match those taken at open or save. The checksummed size must also match.
    if ((sinceSave || !document_.IsModified()) && !saved.empty() && savedSize_ >= 0 &&
        FileStamp(saved, size, time) && size == savedSize_ && time == savedTime_) {
        std::string ignored;
        onFile = FileChecksum(saved, base.savedSize, base.savedCrc, ignored) &&
                 static_cast<std::int64_t>(base.savedSize) == savedSize_;
    }
    if (!onFile) {
        // The report as it stands: never saved, changed since, or its file changed under it.
        const bool modified = document_.IsModified();
        CArchive archive;
        document_.Serialize(archive);
        document_.SetModifiedFlag(modified);
        base.snapshot = archive.TakeBuffer();
        // The changes waiting to be written are in the snapshot already.
        pending_.clear();
    }
    return writer_.Create(path, base, error);
}

void CDocumentJournal::Saved() {
    // The new file's stamp is taken first, so a journal created after this save can base itself on
    // that file.
    Opened();
    if (!IsActive())
        return;
    // The saved file now holds every change, so the old journal is dropped. Arming makes the next
    // ChangesDone create a fresh one.
    writer_.Discard();
    error_.clear();
    pending_.clear();
    armed_ = true;
}

void CDocumentJournal::Discard() {
    armed_ = false;
    writer_.Discard();
    pending_.clear();
    error_.clear();
}

void CDocumentJournal::Keep() {
    armed_ = false;
    // Unlike Discard, this closes the writer instead of discarding it, and leaves any recorded
    // error in place.
    writer_.Close();
    pending_.clear();
}

bool CDocumentJournal::Settle() {
    std::string error;
    // Waits for the writer to flush only while the journal is open and has not failed. A failure
    // is kept in error_ and turns the result false.
    if (writer_.IsOpen() && !Failed() && !writer_.WaitFlushed(error))
        error_ = error;
    return !Failed();
}

void CDocumentJournal::Add(JournalEntryKind kind, std::uint16_t id, const CMeasurement* record) {
    if (!IsActive() || Failed())
        return;
    structJournalEntry& entry = pending_.emplace_back();
    entry.kind = kind;
    entry.id = id;
    if (record != nullptr)
        entry.body = EncodeRecord(*record);
}

void CDocumentJournal::RecordInserted(std::uint16_t id, const CMeasurement& record) {
    Add(JournalEntryKind::Insert, id, &record);
}

void CDocumentJournal::RecordRestored(std::uint16_t id, const CMeasurement& record) {
    Add(JournalEntryKind::Restore, id, &record);
}

void CDocumentJournal::RecordReplaced(std::uint16_t id, const CMeasurement& record) {
    Add(JournalEntryKind::Replace, id, &record);
}

void CDocumentJournal::RecordRemoved(std::uint16_t id) {
    Add(JournalEntryKind::Remove, id, nullptr);
}

void CDocumentJournal::RecordsCleared() {
    Add(JournalEntryKind::Clear, 0, nullptr);
}

void CDocumentJournal::ChangesDone() {
    if (pending_.empty())
        return;
    std::string error;
    // When armed, the journal is created first. If CreateOn took a snapshot, it emptied pending_,
    // so the append is skipped because the snapshot already holds those changes.
    if (armed_ && !CreateOn(JournalPathFor(document_.GetPathName()), error)) {
        error_ = error;
    } else if (!pending_.empty() && !writer_.AppendAll(pending_, error)) {
        error_ = error;
    }
    // The batch is dropped on failure too. error_ then holds the reason, and Add queues nothing
    // more.
    pending_.clear();
}

std::u16string JournalFailureText(const std::string& error) {
    return FromUtf8(error) +
           u" The records measured so far are in the report but not yet safe on the disk: "
           u"save the report now (File, Save As to another disk if this one is full).";
}

bool RecoverReport(const std::filesystem::path& journalPath, const std::u16string& reportPath,
                   CKestrionDoc& document, structRecovery& recovery, std::string& error) {
    recovery = structRecovery{};
    structJournalContents contents;
    if (!ReadJournal(journalPath, contents, error))
        return false;
    recovery.recorded = contents.changes.size();
    recovery.tornTail = contents.tornTail;
    recovery.fromSnapshot = contents.baseIsSnapshot;
    recovery.completeBytes = contents.completeBytes;
    if (contents.baseIsSnapshot) {
        if (document.OpenFromBytes(contents.base.snapshot) == OpenResult::Failed) {
            error = "The report saved in the run journal '" + journalPath.string() +
                    "' could not be read: " + ToUtf8(document.GetLastFileError());
            return false;
        }
    } else {
        const std::filesystem::path saved(ToUtf8(reportPath));
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        std::string reason;
        // A file-based journal needs the report path and a readable file whose size and CRC match
        // those recorded when the journal began.
        if (reportPath.empty() || !FileChecksum(saved, size, crc, reason)) {
            error = "The run journal '" + journalPath.string() + "' applies to the report '" +
                    saved.string() + "', which cannot be read" +
                    (reason.empty() ? std::string(".") : ": " + reason);
            return false;
        }
        if (size != contents.base.savedSize || crc != contents.base.savedCrc) {
            error = "The report '" + saved.string() +
                    "' was changed after the run journal began: its changes no longer fit.";
            return false;
        }
        const OpenResult opened = document.OnOpenDocument(reportPath);
        if (opened == OpenResult::Failed || opened == OpenResult::UnknownVersion) {
            error = ToUtf8(document.GetLastFileError());
            return false;
        }
    }
    recovery.applied = ReplayJournal(contents, document, error);
    // A partial replay fails with the error that ReplayJournal left, while recovery still carries
    // both counts.
    if (recovery.applied < recovery.recorded)
        return false;
    error.clear();
    if (!reportPath.empty())
        document.SetPathName(reportPath);
    // The report is marked modified so that the recovered changes count as unsaved.
    document.SetModifiedFlag();
    return true;
}

std::vector<std::filesystem::path> OrphanJournals() {
    std::vector<std::filesystem::path> orphans;
    std::error_code failed;
    // A folder that cannot be read leaves the error in failed and yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(UnsavedJournalFolder(), failed)) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view kPrefix = "unsaved-";
        constexpr std::string_view kSuffix = ".ksr.journal";
        if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
            !name.ends_with(kSuffix))
            continue;
        // "unsaved-PID-N.ksr.journal"
        const std::string middle =
            name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        const std::size_t dash = middle.find('-');
        const std::string digits = middle.substr(0, dash);
        const auto isNumber = [](const std::string& text) {
            return !text.empty() && text.size() <= 9 &&
                   text.find_first_not_of("0123456789") == std::string::npos;
        };
        // Example: "unsaved-4242-3.ksr.journal" has the middle "4242-3", split at the first dash
        // into 4242 and 3. Both parts must be 1 to 9 digits, which keeps std::stol within range.
        if (dash == std::string::npos || !isNumber(digits) || !isNumber(middle.substr(dash + 1)))
            continue;
        // kill with signal 0 only probes for the process. EPERM means the process exists under
        // another user, so its journal is not taken either.
        const auto pid = static_cast<pid_t>(std::stol(digits));
        // A journal of a program that still runs is that program's own.
        if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
            continue;
        orphans.push_back(entry.path());
    }
    // Sorting makes the list come out in the same order whatever order the directory gives.
    std::sort(orphans.begin(), orphans.end());
    return orphans;
}

}  // namespace kestrion
