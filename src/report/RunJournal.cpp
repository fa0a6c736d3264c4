/*
 * Keeps an append-only journal of store changes for a report, so that unsaved work can be
 * recovered. The file is eight fixed bytes followed by entries: a little-endian length and a
 * CRC-32 of a payload holding a kind byte, a 32-bit identifier and a body. The first entry must be
 * a Base entry naming the snapshot or saved file the changes apply to. CJournalWriter writes each
 * append at once and counts it, while a background thread runs fdatasync and keeps the first
 * failure; WaitFlushed blocks until every counted append is flushed. ReadJournal stops at the
 * first short or mismatching entry and reports completeBytes, which Reopen truncates to before
 * appending again, and ReplayJournal applies the changes to a document's store in order.
 */
#include "report/RunJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>

#include "core/Archive.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"
#include "report/ReportFile.h"

namespace kestrion {

namespace {

// Every journal starts with these eight bytes; ReadJournal refuses a file that does not.
constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'S', 'R', 'J', 'N', 'L', '1', '\n'};
// Length and checksum before each entry; kind and identifier at the start of what the
// length counts.
constexpr std::size_t kEntryHead = 8;
// One kind byte plus a four-byte identifier; a length below this is treated as damage.
constexpr std::size_t kEntryFixed = 5;
// An entry longer than this is damage, not a record (a snapshot is at most a full report).
constexpr std::uint32_t kMaxEntryBytes = std::uint32_t{1} << 30;

// First byte of a Base body, choosing between the saved-file form and the snapshot form.
constexpr std::uint8_t kBaseSavedFile = 0;
constexpr std::uint8_t kBaseSnapshot = 1;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Table-driven CRC-32: each entry comes from eight right shifts, with the constant xored
        // in whenever the low bit is set, and is computed at compile time.
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

void PutUInt32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Little-endian: 0x01020304 is pushed as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t GetUInt32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// A non-empty snapshot takes precedence; otherwise the body has 13 bytes: the tag, the size as two
// 32-bit halves, and the CRC.
std::vector<std::uint8_t> EncodeBase(const structJournalBase& base) {
    std::vector<std::uint8_t> body;
    if (!base.snapshot.empty()) {
        body.reserve(base.snapshot.size() + 1);
        body.push_back(kBaseSnapshot);
        body.insert(body.end(), base.snapshot.begin(), base.snapshot.end());
        return body;
    }
    body.push_back(kBaseSavedFile);
    PutUInt32(body, static_cast<std::uint32_t>(base.savedSize));
    // The upper half of the 64-bit size; DecodeBase joins the halves back together.
    PutUInt32(body, static_cast<std::uint32_t>(base.savedSize >> 32));
    PutUInt32(body, base.savedCrc);
    return body;
}

bool DecodeBase(const std::vector<std::uint8_t>& body, structJournalContents& contents) {
    if (body.empty())
        return false;
    if (body[0] == kBaseSnapshot) {
        contents.baseIsSnapshot = true;
        contents.base.snapshot.assign(body.begin() + 1, body.end());
        // A snapshot tag with no bytes after it is refused.
        return !contents.base.snapshot.empty();
    }
    // 13 bytes: a tag of 1 byte plus three 4-byte fields.
    if (body[0] != kBaseSavedFile || body.size() != 13)
        return false;
    contents.base.savedSize = GetUInt32(&body[1]) | static_cast<std::uint64_t>(GetUInt32(&body[5]))
                                                        << 32;
    contents.base.savedCrc = GetUInt32(&body[9]);
    return true;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // Inverting on entry and on exit lets calls chain: passing the result for a as crc while
    // hashing b gives the CRC of a followed by b.
    crc = ~crc;
    for (const std::uint8_t byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::filesystem::path UnsavedJournalFolder() {
    // XDG_DATA_HOME is used only when it is an absolute path; a relative value falls through to
    // HOME, then to the temporary folder.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
        return std::filesystem::path(data) / "Kestrion";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        return std::filesystem::path(home) / ".local" / "share" / "Kestrion";
    return std::filesystem::temp_directory_path() / "Kestrion";
}

std::filesystem::path JournalPathFor(const std::u16string& reportPath) {
    // "a/b.ksr" becomes "a/b.ksr.journal", beside the report.
    if (!reportPath.empty()) {
        std::filesystem::path path(ToUtf8(reportPath));
        path += ".journal";
        return path;
    }
    // The process id and a per-process counter keep names apart; in process 4321 the second call
    // gives "unsaved-4321-2.ksr.journal".
    static std::atomic<unsigned> made{0};
    return UnsavedJournalFolder() / ("unsaved-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(++made) + ".ksr.journal");
}

std::vector<std::uint8_t> EncodeEntry(const structJournalEntry& entry) {
    std::vector<std::uint8_t> payload;
    payload.reserve(kEntryFixed + entry.body.size());
    payload.push_back(static_cast<std::uint8_t>(entry.kind));
    PutUInt32(payload, static_cast<std::uint32_t>(entry.id));
    payload.insert(payload.end(), entry.body.begin(), entry.body.end());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kEntryHead + payload.size());
    // The length counts the payload only (kind, identifier, body), not the 8-byte head, and the
    // CRC covers the same payload.
    PutUInt32(bytes, static_cast<std::uint32_t>(payload.size()));
    PutUInt32(bytes, Crc32(payload));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<std::uint8_t> EncodeRecord(const CMeasurement& record) {
    CArchive archive;
    // Always encoded as version 5 PC, the form DecodeRecord reads back.
    CMeasurement copy(record);
    copy.Serialize(archive, kReportWriteVersion, kPlatformPC);
    return archive.TakeBuffer();
}

bool DecodeRecord(std::span<const std::uint8_t> body, CMeasurement& record) {
    CArchive archive(body);
    try {
        record.Serialize(archive, kReportWriteVersion, kPlatformPC);
    } catch (const std::exception&) {
        return false;
    }
    // The body must be used up exactly; leftover bytes mean the record did not match and return
    // false.
    return archive.Remaining() == 0;
}

CJournalWriter::~CJournalWriter() {
    Close();
}

void CJournalWriter::Close() {
    // The thread stops first, after any last sync, so it never syncs a closed descriptor.
    StopFlusher();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void CJournalWriter::StartFlusher() {
    StopFlusher();
    {
        std::lock_guard lock(mutex_);
        // written_ and flushed_ count appends, not bytes, and begin again for each descriptor.
        written_ = 0;
        flushed_ = 0;
        flushFailure_ = 0;
        stopping_ = false;
    }
    // The thread uses this object; Close in the destructor joins it before the members go away.
    flusher_ = std::thread([this] { Flusher(); });
}

void CJournalWriter::StopFlusher() {
    if (!flusher_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    flusher_.join();
}

void CJournalWriter::Flusher() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || written_ > flushed_; });
        // When stopping with appends still unflushed, the loop syncs once more before returning.
        if (written_ == flushed_)
            return;  // stopping, with everything flushed
        // Captured before unlocking: appends made during the sync raise written_ past upTo, so the
        // loop runs again.
        const std::uint64_t upTo = written_;
        lock.unlock();
        const int result = ::fdatasync(fd_);
        // Saved immediately after the call, before relocking can change errno.
        const int reason = errno;
        lock.lock();
        // Only the first failure is kept; from then on AppendAll refuses every append.
        if (result != 0 && flushFailure_ == 0)
            flushFailure_ = reason;
        // Advances even on failure so waiters wake; FlushError reports the failure.
        flushed_ = upTo;
        changed_.notify_all();
    }
}

std::string CJournalWriter::FlushError() const {
    std::lock_guard lock(mutex_);
    if (flushFailure_ == 0)
        return {};
    return "Cannot write the run journal '" + path_.string() +
           "' to the disk: " + std::strerror(flushFailure_) + ".";
}

bool CJournalWriter::WaitFlushed(std::string& error) {
    // With no flusher running, an open descriptor counts as flushed.
    if (!flusher_.joinable()) {
        if (fd_ >= 0)
            return true;
        error = "The run journal is not open.";
        return false;
    }
    {
        std::unique_lock lock(mutex_);
        // Waits for every append counted so far, including ones made after the call began.
        changed_.wait(lock, [this] { return flushed_ == written_; });
    }
    error = FlushError();
    return error.empty();
}

bool CJournalWriter::Create(const std::filesystem::path& path, const structJournalBase& base,
                            std::string& error) {
    Close();
    path_ = path;
    std::error_code ignored;
    // Errors are ignored here; a folder that cannot be made shows up as the open failure below.
    std::filesystem::create_directories(path.parent_path(), ignored);
    // O_EXCL never overwrites an existing journal, which could hold unrecovered changes; that case
    // gives EEXIST.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        const int reason = errno;
        path_.clear();
        if (reason == EEXIST) {
            error = "The run journal '" + path.string() +
                    "' of an earlier session is still there, with records that were never "
                    "saved. Recover them first (open the report in Kestrion, or run "
                    "'kestrion-cli recover'), or remove the journal.";
        } else {
            error = "Cannot create the run journal '" + path.string() +
                    "': " + std::strerror(reason) + ".";
        }
        return false;
    }
    int reason = 0;
    structJournalEntry entry;
    entry.kind = JournalEntryKind::Base;
    entry.body = EncodeBase(base);
    // The magic is written before the flusher starts; the Base entry is then appended and waited
    // for, so a journal on disk always begins complete.
    if (!WriteFully(fd_, kMagic, reason)) {
        error =
            "Cannot write the run journal '" + path.string() + "': " + std::strerror(reason) + ".";
        // path_ is already set, so Discard removes the partial file.
        Discard();
        return false;
    }
    StartFlusher();
    if (!Append(entry, error) || !WaitFlushed(error)) {
        Discard();
        return false;
    }
    // The journal's name must survive a power cut as well as its content.
    SyncFolderOf(path);
    return true;
}

bool CJournalWriter::Append(const structJournalEntry& entry, std::string& error) {
    return AppendAll(std::span(&entry, 1), error);
}

bool CJournalWriter::AppendAll(std::span<const structJournalEntry> entries, std::string& error) {
    if (fd_ < 0) {
        error = "The run journal is not open.";
        return false;
    }
    // A failed earlier flush blocks every later append.
    if (error = FlushError(); !error.empty())
        return false;
    // All entries go out in one WriteFully call and count as one append.
    std::vector<std::uint8_t> bytes;
    for (const structJournalEntry& entry : entries) {
        const std::vector<std::uint8_t> one = EncodeEntry(entry);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    // In the file before the caller goes on: a killed program loses nothing of it.
    int reason = 0;
    if (!WriteFully(fd_, bytes, reason)) {
        error =
            "Cannot write the run journal '" + path_.string() + "': " + std::strerror(reason) + ".";
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        ++written_;
    }
    changed_.notify_all();
    return true;
}

bool CJournalWriter::Reopen(const std::filesystem::path& path, std::uint64_t completeBytes,
                            std::string& error) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // Truncating to completeBytes drops a torn tail, seeking to the end puts appends after the
    // last whole entry, and the sync makes the truncation durable. errno is that of the first step
    // that failed.
    const bool opened = fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(completeBytes)) == 0 &&
                        ::lseek(fd_, 0, SEEK_END) >= 0 && ::fdatasync(fd_) == 0;
    if (!opened) {
        error = "Cannot go on with the run journal '" + path.string() +
                "': " + std::strerror(errno) + ".";
        Close();
        return false;
    }
    path_ = path;
    StartFlusher();
    return true;
}

