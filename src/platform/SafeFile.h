// Files replaced whole. The new content is written to a file without a name (O_TMPFILE) in
// the target's folder, flushed to the disk, given a hidden name and renamed over the
// target, so that at every moment the target is either the complete old file or the
// complete new one, and a save killed half-way leaves nothing behind. Where the file
// system has no unnamed files, the scratch file has the hidden name from the start. A
// hidden name carries the writing process's number, so the next save of the same target
// recognises the scratch files of dead processes and removes them.
//
// The target is the file a symbolic link names (a dangling link: the file it would name),
// so links stay links. A target with other hard links is overwritten in place once the new
// content is complete on the disk, so that every name keeps showing the same file (that
// last copy is the one step a kill can tear). A target that is not a file at all (a device,
// a pipe) is written directly: there is nothing to replace.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kestrion {

class CSafeFile {
public:
    CSafeFile() = default;
    // Abandons an uncommitted file: nothing of it remains.
    ~CSafeFile();
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // Prepares the new content of `target`. False, with a readable reason naming the file,
    // when the folder is missing or cannot be written.
    bool Open(const std::filesystem::path& target, std::string& error);
    // Appends bytes; false, with the reason, on a full disk or a file-size limit.
    bool Write(std::span<const std::uint8_t> bytes, std::string& error);
    // Reads back `into.size()` bytes from `offset` of what was written.
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, std::string& error) const;
    std::uint64_t Size() const { return size_; }
    // Flushes the content to the disk and puts it in the target's place, with the previous
    // file's permissions (and owner, where allowed).
    bool Commit(std::string& error);

    // The file that is replaced: the target with its symbolic links followed.
    const std::filesystem::path& Target() const { return target_; }
    // The system's error number of the last failure.
    int LastError() const { return lastError_; }

    // The hidden name of a scratch file of process `pid` for `target` (".NAME.PID-N.part").
    static std::filesystem::path ScratchName(const std::filesystem::path& target, pid_t pid,
                                             unsigned serial);
    // Removes the scratch files of `target` left by processes that no longer run.
    static void RemoveStaleScratchFiles(const std::filesystem::path& target);
    // The file a write to `path` reaches: symbolic links followed, also dangling ones.
    static std::filesystem::path ResolveTarget(const std::filesystem::path& path);

private:
    bool Fail(const char* what, int reason, std::string& error);
    bool LinkIntoPlace(std::string& error);
    bool CopyInPlace(std::string& error);
    void Abandon();

    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path named_;  // the scratch's name while it has one
    bool anonymous_ = false;
    bool direct_ = false;  // a device or pipe, written as it stands
    std::uint64_t size_ = 0;
    int lastError_ = 0;
};

// Writes all of `bytes` at the descriptor's position, going on after interrupted and short
// writes; false, with the system's error number, when the rest cannot be written.
bool WriteFully(int fd, std::span<const std::uint8_t> bytes, int& error);

// Flushes the directory entry of `file` (a new or renamed file is durable only once its
// folder is).
void SyncFolderOf(const std::filesystem::path& file);

// Writes `bytes` as the whole new content of `target`, safely as above.
bool WriteFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                     std::string& error);

}  // namespace kestrion
