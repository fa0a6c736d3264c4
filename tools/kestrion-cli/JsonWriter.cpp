#include "JsonWriter.h"

#include <algorithm>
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

// How many characters from the start stand for themselves (eight at a time while none of
// the eight needs escaping).
std::size_t PlainRun(std::string_view utf8) {
    std::size_t plain = 0;
    while (plain + 8 <= utf8.size()) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, utf8.data() + plain, 8);
        if (AnyNeedsEscaping(eight))
            break;
        plain += 8;
    }
    while (plain < utf8.size() && kStandsForItself[static_cast<unsigned char>(utf8[plain])])
        ++plain;
    return plain;
}

// The first buffer of a writer that keeps its text; it doubles from there.
constexpr std::size_t kFirstCapacity = 4096;

}  // namespace

JsonWriter::JsonWriter(bool pretty) : pretty_(pretty) {}

JsonWriter::JsonWriter(std::FILE* stream, bool pretty) : pretty_(pretty), stream_(stream) {}

JsonWriter::~JsonWriter() {
    Flush();
}

void JsonWriter::Flush() {
    if (stream_ == nullptr || size_ == 0)
        return;
    std::fwrite(buffer_.get(), 1, size_, stream_);
    size_ = 0;
}

void JsonWriter::MakeRoom(std::size_t count) {
    std::size_t capacity = std::max(capacity_, kFirstCapacity);
    if (stream_ != nullptr) {
        // A writer to a stream writes what it holds instead of growing; its buffer grows
        // only for a single piece larger than itself.
        Flush();
        capacity = std::max(capacity, kFlushBytes + kFlushBytes / 4);
    }
    while (capacity - size_ < count) capacity *= 2;
    if (capacity == capacity_)
        return;
    auto larger = std::make_unique<char[]>(capacity);
    std::memcpy(larger.get(), buffer_.get(), size_);
    buffer_ = std::move(larger);
    capacity_ = capacity;
}

void JsonWriter::PutBreak(bool comma) {
    // A comma, a line break and two blanks a level, cut from a string kept for it.
    const std::size_t width = 2 + 2 * hasValue_.size();
    if (indent_.size() < width)
        indent_.resize(width, ' ');
    const std::size_t from = comma ? 0 : 1;
    Put(indent_.data() + from, width - from);
}

void JsonWriter::BeforeValue() {
    if (stream_ != nullptr && size_ >= kFlushBytes)
        Flush();
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (hasValue_.empty())
        return;
    const bool comma = hasValue_.back() != 0;
    hasValue_.back() = 1;
    if (pretty_) {
        PutBreak(comma);
    } else if (comma) {
        Put(',');
    }
}

void JsonWriter::Open(char bracket) {
    BeforeValue();
    Put(bracket);
    hasValue_.push_back(0);
}

void JsonWriter::Close(char bracket) {
    const bool hadValue = !hasValue_.empty() && hasValue_.back() != 0;
    if (!hasValue_.empty())
        hasValue_.pop_back();
    if (hadValue && pretty_)
        PutBreak(false);
    Put(bracket);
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
    // A key is nearly always a name that needs no escaping: quoted and followed by its colon
    // in one piece.
    if (PlainRun(key) == key.size()) {
        char* at = Room(key.size() + 4);
        *at++ = '"';
        std::memcpy(at, key.data(), key.size());
        at += key.size();
        *at++ = '"';
        *at++ = ':';
        if (pretty_)
            *at++ = ' ';
        size_ = static_cast<std::size_t>(at - buffer_.get());
    } else {
        PutEscaped(key);
        Put(pretty_ ? ": " : ":", pretty_ ? 2 : 1);
    }
    afterKey_ = true;
    return *this;
}

void JsonWriter::PutEscaped(std::string_view utf8) {
    Put('"');
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // The run of characters that stand for themselves, at once.
        const std::size_t plain = i + PlainRun(utf8.substr(i));
        Put(utf8.data() + i, plain - i);
        if (plain == utf8.size())
            break;
        i = plain;
        const auto c = static_cast<unsigned char>(utf8[i]);
        switch (c) {
            case '"':
                Put("\\\"", 2);
                break;
            case '\\':
                Put("\\\\", 2);
                break;
            case '\n':
                Put("\\n", 2);
                break;
            case '\r':
                Put("\\r", 2);
                break;
            case '\t':
                Put("\\t", 2);
                break;
            case '\b':
                Put("\\b", 2);
                break;
            case '\f':
                Put("\\f", 2);
                break;
            default: {
                // Any other byte below 0x20.
                char buffer[8];
                const int length = std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                Put(buffer, static_cast<std::size_t>(length));
            }
        }
    }
    Put('"');
}

JsonWriter& JsonWriter::String(std::u16string_view value) {
    return String(ToUtf8(value));
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
    BeforeValue();
    PutEscaped(utf8);
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
    BeforeValue();
    constexpr std::size_t kMostDigits = 20;  // with the sign
    char* at = Room(kMostDigits);
    size_ =
        static_cast<std::size_t>(std::to_chars(at, at + kMostDigits, value).ptr - buffer_.get());
    return *this;
}

JsonWriter& JsonWriter::Real(double value) {
    if (!std::isfinite(value))
        return Null();
    BeforeValue();
    // The shortest text that reads back as the same double.
    constexpr std::size_t kMostCharacters = 32;
    char* at = Room(kMostCharacters + 2);
    const char* end = std::to_chars(at, at + kMostCharacters, value).ptr;
    // Keep reals recognisable as reals ("1" would read back as an integer in some tools).
    const std::string_view text(at, static_cast<std::size_t>(end - at));
    size_ = static_cast<std::size_t>(end - buffer_.get());
    if (text.find_first_of(".eE") == std::string_view::npos)
        Put(".0", 2);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    if (value) {
        Put("true", 4);
    } else {
        Put("false", 5);
    }
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    Put("null", 4);
    return *this;
}

}  // namespace kestrion
