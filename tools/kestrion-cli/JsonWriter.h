// A small streaming JSON writer for the command line's machine-readable output: correct
// string escaping (UTF-16 in, UTF-8 out), commas handled by the writer, reals written so
// that they read back exactly, and non-finite reals as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion {

class JsonWriter {
public:
    explicit JsonWriter(bool pretty = true) : pretty_(pretty) {}

    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // Inside an object: the next value's key.
    JsonWriter& Key(std::string_view key);

    JsonWriter& String(std::u16string_view value);
    JsonWriter& String(std::string_view utf8);
    JsonWriter& Int(std::int64_t value);
    JsonWriter& Real(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    const std::string& Text() const { return out_; }

private:
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);
    void Newline();
    void AppendEscaped(std::string_view utf8);

    bool pretty_;
    std::string out_;
    // Per open container: whether it has received a value yet.
    std::vector<bool> hasValue_;
    bool afterKey_ = false;
};

}  // namespace kestrion
