// kestrion-cli meters and read: scans and readings through the switchboard against meters
// simulated on pseudo-terminals, and once through the built programs as a user runs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliCommands.h"
#include "CliRunSupport.h"
#include "meter-sim/SimEngine.h"
#include "meter-sim/SimPtyServer.h"
#include "support/SimOnPty.h"

namespace kestrion {
namespace {

using metersim::CSimEngine;
using metersim::SimConfig;
using metersim::SimFault;
using metersim::SimMeterModel;

using test::CliRun;

// Runs the command line in-process with `args` and hands back the exit code with what it wrote to
// its output and error streams, so each test compares them directly.
CliRun RunTool(const std::vector<std::string>& args) {
    return test::RunCapturing(
        [&](std::FILE* out, std::FILE* err) { return RunCli(args, out, err); });
}

// Splits text at newlines, and std::getline drops each newline: "a\nb\n" gives {"a", "b"}, a last
// line without a newline still counts, and empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A meter with exact readings (no air reading, drift or noise) holding `sample`.
class CSimOnPty : public test::CSimOnPty {
public:
    // Hands the base class the exact-reading configuration and a callback, holding its own copy of
    // `sample`, that places that sample on the simulator's engine.
    CSimOnPty(SimMeterModel model, double sample)
        : test::CSimOnPty(Config(model),
                          [sample](CSimEngine& engine) { engine.PlaceSample(sample); }) {}

private:
    // Zeroes the baseline, the drift per minute and the noise so the reading equals the placed
    // sample, which keeps the expected texts exact; the other settings keep their defaults.
    static SimConfig Config(SimMeterModel model) {
        SimConfig config;
        config.model = model;
        config.reading.baseline = 0;
        config.reading.driftPerMinute = 0;
        config.reading.noise = 0;
        return config;
    }
};

// ---- Listing ------------------------------------------------------------------------------

TEST(CliMetersTest, ListsTheMeterFoundWithItsDescriptionStateAndTexts) {
    // `extra` is appended after the port option, and `expected` is the whole second output line,
    // the one after the count line.
    struct Case {
        const char* name;
        SimMeterModel model;
        std::vector<std::string> extra;
        std::string expected;
    };
    const Case cases[] = {
        {"TQ4",
         SimMeterModel::TQ4,
         {},
         "0  #1  TQ4 Meter Via RS232 - COM:4  Standby  model \"Old TQ4 Sensors to PC "
         "Interface\", serial number \"2001.1.1\", hardware \"1.0.0.0\", software \"1.0.0.0\""},
        // A second-generation meter is numbered by its serial number text "0042".
        {"TQ6",
         SimMeterModel::TQ6,
         {"--tq6-serial"},
         "0  #42  Multi-Susceptibility Meter Via RS232  ID: 42 - COM:4  Standby  model \"TQ6 "
         "Meter (simulated)\", serial number \"0042\", hardware \"2.1.0.0\", software "
         "\"3.0.2.0\", loader \"4.2.1.1\", technician \"Kestrion simulator\""},
    };
    // Each case builds its own simulated meter, so no state carries from one model to the next;
    // PortOption(4) serves it as port 4, which the description shows as "COM:4".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSimOnPty meter(c.model, 0);
        ASSERT_TRUE(meter.Ok());
        std::vector<std::string> args = {"meters", "--no-usb", "--port", meter.PortOption(4)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = RunTool(args);
        // The error text is streamed only on failure, to show why the scan was refused.
        ASSERT_EQ(run.code, kExitOk) << run.err;
        EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"1 Meter Detected", c.expected}));
    }
}

