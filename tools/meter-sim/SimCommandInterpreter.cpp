/*
 * Turns each line the operator types into calls on the shared CSimEngine and returns a Result
 * whose reply is printed back. Execute splits the line into words, dispatches on the first one,
 * checks argument counts and numbers with the strict ParseReal and ParseInteger, then calls the
 * matching engine setter and wraps a message with Done or Fail. The fault, status and disconnect
 * commands all go through ApplyFault, which the command line's --fault option also uses, so both
 * places apply the same range checks. Show reads the state back through the engine's locked
 * getters, and HelpText lists the commands for one meter model.
 */
#include "meter-sim/SimCommandInterpreter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace kestrion::metersim {

namespace {

// Stream extraction splits on any whitespace, so runs of blanks and tabs collapse. A CR left by a
// CRLF line also counts as whitespace, so it never reaches a word.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Returns the raw text after `skipWords` words, keeping the inner spacing so that a device text
// may contain blanks. Only space and tab separate words here. Example: Rest("text model  Big Meter
// \r", 2) skips "text" (pos 4) and "model" (pos 10), starts at 'B' and trims to "Big Meter".
std::string Rest(std::string_view line, std::size_t skipWords) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < skipWords; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        // When no word is left, the search starts at line.size() and yields npos. When the skipped
        // word runs to the end of the line, this also yields npos. Either way the result is empty.
        pos = line.find_first_of(" \t", pos == std::string_view::npos ? line.size() : pos);
        if (pos == std::string_view::npos) {
            return {};
        }
    }
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string_view::npos) {
        return {};
    }
    std::string_view rest = line.substr(pos);
    // Trailing blanks and a CR from a CRLF line are trimmed so that they are not stored as part of
    // a text.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
        rest.remove_suffix(1);
    }
    return std::string(rest);
}

std::string Format(const char* format, double value) {
    char text[64];
    // snprintf truncates anything longer than the 64-byte buffer instead of writing past it.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Result is {reply, ok, quit}. Fail clears ok and Done sets it; neither asks to quit.
CSimCommandInterpreter::Result Fail(std::string message) {
    return {"error: " + message + "\n", false, false};
}

CSimCommandInterpreter::Result Done(std::string message) {
    return {message + "\n", true, false};
}

}  // namespace

bool CSimCommandInterpreter::ParseReal(const std::string& text, double& value) {
    // The empty check is needed because strtod on "" leaves `end` at the terminating '\0', which
    // would otherwise pass as 0.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // errno is cleared first because strtod only sets it on a range error, and a stale ERANGE
    // would reject a good number.
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, and overflow, "inf" and "nan" are refused. So "1.5e-3"
    // passes, while "1.5x" and "inf" fail.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

bool CSimCommandInterpreter::ParseInteger(const std::string& text, long long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 lets "0x21" read as hex (33) and a leading 0 read as octal ("010" is 8); everything
    // else is decimal.
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE) {
        return false;
    }
    value = parsed;
    return true;
}

