// kestrion-meter-sim: a TQ4 or TQ6 meter on a pseudo-terminal, for trying the program and
// testing its meter code without hardware.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "meter-sim/SimCommandInterpreter.h"
#include "meter-sim/SimEngine.h"
#include "meter-sim/SimPtyServer.h"
#include "platform/CommandLine.h"

using namespace kestrion::metersim;

namespace {

// The server that the signal handler stops. It is set just before the handlers are installed and
// cleared once Serve returns, so a signal outside that window does nothing.
CSimPtyServer* g_server = nullptr;

// Shared by SIGINT, SIGTERM and SIGHUP, and the only way a run started with --no-stdin is ended.
void OnStopSignal(int) {
    if (g_server) {
        g_server->Stop();
    }
}

// Help text, printed on stdout for --help and under every command-line error on stderr; its option
// list must match the parser set up in main.
const char* kUsage =
    "usage: kestrion-meter-sim tq4|tq6 [options]\n"
    "  --link PATH        keep a symbolic link to the device at PATH (removed on exit)\n"
    "  --serial NNNN      TQ6 serial number text (default 0042; 0000 = unconfigured)\n"
    "  --model TEXT       TQ6 device model text\n"
    "  --letter A|B|C     TQ6 port-setting letter (default C)\n"
    "  --period 1|10      TQ4 period switch in seconds (default 1)\n"
    "  --cgs              TQ4 unit switch at cgs\n"
    "  --seed N           noise seed (default 1)\n"
    "  --noise X          noise of a 1 s reading, SI (default 1e-7)\n"
    "  --drift X          air-reading drift, SI per minute (default 5e-7)\n"
    "  --baseline X       air reading at start, SI (default 2e-6)\n"
    "  --fd PERCENT       LF-to-HF drop of placed samples (default 4)\n"
    "  --auto-frequency   measure kinds 201/202 select LF/HF\n"
    "  --place X          start with a sample of susceptibility X in the sensor\n"
    "  --fault NAME[=N]   silence | wrong-ack | bad-checksum | short-reply | bad-reading\n"
    "                     (N: only the next N times), status=FLAGS, disconnect=N\n"
    "  --verbose          log every exchange to standard error\n"
    "  --no-stdin         take no commands; serve until SIGINT or SIGTERM\n"
    "Commands on standard input: type help.\n";

// Reports a command-line mistake with the full usage and gives exit status 2, kept apart from
// status 1 for failures after the options were accepted.
int UsageError(const std::string& message) {
    std::cerr << "kestrion-meter-sim: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return UsageError("which meter? tq4 or tq6");
    }
    const std::string which = argv[1];
    // Help is only recognised in the first position; it prints to stdout and exits 0 rather than
    // 2.
    if (which == "--help" || which == "-h" || which == "help") {
        std::cout << kUsage;
        return 0;
    }
    SimConfig config;
    if (which == "tq4") {
        config.model = SimMeterModel::TQ4;
    } else if (which == "tq6") {
        config.model = SimMeterModel::TQ6;
    } else {
        return UsageError("unknown meter \"" + which + "\"");
    }

