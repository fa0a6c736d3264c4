// The meter-search options that every meter command of the command line shares (`meters`,
// `read`, `acquire`): which ports and buses a scan looks at, how they are read from the
// command line and how they are given to the switchboard.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CliParsing.h"

namespace kestrion {

class CSwitchBoard;

struct structSearchOptions {
    std::vector<std::string> ports;  // "COMn=PATH" entries; empty: the configured port map
    bool noUsb = false;
    bool noSerial = false;
    bool tq6Serial = false;
    int onlyPort = 0;
};

// Reads `option` when it is a search option, taking its value through `value` (false: the
// value is missing) or marking a flag through `flag` (false: a value was given to a flag;
// `flag` fills `error` then). Nothing when the option is not a search option; otherwise
// whether it was read, with `error` filled when not.
std::optional<bool> TakeSearchOption(const std::string& option,
                                     const std::function<bool(std::string&)>& value,
                                     const std::function<bool(bool&)>& flag,
                                     structSearchOptions& options, std::string& error);

// Options that contradict each other; fills `error` and returns false.
bool CheckSearchOptions(const structSearchOptions& options, std::string& error);

// Makes the named ports (or the configured port map) the active port map and sets the
// switchboard's search options. The caller restores the previous port map when done.
void ApplySearchOptions(const structSearchOptions& options, CSwitchBoard& board);

}  // namespace kestrion
