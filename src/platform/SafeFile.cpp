/*
 * Performs whole-file saves through CSafeFile. Open resolves symbolic links and takes one of three
 * routes: a direct write for a target that is not a regular file, an O_TMPFILE descriptor, or a
 * hidden scratch name created exclusively. Write appends at the running size_ with positioned
 * writes. Commit flushes, then either renames the scratch over the target or copies it into a
 * target that has several hard links. Open must come first and Commit last. Abandon runs from
 * Open, Commit and the destructor, so fd_, named_, anonymous_, direct_ and size_ always describe a
 * single save, and all objects draw scratch serials from one process-wide counter.
 */
#include "platform/SafeFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrion {

namespace {

// Symbolic links followed before a chain is taken for a loop (as the kernel does).
constexpr int kMaxLinks = 40;
// Hidden names tried before giving up (each taken one belongs to a running save).
constexpr unsigned kMaxScratchNames = 1000;
// The piece an in-place copy moves at a time.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// Every scratch name ends in this, and the stale sweep only considers names that carry it, so
// other hidden files of the target are left alone.
constexpr char kScratchSuffix[] = ".part";

// Atomic and shared by all objects, so saves in different threads draw different serials; together
// with the pid this makes names unique among live processes, and any remaining collision only
// costs an EEXIST retry.
std::atomic<unsigned> gScratchSerial{0};

std::string Describe(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::string Reason(int error) {
    return std::strerror(error);
}

// A bare file name has an empty parent; "." makes open() and directory_iterator use the working
// directory instead of failing on an empty path.
std::filesystem::path FolderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Positioned writes never use or move the descriptor's own offset, so Write can place bytes at
// size_ and CopyInPlace at its offset. A short write advances data, size and offset together, and
// a zero return becomes ENOSPC so the loop cannot spin.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, off_t offset, int& error) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (written == 0) {
            error = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// The process number in a hidden scratch name's middle part ("1234" or "1234-7").
std::optional<pid_t> ScratchOwner(std::string_view middle) {
    // Example: "1234-7" splits into digits "1234" and serial "7" and yields 1234; "1234-", "-7"
    // and "12a4" yield nullopt.
    const std::size_t dash = middle.find('-');
    const std::string_view digits = middle.substr(0, dash);
    // At most nine digits keeps the decimal accumulation below 10^9, within a 32-bit pid_t.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (dash != std::string_view::npos) {
        const std::string_view serial = middle.substr(dash + 1);
        if (serial.empty() ||
            !std::all_of(serial.begin(), serial.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
    }
    pid_t pid = 0;
    for (const char c : digits) pid = pid * 10 + (c - '0');
    return pid;
}

}  // namespace

// Failure to open or flush the folder is ignored, since by then the rename has already taken
// place.
void SyncFolderOf(const std::filesystem::path& file) {
    const int fd = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Unlike WriteAll, this advances the descriptor's own position, which a pipe or device needs; a
// zero-byte write is reported as ENOSPC.
bool WriteFully(int fd, std::span<const std::uint8_t> bytes, int& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Each hop inspects one path with lstat and readlink. It stops at the first path that is not a
// link or cannot be inspected, a missing file included, so a dangling link resolves to the path it
// names. Relative link text is joined to the link's folder without normalising: "dir/cfg" holding
// "../real" becomes "dir/../real". After kMaxLinks hops the last path is returned as it stands.
std::filesystem::path CSafeFile::ResolveTarget(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        // A link's st_size is its text length. The extra byte lets a text that has grown since
        // lstat show up as length == size, and then the link itself is returned. The 255 covers
        // file systems that report 0.
        std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
        if (length < 0 || static_cast<std::size_t>(length) >= text.size())
            return current;
        const std::filesystem::path link(
            std::string(text.data(), static_cast<std::size_t>(length)));
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    return current;
}

// Example: target "/etc/app.conf", pid 4321, serial 7 gives "/etc/.app.conf.4321-7.part".
std::filesystem::path CSafeFile::ScratchName(const std::filesystem::path& target, pid_t pid,
                                             unsigned serial) {
    return FolderOf(target) / ("." + target.filename().string() + "." + std::to_string(pid) + "-" +
                               std::to_string(serial) + kScratchSuffix);
}

// An unreadable folder ends the sweep quietly, and Open carries on.
void CSafeFile::RemoveStaleScratchFiles(const std::filesystem::path& target) {
    const std::string prefix = "." + target.filename().string() + ".";
    std::error_code error;
    std::filesystem::directory_iterator entries(FolderOf(target), error);
    if (error)
        return;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // The size test demands a non-empty middle, so ".NAME..part" is skipped.
        if (!name.starts_with(prefix) || !name.ends_with(kScratchSuffix) ||
            name.size() <= prefix.size() + std::strlen(kScratchSuffix))
            continue;
        const std::string_view middle = std::string_view(name).substr(
            prefix.size(), name.size() - prefix.size() - std::strlen(kScratchSuffix));
        const std::optional<pid_t> owner = ScratchOwner(middle);
        // This process's own pid is skipped because another CSafeFile here may be writing that
        // file. Non-positive values are skipped because kill() with 0 or a negative number
        // addresses process groups.
        if (!owner || *owner <= 0 || *owner == ::getpid())
            continue;
        // Only a process that is gone: a running one may be saving right now.
        if (::kill(*owner, 0) != 0 && errno == ESRCH) {
            // lstat plus S_ISREG means a link or directory with a matching name is neither
            // followed nor removed.
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
                std::filesystem::remove(entry.path(), error);
        }
    }
}

// Stores reason in lastError_ and builds, for example, "Cannot write '/x/y': No space left on
// device."; it always returns false, so callers can write `return Fail(...)` or `ok || Fail(...)`.
bool CSafeFile::Fail(const char* what, int reason, std::string& error) {
    lastError_ = reason;
    error = std::string(what) + " " + Describe(target_) + ": " + Reason(reason) + ".";
    return false;
}

CSafeFile::~CSafeFile() {
    Abandon();
}

// An anonymous scratch has no name, so closing fd_ frees it; a named scratch is also unlinked.
void CSafeFile::Abandon() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!named_.empty())
        ::unlink(named_.c_str());
    named_.clear();
}

// Abandon first releases any unfinished earlier save. The type test uses stat, which follows
// links, so it sees what the resolved path finally reaches; a missing target falls through to the
// scratch route.
bool CSafeFile::Open(const std::filesystem::path& target, std::string& error) {
    Abandon();
    size_ = 0;
    direct_ = false;
    target_ = ResolveTarget(target);
    struct stat info {};
    if (::stat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode))
            return Fail("Cannot write", EISDIR, error);
        // direct_ makes Write use the descriptor position and Commit skip the flush, attributes
        // and rename.
        direct_ = true;
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        return fd_ >= 0 || Fail("Cannot write", errno, error);
    }
    RemoveStaleScratchFiles(target_);
    const std::filesystem::path folder = FolderOf(target_);
    // The unnamed file lives in the target's folder, so the later link and rename stay on one file
    // system.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    anonymous_ = fd_ >= 0;
    // File systems without unnamed files answer one of these; everything else is a reason
    // the named file would fail for as well.
    if (!anonymous_ && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return Fail("Cannot create", errno, error);
    // This loop runs only when O_TMPFILE was refused. Each EEXIST draws a new serial, and after
    // kMaxScratchNames taken names Open reports EEXIST.
    for (unsigned attempt = 0; !anonymous_ && fd_ < 0 && attempt < kMaxScratchNames; ++attempt) {
        const std::filesystem::path name = ScratchName(target_, ::getpid(), gScratchSerial++);
        // O_EXCL never opens an existing name, so another save's scratch is never reused.
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            named_ = name;
        else if (errno != EEXIST)
            return Fail("Cannot create", errno, error);
    }
    return fd_ >= 0 || Fail("Cannot create", EEXIST, error);
}

