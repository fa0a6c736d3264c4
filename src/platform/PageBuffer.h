// A byte buffer in whole pages of its own, outside the heap. The programs keep freed heap
// for the next report (see Allocator.h), so a 44 MB file read into a heap block would stay
// resident for as long as the report is open; this buffer is given back to the system the
// moment it is destroyed. Used for reading whole report files. (The pages are new to the
// process each time; on virtual machines that hand freed memory back to their host that
// costs a few milliseconds per megabyte, still small beside reading the records.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kestrion {

class CPageBuffer {
public:
    CPageBuffer() = default;
    // Room for `capacity` bytes (none in use yet); throws std::bad_alloc when the system has
    // no pages for it.
    explicit CPageBuffer(std::size_t capacity);
    ~CPageBuffer();
    CPageBuffer(CPageBuffer&& other) noexcept;
    CPageBuffer& operator=(CPageBuffer&& other) noexcept;
    CPageBuffer(const CPageBuffer&) = delete;
    CPageBuffer& operator=(const CPageBuffer&) = delete;

    std::uint8_t* Data() { return data_; }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }
    // Marks the first `size` bytes (at most the capacity) as in use.
    void Resize(std::size_t size);
    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0;
};

// Reads a whole file into `bytes`. False, with a readable reason, when it cannot be opened
// or read or is larger than `maxBytes`. Takes anything that can be read, pipes and files
// under /proc included, so it waits for a pipe's writer.
bool ReadWholeFile(const std::filesystem::path& path, CPageBuffer& bytes, std::string& error,
                   std::uintmax_t maxBytes);

// A regular file mapped read-only, for reading a report in place: its bytes are not copied,
// and the pages a reader has passed can be given back while it reads on, so that reading a
// large file does not hold all of it in memory. (A file cut short by another program while it
// is mapped ends the process with SIGBUS; the program itself never shortens a report in place,
// it writes a new file and renames it.)
class CMappedFile {
public:
    CMappedFile() = default;
    ~CMappedFile();
    CMappedFile(CMappedFile&& other) noexcept;
    CMappedFile& operator=(CMappedFile&& other) noexcept;
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Maps the file at `path`. Looks at what the path names first and opens only a regular
    // file of at most `maxBytes`: a pipe, a device or a folder, or a larger file, is refused
    // at once with a one-line reason naming the file, before a byte is read.
    bool Open(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& error);
    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }
    // Tells how far the reader has come: the pages before `offset` are given back (read
    // again, they are mapped again from the file), and those a little ahead are mapped.
    // What stays in memory of the file is a few megabytes around the reader.
    void Release(std::size_t offset);

private:
    void Close();
    void MapAhead(std::size_t offset);

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    // The bytes before these are given back, and those before `mapped_` were mapped.
    std::size_t released_ = 0;
    std::size_t mapped_ = 0;
};

// Asks the system to back the whole 2 MB-aligned stretches of a large block that is about to
// be filled with 2 MB pages (transparent huge pages; nothing happens where they are not
// offered). Filling tens of megabytes page by page costs one fault per 4 KB, which on a
// virtual machine is the larger part of reading a full report.
void AdviseLargePages(const void* data, std::size_t bytes);

}  // namespace kestrion
