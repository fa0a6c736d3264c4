/*
 * Reads plain decimal whole numbers within a range, and splits an option argument of the
 * "--name=value" form; COptionArgument takes a value that is not inline from the next argument,
 * advancing the caller's index.
 */
#include "CliParsing.h"

namespace kestrion {

std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t low, std::int64_t high) {
    // Twelve digits stay below 10^12, so value * 10 cannot overflow; a sign or a space fails the
    // digit test below.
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

COptionArgument::COptionArgument(const std::vector<std::string>& args, std::size_t& index)
    : args_(args), index_(index), name_(args[index]) {
    // Only "--" options split, at the first '=': "--a=b=c" gives name "--a" and value "b=c".
    if (const std::size_t equals = name_.find('=');
        name_.rfind("--", 0) == 0 && equals != std::string::npos) {
        inlineValue_ = name_.substr(equals + 1);
        name_.resize(equals);
    }
}

bool COptionArgument::Value(std::string& out) {
    if (inlineValue_) {
        out = *inlineValue_;
        return true;
    }
    if (index_ + 1 >= args_.size())
        return false;
    out = args_[++index_];
    return true;
}

bool COptionArgument::Flag(bool& out, std::string& error) const {
    if (inlineValue_) {
        error = name_ + " takes no value";
        return false;
    }
    out = true;
    return true;
}

}  // namespace kestrion
