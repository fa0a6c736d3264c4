// The meter commands of kestrion-cli: `meters` lists what a scan finds and `read` takes
// readings through the switchboard the way a meter window does, and prints them as the
// meter window writes them. The main frame is the app layer's, on the command's own loop
// (CliFrame.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion {

// Whether `command` is one of the meter commands.
bool IsMeterCommand(std::string_view command);

// Runs `args` (the command first). Usage errors print `usage` after the message.
int RunMeterCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                    const char* usage);

// The period a meter window asks for when the operator has not chosen one: "1 sec." on a
// first-generation window (1500 ms), the period combo's preselected 1 s otherwise.
std::int64_t DefaultMeterPeriod(std::int64_t model);

// How long to wait for the answer to one request of `periodMs` before giving up: twice the
// acquisition watchdog's allowance of 1.5 periods plus a second.
std::int64_t MeterAnswerTimeoutMs(std::int64_t periodMs);

// The text of a code that answered a request instead of readings: `refused` when the
// switchboard gave no request back (the code is then its state, or "no such meter"), with
// `index` the meter index asked for.
std::u16string DescribeResultCode(std::int64_t code, bool refused, std::int64_t index);

}  // namespace kestrion
