#include "MeterSearch.h"

#include "meters/SwitchBoard.h"
#include "meters/transport/PortMap.h"

namespace kestrion {

std::optional<bool> TakeSearchOption(const std::string& option,
                                     const std::function<bool(std::string&)>& value,
                                     const std::function<bool(bool&)>& flag,
                                     structSearchOptions& options, std::string& error) {
    std::string text;
    if (option == "--port") {
        CPortMap check;
        if (!value(text) || text.find(';') != std::string::npos ||
            check.ApplyOverrides(text) != 1) {
            error = "--port needs COMn=PATH with n from 1 to 15";
            return false;
        }
        options.ports.push_back(text);
        return true;
    }
    if (option == "--no-usb")
        return flag(options.noUsb);
    if (option == "--no-serial")
        return flag(options.noSerial);
    if (option == "--tq6-serial")
        return flag(options.tq6Serial);
    if (option == "--only-port") {
        const auto port = value(text) ? ParseWhole(text, CPortMap::kFirstPort, CPortMap::kLastPort)
                                      : std::nullopt;
        if (!port) {
            error = "--only-port needs a port number from 1 to 15";
            return false;
        }
        options.onlyPort = static_cast<int>(*port);
        return true;
    }
    return std::nullopt;
}

bool CheckSearchOptions(const structSearchOptions& options, std::string& error) {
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