bool CSimCommandInterpreter::ApplyFault(CSimEngine& engine, const std::string& name,
                                        const std::optional<std::string>& value,
                                        std::string& message) {
    // A value is parsed before the name is looked at, so a non-number fails for every name,
    // including "none". `number` stays -1 when no value is given.
    long long number = -1;
    if (value && !ParseInteger(*value, number)) {
        message = "not a whole number: " + *value;
        return false;
    }
    // "none" and "clear" ignore any value they are given.
    if (name == "none" || name == "clear") {
        engine.ClearFaults();
        message = "all faults cleared";
        return true;
    }
    if (name == "status") {
        // Flags are a single byte, so 0 to 255. Example: "0x21" parses to 33 and is reported as
        // "status flags 0x21".
        if (!value || number < 0 || number > 255) {
            message = "status needs flags from 0 to 255 (e.g. 0x21)";
            return false;
        }
        engine.SetStatusFlags(static_cast<std::uint8_t>(number));
        char text[48];
        std::snprintf(text, sizeof text, "status flags 0x%02llX", number);
        message = text;
        return true;
    }
    if (name == "disconnect" || name == "unplug-after") {
        // The upper bound keeps the count within int for the cast. A value of 0 reaches
        // SetDisconnectAfter, which unplugs at once.
        if (!value || number < 0 || number > 1000000) {
            message = "disconnect needs a number of commands";
            return false;
        }
        engine.SetDisconnectAfter(static_cast<int>(number));
        message = "unplugging after " + std::to_string(number) + " more command(s)";
        return true;
    }
    SimFault fault;
    if (!ParseSimFaultName(name, fault)) {
        message = "unknown fault: " + name;
        return false;
    }
    // A given count must lie between 0 and 1000000. Without one, the count is -1, which the engine
    // stores as "always".
    if (value && (number < 0 || number > 1000000)) {
        message = "a fault count is 0 (off) or more; leave it out for always";
        return false;
    }
    const int count = value ? static_cast<int>(number) : -1;
    engine.SetFault(fault, count);
    // Example: "fault NAME 3" reports "for the next 3", "fault NAME" (count -1) reports "on", and
    // "fault NAME 0" reports "off".
    if (count == 0) {
        message = std::string(SimFaultName(fault)) + " off";
    } else if (count < 0) {
        message = std::string(SimFaultName(fault)) + " on";
    } else {
        message = std::string(SimFaultName(fault)) + " for the next " + std::to_string(count);
    }
    return true;
}

