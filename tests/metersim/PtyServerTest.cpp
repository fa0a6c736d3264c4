// The simulator on a real pseudo-terminal: the serving loop in-process, and the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "meter-sim/SimPtyServer.h"
#include "metersim/SimTestSupport.h"

namespace kestrion::metersim::test {
namespace {

namespace fs = std::filesystem;

// A host's end of the line: the device opened the way the program's serial code does.
int OpenHost(const std::string& path) {
    // Non-blocking, so a read on an empty line returns EAGAIN at once. ReadHost relies on poll for
    // its waiting. O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
    // terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        // Raw mode turns off echo, line editing and character translation, so binary frames pass
        // through the line discipline unchanged.
        termios settings{};
        ::tcgetattr(fd, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    // A failed open returns the negative descriptor as is, and callers check it with ASSERT_GE.
    return fd;
}

// Reads until `count` bytes arrived or `timeoutMs` passed; stops early at end of file or
// an error (then `ended` is set).
Bytes ReadHost(int fd, std::size_t count, int timeoutMs, bool* ended = nullptr) {
    Bytes out;
    // The deadline is fixed once. Each poll then waits only for what is left of the overall
    // budget, not a fresh timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
        // For example, with timeoutMs 2000 and 1500 ms already spent, poll gets 500 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or interruption just loops round. The deadline check above ends the loop.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        std::uint8_t buffer[512];
        // Never reads past the bytes still wanted, so a 3-byte read leaves any following data
        // packet on the line for the next call.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
        } else if (n == 0 || errno != EAGAIN) {
            if (ended) {
                *ended = true;
            }
            break;
        }
    }
    // The result may be shorter than count, so callers compare its size or contents.
    return out;
}

// True only when one write call accepts every byte. No retry is made.
bool WriteAll(int fd, const Bytes& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Checks the condition every 10 ms and returns true as soon as it holds, even on the first check.
// Returns false once timeoutMs has passed with the condition still false.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A unique directory made from the pattern and removed with all its contents on destruction, so
// link names such as com4 never collide between tests.
class TempDir {
public:
    TempDir() {
        // mkdtemp rewrites the X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/kestrion-metersim-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A host session as an unprivileged user: open, take the port exclusively, ping, close;
// then the same again. Runs in a child process that drops root when it has it, because
// root ignores the exclusive mark and would hide a port that cannot be reopened.
bool TwoExclusiveSessions(const std::string& device) {
    const bool root = ::geteuid() == 0;
    // The device is handed to uid and gid 65534 before forking. The child, once it runs as those
    // ids, can then still open it.
    if (root && ::chown(device.c_str(), 65534, 65534) != 0) {
        return false;
    }
    // The fork keeps the privilege drop out of the test process, which goes on running as before.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to be set first, because after setuid gives up root, setgid would no
        // longer be allowed.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        // The second open succeeds only if the exclusive mark from the first session was cleared
        // when the host closed it.
        for (int session = 0; session < 2; ++session) {
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) {
                ::_exit(10 + session);
            }
            ::ioctl(fd, TIOCEXCL);
            const std::uint8_t ping[] = {0x55, 0x00, 0x00};
            if (::write(fd, ping, 3) != 3) {
                ::_exit(20 + session);
            }
            std::uint8_t ack[3];
            std::size_t got = 0;
            // Up to 100 polls of 20 ms each, about 2 s in all, to gather the three acknowledgement
            // bytes, which may come in pieces.
            for (int tries = 0; tries < 100 && got < 3; ++tries) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) {
                    const ssize_t n = ::read(fd, ack + got, 3 - got);
                    // A failed or empty read adds nothing, and the loop polls again.
                    got += n > 0 ? static_cast<std::size_t>(n) : 0;
                }
            }
            if (got != 3 || ack[0] != 0xAB) {
                ::_exit(30 + session);
            }
            ::close(fd);
            ::usleep(200000);  // let the simulator notice the close
        }
        ::_exit(0);
    }
    // The child's exit code says where it stopped: 3 for the privilege drop, 10, 20 or 30 plus the
    // session number for the open, write or acknowledgement, and 0 for success.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: open refused, 30/31: no acknowledgement";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the server on a thread with a pipe as its command input. engine_ comes before server_,
// which holds it, so the engine outlives the server. dir_ is destroyed last, after the server has
// removed its link.
class PtyServerTest : public ::testing::Test {
protected:
    PtyServerTest()
        : engine_(QuietConfig(SimMeterModel::TQ6)),
          server_(std::make_unique<CSimPtyServer>(engine_)) {
        // commands_[0] is the read end given to Serve. commands_[1] is the write end that Command
        // uses.
        EXPECT_EQ(::pipe(commands_), 0);
    }
    ~PtyServerTest() override {
        // A test that never stopped the server still gets a quit before the join. The read end
        // stays open until after this write, so the write cannot raise SIGPIPE.
        Command("quit");
        if (serving_.joinable()) {
            serving_.join();
        }
        ::close(commands_[1]);
        ::close(commands_[0]);
    }

