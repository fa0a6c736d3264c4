// The scratch file a report is saved through: created exclusively
// next to the target (never over an existing file), written and flushed to the disk, then
// renamed over the target, so that the previous report survives every failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestrion {

class CScratchFile {
public:
    CScratchFile() = default;
    // Removes the file unless it was renamed over its target.
    ~CScratchFile();
    CScratchFile(const CScratchFile&) = delete;
    CScratchFile& operator=(const CScratchFile&) = delete;

    // The name a scratch file for `target` gets: "_tmp" before the last ".", and a number
    // after it when `attempt` > 0 (core.ksr: core_tmp.ksr, core_tmp1.ksr, ...).
    static std::filesystem::path NameFor(const std::u16string& target, int attempt);

    // Creates a new file for `target`, skipping names that already exist, and writes
    // `bytes` into it, flushed to the disk.
    bool Write(const std::u16string& target, std::span<const std::uint8_t> bytes,
               std::string& error);

    // Renames the written file over `target` (the previous file's permissions are kept).
    bool CommitOver(const std::u16string& target, std::string& error);

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    bool owned_ = false;
};

}  // namespace kestrion