CSimCommandInterpreter::Result CSimCommandInterpreter::Execute(std::string_view line) {
    const std::vector<std::string> words = Words(line);
    // A blank line, or a line whose first word starts with '#', gets a default Result: an empty
    // reply, ok, and no quit. Indexing words[0][0] is fine because extraction never yields an
    // empty word.
    if (words.empty() || words[0][0] == '#') {
        return {};
    }
    const std::string& verb = words[0];
    // `argc` counts only the arguments after the verb, so `words[argc]` is the last argument.
    const std::size_t argc = words.size() - 1;

    if (verb == "help" || verb == "?") {
        return {HelpText(engine_.MeterModel()), true, false};
    }
    if (verb == "quit" || verb == "exit") {
        return {"bye\n", true, true};
    }
    if (verb == "show") {
        return {Show(), true, false};
    }
    if (verb == "place") {
        double value = 0;
        double fd = 0;
        // Thanks to short-circuiting, words[1] is read only once argc is known to be 1 or 2.
        if (argc < 1 || argc > 2 || !ParseReal(words[1], value)) {
            return Fail("usage: place SUSCEPTIBILITY [FD_PERCENT]");
        }
        if (argc == 2 && (!ParseReal(words[2], fd) || fd < 0 || fd > 100)) {
            return Fail("the frequency dependence is a percentage from 0 to 100");
        }
        // The FD percentage is passed only when it was given; otherwise the engine gets nullopt.
        engine_.PlaceSample(value, argc == 2 ? std::optional<double>(fd) : std::nullopt);
        return Done("sample placed: " + Format("%g", value) + " SI");
    }
    if (verb == "remove") {
        engine_.RemoveSample();
        return Done("sample removed");
    }
    if (verb == "lf" || verb == "hf") {
        engine_.SetFrequency(verb == "lf" ? SimFrequency::LF : SimFrequency::HF);
        return Done(verb == "lf" ? "frequency switch: LF" : "frequency switch: HF");
    }
    if (verb == "auto") {
        // Exactly one argument is allowed, and it must be literally "on" or "off".
        if (argc != 1 || (words[1] != "on" && words[1] != "off")) {
            return Fail("usage: auto on|off");
        }
        engine_.SetAutoFrequency(words[1] == "on");
        return Done(words[1] == "on" ? "kinds 201/202 select LF/HF"
                                     : "only the switch selects LF/HF");
    }
    if (verb == "fault") {
        if (argc < 1 || argc > 2) {
            return Fail(
                "usage: fault NAME [COUNT] | fault status FLAGS | fault disconnect N | fault none");
        }
        std::string message;
        // A missing count is passed as nullopt, which ApplyFault treats as "always on" for a named
        // fault.
        const bool ok =
            ApplyFault(engine_, words[1],
                       argc == 2 ? std::optional<std::string>(words[2]) : std::nullopt, message);
        return ok ? Done(message) : Fail(message);
    }
    // "status N" and "disconnect N" are shorthands. The verb itself is passed to ApplyFault as the
    // fault name.
    if (verb == "status" || verb == "disconnect") {
        if (argc != 1) {
            return Fail("usage: " + verb + " N");
        }
        std::string message;
        const bool ok = ApplyFault(engine_, verb, words[1], message);
        return ok ? Done(message) : Fail(message);
    }
    if (verb == "unplug") {
        engine_.Unplug();
        return Done("unplugged");
    }
    if (verb == "plug") {
        engine_.Plug();
        return Done("plugged in");
    }
    if (verb == "serial" || verb == "text") {
        // "serial NNNN" is short for "text serial NNNN".
        const std::string field = verb == "serial" ? "serial" : (argc >= 1 ? words[1] : "");
        // The value is the rest of the raw line, so it keeps its blanks and may be empty, which
        // clears the field.
        const std::string value = Rest(line, verb == "serial" ? 1 : 2);
        // The texts are edited as a copy and written back whole, so only the chosen field changes.
        // The read and the write each take the engine lock on their own.
        SimDeviceTexts texts = engine_.DeviceTexts();
        std::string* target = nullptr;
        if (field == "model") {
            target = &texts.model;
        } else if (field == "serial") {
            target = &texts.serialNumber;
        } else if (field == "hardware") {
            target = &texts.hardwareVersion;
        } else if (field == "software") {
            target = &texts.softwareVersion;
        } else if (field == "technician") {
            target = &texts.technicianName;
        } else if (field == "loader") {
            target = &texts.loaderVersion;
        }
        if (!target) {
            return Fail("usage: text model|serial|hardware|software|technician|loader TEXT");
        }
        // The limit counts bytes of the string as typed, not characters.
        if (value.size() > 40) {
            return Fail("a device text holds at most 40 bytes");
        }
        *target = value;
        engine_.SetDeviceTexts(texts);
        return Done(field + " = \"" + value + "\"");
    }
    if (verb == "letter") {
        // The argument must be a single character from A to C; lowercase is refused.
        if (argc != 1 || words[1].size() != 1 || words[1][0] < 'A' || words[1][0] > 'C') {
            return Fail("usage: letter A|B|C");
        }
        engine_.SetPortLetter(words[1][0]);
        return Done("port letter " + words[1]);
    }
    if (verb == "period") {
        if (argc != 1 || (words[1] != "1" && words[1] != "10")) {
            return Fail("usage: period 1|10   (seconds, the TQ4 period switch)");
        }
        // Only "1" or "10" is accepted, and it is stored in milliseconds: 1000 or 10000.
        engine_.SetTq4Period(words[1] == "1" ? 1000 : 10000);
        return Done("period switch: " + words[1] + " s");
    }
    if (verb == "units") {
        if (argc != 1 || (words[1] != "si" && words[1] != "cgs")) {
            return Fail("usage: units si|cgs   (the TQ4 unit switch)");
        }
        engine_.SetTq4Cgs(words[1] == "cgs");
        return Done("unit switch: " + words[1]);
    }
    if (verb == "drift" || verb == "noise") {
        double value = 0;
        // Drift may be negative; noise may not.
        if (argc != 1 || !ParseReal(words[1], value) || (verb == "noise" && value < 0)) {
            return Fail(verb == "drift" ? "usage: drift SI_PER_MINUTE" : "usage: noise SI");
        }
        if (verb == "drift") {
            engine_.SetDriftPerMinute(value);
        } else {
            engine_.SetNoise(value);
        }
        return Done(verb + " " + Format("%g", value));
    }
    if (verb == "seed") {
        long long seed = 0;
        if (argc != 1 || !ParseInteger(words[1], seed)) {
            return Fail("usage: seed N");
        }
        // A negative seed wraps through the unsigned cast: -1 becomes 2^64-1.
        engine_.Reseed(static_cast<std::uint64_t>(seed));
        return Done("noise reseeded");
    }
    return Fail("unknown command \"" + verb + "\" (type help)");
}

