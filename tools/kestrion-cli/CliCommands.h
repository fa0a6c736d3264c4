// kestrion-cli: headless use of reports for people who process many of them and for
// automation. RunCli is the whole program behind main(), callable from tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kestrion {

// Exit codes: 0 success, 1 the work failed (a file could not be read or written), 2 the
// command line was wrong.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int RunCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace kestrion
