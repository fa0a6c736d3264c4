// Small readers of command-line and answers-file values shared by the commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion {

// A whole number in [low, high]; nothing else, not even surrounding spaces.
std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t low, std::int64_t high);

// The option at args[index], "--name" or "--name=value", as every command reads them. Its
// value is the text after "=" or else the next argument, which Value() then takes by
// advancing `index`.
class COptionArgument {
public:
    COptionArgument(const std::vector<std::string>& args, std::size_t& index);

    const std::string& Name() const { return name_; }
    // False when the option has no value.
    bool Value(std::string& out);
    // Sets `out` for a flag; false, with `error` filled, when a value was given to it.
    bool Flag(bool& out, std::string& error) const;

private:
    const std::vector<std::string>& args_;
    std::size_t& index_;
    std::string name_;
    std::optional<std::string> inlineValue_;
};

}  // namespace kestrion