// The numeric fields are compared as the exact codes the tool writes; port 6 shows both in "port"
// and as "COM:6" at the end of the description.
TEST(CliMetersTest, JsonListsEveryFieldOfEachMeter) {
    CSimOnPty meter(SimMeterModel::TQ6, 0);
    ASSERT_TRUE(meter.Ok());
    const CliRun run =
        RunTool({"meters", "--json", "--no-usb", "--tq6-serial", "--port", meter.PortOption(6)});
    ASSERT_EQ(run.code, kExitOk) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j.at("count").get<long long>(), 1);
    ASSERT_EQ(j.at("meters").size(), 1u);
    const nlohmann::json& m = j.at("meters").at(0);
    EXPECT_EQ(m.at("index").get<long long>(), 0);
    EXPECT_EQ(m.at("number").get<long long>(), 42);
    EXPECT_EQ(m.at("model").get<long long>(), 2);
    EXPECT_EQ(m.at("transport").get<long long>(), 0);
    EXPECT_EQ(m.at("port").get<long long>(), 6);
    EXPECT_EQ(m.at("state").get<long long>(), 0);
    EXPECT_EQ(m.at("stateText").get<std::string>(), "Standby");
    EXPECT_EQ(m.at("description").get<std::string>(),
              "Multi-Susceptibility Meter Via RS232  ID: 42 - COM:6");
    const nlohmann::json& texts = m.at("texts");
    EXPECT_EQ(texts.at("model").get<std::string>(), "TQ6 Meter (simulated)");
    EXPECT_EQ(texts.at("serialNumber").get<std::string>(), "0042");
    EXPECT_EQ(texts.at("hardwareVersion").get<std::string>(), "2.1.0.0");
    EXPECT_EQ(texts.at("softwareVersion").get<std::string>(), "3.0.2.0");
    EXPECT_EQ(texts.at("loaderVersion").get<std::string>(), "4.2.1.1");
    EXPECT_EQ(texts.at("technician").get<std::string>(), "Kestrion simulator");
}

// Port 4 is where the simulator is served, so limiting the search to 4 finds it (count line plus
// one meter line), while 5 finds nothing and gives only the count line; both must still exit with
// success.
TEST(CliMetersTest, OnlyPortLimitsTheSearchAndNoMeterIsNotAFailure) {
    struct Case {
        const char* onlyPort;
        std::string firstLine;
        std::size_t lines;
    };
    const Case cases[] = {
        {"4", "1 Meter Detected", 2},
        {"5", "No Meter Detected", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onlyPort);
        CSimOnPty meter(SimMeterModel::TQ4, 0);
        ASSERT_TRUE(meter.Ok());
        const CliRun run = RunTool(
            {"meters", "--no-usb", "--port", meter.PortOption(4), "--only-port", c.onlyPort});
        ASSERT_EQ(run.code, kExitOk) << run.err;
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), c.lines) << run.out;
        EXPECT_EQ(lines[0], c.firstLine);
    }
    // No meter anywhere: a JSON document with an empty list.
    const CliRun none = RunTool({"meters", "--json", "--no-usb", "--no-serial"});
    // Even with nothing found, the output must parse as JSON, with a count of 0 and an empty list
    // rather than a missing one.
    ASSERT_EQ(none.code, kExitOk) << none.err;
    const nlohmann::json j = nlohmann::json::parse(none.out);
    EXPECT_EQ(j.at("count").get<long long>(), 0);
    EXPECT_TRUE(j.at("meters").empty());
}

// The simulator serves one session after another, as a meter left plugged in does: a TQ4
// (7 data bits) is found by every scan, not only by the first one.
TEST(CliMetersTest, ASimulatedMeterIsFoundByEachOfSeveralSessions) {
    // One simulator serves all three sessions; a meter that answered only its first session would
    // show up here as a missing "1 Meter Detected" from session 2 on, with the simulator's log
    // attached.
    CSimOnPty meter(SimMeterModel::TQ4, 0);
    ASSERT_TRUE(meter.Ok());
    for (int session = 1; session <= 3; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        const CliRun run = RunTool({"meters", "--no-usb", "--port", meter.PortOption(4)});
        ASSERT_EQ(run.code, kExitOk) << run.err;
        const auto lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "1 Meter Detected") << meter.LogText();
    }
}

// ---- Readings -----------------------------------------------------------------------------