// Positions come from size_, which grows only after a complete write, so a failed Write leaves
// size_ at the last fully written byte.
bool CSafeFile::Write(std::span<const std::uint8_t> bytes, std::string& error) {
    // This is what a Write without a successful Open reports, because fd_ is then -1.
    int reason = EBADF;
    // A device or pipe has no positions: it is written as it comes.
    const bool written = fd_ >= 0 && (direct_ ? WriteFully(fd_, bytes, reason)
                                              : WriteAll(fd_, bytes.data(), bytes.size(),
                                                         static_cast<off_t>(size_), reason));
    if (!written)
        return Fail("Cannot write", reason, error);
    size_ += bytes.size();
    return true;
}

// Reads from whatever fd_ holds at any position without moving it; reaching end of file before
// `into` is full is reported as EIO.
bool CSafeFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into,
                       std::string& error) const {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got =
            ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = "Cannot read back " + Describe(target_) + ": " + Reason(got < 0 ? errno : EIO) +
                    ".";
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The order is: flush the scratch, give it the old file's mode and owner, then put it in place.
// The final Abandon removes a scratch that could not be placed.
bool CSafeFile::Commit(std::string& error) {
    if (fd_ < 0)
        return Fail("Cannot write", EBADF, error);
    if (direct_) {
        // A device may not flush; a pipe cannot. What was written has gone.
        Abandon();
        return true;
    }
    if (::fsync(fd_) != 0)
        return Fail("Cannot write", errno, error);
    struct stat previous {};
    // With no existing regular target, replacing is false and the new file keeps its creation
    // mode, 0666 less the umask.
    const bool replacing = ::stat(target_.c_str(), &previous) == 0 && S_ISREG(previous.st_mode);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    if (replacing) {
        ::fchmod(fd_, previous.st_mode & 07777);
        // Another owner's file keeps its owner where this process may give it; otherwise it
        // becomes this user's file, as any editor's save makes it.
        const bool ownerKept = ::fchown(fd_, previous.st_uid, previous.st_gid) == 0;
        static_cast<void>(ownerKept);
    }
    // For example, a target with st_nlink 2 is overwritten through its own inode so that both
    // names see the new content; a rename would leave the other name on the old file.
    const bool ok = replacing && previous.st_nlink > 1 ? CopyInPlace(error) : LinkIntoPlace(error);
    Abandon();
    return ok;
}

// An anonymous scratch first needs a name. linkat on /proc/self/fd/N with AT_SYMLINK_FOLLOW enters
// the open file into the folder under a fresh hidden name, retrying on EEXIST as Open does. rename
// then swaps it over the target in a single step.
bool CSafeFile::LinkIntoPlace(std::string& error) {
    if (anonymous_) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (unsigned attempt = 0; named_.empty() && attempt < kMaxScratchNames; ++attempt) {
            const std::filesystem::path name = ScratchName(target_, ::getpid(), gScratchSerial++);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                named_ = name;
            else if (errno != EEXIST)
                return Fail("Cannot replace", errno, error);
        }
        if (named_.empty())
            return Fail("Cannot replace", EEXIST, error);
    }
    if (::rename(named_.c_str(), target_.c_str()) != 0)
        return Fail("Cannot replace", errno, error);
    // Cleared so that Abandon does not unlink what is now the target.
    named_.clear();
    SyncFolderOf(target_);
    return true;
}

