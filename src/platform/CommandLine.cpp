/*
 * Parses command-line arguments against a table of named options. Flag and Value register options,
 * and Alias adds other names for them. Parse walks the arguments: unregistered arguments without
 * "--" become positional, a flag sets its bool, and a value option hands its text (or null) to its
 * ValueReader, which stores it or sets the error. ReadText, ReadTexts and ReadWhole build readers
 * bound by reference to caller variables, which must outlive parsing.
 */
#include "platform/CommandLine.h"

#include <utility>

namespace kestrion {

// Only digits are accepted, so signs, spaces and empty text fail. Twelve digits stay below 10^12,
// far from int64 overflow. Example: "0450" with low 1 and high 1000 gives 450.
std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t low, std::int64_t high) {
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

bool IsLongOption(std::string_view argument) {
    // A bare "--" is not a long option, so it is handled like any other argument.
    return argument.size() > 2 && argument.starts_with("--");
}

COptionParser::COptionParser(std::string context) : context_(std::move(context)) {}

COptionParser& COptionParser::Flag(std::string name, bool& target, std::string help) {
    structOption option;
    option.name = std::move(name);
    option.help = std::move(help);
    option.flag = &target;
    options_.push_back(std::move(option));
    return *this;
}

COptionParser& COptionParser::Value(std::string name, std::string valueName, ValueReader read,
                                    std::string help) {
    structOption option;
    option.name = std::move(name);
    option.valueName = std::move(valueName);
    option.help = std::move(help);
    option.read = std::move(read);
    options_.push_back(std::move(option));
    return *this;
}

COptionParser& COptionParser::Alias(std::string alias, std::string_view name) {
    for (structOption& option : options_) {
        // Every option registered under name gets the alias; if no option has that name, nothing
        // changes.
        if (option.name == name)
            option.aliases.push_back(std::move(alias));
    }
    return *this;
}

const COptionParser::structOption* COptionParser::Find(std::string_view name) const {
    // Options are searched in registration order, so the first one whose name or alias matches
    // wins.
    for (const structOption& option : options_) {
        if (option.name == name)
            return &option;
        for (const std::string& alias : option.aliases) {
            if (alias == name)
                return &option;
        }
    }
    return nullptr;
}

bool COptionParser::Parse(const std::vector<std::string>& args,
                          std::vector<std::string>& positional, std::string& error,
                          std::size_t first) const {
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& argument = args[i];
        // A single-dash argument is an option only when registered under exactly that text;
        // otherwise it is positional.
        if (!IsLongOption(argument) && Find(argument) == nullptr) {
            positional.push_back(argument);
            continue;
        }
        // "--name=VALUE" carries its value; "--name VALUE" takes the next argument.
        std::string_view name = argument;
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so "--tag=a=b" gives the value "a=b".
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = std::string_view(argument).substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        const structOption* option = Find(name);
        if (option == nullptr) {
            error = "unknown option " + argument + (context_.empty() ? "" : " for " + context_);
            return false;
        }
        if (option->flag != nullptr) {
            if (inlineValue) {
                error = option->name + " takes no value";
                return false;
            }
            *option->flag = true;
            continue;
        }
        const std::string* value = nullptr;
        if (inlineValue)
            value = &*inlineValue;
        else if (i + 1 < args.size())
            value = &args[++i];
        if (!option->read(value, error))
            return false;
    }
    return true;
}

std::string COptionParser::Help(std::size_t column) const {
    std::string text;
    for (const structOption& option : options_) {
        if (option.help.empty())
            continue;
        std::string line = "  " + option.name;
        if (!option.valueName.empty())
            line += " " + option.valueName;
        // A name of column characters or more pushes the help onto the next line, indented to
        // column. Example: with column 24, "  --port NUMBER" (15 characters) gets 9 spaces of
        // padding.
        if (line.size() + 1 > column) {
            line += "\n";
            line.append(column, ' ');
        } else {
            line.append(column - line.size(), ' ');
        }
        text += line + option.help + "\n";
    }
    return text;
}

COptionParser::ValueReader ReadText(std::string& target, std::string message, bool allowEmpty) {
    return [&target, message = std::move(message), allowEmpty](const std::string* value,
                                                               std::string& error) {
        // An empty value fails unless allowEmpty is set.
        if (value == nullptr || (value->empty() && !allowEmpty)) {
            error = message;
            return false;
        }
        target = *value;
        return true;
    };
}

COptionParser::ValueReader ReadTexts(std::vector<std::string>& target, std::string message,
                                     std::function<bool(const std::string&)> valid) {
    return [&target, message = std::move(message), valid = std::move(valid)](
               const std::string* value, std::string& error) {
        // Without a valid check any text is accepted. Each accepted value is appended, so the
        // option may be repeated.
        if (value == nullptr || (valid && !valid(*value))) {
            error = message;
            return false;
        }
        target.push_back(*value);
        return true;
    };
}

COptionParser::ValueReader ReadWhole(std::optional<std::int64_t>& target, std::int64_t low,
                                     std::int64_t high, std::string message) {
    return [&target, low, high, message = std::move(message)](const std::string* value,
                                                              std::string& error) {
        // A failed parse resets target to empty rather than leaving its old value.
        target = value == nullptr ? std::nullopt : ParseWhole(*value, low, high);
        if (!target) {
            error = message;
            return false;
        }
        return true;
    };
}

}  // namespace kestrion