    // The order matters: open the device, point the link at it, then hand the descriptor to the
    // serving thread.
    void Start() {
        std::string error;
        ASSERT_TRUE(server_->Open(error)) << error;
        // The link lives in the temporary directory, so anything left behind goes with dir_.
        link_ = dir_.Path() + "/com4";
        ASSERT_TRUE(server_->SetLink(link_, error)) << error;
        // Serve runs on its own thread, reading lines from the pipe and writing its messages to
        // out_.
        serving_ = std::thread([this] { server_->Serve(commands_[0], out_); });
    }

    // Sends one newline-terminated line. The write result is ignored because the destructor may
    // call this after a test has set the write end to -1.
    void Command(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(commands_[1], text.data(), text.size());
    }

    TempDir dir_;
    std::string link_;
    CSimEngine engine_;
    std::unique_ptr<CSimPtyServer> server_;
    int commands_[2] = {-1, -1};
    std::ostringstream out_;  // read only after the serving thread has ended
    std::thread serving_;
};

TEST_F(PtyServerTest, ServesAHostThroughTheLinkAcrossSessionsAndUnplugging) {
    Start();
    // The link must point at the pseudo-terminal the server opened.
    EXPECT_EQ(fs::read_symlink(link_), server_->DevicePath());

    int host = OpenHost(link_);
    ASSERT_GE(host, 0);
    ASSERT_TRUE(WriteAll(host, {0x55, 0x00, 0x00}));
    EXPECT_EQ(ReadHost(host, 3, 2000), (Bytes{0xAB, 0x00, 0x00}));

    // 35 bytes are the 3-byte acknowledgement, a 3-byte header, 28 data bytes and a checksum. The
    // header's 0x1D is 28 + 1, and the sum covers the data bytes from offset 6.
    engine_.PlaceSample(1.25e-4);
    ASSERT_TRUE(WriteAll(host, MeasureCommand(1, 100)));
    const Bytes reply = ReadHost(host, 35, 2000);
    ASSERT_EQ(reply.size(), 35u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{0xFD, 0x00, 0x00, 0x03, 0x00, 0x1D}));
    EXPECT_EQ(reply.back(), Sum8(reply, 6, 28));
    EXPECT_NEAR(static_cast<double>(DecodeReading(reply, 6)), 1.25e-4, 1e-18);
    ASSERT_TRUE(WriteAll(host, {0xFD, 0x00, 0x00}));
    // The host's acknowledgement is counted on the serving thread, so the test waits for it
    // instead of checking at once.
    EXPECT_TRUE(WaitFor([&] { return engine_.HostAcksGood() == 1; }));

    // The host hangs up in the middle of a measurement; the late reading must not reach
    // the next session.
    ASSERT_TRUE(WriteAll(host, MeasureCommand(1, 300)));
    // The host closes right after the acknowledgement, while the 300 ms measurement is still
    // running.
    EXPECT_EQ(ReadHost(host, 3, 2000), (Bytes{0xFD, 0x00, 0x00}));
    ::close(host);
    // Pauses before reopening, so the close is seen as a hang-up before the next session starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host = OpenHost(link_);
    ASSERT_GE(host, 0);
    // 600 ms is longer than the rest of the 300 ms measurement, so an abandoned reading would have
    // arrived by now.
    EXPECT_TRUE(ReadHost(host, 1, 600).empty());
    ASSERT_TRUE(WriteAll(host, {0x02, 0x00, 0x00}));
    EXPECT_EQ(ReadHost(host, 3, 2000), (Bytes{0xFE, 0x00, 0x00}));