// reason carries the first error through every step, and a failed open skips the loop. The buffer
// is min(size_, 1 MiB), so a 2.5 MiB save copies 1 MiB, 1 MiB, then 0.5 MiB. ftruncate then cuts
// off any old tail longer than the new content, and the copy is flushed before close.
bool CSafeFile::CopyInPlace(std::string& error) {
    const int out = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    int reason = out < 0 ? errno : 0;
    std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(size_, kCopyChunk));
    for (std::uint64_t offset = 0; reason == 0 && offset < size_;) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset, chunk.size()));
        std::string readError;
        if (!ReadAt(offset, std::span(chunk.data(), length), readError)) {
            // The read message is dropped and EIO stands in for it.
            reason = EIO;
            break;
        }
        if (!WriteAll(out, chunk.data(), length, static_cast<off_t>(offset), reason))
            break;
        offset += length;
    }
    if (reason == 0 && ::ftruncate(out, static_cast<off_t>(size_)) != 0)
        reason = errno;
    if (reason == 0 && ::fsync(out) != 0)
        reason = errno;
    if (out >= 0)
        ::close(out);
    return reason == 0 || Fail("Cannot write", reason, error);
}

// Short-circuit order: a failed Open or Write skips Commit, and the destructor then discards the
// scratch.
bool WriteFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                     std::string& error) {
    CSafeFile file;
    return file.Open(target, error) && file.Write(bytes, error) && file.Commit(error);
}

}  // namespace kestrion
