/*
 * Adds the port search options to a command's parser, checks how they combine, and applies them to
 * the active port map and a switchboard. AddSearchOptions fills a structSearchOptions during
 * parsing. CheckSearchOptions then validates it, and ApplySearchOptions turns the checked options
 * into the active port map and the board's search fields.
 */
#include "MeterSearch.h"

#include "meters/SwitchBoard.h"
#include "meters/transport/PortMap.h"

namespace kestrion {

void AddSearchOptions(COptionParser& parser, structSearchOptions& options) {
    // Each --port value is tried on a scratch map and must yield exactly one override; a ';' would
    // join several entries, so it is refused first.
    const auto validPort = [](const std::string& text) {
        CPortMap check;
        return text.find(';') == std::string::npos && check.ApplyOverrides(text) == 1;
    };
    // A null value means --only-port came without one, which gets the same message as an
    // out-of-range number.
    const auto onlyPort = [&options](const std::string* value, std::string& error) {
        const auto port = value == nullptr
                              ? std::nullopt
                              : ParseWhole(*value, CPortMap::kFirstPort, CPortMap::kLastPort);
        if (!port) {
            error = "--only-port needs a port number from 1 to 15";
            return false;
        }
        options.onlyPort = static_cast<int>(*port);
        return true;
    };
    parser
        .Value("--port", "COMn=PATH",
               ReadTexts(options.ports, "--port needs COMn=PATH with n from 1 to 15", validPort),
               "search only the named ports (repeatable; default: KESTRION_PORTS)")
        .Flag("--no-usb", options.noUsb, "leave the USB bus out")
        .Flag("--no-serial", options.noSerial, "leave the serial ports out")
        .Flag("--tq6-serial", options.tq6Serial,
              "search TQ6 instead of TQ4 meters on the serial ports")
        .Value("--only-port", "N", onlyPort, "probe only COMN");
}

bool CheckSearchOptions(const structSearchOptions& options, std::string& error) {
    // An onlyPort of 0 counts as not given; when both conflicts apply, the message names
    // --tq6-serial.
    if (options.noSerial && (options.tq6Serial || options.onlyPort != 0)) {
        error = std::string(options.tq6Serial ? "--tq6-serial" : "--only-port") +
                " searches serial ports, which --no-serial leaves out";
        return false;
    }
    return true;
}

void ApplySearchOptions(const structSearchOptions& options, CSwitchBoard& board) {
    if (!options.ports.empty()) {
        // Exactly the ports named: no other device of the machine is opened.
        CPortMap map;
        for (const auto& entry : options.ports) map.ApplyOverrides(entry);
        SetActivePortMap(map);
    } else {
        SetActivePortMap(CPortMap::FromEnvironment());
    }
    board.includeUsb = !options.noUsb;
    board.includeSerial = !options.noSerial;
    board.secondGeneration = options.tq6Serial;
    board.portLimit = options.onlyPort;
}

}  // namespace kestrion
