#include "JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/Text.h"

namespace kestrion {

void JsonWriter::Newline() {
    if (!pretty_)
        return;
    out_ += '\n';
    out_.append(hasValue_.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasValue_.empty()) {
        if (hasValue_.back())
            out_ += ',';
        hasValue_.back() = true;
        Newline();
    }
}

void JsonWriter::Open(char bracket) {
    BeforeValue();
    out_ += bracket;
    hasValue_.push_back(false);
}

void JsonWriter::Close(char bracket) {
    const bool hadValue = !hasValue_.empty() && hasValue_.back();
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
    for (const char ch : utf8) {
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
    out_ += std::to_string(value);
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