TEST(CliMetersTest, ReadingsArePrintedAsTheMeterWindowWritesThem) {
    // `options` follow the port option; `expected` holds one line per reading, so a count of 2
    // gives two lines.
    struct Case {
        const char* name;
        SimMeterModel model;
        double sample;
        std::vector<std::string> options;
        std::vector<std::string> expected;
        // What the meter was asked (second generation: its log of each measure command).
        std::vector<std::string> measures;
    };
    const Case cases[] = {
        // The first-generation meter's reply "+0250" is 250 x 10^-5 SI.
        {"TQ4 reading", SimMeterModel::TQ4, 2.5e-3, {}, {"2.5000e-3 SI"}, {}},
        {"TQ4 zero", SimMeterModel::TQ4, 2.5e-3, {"--zero"}, {"0.0000 SI"}, {}},
        // A second-generation window shows (reading - zero) / 1.5121357037e-4:
        // 4e-5 / 1.5121357037e-4 = 0.26452659..., cut to four digits in engineering form.
        {"TQ6 readings",
         SimMeterModel::TQ6,
         4e-5,
         {"--tq6-serial", "--period", "200", "--count", "2"},
         {"264.5265e-3 SI", "264.5265e-3 SI"},
         {"measure kind 1, 200 ms, count 1, words 4294967295 26, LF",
          "measure kind 1, 200 ms, count 1, words 4294967295 26, LF"}},
        // The default period is the window's preselected 1 s.
        {"TQ6 zero",
         SimMeterModel::TQ6,
         4e-5,
         {"--tq6-serial", "--zero"},
         {"0.0000 SI"},
         {"measure kind 100, 1000 ms, count 1, words 4294967295 26, LF"}},
    };
    // Each case uses a fresh meter on port 3 holding its own sample.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSimOnPty meter(c.model, c.sample);
        ASSERT_TRUE(meter.Ok());
        std::vector<std::string> args = {"read",     "--meter", "0",
                                         "--no-usb", "--port",  meter.PortOption(3)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun run = RunTool(args);
        // The simulator's log is appended on failure to show what the meter was asked.
        ASSERT_EQ(run.code, kExitOk) << run.err << meter.LogText();
        EXPECT_EQ(Lines(run.out), c.expected);
        // A reading that succeeds must write nothing to the error stream.
        EXPECT_EQ(run.err, "");
        // Only the second-generation cases list measure commands; the first-generation cases leave
        // the list empty and are not compared.
        if (c.model == SimMeterModel::TQ6) {
            EXPECT_EQ(meter.Measures(), c.measures);
        }
    }
}

