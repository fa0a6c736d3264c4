#include "platform/PageBuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
// How much of a mapped file is given back or mapped ahead at once.
constexpr std::size_t kMappingStep = std::size_t{2} << 20;

std::string TooLarge(const std::filesystem::path& path) {
    return Describe(path) + " is too large to be a report file.";
}

// What a path names when that is not a regular file, in a few words; empty for a regular
// file.
const char* NotARegularFile(mode_t mode) {
    if (S_ISREG(mode))
        return "";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Whether `info` describes a file the reader may map; otherwise `error` says why not.
bool Mappable(const std::filesystem::path& path, const struct stat& info, std::uintmax_t maxBytes,
              std::string& error) {
    if (!S_ISREG(info.st_mode)) {
        error = Describe(path) + " is " + NotARegularFile(info.st_mode) + ", not a report file.";
        return false;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        error = TooLarge(path);
        return false;
    }
    return true;
}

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
        error = TooLarge(path);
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

CMappedFile::~CMappedFile() {
    Close();
}

CMappedFile::CMappedFile(CMappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      released_(std::exchange(other.released_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

CMappedFile& CMappedFile::operator=(CMappedFile&& other) noexcept {
    if (this != &other) {
        Close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        released_ = std::exchange(other.released_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void CMappedFile::Close() {
    if (data_ != nullptr)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    released_ = 0;
    mapped_ = 0;
}

bool CMappedFile::Open(const std::filesystem::path& path, std::uintmax_t maxBytes,
                       std::string& error) {
    Close();
    const auto cannot = [&](const char* what) {
        error = std::string(what) + " " + Describe(path) + ": " + std::strerror(errno) + ".";
        return false;
    };
    // What the path names is looked at before it is opened: opening a pipe waits for a
    // writer, and opening a device can act on it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return cannot("Cannot open");
    if (!Mappable(path, info, maxBytes, error))
        return false;
    // Without waiting, and checked again once open, in case the path changed meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return cannot("Cannot open");
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        cannot("Cannot read");
        ::close(fd);
        return false;
    }
    if (!Mappable(path, opened, maxBytes, error)) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::size_t>(opened.st_size);
    if (size > 0) {
        void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (pages == MAP_FAILED) {
            cannot("Cannot read");
            ::close(fd);
            return false;
        }
        // Read from the start to the end, once.
        ::madvise(pages, size, MADV_SEQUENTIAL);
        data_ = static_cast<const std::uint8_t*>(pages);
        size_ = size;
        MapAhead(0);
    }
    ::close(fd);
    return true;
}

void CMappedFile::Release(std::size_t offset) {
    offset = std::min(offset, size_);
    auto* data = const_cast<std::uint8_t*>(data_);
    // In steps of a few megabytes: one call each instead of one every few pages.
    const std::size_t end = offset / kMappingStep * kMappingStep;
    if (end > released_) {
        ::madvise(data + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }
    MapAhead(offset);
}

void CMappedFile::MapAhead(std::size_t offset) {
#ifdef MADV_POPULATE_READ
    // The next step of the file is mapped in one call rather than fault by fault (a fault
    // costs far more on a virtual machine). Where the call is not known the faults remain.
    if (offset + kMappingStep / 2 < mapped_ || mapped_ >= size_)
        return;
    const std::size_t to = std::min(size_, (offset / kMappingStep + 2) * kMappingStep);
    if (to > mapped_) {
        ::madvise(const_cast<std::uint8_t*>(data_) + mapped_, to - mapped_, MADV_POPULATE_READ);
        mapped_ = to;
    }
#else
    (void)offset;
#endif
}

void AdviseLargePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) / kLargePage * kLargePage;
    const std::uintptr_t last = (start + bytes) / kLargePage * kLargePage;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace kestrion
