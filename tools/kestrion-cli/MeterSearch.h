// The meter-search options that every meter command of the command line shares (`meters`,
// `read`, `acquire`): which ports and buses a scan looks at, how they are read from the
// command line and how they are given to the switchboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CommandLine.h"

namespace kestrion {

class CSwitchBoard;

struct structSearchOptions {
    std::vector<std::string> ports;  // "COMn=PATH" entries; empty: the configured port map
    bool noUsb = false;
    bool noSerial = false;
    bool tq6Serial = false;
    int onlyPort = 0;
};

// Adds the search options to a command's parser, read into `options`; their help lines are
// the parser's Help().
void AddSearchOptions(COptionParser& parser, structSearchOptions& options);

// Options that contradict each other; fills `error` and returns false.
bool CheckSearchOptions(const structSearchOptions& options, std::string& error);

// Makes the named ports (or the configured port map) the active port map and sets the
// switchboard's search options. The caller restores the previous port map when done.
void ApplySearchOptions(const structSearchOptions& options, CSwitchBoard& board);

}  // namespace kestrion