void CJournalWriter::Discard() {
    Close();
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

bool ReadJournal(const std::filesystem::path& path, structJournalContents& contents,
                 std::string& error) {
    // Cleared first, so nothing from an earlier read remains.
    contents = structJournalContents{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error =
            "Cannot open the run journal '" + path.string() + "': " + std::strerror(errno) + ".";
        return false;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        error = "'" + path.string() + "' is not a run journal.";
        return false;
    }
    std::size_t at = kMagic.size();
    bool haveBase = false;
    while (at < bytes.size()) {
        // Fewer than 8 bytes cannot hold a head; what was read before them still counts.
        if (bytes.size() - at < kEntryHead) {
            contents.tornTail = true;
            break;
        }
        const std::uint32_t length = GetUInt32(&bytes[at]);
        const std::uint32_t crc = GetUInt32(&bytes[at + 4]);
        // At least kEntryHead bytes remain here, so the subtraction cannot wrap below zero.
        if (length < kEntryFixed || length > kMaxEntryBytes ||
            bytes.size() - at - kEntryHead < length ||
            Crc32(std::span(&bytes[at + kEntryHead], length)) != crc) {
            contents.tornTail = true;
            break;
        }
        const std::uint8_t* payload = &bytes[at + kEntryHead];
        structJournalEntry entry;
        entry.kind = static_cast<JournalEntryKind>(payload[0]);
        entry.id = static_cast<std::int32_t>(GetUInt32(payload + 1));
        entry.body.assign(payload + kEntryFixed, payload + length);
        at += kEntryHead + length;
        // The first whole entry must be a readable Base entry, or the whole journal is refused.
        if (!haveBase) {
            if (entry.kind != JournalEntryKind::Base || !DecodeBase(entry.body, contents)) {
                error = "The run journal '" + path.string() +
                        "' does not say which report it "
                        "belongs to.";
                return false;
            }
            haveBase = true;
            // completeBytes always ends at the last whole entry; a torn tail stops the loop but
            // the read still succeeds.
            contents.completeBytes = at;
            continue;
        }
        contents.changes.push_back(std::move(entry));
        contents.completeBytes = at;
    }
    // Covers a file that holds only the magic, or whose first entry is already torn.
    if (!haveBase) {
        error = "The run journal '" + path.string() + "' holds nothing to recover.";
        return false;
    }
    return true;
}

std::size_t ReplayJournal(const structJournalContents& contents, CKestrionDoc& document,
                          std::string& error) {
    CMeasurementStore& store = document.store;
    std::size_t applied = 0;
    for (const structJournalEntry& change : contents.changes) {
        CMeasurement record;
        const bool hasRecord = change.kind == JournalEntryKind::Insert ||
                               change.kind == JournalEntryKind::Replace ||
                               change.kind == JournalEntryKind::Restore;
        if (hasRecord && !DecodeRecord(change.body, record)) {
            error = "A recorded measurement could not be read back.";
            break;
        }
        bool fits = true;
        switch (change.kind) {
            case JournalEntryKind::Insert:
                // The store gives identifiers in a fixed order: the same changes on the same
                // base give the same identifiers, which later changes refer to.
                fits = store.NextId() == change.id && store.Insert(record) == change.id;
                break;
            case JournalEntryKind::Replace:
                fits = store.Replace(record, change.id) == kStoreOk;
                break;
            case JournalEntryKind::Restore:
                // The recorded identifier replaces whatever the decoded record holds.
                record.recordId = change.id;
                fits = store.Restore(record) == kStoreOk;
                break;
            case JournalEntryKind::Remove:
                fits = store.Remove(change.id) == kStoreOk;
                break;
            case JournalEntryKind::Clear:
                store.Clear();
                break;
            case JournalEntryKind::Base:
                // A second Base entry among the changes does not fit.
                fits = false;
                break;
        }
        if (!fits) {
            error = "The run journal does not fit the report (change " +
                    std::to_string(applied + 1) + " of " + std::to_string(contents.changes.size()) +
                    ").";
            // Changes applied before the mismatch stay in the store, and applied tells how many
            // there are.
            break;
        }
        ++applied;
    }
    if (applied > 0) {
        // Every index and extreme record as the replayed records make them.
        store.RebuildIndexes();
        document.SetModifiedFlag();
    }
    return applied;
}

}  // namespace kestrion
