// The command-line reader of the programs without a window (kestrion-cli and the meter
// simulator): options "--name VALUE", "--name=VALUE" and flags "--name" in any order among
// the positional arguments, each option read by its own reader, and the help lines that
// describe them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion {

// A whole number in [low, high]; nothing else, not even surrounding spaces.
std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t low, std::int64_t high);

// True for an argument written as an option: "--" and at least one more character. "-" and
// "--" alone are positional (standard input, or a name beginning with a dash).
bool IsLongOption(std::string_view argument);

class COptionParser {
public:
    // Reads an option's value; `value` is null when the command line ended before it. False,
    // with `error` filled, when the value is missing or wrong.
    using ValueReader = std::function<bool(const std::string* value, std::string& error)>;

    // `context` names the command in the message for an option it does not know:
    // "unknown option --json for read" ("unknown option --json" when empty).
    explicit COptionParser(std::string context = {});

    // A flag: present or not; "--name=VALUE" is a mistake.
    COptionParser& Flag(std::string name, bool& target, std::string help = {});
    // An option with a value, read by `read` (see ReadText, ReadWhole below).
    COptionParser& Value(std::string name, std::string valueName, ValueReader read,
                         std::string help = {});
    // Another spelling of an option already added ("-v" for "--verbose").
    COptionParser& Alias(std::string alias, std::string_view name);

    // Reads `args[first...]` in order: options by their readers, every other argument into
    // `positional`. Stops at the first mistake: false, with `error` filled.
    bool Parse(const std::vector<std::string>& args, std::vector<std::string>& positional,
               std::string& error, std::size_t first = 0) const;

    // "  --name VALUE  help" for every option that has a help text, the texts starting at
    // `column` (on the next line when the option is longer).
    std::string Help(std::size_t column) const;

private:
    struct structOption {
        std::string name;
        std::string valueName;  // empty for a flag
        std::string help;
        std::vector<std::string> aliases;
        bool* flag = nullptr;
        ValueReader read;
    };
    const structOption* Find(std::string_view name) const;

    std::string context_;
    std::vector<structOption> options_;
};

// Readers for the common kinds of value; `message` is the error for a missing or wrong one.
// A non-empty text (or any text with `allowEmpty`).
COptionParser::ValueReader ReadText(std::string& target, std::string message,
                                    bool allowEmpty = false);
// Every value of a repeatable option, checked by `valid` when given.
COptionParser::ValueReader ReadTexts(std::vector<std::string>& target, std::string message,
                                     std::function<bool(const std::string&)> valid = {});
// A whole number in [low, high].
COptionParser::ValueReader ReadWhole(std::optional<std::int64_t>& target, std::int64_t low,
                                     std::int64_t high, std::string message);

}  // namespace kestrion
