// The program itself, given a pipe, a device or a file larger than any report: it must end
// at once with exit status 1 and one line on standard error naming the file, never wait for
// a pipe's writer or read a device to its end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "CliCommands.h"
#include "CliRunSupport.h"
#include "report/ReportDocument.h"
#include "support/WaitingPipe.h"

namespace kestrion {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Reads the whole file as bytes. If the file cannot be opened, the stream fails at once and the
// result is an empty string, so a missing capture file compares as no output.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct structProcessRun {
    // False when the deadline passed and the child was killed.
    bool finished = false;  // ended on its own before the deadline
    // Stays -1 when the child did not exit on its own, for example when it was killed by SIGKILL.
    int code = -1;
    // Counted from just before the fork until the child has been reaped, so it includes the kill
    // and wait of a run that timed out.
    milliseconds took{0};
    std::string out;
    std::string err;
};

// Runs the program with `args`, its standard streams in files of `folder`; killed when it
// has not ended by the deadline.
structProcessRun RunProgram(const std::vector<std::string>& args, const fs::path& folder,
                            milliseconds deadline) {
    // Fixed names inside `folder`. Each run reopens them with "w", which truncates them, so one
    // run's output never mixes with the previous case's output.
    const fs::path out = folder / "out.txt";
    const fs::path err = folder / "err.txt";
    const auto start = steady_clock::now();
    const pid_t child = ::fork();
    // Child side. The streams are redirected before execv so that the program's own writes land in
    // the files. Standard input comes from /dev/null, so the program can never wait on the
    // terminal.
    if (child == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        std::freopen("/dev/null", "r", stdin);
        // execv wants char* entries, hence the const_casts. The strings are owned by `args`, which
        // outlives the exec call, and the list must end with nullptr.
        std::vector<char*> argv{const_cast<char*>(KESTRION_CLI_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    structProcessRun run;
    int status = 0;
    // Polls with WNOHANG every 5 ms instead of blocking. A program stuck on a pipe is therefore
    // killed after the deadline, and the blocking waitpid that follows reaps it so that `status`
    // holds its end.
    for (;;) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            run.finished = true;
            break;
        }
        if (steady_clock::now() - start > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    run.took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    // WIFEXITED is false for a killed child, so a timed-out run reports -1 here.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

TEST(CliRefusesNonReports, InfoEndsAtOnceWithOneLineNamingTheFile) {
    test::CScratchDir dir("refuses-non-reports");
    const fs::path folder = dir.Path(".");
    test::CWaitingPipe pipe(folder / "pipe.ksr", milliseconds(5000));
    const fs::path huge = folder / "huge.ksr";
    // Writes one byte, then extends the file with zeros to one byte past kMaxReportFileBytes. The
    // refusal can then rest only on the file's size.
    std::ofstream(huge, std::ios::binary).put('V');
    fs::resize_file(huge, kMaxReportFileBytes + 1);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file;
        const char* why;
    };
    const Case cases[] = {
        {"a pipe", {"info", pipe.Path().string()}, pipe.Path().string(), "is a pipe"},
        {"a pipe, as JSON",
         {"info", pipe.Path().string(), "--json"},
         pipe.Path().string(),
         "is a pipe"},
        {"a device", {"info", "/dev/zero"}, "/dev/zero", "is a device"},
        {"a file larger than any report",
         {"info", huge.string()},
         huge.string(),
         "is too large to be a report file"},
        {"a pipe to convert",
         {"convert", pipe.Path().string(), (folder / "out.ksr").string()},
         pipe.Path().string(),
         "is a pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kill deadline of 4000 ms is above the 2000 ms the run is expected to take. A slow
        // run that still ends is reported by the timing check instead of being killed.
        const structProcessRun run = RunProgram(c.args, folder, milliseconds(4000));
        ASSERT_TRUE(run.finished) << "still running after " << run.took.count() << " ms";
        EXPECT_LT(run.took, milliseconds(2000));
        EXPECT_EQ(run.code, kExitFailure);
        EXPECT_TRUE(run.out.empty()) << run.out;
        // rfind from position 0 checks only the prefix: the line must begin with the program name
        // and then the file.
        EXPECT_EQ(run.err.rfind("kestrion-cli: " + c.file + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        // The first newline must be the last character, so the output is exactly one
        // newline-terminated line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    // The convert case must create no output file.
    EXPECT_FALSE(fs::exists(folder / "out.ksr"));
}

}  // namespace
}  // namespace kestrion