// The tool asks for three readings 100 ms apart, but the meter falls silent after identifying
// itself, so the first reading already fails.
TEST(CliMetersTest, AReadingThatFailsReportsItsResultCode) {
    CSimOnPty meter(SimMeterModel::TQ4, 2.5e-3);
    ASSERT_TRUE(meter.Ok());
    CliRun run;
    // The tool runs on its own thread so this thread can set the fault while the command is still
    // in progress.
    std::thread cli([&] {
        run = RunTool({"read", "--meter", "0", "--count", "3", "--period", "100", "--no-usb",
                       "--port", meter.PortOption(2)});
    });
    // The meter identifies itself with its first command; from then on it stays silent.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 5 ms until the engine has received its first command; after 10 s it stops
    // waiting and sets the fault anyway, and the expectations below then decide.
    while (meter.Engine().CommandsReceived() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    meter.Engine().SetFault(SimFault::Silence, -1);
    // `run` is written only by the tool's thread and read only after this join, so the two threads
    // never touch it at once.
    cli.join();

    EXPECT_EQ(run.code, kExitFailure);
    EXPECT_EQ(run.out, "");
    // No reply within the read time-out: the meter's error 17 (not responding), and no
    // further readings.
    EXPECT_EQ(run.err,
              "kestrion-cli: reading 1: result code 17: Connection Error: Device not "
              "responding\n");
}

// Only one meter is found, at index 0, so index 1 lies past the end of the list.
TEST(CliMetersTest, AMeterIndexBeyondTheListIsRefusedByTheSwitchboard) {
    CSimOnPty meter(SimMeterModel::TQ4, 0);
    ASSERT_TRUE(meter.Ok());
    const CliRun run = RunTool({"read", "--meter", "1", "--no-usb", "--port", meter.PortOption(4)});
    EXPECT_EQ(run.code, kExitFailure);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 checks the prefix; the result code number itself is left open, and
    // only the prefix and the trailing message are fixed.
    EXPECT_EQ(run.err.rfind("kestrion-cli: result code ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(": no meter at index 1\n"), std::string::npos) << run.err;
}

// Every list must end with the usage exit code, nothing on standard output, and an error that
// starts with the tool's prefix and contains its usage text. Among them, a period of 0 or 300001
// ms, a count of 0 and an only-port of 0 or 16 must all be refused.
TEST(CliMetersTest, BadOptionsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"read", "--no-usb"},  // no meter index
        {"read", "--meter", "first"},
        {"read", "--meter", "-1"},
        {"read", "--meter"},
        {"read", "--meter", "0", "--period", "0"},
        {"read", "--meter", "0", "--period", "300001"},
        {"read", "--meter", "0", "--count", "0"},
        {"read", "--meter", "0", "--json"},
        {"meters", "--meter", "0"},
        {"meters", "--zero"},
        {"meters", "--only-port", "0"},
        {"meters", "--only-port", "16"},
        {"meters", "--port", "COM16=/dev/null"},
        {"meters", "--port", "/dev/ttyS0"},
        {"meters", "--port", "COM1=/a;COM2=/b"},
        {"meters", "--no-serial", "--tq6-serial"},
        {"meters", "--no-serial", "--only-port", "3"},
        {"meters", "--json=yes"},
        {"meters", "stray"},
    };
    for (const auto& args : cases) {
        std::string joined;
        // The joined arguments only label the trace of a failing case; the trailing space is
        // harmless.
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const CliRun run = RunTool(args);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("kestrion-cli: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: kestrion-cli"), std::string::npos) << run.err;
    }
}

// ---- The programs themselves ----------------------------------------------------------------

// Starts the simulator program; its first output line is the device it serves.
struct SimProgram {
    // A pid of -1 means no simulator runs, which StopSimulator treats as nothing to stop; `device`
    // stays empty if the simulator printed no line in time.
    pid_t pid = -1;
    int output = -1;
    std::string device;
};