    // Unplugging ends the host's line and takes the link away; plugging brings both back.
    Command("unplug");
    // A one-byte read that ends on end of file or an error sets `ended`. A plain timeout leaves it
    // false.
    bool ended = false;
    ReadHost(host, 1, 2000, &ended);
    EXPECT_TRUE(ended) << "the host must see the line go";
    ::close(host);
    EXPECT_TRUE(WaitFor([&] { return !fs::is_symlink(link_); }));
    Command("plug");
    EXPECT_TRUE(WaitFor([&] { return fs::is_symlink(link_); }));
    host = OpenHost(link_);
    ASSERT_GE(host, 0);
    ASSERT_TRUE(WriteAll(host, {0x55, 0x00, 0x00}));
    EXPECT_EQ(ReadHost(host, 3, 2000), (Bytes{0xAB, 0x00, 0x00}));
    ::close(host);

    // out_ is read only after the join, once the serving thread has stopped writing to it.
    Command("quit");
    serving_.join();
    EXPECT_NE(out_.str().find("unplugged"), std::string::npos);
    EXPECT_NE(out_.str().find("plugged in: /dev/pts/"), std::string::npos);
    EXPECT_NE(out_.str().find("bye"), std::string::npos);
}

TEST_F(PtyServerTest, MeterTimedToDisconnectDeliversItsLastAnswerThenHangsUp) {
    Start();
    const int host = OpenHost(link_);
    ASSERT_GE(host, 0);
    // The ping is the first command and the port-letter read is the second, which triggers the
    // disconnect.
    engine_.SetDisconnectAfter(2);
    ASSERT_TRUE(WriteAll(host, {0x55, 0x00, 0x00}));
    EXPECT_EQ(ReadHost(host, 3, 2000), (Bytes{0xAB, 0x00, 0x00}));
    // The host is slow to read the last answer; it must be there all the same.
    ASSERT_TRUE(WriteAll(host, {0x06, 0x00, 0x00}));
    // By now the meter has unplugged, yet the 8 bytes it answered with must still be readable.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The data packet 06 00 02 'C' 'C' carries one data byte. Its length is 1 + 1, and its
    // checksum is 'C' itself.
    EXPECT_EQ(ReadHost(host, 8, 2000), (Bytes{0xFA, 0x00, 0x00, 0x06, 0x00, 0x02, 'C', 'C'}));
    bool ended = false;
    ReadHost(host, 1, 2000, &ended);
    EXPECT_TRUE(ended);
    ::close(host);
    EXPECT_TRUE(WaitFor([&] { return !fs::is_symlink(link_); }));
}

TEST_F(PtyServerTest, AnUnprivilegedHostCanReopenThePortItHeldExclusively) {
    Start();
    // Passes the device path, not the link, because the child changes the owner of the device
    // itself.
    EXPECT_TRUE(TwoExclusiveSessions(server_->DevicePath()));
}

