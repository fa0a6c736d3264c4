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
// or read or is larger than `maxBytes`.
bool ReadWholeFile(const std::filesystem::path& path, CPageBuffer& bytes, std::string& error,
                   std::uintmax_t maxBytes);

}  // namespace kestrion
