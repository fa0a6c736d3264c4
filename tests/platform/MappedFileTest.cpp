// CMappedFile, the report reader's way into a file: it maps regular files only, refuses the
// rest (and files over the limit) before reading a byte, and reads the same bytes after
// giving pages back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/PageBuffer.h"
#include "support/ScratchFolder.h"
#include "support/WaitingPipe.h"

namespace kestrion {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

class MappedFileTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return scratch_.Write(name, bytes);
    }

    // A file of `size` bytes that takes no room on the disk.
    fs::path Sparse(const std::string& name, std::uintmax_t size) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary).put('\0');
        fs::resize_file(path, size);
        return path;
    }

    test::CScratchFolder scratch_{"kestrion-mapped"};
    const fs::path& folder_ = scratch_.Path();
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 4093);
    return bytes;
}

TEST_F(MappedFileTest, MapsRegularFilesUpToTheLimit) {
    struct Case {
        const char* name;
        std::size_t size;
        std::uintmax_t maxBytes;
    };
    const Case cases[] = {
        {"empty", 0, 100},
        {"exactly the limit", 100, 100},
        {"several megabytes", 7'000'003, 8 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = Pattern(c.size);
        CMappedFile file;
        std::string error;
        ASSERT_TRUE(file.Open(Write(c.name, bytes), c.maxBytes, error)) << error;
        EXPECT_TRUE(error.empty());
        ASSERT_EQ(file.Bytes().size(), c.size);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.Bytes().begin()));
    }
}

// The pages behind the reader are given back; a reader that looks at them again (it never
// does) still finds the file's bytes, and so does one that moves the mapping elsewhere.
TEST_F(MappedFileTest, GivingPagesBackKeepsTheBytes) {
    const std::vector<std::uint8_t> bytes = Pattern(9'000'001);
    CMappedFile file;
    std::string error;
    ASSERT_TRUE(file.Open(Write("report.ksr", bytes), 16 << 20, error)) << error;
    for (std::size_t offset = 0; offset <= bytes.size() + 5; offset += 700'001) {
        file.Release(offset);
        ASSERT_EQ(file.Bytes()[offset % bytes.size()], bytes[offset % bytes.size()]) << offset;
    }
    CMappedFile moved(std::move(file));
    EXPECT_TRUE(file.Bytes().empty());
    ASSERT_EQ(moved.Bytes().size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), moved.Bytes().begin()));
}

// What is not a regular file, or is larger than the limit, is refused at once with one line
// that names it: nothing is read, and a pipe is not waited on.
TEST_F(MappedFileTest, RefusesWhatIsNotARegularFileOfAReportsSizeAtOnce) {
    test::CWaitingPipe pipe(folder_ / "pipe.ksr", milliseconds(3000));
    struct Case {
        const char* name;
        std::function<fs::path()> path;
        std::uintmax_t maxBytes;
        const char* why;
    };
    const Case cases[] = {
        {"a pipe", [&] { return pipe.Path(); }, 1 << 20, "is a pipe, not a report file."},
        {"a folder", [&] { return folder_; }, 1 << 20, "is a folder, not a report file."},
        {"a device", [] { return fs::path("/dev/zero"); }, 1 << 20,
         "is a device, not a report file."},
        {"one byte over the limit", [&] { return Sparse("huge.ksr", (1 << 20) + 1); }, 1 << 20,
         "is too large to be a report file."},
        {"a sparse file of gigabytes", [&] { return Sparse("vast.ksr", std::uintmax_t{3} << 30); },
         std::uintmax_t{1} << 30, "is too large to be a report file."},
        {"a missing file", [&] { return folder_ / "missing.ksr"; }, 1 << 20,
         ": No such file or directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = c.path();
        CMappedFile file;
        std::string error;
        const auto start = steady_clock::now();
        EXPECT_FALSE(file.Open(path, c.maxBytes, error));
        EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
        EXPECT_NE(error.find("'" + path.string() + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(file.Bytes().empty());
    }
}

}  // namespace
}  // namespace kestrion
