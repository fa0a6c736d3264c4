/*
 * Saves a report through a file beside it. Write takes the first free name from NameFor, creates
 * it exclusively, writes and fsyncs the bytes, and sets owned_. CommitOver then gives it the
 * target's permissions, renames it over the target, clears owned_ and syncs the folder. While
 * owned_ is set the destructor removes the file, so a failed write or rename leaves the target as
 * it was. Write must come before CommitOver, with the same target.
 */
#include "report/ScratchFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kestrion {

namespace {

// Names tried (name_tmp, name_tmp1, ...) before a save gives up.
constexpr int kMaxScratchAttempts = 100;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string Describe(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// A renamed file is only durable once its directory entry is.
void SyncFolder([[maybe_unused]] const std::filesystem::path& file) {
#if !defined(_WIN32)
    std::filesystem::path folder = file.parent_path();
    // A path with no folder part lies in the current directory, so that directory is synced.
    if (folder.empty())
        folder = ".";
    // A folder that cannot be opened or synced is passed over silently, because the rename has
    // already succeeded.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

}  // namespace

CScratchFile::~CScratchFile() {
    if (owned_) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
}

std::filesystem::path CScratchFile::NameFor(const std::u16string& target, int attempt) {
    std::u16string name = target;
    // The dot of the file name, never one in a folder name: the scratch file must lie in
    // the target's folder for the rename to replace it in one step.
    const std::size_t separator = name.find_last_of(u"/\\");
    const std::size_t nameStart = separator == std::u16string::npos ? 0 : separator + 1;
    std::size_t dot = name.rfind(u'.');
    // A dot before nameStart belongs to a folder, so the suffix goes at the end: "a.v2/core" gives
    // "a.v2/core_tmp". For "a/core.ksr" with attempt 2, the dot is at 6 and the result is
    // "a/core_tmp2.ksr".
    if (dot != std::u16string::npos && dot < nameStart)
        dot = std::u16string::npos;
    std::u16string suffix = u"_tmp";
    if (attempt > 0) {
        // The digits are ASCII, so widening each char gives its UTF-16 code unit.
        for (char c : std::to_string(attempt)) suffix.push_back(static_cast<char16_t>(c));
    }
    name.insert(dot == std::u16string::npos ? name.size() : dot, suffix);
    return std::filesystem::path(name);
}

bool CScratchFile::Write(const std::u16string& target, std::span<const std::uint8_t> bytes,
                         std::string& error) {
    FilePtr file;
    for (int attempt = 0; attempt < kMaxScratchAttempts && !file; ++attempt) {
        path_ = NameFor(target, attempt);
        // "x": created here or not at all, so an existing file of that name is never touched.
        file.reset(std::fopen(path_.c_str(), "wbx"));
        // Only EEXIST moves on to the next name; any other failure ends the save at once.
        if (!file && errno != EEXIST) {
            error = "Cannot create " + Describe(path_) + ": " + ErrnoText(errno) + ".";
            return false;
        }
    }
    if (!file) {
        error = "Cannot create a scratch file next to " + Describe(std::filesystem::path(target)) +
                ": every name is taken.";
        return false;
    }
    // Set as soon as the file exists, so that the destructor removes it even when the write below
    // fails.
    owned_ = true;
    bool ok =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    ok = ok && std::fflush(file.get()) == 0;
#if !defined(_WIN32)
    ok = ok && ::fsync(::fileno(file.get())) == 0;
#endif
    // Kept because fclose may overwrite errno; when only the close fails, the close's own errno is
    // reported.
    const int writeErrno = errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (!ok || !closed) {
        error = "Cannot write " + Describe(path_) + ": " + ErrnoText(ok ? errno : writeErrno) + ".";
        return false;
    }
    return true;
}

bool CScratchFile::CommitOver(const std::u16string& target, std::string& error) {
    const std::filesystem::path targetPath(target);
    std::error_code ec;
    const std::filesystem::file_status previous = std::filesystem::status(targetPath, ec);
    if (!ec && std::filesystem::is_regular_file(previous)) {
        std::filesystem::permissions(path_, previous.permissions(), ec);
    }
    std::filesystem::rename(path_, targetPath, ec);
    if (ec) {
        error = "Cannot replace " + Describe(targetPath) + ": " + ec.message() + ".";
        return false;
    }
    // The scratch file is now the target, so the destructor must not remove it.
    owned_ = false;
    SyncFolder(targetPath);
    return true;
}

}  // namespace kestrion