    std::string linkPath;
    bool verbose = false;
    bool noStdin = false;
    // Stays empty unless --place is given; the sample is placed only after the engine exists.
    std::optional<double> placed;
    std::vector<std::string> faults;
    // Reads a value with `read`, which answers whether the text is acceptable.
    const auto reader = [](const std::string& message,
                           std::function<bool(const std::string&)> read) {
        // A null value fails just like text that `read` rejects; in both cases `error` receives
        // the fixed message.
        return [message, read = std::move(read)](const std::string* value, std::string& error) {
            if (value == nullptr || !read(*value)) {
                error = message;
                return false;
            }
            return true;
        };
    };
    // A real number accepted by `valid`, stored by `store`.
    const auto real = [&reader](const std::string& message, std::function<bool(double)> valid,
                                std::function<void(double)> store) {
        // `store` runs only after both parsing and `valid` accept, so a rejected number leaves the
        // default: --fd 120 fails the 0 to 100 check and fdPercent stays 4.
        return reader(
            message, [valid = std::move(valid), store = std::move(store)](const std::string& text) {
                double number = 0;
                if (!CSimCommandInterpreter::ParseReal(text, number) || !valid(number))
                    return false;
                store(number);
                return true;
            });
    };
    const auto any = [](double) { return true; };
    // `target` is captured by reference into config, which outlives the parse. The limit of 40 is
    // the TQ6 text field size (kTq6TextField) and counts bytes, so a multi-byte UTF-8 character
    // uses several.
    const auto deviceText = [&reader](const std::string& option, std::string& target) {
        return reader(option + " needs a text of at most 40 bytes",
                      [&target](const std::string& text) {
                          if (text.size() > 40)
                              return false;
                          target = text;
                          return true;
                      });
    };
    kestrion::COptionParser parser;
    parser.Value("--link", "PATH", kestrion::ReadText(linkPath, "--link needs a path", true))
        .Value("--serial", "NNNN", deviceText("--serial", config.texts.serialNumber))
        .Value("--model", "TEXT", deviceText("--model", config.texts.model))
        .Value("--letter", "A|B|C",
               reader("--letter needs A, B or C",
                      [&config](const std::string& text) {
                          if (text.size() != 1 || text[0] < 'A' || text[0] > 'C')
                              return false;
                          config.portLetter = text[0];
                          return true;
                      }))
        .Value("--period", "1|10",
               reader("--period needs 1 or 10",
                      [&config](const std::string& text) {
                          if (text != "1" && text != "10")
                              return false;
                          // Only the exact texts "1" and "10" pass, so "01" is refused; the
                          // setting is kept in milliseconds, 1 giving 1000.
                          config.tq4PeriodMs = text == "1" ? 1000 : 10000;
                          return true;
                      }))
        .Flag("--cgs", config.tq4Cgs)
        .Value("--seed", "N",
               reader("--seed needs a whole number",
                      [&config](const std::string& text) {
                          long long whole = 0;
                          if (!CSimCommandInterpreter::ParseInteger(text, whole))
                              return false;
                          // A negative whole number is reinterpreted as unsigned: -1 becomes 2^64
                          // - 1.
                          config.reading.seed = static_cast<std::uint64_t>(whole);
                          return true;
                      }))
        .Value("--noise", "X",
               real(
                   "--noise needs a number of 0 or more", [](double x) { return x >= 0; },
                   [&config](double x) { config.reading.noise = x; }))
        .Value("--drift", "X",
               real("--drift needs a number", any,
                    [&config](double x) { config.reading.driftPerMinute = x; }))
        .Value("--baseline", "X",
               real("--baseline needs a number", any,
                    [&config](double x) { config.reading.baseline = x; }))
        .Value("--fd", "PERCENT",
               real(
                   "--fd needs a percentage from 0 to 100",
                   [](double x) { return x >= 0 && x <= 100; },
                   [&config](double x) { config.reading.fdPercent = x; }))
        .Flag("--auto-frequency", config.reading.autoFrequency)
        .Value("--place", "X",
               real("--place needs a susceptibility", any, [&placed](double x) { placed = x; }))
        .Value("--fault", "NAME[=N]", kestrion::ReadTexts(faults, "--fault needs a fault name"))
        .Flag("--verbose", verbose)
        .Alias("-v", "--verbose")
        .Flag("--no-stdin", noStdin);
    std::vector<std::string> arguments(argv, argv + argc);
    std::vector<std::string> positional;
    std::string error;
    if (!parser.Parse(arguments, positional, error, 2)) {
        return UsageError(error);
    }
    // Any leftover word is reported as an unknown option, since the meter name is the only
    // positional argument.
    if (!positional.empty()) {
        return UsageError("unknown option " + positional.front());
    }

    // Built only after all options are in config; faults, the placed sample and logging are then
    // applied to this engine before the device is opened.
    CSimEngine engine(config);
    for (const std::string& faultText : faults) {
        // Splits at the first '=': "short-reply=3" gives name "short-reply" and argument "3",
        // while plain "silence" gives no argument at all, not an empty one.
        const std::size_t equals = faultText.find('=');
        const std::string name = faultText.substr(0, equals);
        const std::optional<std::string> argument =
            equals == std::string::npos ? std::nullopt
                                        : std::optional<std::string>(faultText.substr(equals + 1));
        std::string message;
        // A bad name or argument stops start-up, with the whole --fault text quoted in the
        // message.
        if (!CSimCommandInterpreter::ApplyFault(engine, name, argument, message)) {
            return UsageError("--fault " + faultText + ": " + message);
        }
    }
    if (placed) {
        engine.PlaceSample(*placed);
    }
    if (verbose) {
        engine.SetLog([](const std::string& line) { std::cerr << "meter: " << line << "\n"; });
    }

    CSimPtyServer server(engine, verbose ? &std::cerr : nullptr);
    // Failures from here on are run-time, not usage, so they exit 1 without the usage text.
    if (!server.Open(error)) {
        std::cerr << "kestrion-meter-sim: " << error << "\n";
        return 1;
    }
    if (!linkPath.empty() && !server.SetLink(linkPath, error)) {
        std::cerr << "kestrion-meter-sim: " << error << "\n";
        return 1;
    }

    // Published before the handlers are installed, so a signal arriving right after sigaction
    // finds the server.
    g_server = &server;
    // Value-initialised, so sa_flags is zero; SIGHUP, as from a closed terminal, stops the
    // simulator the same way as the other two.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // Ignored so that writing to a closed pipe or terminal gives an error return instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    // The first line is the device alone, for scripts; the rest is for people.
    std::cout << server.DevicePath() << "\n" << std::flush;
    // Human-readable notes go to stderr, so stdout carries only the device path and the command
    // output.
    std::cerr << (config.model == SimMeterModel::TQ4 ? "TQ4" : "TQ6") << " meter simulator on "
              << server.DevicePath();
    if (!linkPath.empty()) {
        std::cerr << " (link " << linkPath << ")";
    }
    std::cerr << (noStdin ? "; stop it with Ctrl-C\n" : "; type help for commands, quit to stop\n");

    // With --no-stdin, -1 stands for no command input; otherwise commands are read from standard
    // input and answered on stdout.
    server.Serve(noStdin ? -1 : STDIN_FILENO, std::cout);
    // Cleared before the server goes out of scope, so a late signal does not reach a destroyed
    // object.
    g_server = nullptr;
    return 0;
}