// Each getter takes the engine lock separately. IsUnplugged also runs any answers that have come
// due, so the report reflects output that is due by now.
std::string CSimCommandInterpreter::Show() {
    std::ostringstream out;
    // Every model other than TQ4 is reported as TQ6 and shows the TQ6 settings.
    const bool tq4 = engine_.MeterModel() == SimMeterModel::TQ4;
    const std::optional<double> sample = engine_.Sample();
    const SimReadingConfig reading = engine_.ReadingConfig();
    out << "meter: " << (tq4 ? "TQ4" : "TQ6") << (engine_.IsUnplugged() ? " (unplugged)" : "")
        << "\n";
    out << "sample: " << (sample ? Format("%g SI", *sample) : std::string("none")) << "\n";
    out << "frequency: " << (engine_.Frequency() == SimFrequency::LF ? "LF" : "HF")
        << (reading.autoFrequency ? " (kinds 201/202 choose)" : "") << "\n";
    out << "drift: " << Format("%g", reading.driftPerMinute) << " SI/min, noise "
        << Format("%g", reading.noise) << " SI\n";
    if (tq4) {
        // The period is stored in milliseconds, so 10000 prints as "10 s".
        out << "period switch: " << engine_.Tq4Period() / 1000
            << " s, unit switch: " << (engine_.Tq4Cgs() ? "cgs" : "SI") << "\n";
    } else {
        const SimDeviceTexts texts = engine_.DeviceTexts();
        out << "texts: model \"" << texts.model << "\", serial \"" << texts.serialNumber
            << "\", hardware \"" << texts.hardwareVersion << "\", software \""
            << texts.softwareVersion << "\", technician \"" << texts.technicianName
            << "\", loader \"" << texts.loaderVersion << "\"\n";
        out << "port letter: " << engine_.PortLetter() << "\n";
        out << Format("status flags: 0x%02X\n", engine_.GetStatusFlags());
    }
    out << "faults:";
    bool any = false;
    // A fault set to always (-1) is listed by name only, one with a positive count as " xN", and
    // one with count 0 is skipped. Status flags and an armed disconnect are not listed here.
    for (int i = 0; i < kSimFaultCount; ++i) {
        const int count = engine_.FaultCount(static_cast<SimFault>(i));
        if (count != 0) {
            out << " " << SimFaultName(static_cast<SimFault>(i));
            if (count > 0) {
                out << " x" << count;
            }
            any = true;
        }
    }
    out << (any ? "" : " none") << "\n";
    out << "commands received: " << engine_.CommandsReceived() << "\n";
    return out.str();
}

// Lists the common commands plus the lines for one model. Execute itself accepts every command
// whatever the model.
std::string CSimCommandInterpreter::HelpText(SimMeterModel model) {
    std::string text =
        "commands:\n"
        "  place X [FD]     put a sample of susceptibility X (SI) in the sensor; FD: its\n"
        "                   LF-to-HF drop in percent\n"
        "  remove           take the sample out\n"
        "  lf | hf          set the frequency switch\n"
        "  auto on|off      let measure kinds 201/202 choose LF/HF\n"
        "  drift X          air-reading drift in SI per minute\n"
        "  noise X          noise of a 1 s reading in SI\n"
        "  seed N           restart the noise from seed N\n"
        "  fault NAME [N]   silence | wrong-ack | bad-checksum | short-reply | bad-reading;\n"
        "                   N: only the next N times (0 switches it off)\n"
        "  fault none       clear every fault, the status flags and a pending disconnect\n"
        "  disconnect N     unplug after N more commands\n"
        "  unplug | plug    pull the cable / put it back\n";
    if (model == SimMeterModel::TQ6) {
        text +=
            "  status N         status flags in every acknowledgement (e.g. 0x21)\n"
            "  serial TEXT      the serial number text (e.g. 0042, 0000)\n"
            "  text FIELD TEXT  model|serial|hardware|software|technician|loader\n"
            "  letter A|B|C     the port-setting letter\n";
    } else {
        text +=
            "  period 1|10      the period switch in seconds\n"
            "  units si|cgs     the unit switch\n";
    }
    text +=
        "  show             the simulator's state\n"
        "  help             this text\n"
        "  quit             stop the simulator\n";
    return text;
}

}  // namespace kestrion::metersim
