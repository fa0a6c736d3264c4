// Small readers of command-line and answers-file values shared by the commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrion {

// A whole number in [low, high]; nothing else, not even surrounding spaces.
std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t low, std::int64_t high);

}  // namespace kestrion
