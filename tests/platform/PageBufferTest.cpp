/*
 * Tests ReadWholeFile, which loads a file into a CPageBuffer under a byte limit, and the buffer's
 * own move and resize rules. Regular files of several sizes are read back byte for byte or refused
 * when over the limit. A FIFO and a /proc file cover inputs whose size is not known up front.
 * Failures must leave an error that names the file and the reason. Files live in a scratch folder
 * owned by the fixture.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/PageBuffer.h"
#include "support/ScratchFolder.h"

namespace kestrion {
namespace {

namespace fs = std::filesystem;

class PageBufferTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return scratch_.Write(name, bytes);
    }

    test::CScratchFolder scratch_{"kestrion-pagebuffer"};
    // Members initialise in declaration order, so scratch_ must stay declared above this reference
    // to its path.
    const fs::path& folder_ = scratch_.Path();
};

// Byte i is (i*7 + i/251) mod 256; for example i = 300 gives 2101 mod 256 = 53. Bytes 256 apart
// differ by 1 or 2 from the i/251 term, so a read that slips by a whole block still mismatches.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST_F(PageBufferTest, ReadsRegularFilesWholeUpToTheLimit) {
    struct Case {
        const char* name;
        std::size_t size;
        std::uintmax_t maxBytes;
        bool read;
    };
    // The limit is inclusive: 100 bytes under a limit of 100 are read, 101 are refused. A refusal
    // must leave the buffer empty and give a "too large to be a report file" message.
    const Case cases[] = {
        {"empty", 0, 100, true},
        {"one byte", 1, 100, true},
        {"exactly the limit", 100, 100, true},
        {"one byte over the limit", 101, 100, false},
        {"a page and a byte", 4097, 1 << 20, true},
        {"several megabytes", 5'000'003, 8 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = Pattern(c.size);
        const fs::path path = Write(c.name, bytes);
        CPageBuffer buffer;
        std::string error;
        ASSERT_EQ(ReadWholeFile(path, buffer, error, c.maxBytes), c.read) << error;
        if (c.read) {
            EXPECT_TRUE(error.empty());
            ASSERT_EQ(buffer.Size(), c.size);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.Bytes().begin()));
        } else {
            EXPECT_NE(error.find("too large to be a report file"), std::string::npos) << error;
            EXPECT_EQ(buffer.Size(), 0u);
        }
    }
}

// A missing file gives "Cannot open '<path>'" with the full path. Passing the folder itself must
// fail with an error containing "Cannot read".
TEST_F(PageBufferTest, FailuresNameTheFileAndTheReason) {
    CPageBuffer buffer;
    std::string error;
    EXPECT_FALSE(ReadWholeFile(folder_ / "missing.ksr", buffer, error, 1000));
    EXPECT_NE(error.find("Cannot open '" + (folder_ / "missing.ksr").string() + "'"),
              std::string::npos)
        << error;
    error.clear();
    EXPECT_FALSE(ReadWholeFile(folder_, buffer, error, 1000));
    EXPECT_NE(error.find("Cannot read"), std::string::npos) << error;
}

// A file whose size is not known in advance (a pipe, files under /proc) grows its buffer as
// it comes, and is held to the same limit.
TEST_F(PageBufferTest, StreamsOfUnknownSizeGrowTheirBuffer) {
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread while ReadWholeFile reads. The 3,000,001 bytes fit under 4 MiB but not under 2 MiB.
    // SIGPIPE is ignored for the loop and the previous handler is put back afterwards.
    const fs::path fifo = folder_ / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::uint8_t> bytes = Pattern(3'000'001);
    // The writer of a stream the reader gave up on gets EPIPE, not the signal.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    for (const std::uintmax_t maxBytes : {std::uintmax_t{4} << 20, std::uintmax_t{2} << 20}) {
        SCOPED_TRACE(maxBytes);
        std::thread writer([&] {
            std::FILE* out = std::fopen(fifo.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            // A reader that stops early closes the pipe: the rest of the write fails.
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        });
        CPageBuffer buffer;
        std::string error;
        const bool read = ReadWholeFile(fifo, buffer, error, maxBytes);
        writer.join();
        if (maxBytes > bytes.size()) {
            ASSERT_TRUE(read) << error;
            ASSERT_EQ(buffer.Size(), bytes.size());
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.Bytes().begin()));
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find("too large"), std::string::npos) << error;
        }
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    CPageBuffer status;
    std::string error;
    // /proc files report a size of 0 in stat, yet the whole text must come through, including the
    // VmRSS line.
    ASSERT_TRUE(ReadWholeFile("/proc/self/status", status, error, 1 << 20)) << error;
    const std::string text(status.Bytes().begin(), status.Bytes().end());
    EXPECT_NE(text.find("VmRSS:"), std::string::npos);
}

// Resize(20) on a capacity of 10 leaves Size at 10, and Resize(4) shrinks it. A moved-from buffer
// has size 0 and no data. Move assignment into a buffer of capacity 3 takes on the source's
// capacity of 10 along with its bytes.
TEST(PageBuffer, MovesKeepTheBytesAndResizeStaysWithinTheCapacity) {
    CPageBuffer a(10);
    for (std::uint8_t i = 0; i < 10; ++i) a.Data()[i] = i;
    a.Resize(20);
    EXPECT_EQ(a.Size(), 10u);
    a.Resize(4);
    CPageBuffer b(std::move(a));
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
    ASSERT_EQ(b.Size(), 4u);
    EXPECT_EQ(b.Bytes()[3], 3);
    CPageBuffer c(3);
    c = std::move(b);
    EXPECT_EQ(c.Capacity(), 10u);
    EXPECT_EQ(c.Bytes()[2], 2);
}

}  // namespace
}  // namespace kestrion
