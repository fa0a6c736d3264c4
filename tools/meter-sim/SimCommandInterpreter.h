// The simulator's small operator language ("place 1.5e-3", "remove", "fault silence",
// "status 4", "quit" ...), read line by line from the terminal that runs it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "meter-sim/SimEngine.h"

namespace kestrion::metersim {

class CSimCommandInterpreter {
public:
    explicit CSimCommandInterpreter(CSimEngine& engine) : engine_(engine) {}

    struct Result {
        std::string reply;  // one or more lines, each ending in '\n'; empty for a blank line
        bool ok = true;
        bool quit = false;
    };

    Result Execute(std::string_view line);

    // Switches a fault on: `name` is a fault name, "status", "disconnect" or "none";
    // `value` its count (faults: default always), flags or command count. Shared with the
    // command line's --fault NAME[=VALUE]. On failure `message` says why.
    static bool ApplyFault(CSimEngine& engine, const std::string& name,
                           const std::optional<std::string>& value, std::string& message);

    static std::string HelpText(SimMeterModel model);

    // Strict number parsing: the whole text must be the number.
    static bool ParseReal(const std::string& text, double& value);
    static bool ParseInteger(const std::string& text, long long& value);  // 0x.. for hex

private:
    std::string Show();

    CSimEngine& engine_;
};

}  // namespace kestrion::metersim