// Forks, points the child's standard output into a pipe and its input and error at /dev/null, then
// runs the simulator program; the parent reads that pipe up to the first newline to learn the
// served device, and keeps the read end open until StopSimulator closes it.
SimProgram StartSimulator(const std::vector<std::string>& arguments) {
    int out[2];
    SimProgram p;
    if (::pipe(out) != 0)
        return p;
    // execv takes non-const char pointers, so `argv` points into these copies and into `program`,
    // which stay alive until the call.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    std::string program = KESTRION_METER_SIM_PROGRAM;
    argv.push_back(program.data());
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    p.pid = ::fork();
    // In the child: if execv returns, the program could not be started, and _exit(127) ends the
    // child at once.
    if (p.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, STDERR_FILENO);
        ::dup2(quiet, STDIN_FILENO);
        ::close(out[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent keeps only the read end; closing its write end lets a read see end of file once
    // the child exits.
    p.output = out[0];
    char c;
    // Reads one byte at a time so nothing past the first line is consumed. The loop stops at a
    // newline, after 5 s without data, at end of file or on an error, leaving whatever was read so
    // far in `device`.
    while (true) {
        pollfd f{p.output, POLLIN, 0};
        if (::poll(&f, 1, 5000) <= 0 || ::read(p.output, &c, 1) != 1 || c == '\n')
            break;
        p.device.push_back(c);
    }
    return p;
}

// Runs a shell command line; its exit status (as from wait) and what it wrote on standard
// output.
std::pair<int, std::string> RunShell(const std::string& command) {
    // popen runs the line through the shell and reads its standard output; pclose then yields the
    // wait-style status that WIFEXITED and WEXITSTATUS decode.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, ""};
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    return {::pclose(pipe), output};
}

// Sends SIGTERM, then waits for the child so it leaves no zombie, and closes the pipe; resetting
// the pid makes a second call return at once.
void StopSimulator(SimProgram& p) {
    if (p.pid <= 0)
        return;
    ::kill(p.pid, SIGTERM);
    int status = 0;
    ::waitpid(p.pid, &status, 0);
    ::close(p.output);
    p.pid = -1;
}

// Runs both built programs as a user would, with exact readings and serial number "0007", and
// expects the same 264.5265e-3 SI as the in-process 4e-5 case.
TEST(CliMetersTest, TheProgramReadsTheSimulatorProgramsMeter) {
    SimProgram sim = StartSimulator({"tq6", "--no-stdin", "--baseline", "0", "--drift", "0",
                                     "--noise", "0", "--place", "4e-5", "--serial", "0007"});
    ASSERT_GT(sim.pid, 0);
    // The first line must be a device path under /dev/, or the tool would be given a bad port.
    ASSERT_EQ(sim.device.rfind("/dev/", 0), 0u) << sim.device;

    // The tool path is quoted for the shell, and 2>&1 merges the error stream, so any warning
    // would break the exact match on the output.
    const auto [status, output] =
        RunShell(std::string("'") + KESTRION_CLI_PATH +
                 "' read --meter 0 --no-usb --tq6-serial --port 'COM7=" + sim.device +
                 "' --period 300 2>&1");
    // The simulator is stopped before the assertions, so a failed assertion does not leave it
    // running.
    StopSimulator(sim);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitOk) << output;
    EXPECT_EQ(output, "264.5265e-3 SI\n");
}

// --verbose before the command traces the meter's packets and the switchboard's decisions on
// standard error; what the command prints stays as it is.
TEST(CliMetersTest, VerboseTracesPacketsAndDecisionsOnStandardError) {
    SimProgram sim = StartSimulator({"tq6", "--no-stdin", "--baseline", "0", "--drift", "0",
                                     "--noise", "0", "--place", "4e-5", "--serial", "0007"});
    ASSERT_GT(sim.pid, 0);
    // The process id in the name keeps concurrent test runs from sharing one error file.
    const std::string errors = (std::filesystem::temp_directory_path() /
                                ("kestrion-verbose-" + std::to_string(::getpid())))
                                   .string();
    // Both runs use the same simulator, the quiet one first; each shell redirection truncates the
    // file, so it holds only that run's error output.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        const std::string command =
            std::string("'") + KESTRION_CLI_PATH + "'" + (verbose ? " --verbose" : "") +
            " read --meter 0 --no-usb --tq6-serial --port 'COM7=" + sim.device +
            "' --period 300 2>'" + errors + "'";
        const auto [status, output] = RunShell(command);
        std::ifstream in(errors);
        const std::string traces{std::istreambuf_iterator<char>(in), {}};
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kExitOk) << traces;
        EXPECT_EQ(output, "264.5265e-3 SI\n");
        // Without --verbose the error stream must stay empty.
        if (!verbose) {
            EXPECT_EQ(traces, "");
            continue;
        }
        // Checks for both directions of serial traffic on COM7 and for at least one switchboard
        // decision.
        EXPECT_NE(traces.find("kestrion [trace] serial: COM7 sent "), std::string::npos) << traces;
        EXPECT_NE(traces.find("kestrion [trace] serial: COM7 received "), std::string::npos);
        EXPECT_NE(traces.find("kestrion [debug] switchboard: "), std::string::npos);
        // Nothing but log lines.
        std::istringstream lines(traces);
        // Every line of the error stream must be a log line, so no stray text reaches it.
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("kestrion [", 0), 0u) << line;
    }
    // The file is removed before the simulator is stopped.
    std::filesystem::remove(errors);
    StopSimulator(sim);
}

}  // namespace
}  // namespace kestrion
