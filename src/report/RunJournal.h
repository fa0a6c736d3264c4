// The run journal: a small file beside a report to which every change a measurement run
// makes to the report's records is appended and flushed to the disk before the run goes on,
// so that after a crash, a killed process or a power cut the changes can be replayed onto
// the report as it was last saved. This is the file itself: writing, reading back and
// replaying it.
//
// The file: the eight bytes "KSRJNL1\n", then entries of [length u32][CRC-32 u32][kind u8]
// [record identifier i32][body], little-endian, where length counts kind, identifier and
// body. The first entry is the base the changes apply to. An entry cut off by a crash, or
// one whose checksum fails, ends the journal: everything before it is recovered.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "report/Measurement.h"

namespace kestrion {

class CKestrionDoc;

enum class JournalEntryKind : std::uint8_t {
    // The report the changes apply to (structJournalBase): the saved file, named by its size
    // and CRC-32, or the whole report as it was when the journal began (never saved, or
    // changed since it was saved).
    Base = 1,
    // A record reached the store; the identifier is the one the store gave it.
    Insert = 2,
    // A record's fields changed (names at the end of a cycle, corrections, merges).
    Replace = 3,
    // A record was removed.
    Remove = 4,
    // Every record was removed.
    Clear = 5,
    // A record came back under its own identifier (an undo).
    Restore = 6,
};

struct structJournalEntry {
    JournalEntryKind kind = JournalEntryKind::Insert;
    std::int32_t id = 0;
    std::vector<std::uint8_t> body;
};

// What the journal's first entry says about the report it applies to.
struct structJournalBase {
    // The whole report (its file bytes) when it had no saved form to refer to.
    std::vector<std::uint8_t> snapshot;
    // Otherwise the saved file's size and checksum, checked again before a replay.
    std::uint64_t savedSize = 0;
    std::uint32_t savedCrc = 0;
};

// CRC-32 (the polynomial of zip and PNG) of `bytes`, continuing from `crc`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// A journal's name: "NAME.ksr.journal" beside a saved report; for a report never saved, a
// new name of this process ("unsaved-PID-N.ksr.journal") in the user's data folder
// ($XDG_DATA_HOME/Kestrion, else ~/.local/share/Kestrion).
std::filesystem::path JournalPathFor(const std::u16string& reportPath);
std::filesystem::path UnsavedJournalFolder();

// The bytes of an entry as the file holds them, and of a record's body.
std::vector<std::uint8_t> EncodeEntry(const structJournalEntry& entry);
std::vector<std::uint8_t> EncodeRecord(const CMeasurement& record);
bool DecodeRecord(std::span<const std::uint8_t> body, CMeasurement& record);

// Appends entries. Each is written to the file before Append returns, so that a program that
// is killed loses nothing; a thread of the writer's own then flushes it to the disk (fsync)
// while the caller goes on, so that a run does not wait for the disk between readings. A
// run waits for that flush (WaitFlushed) before it takes its next reading: what a power cut
// can cost is the one reading whose record was being flushed.
class CJournalWriter {
public:
    CJournalWriter() = default;
    ~CJournalWriter();
    CJournalWriter(const CJournalWriter&) = delete;
    CJournalWriter& operator=(const CJournalWriter&) = delete;

    // Starts a new journal at `path` with its base entry. A journal already there is the
    // only copy of an earlier session's records: it is never replaced, and Create fails.
    bool Create(const std::filesystem::path& path, const structJournalBase& base,
                std::string& error);
    // False, with the reason, when the entry could not be written or an earlier flush
    // failed: the caller stops the run, since what follows would not be kept.
    bool Append(const structJournalEntry& entry, std::string& error);
    // The same for several entries: one write, one flush.
    bool AppendAll(std::span<const structJournalEntry> entries, std::string& error);
    // Waits until everything written so far is on the disk; false, with the reason, when a
    // flush failed.
    bool WaitFlushed(std::string& error);
    // Removes the journal (the report was saved, or its changes were given up).
    void Discard();
    // Goes on writing an existing journal after its first `completeBytes` bytes (what a
    // replay used; a torn entry after them is cut off). False, with the reason.
    bool Reopen(const std::filesystem::path& path, std::uint64_t completeBytes, std::string& error);
    // Closes the journal and leaves the file for a later recovery.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& Path() const { return path_; }

private:
    void StartFlusher();
    void StopFlusher();
    void Flusher();
    std::string FlushError() const;

    int fd_ = -1;
    std::filesystem::path path_;
    // The flusher: appends made and flushed so far, the system's error of a failed flush.
    std::thread flusher_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t written_ = 0;
    std::uint64_t flushed_ = 0;
    int flushFailure_ = 0;
    bool stopping_ = false;
};

// What a journal file holds: its base and every complete entry after it.
struct structJournalContents {
    structJournalBase base;
    bool baseIsSnapshot = false;
    std::vector<structJournalEntry> changes;
    // Bytes after the last complete entry (a write cut off by a crash).
    bool tornTail = false;
    // The length of the file up to the end of its last complete entry.
    std::uint64_t completeBytes = 0;
};

// Reads a journal. False, with the reason, when the file is not a journal or has no
// complete base entry.
bool ReadJournal(const std::filesystem::path& path, structJournalContents& contents,
                 std::string& error);

// Applies the changes of `contents` to `document`, which holds the journal's base (opened
// from the saved file, or from the snapshot). Stops at the first change that does not fit
// (an identifier the store does not give or does not hold), with the reason; answers how
// many changes were applied.
std::size_t ReplayJournal(const structJournalContents& contents, CKestrionDoc& document,
                          std::string& error);

}  // namespace kestrion
