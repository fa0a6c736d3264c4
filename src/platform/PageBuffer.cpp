#include "platform/PageBuffer.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace kestrion {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string Describe(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// What a file of unknown size (a pipe, a device) is read in first; the buffer doubles from
// there.
constexpr std::size_t kFirstCapacity = std::size_t{1} << 20;

}  // namespace

CPageBuffer::CPageBuffer(std::size_t capacity) : capacity_(capacity) {
    if (capacity == 0)
        return;
    mapped_ = capacity;
    // Every page is about to be written: fault them in at once rather than one by one.
    void* pages = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(pages);
}

CPageBuffer::~CPageBuffer() {
    if (data_ != nullptr)
        ::munmap(data_, mapped_);
}

CPageBuffer::CPageBuffer(CPageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

CPageBuffer& CPageBuffer::operator=(CPageBuffer&& other) noexcept {
    if (this != &other) {
        CPageBuffer old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void CPageBuffer::Resize(std::size_t size) {
    size_ = std::min(size, capacity_);
}

bool ReadWholeFile(const std::filesystem::path& path, CPageBuffer& bytes, std::string& error,
                   std::uintmax_t maxBytes) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "Cannot open " + Describe(path) + ": " + std::strerror(errno) + ".";
        return false;
    }
    const auto tooLarge = [&] {
        error = Describe(path) + " is too large to be a report file.";
        return false;
    };
    // A regular file is read into a buffer of its size plus one byte, which finds a file
    // that grew meanwhile; anything else grows its buffer as it comes.
    struct stat info {};
    std::uintmax_t expected = kFirstCapacity;
    if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) {
        if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
            return tooLarge();
        // (At least a page: files under /proc say they are empty.)
        expected = std::max<std::uintmax_t>(static_cast<std::uintmax_t>(info.st_size) + 1, 4096);
    }
    try {
        CPageBuffer data(static_cast<std::size_t>(std::min(expected, maxBytes + 1)));
        std::size_t used = 0;
        for (;;) {
            if (used == data.Capacity()) {
                if (used > maxBytes)
                    return tooLarge();
                CPageBuffer larger(static_cast<std::size_t>(
                    std::min<std::uintmax_t>(std::uintmax_t{2} * used, maxBytes + 1)));
                std::memcpy(larger.Data(), data.Data(), used);
                data = std::move(larger);
            }
            const std::size_t got =
                std::fread(data.Data() + used, 1, data.Capacity() - used, file.get());
            used += got;
            if (got == 0)
                break;
        }
        if (std::ferror(file.get())) {
            error = "Cannot read " + Describe(path) + ": " + std::strerror(errno) + ".";
            return false;
        }
        if (used > maxBytes)
            return tooLarge();
        data.Resize(used);
        bytes = std::move(data);
    } catch (const std::bad_alloc&) {
        error = "There is not enough memory to read " + Describe(path) + ".";
        return false;
    }
    return true;
}

}  // namespace kestrion
