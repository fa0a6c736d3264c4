/*
 * Tests WriteFileSafely and CSafeFile, which save a target so that readers see only its whole old
 * or whole new content. Saves go through symbolic links, including chains and dangling ones, keep
 * hard links and permissions, and must leave no ".part" file behind. Failed, abandoned and
 * SIGKILLed saves are also checked: each leaves the old file alone, and the next save removes
 * scratch files of dead processes. Each test runs in a folder named after the process id, emptied
 * before and after.
 */
#include "platform/SafeFile.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kestrion {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

void Put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SafeFileTest : public ::testing::Test {
protected:
    // The folder name carries the pid so that test processes running side by side do not share a
    // folder.
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("kestrion-safefile-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Every name in the folder, hidden ones included, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

// Each case arranges the folder, saves "new" through `saved`, and checks what every name
// then shows.
TEST_F(SafeFileTest, TheTargetAndItsLinksShowTheNewContent) {
    // `saved` is the name the save is given, `expected` pairs each name with the content it must
    // then read, and `links` lists names that must still be symbolic links, so the save wrote
    // through them.
    struct structCase {
        const char* what;
        std::function<void(const fs::path&)> arrange;
        const char* saved;
        std::vector<std::pair<const char*, const char*>> expected;  // name, content
        std::vector<const char*> links;                             // names still links
    };
    const structCase cases[] = {
        {"a new file", [](const fs::path&) {}, "r.ksr", {{"r.ksr", "new"}}, {}},
        {"an existing file",
         [](const fs::path& f) { Put(f / "r.ksr", "old content"); },
         "r.ksr",
         {{"r.ksr", "new"}},
         {}},
        {"a relative symbolic link",
         [](const fs::path& f) {
             fs::create_directories(f / "data");
             Put(f / "data" / "real.ksr", "old");
             fs::create_symlink("data/real.ksr", f / "r.ksr");
         },
         "r.ksr",
         {{"data/real.ksr", "new"}, {"r.ksr", "new"}},
         {"r.ksr"}},
        {"a chain of links, one absolute",
         [](const fs::path& f) {
             // An absolute link in the middle of a relative one: the content reaches real.ksr, and
             // both links survive.
             Put(f / "real.ksr", "old");
             fs::create_symlink(f / "real.ksr", f / "middle.ksr");
             fs::create_symlink("middle.ksr", f / "r.ksr");
         },
         "r.ksr",
         {{"real.ksr", "new"}, {"middle.ksr", "new"}},
         {"r.ksr", "middle.ksr"}},
        {"a dangling link",
         [](const fs::path& f) { fs::create_symlink("later.ksr", f / "r.ksr"); },
         "r.ksr",
         {{"later.ksr", "new"}, {"r.ksr", "new"}},
         {"r.ksr"}},
        {"a hard-linked file",
         [](const fs::path& f) {
             // The old content is longer than "new", so reading exactly "new" through both names
             // shows the file was cut to length; both names must still be one file.
             Put(f / "r.ksr", "a longer old content");
             fs::create_hard_link(f / "r.ksr", f / "other.ksr");
         },
         "r.ksr",
         {{"r.ksr", "new"}, {"other.ksr", "new"}},
         {}},
    };
    for (const structCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        c.arrange(folder_);
        std::string error;
        ASSERT_TRUE(WriteFileSafely(folder_ / c.saved, Bytes("new"), error)) << error;
        for (const auto& [name, content] : c.expected)
            EXPECT_EQ(Read(folder_ / name), content) << name;
        for (const char* link : c.links) EXPECT_TRUE(fs::is_symlink(folder_ / link)) << link;
        for (const std::string& name : Names()) EXPECT_FALSE(name.ends_with(".part")) << name;
    }
    // The hard link is still one file under two names.
    EXPECT_EQ(fs::hard_link_count(folder_ / "r.ksr"), 2u);
}

TEST_F(SafeFileTest, PermissionsOfTheReplacedFileAreKept) {
    Put(folder_ / "r.ksr", "old");
    // Owner read and write plus group read is mode 0640, and the replaced file must keep it.
    fs::permissions(folder_ / "r.ksr",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string error;
    ASSERT_TRUE(WriteFileSafely(folder_ / "r.ksr", Bytes("new"), error)) << error;
    EXPECT_EQ(fs::status(folder_ / "r.ksr").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SafeFileTest, AFailedWriteLeavesTheOldFileAndNothingElse) {
    Put(folder_ / "r.ksr", "old");
    // The limit caps file writes at 4096 bytes while armed, so the 10,000-byte save cannot
    // complete. It is disarmed right after the save so that the checks below run without it.
    std::optional<test::CFileSizeLimit> limit(std::in_place, 4096);
    ASSERT_TRUE(limit->Armed());
    std::string error;
    const bool written =
        WriteFileSafely(folder_ / "r.ksr", std::vector<std::uint8_t>(10000, 7), error);
    limit.reset();
    EXPECT_FALSE(written);
    // The error names the target path, not the scratch file's.
    EXPECT_NE(error.find("Cannot write '" + (folder_ / "r.ksr").string() + "'"), std::string::npos)
        << error;
    EXPECT_EQ(Read(folder_ / "r.ksr"), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"r.ksr"});
}

TEST_F(SafeFileTest, AMissingFolderOrAFolderAsTargetIsRefused) {
    std::string error;
    // The errors carry the system's reason text: a missing parent folder fails with "Cannot
    // create" and "No such file or directory", and a folder as target fails with "Is a directory"
    // while that folder stays.
    EXPECT_FALSE(WriteFileSafely(folder_ / "missing" / "r.ksr", Bytes("new"), error));
    EXPECT_NE(error.find("Cannot create"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    fs::create_directories(folder_ / "d.ksr");
    error.clear();
    EXPECT_FALSE(WriteFileSafely(folder_ / "d.ksr", Bytes("new"), error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(folder_ / "d.ksr"));
}

// Writes append: 3 + 4 bytes make a size of 7, and ReadAt(2) fills four bytes with "cdef".
// ReadAt(5) would need bytes 5 to 8 of 7 and fails. The file is dropped without Commit, so the
// target keeps "old" and no scratch file remains.
TEST_F(SafeFileTest, AnAbandonedFileLeavesNothingAndReadsBackWhatWasWritten) {
    Put(folder_ / "r.ksr", "old");
    {
        CSafeFile file;
        std::string error;
        ASSERT_TRUE(file.Open(folder_ / "r.ksr", error)) << error;
        ASSERT_TRUE(file.Write(Bytes("abc"), error)) << error;
        ASSERT_TRUE(file.Write(Bytes("defg"), error)) << error;
        EXPECT_EQ(file.Size(), 7u);
        std::vector<std::uint8_t> back(4);
        ASSERT_TRUE(file.ReadAt(2, back, error)) << error;
        EXPECT_EQ(std::string(back.begin(), back.end()), "cdef");
        EXPECT_FALSE(file.ReadAt(5, back, error));
    }
    EXPECT_EQ(Read(folder_ / "r.ksr"), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"r.ksr"});
}

// A process that is certainly gone: a child that has exited and been reaped.
pid_t DeadProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(SafeFileTest, ScratchFilesOfDeadProcessesGoAtTheNextSave) {
    // ScratchName takes the target, a pid and a serial number. The parent of this test process is
    // alive, so its scratch file must stay. Only files for r.ksr whose pid is dead must go: the
    // serial-numbered one and the ".r.ksr.<pid>.part" one. User files, another target's scratch
    // and the "..r.ksr.<pid>.part" name must stay.
    const pid_t dead = DeadProcess();
    const pid_t alive = ::getppid();
    const std::string stale = CSafeFile::ScratchName(folder_ / "r.ksr", dead, 3).filename();
    const std::string running = CSafeFile::ScratchName(folder_ / "r.ksr", alive, 0).filename();
    // Names a user might have, and another report's scratch file.
    const std::string others[] = {"r_tmp.ksr", ".r.ksr.part", ".r.ksr.x-1.part",
                                  CSafeFile::ScratchName(folder_ / "s.ksr", dead, 0).filename()};
    Put(folder_ / stale, "killed save");
    Put(folder_ / running, "save in progress");
    for (const std::string& name : others) Put(folder_ / name, "mine");
    // A save of a process that wrote without a serial number (the PDF writer's names).
    Put(folder_ / ("..r.ksr." + std::to_string(dead) + ".part"), "not ours either");
    Put(folder_ / (".r.ksr." + std::to_string(dead) + ".part"), "killed too");

    std::string error;
    ASSERT_TRUE(WriteFileSafely(folder_ / "r.ksr", Bytes("new"), error)) << error;
    std::vector<std::string> expected = {"r.ksr", running,
                                         "..r.ksr." + std::to_string(dead) + ".part"};
    expected.insert(expected.end(), std::begin(others), std::end(others));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
}

// A large save killed at many moments: the target is always the whole old or the whole new
// content, and whatever a kill leaves is gone after the next save.
TEST_F(SafeFileTest, ASaveKilledAtAnyMomentKeepsAWholeFile) {
    // The new content is larger than the old, 5 MiB against 3 MiB, so a partly written target
    // could not pass for either. The fixed seed makes the 24 kill delays the same on every run.
    const std::string oldContent(3 << 20, 'o');
    const std::string newContent(5 << 20, 'n');
    std::mt19937 random(11);
    for (int round = 0; round < 24; ++round) {
        Put(folder_ / "r.ksr", oldContent);
        fs::remove(folder_ / "link.ksr");
        fs::create_symlink("r.ksr", folder_ / "link.ksr");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CSafeFile file;
            std::string error;
            // The child saves through the link, in 80 pieces of 64 KiB.
            bool ok = file.Open(folder_ / "link.ksr", error);
            // Small pieces, so that the kill finds it writing as often as committing.
            for (std::size_t at = 0; ok && at < newContent.size(); at += 64 << 10)
                ok = file.Write(
                    std::span(reinterpret_cast<const std::uint8_t*>(newContent.data()) + at,
                              std::min<std::size_t>(64 << 10, newContent.size() - at)),
                    error);
            // Commit runs only if every write succeeded. _exit ends the child without atexit
            // handlers or stdio flushing, so the parent's test state copied by fork is not torn
            // down twice.
            ok = ok && file.Commit(error);
            ::_exit(ok ? 0 : 1);
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Whatever moment the kill landed on, the target must hold one whole version, and the link
        // must still be a link.
        const std::string now = Read(folder_ / "r.ksr");
        EXPECT_TRUE(now == oldContent || now == newContent)
            << "round " << round << ": " << now.size() << " bytes";
        EXPECT_TRUE(fs::is_symlink(folder_ / "link.ksr"));
        std::string error;
        // A normal save through the link must then clear any scratch file the kill left, leaving
        // just the two names.
        ASSERT_TRUE(WriteFileSafely(folder_ / "link.ksr", Bytes("next"), error)) << error;
        EXPECT_EQ(Names(), (std::vector<std::string>{"link.ksr", "r.ksr"})) << "round " << round;
    }
}

}  // namespace
}  // namespace kestrion