TEST_F(PtyServerTest, EndOfCommandInputEndsServingAndTheLinkGoesWithTheServer) {
    Start();
    ::close(commands_[1]);
    // Setting -1 keeps the destructor's quit and close away from a descriptor number that could be
    // reused.
    commands_[1] = -1;
    serving_.join();
    // When serving ends, the link stays. Only destroying the server removes it.
    EXPECT_TRUE(fs::is_symlink(link_));
    server_.reset();
    // symlink_status does not follow the link, so even a dangling link would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(PtyServerTest, LinkNeverReplacesAnOrdinaryFile) {
    std::string error;
    ASSERT_TRUE(server_->Open(error)) << error;
    const std::string path = dir_.Path() + "/precious";
    { std::ofstream(path) << "keep me"; }
    // SetLink must refuse to put the link over an existing regular file.
    EXPECT_FALSE(server_->SetLink(path, error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    // The server is destroyed before the check, so its cleanup must leave the file alone as well.
    server_.reset();
    std::ifstream in(path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

// --- the program itself ---

struct Program {
    // All three stay -1 until Launch fills them in.
    pid_t pid = -1;
    int input = -1;   // its standard input
    int output = -1;  // its standard output
};

// Forks and execs the simulator program with the given arguments. Its standard input and output
// become pipes, and its error output goes to /dev/null.
Program Launch(const std::vector<std::string>& arguments) {
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    // argv is built before the fork. Its pointers point into `program` and `copies`, which both
    // stay alive until execv.
    std::vector<char*> argv;
    std::string program = KESTRION_METER_SIM_PROGRAM;
    argv.push_back(program.data());
    // execv needs non-const char pointers, so the const arguments are copied.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    // execv needs a null pointer at the end of argv.
    argv.push_back(nullptr);
    Program p;
    p.pid = ::fork();
    // In the child, the pipe ends are duplicated onto standard input and output and the unused
    // ends are closed. If execv fails, the child exits with 127.
    if (p.pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::close(in[1]);
        ::close(out[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the write end of the child's input and the read end of its output. It has
    // closed the child's ends, so closing `input` gives the program end of file, and its exit
    // gives end of file on `output`.
    p.input = in[1];
    p.output = out[0];
    return p;
}

// Reads one byte at a time, so nothing past the newline is taken. The timeout applies to each
// byte, and a timeout or end of file returns the part read so far, without any newline.
std::string ReadLine(int fd, int timeoutMs = 5000) {
    std::string line;
    char c;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

// Checks for the exit every 10 ms, up to 300 times (about 3 s). Returns the exit status, or 128
// plus the signal number. On timeout it kills and reaps the child and returns -1.
int WaitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

TEST(MeterSimProgram, Tq4TakesCommandsOnItsInputAndEndsWithIt) {
    TempDir dir;
    const std::string link = dir.Path() + "/com3";
    // With the noise, drift and baseline set to zero, the placed 1.5e-3 alone makes the reading.
    // At the 1 s period that gives "+0150".
    Program program = Launch({"tq4", "--link", link, "--noise", "0", "--drift", "0", "--baseline",
                              "0", "--place", "1.5e-3"});
    // The program's first output line is the pseudo-terminal path.
    const std::string device = ReadLine(program.output);
    // rfind with position 0 only matches at the start of the string, so this checks that the path
    // begins with /dev/pts/.
    EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
    EXPECT_EQ(fs::read_symlink(link), device);

    const int host = OpenHost(link);
    ASSERT_GE(host, 0);
    ASSERT_TRUE(WriteAll(host, {'T', 'M', 'R'}));
    const Bytes first = ReadHost(host, 5, 3000);
    EXPECT_EQ(std::string(first.begin(), first.end()), "+0150");

    const std::string remove = "remove\n";
    // 7 is the length of "remove\n".
    ASSERT_EQ(::write(program.input, remove.data(), remove.size()), 7);
    EXPECT_EQ(ReadLine(program.output), "sample removed");
    ASSERT_TRUE(WriteAll(host, {'T', 'M', 'R'}));
    const Bytes second = ReadHost(host, 5, 3000);
    EXPECT_EQ(std::string(second.begin(), second.end()), "+0000");
    ::close(host);

    ::close(program.input);
    // With its input closed, the program must end on its own, with status 0.
    EXPECT_EQ(WaitExit(program.pid), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is removed on exit";
    ::close(program.output);
}

TEST(MeterSimProgram, StopsOnTerminationSignalAndRefusesBadArguments) {
    TempDir dir;
    const std::string link = dir.Path() + "/com4";
    // With --no-stdin the program does not read its input, so only the signal below can stop it.
    Program program = Launch({"tq6", "--link", link, "--no-stdin", "--serial", "0000"});
    EXPECT_EQ(ReadLine(program.output).rfind("/dev/pts/", 0), 0u);
    ::kill(program.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program.pid), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    ::close(program.input);
    ::close(program.output);

    // Each of these argument lists must be refused at start-up with exit status 2.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"tq5"},
                                                {"tq6", "--fault", "sparks"},
                                                {"tq4", "--period", "5"},
                                                {"tq6", "--serial"}}) {
        Program refused = Launch(bad);
        ::close(refused.input);
        // The failure message names the model and the first option, if there is one.
        EXPECT_EQ(WaitExit(refused.pid), 2) << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
        ::close(refused.output);
    }
}

}  // namespace
}  // namespace kestrion::metersim::test
