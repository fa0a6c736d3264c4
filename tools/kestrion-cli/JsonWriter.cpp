#include "JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Text.h"

namespace kestrion {

namespace {

// The bytes that stand for themselves inside a JSON string.
constexpr auto kStandsForItself = [] {
    std::array<bool, 256> plain{};
    for (std::size_t c = 0x20; c < plain.size(); ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Whether any of the eight bytes is below 0x20, a quote or a backslash (the usual tests
// for a byte below a bound or equal to zero, on all eight at once).
constexpr bool AnyNeedsEscaping(std::uint64_t bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const auto anyZero = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t control = (bytes - kOnes * 0x20) & ~bytes & kHighs;
    return (control | anyZero(bytes ^ (kOnes * '"')) | anyZero(bytes ^ (kOnes * '\\'))) != 0;
}

}  // namespace

JsonWriter::JsonWriter(std::FILE* stream, bool pretty) : pretty_(pretty), stream_(stream) {
    out_.reserve(kFlushBytes + 4096);
}

JsonWriter::~JsonWriter() {
    Flush();
}

void JsonWriter::Flush() {
    if (stream_ == nullptr || out_.empty())
        return;
    std::fwrite(out_.data(), 1, out_.size(), stream_);
    out_.clear();
}

void JsonWriter::Newline() {
    if (!pretty_)
        return;
    // A line break and two blanks a level, cut from a string kept for it.
    const std::size_t width = 1 + 2 * hasValue_.size();
    if (indent_.size() < width)
        indent_.resize(width, ' ');
    out_.append(indent_, 0, width);
}

void JsonWriter::BeforeValue() {
    FlushIfFull();
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasValue_.empty()) {
        if (hasValue_.back())
            out_ += ',';
        hasValue_.back() = 1;
        Newline();
    }
}

void JsonWriter::Open(char bracket) {
    BeforeValue();
    out_ += bracket;
    hasValue_.push_back(0);
}

void JsonWriter::Close(char bracket) {
    const bool hadValue = !hasValue_.empty() && hasValue_.back() != 0;
    if (!hasValue_.empty())
        hasValue_.pop_back();
    if (hadValue)
        Newline();
    out_ += bracket;
}

JsonWriter& JsonWriter::BeginObject() {
    return Open('{'), *this;
}
JsonWriter& JsonWriter::EndObject() {
    return Close('}'), *this;
}
JsonWriter& JsonWriter::BeginArray() {
    return Open('['), *this;
}
JsonWriter& JsonWriter::EndArray() {
    return Close(']'), *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    BeforeValue();
    AppendEscaped(key);
    out_ += pretty_ ? ": " : ":";
    afterKey_ = true;
    return *this;
}

void JsonWriter::AppendEscaped(std::string_view utf8) {
    out_ += '"';
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // The run of characters that stand for themselves, at once (eight at a time while
        // none of the eight needs escaping).
        std::size_t plain = i;
        while (plain + 8 <= utf8.size()) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, utf8.data() + plain, 8);
            if (AnyNeedsEscaping(eight))
                break;
            plain += 8;
        }
        while (plain < utf8.size() && kStandsForItself[static_cast<unsigned char>(utf8[plain])])
            ++plain;
        out_.append(utf8.data() + i, plain - i);
        if (plain == utf8.size())
            break;
        i = plain;
        const char ch = utf8[i];
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out_ += buffer;
                } else {
                    out_ += ch;
                }
        }
    }
    out_ += '"';
}

JsonWriter& JsonWriter::String(std::u16string_view value) {
    return String(ToUtf8(value));
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
    BeforeValue();
    AppendEscaped(utf8);
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
    BeforeValue();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::Real(double value) {
    if (!std::isfinite(value))
        return Null();
    BeforeValue();
    // The shortest text that reads back as the same double.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out_ += text;
    // Keep reals recognisable as reals ("1" would read back as an integer in some tools).
    if (text.find_first_of(".eE") == std::string_view::npos)
        out_ += ".0";
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
    return *this;
}

}  // namespace kestrion
