// A small streaming JSON writer for the command line's machine-readable output: correct
// string escaping (UTF-16 in, UTF-8 out), commas handled by the writer, reals written so
// that they read back exactly, and non-finite reals as null. It keeps the text, or writes it
// to a stream as it goes (a full report's is some 170 MB).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion {

class JsonWriter {
public:
    // Keeps the text (Text()).
    explicit JsonWriter(bool pretty = true) : pretty_(pretty) {}
    // Writes the text to `stream` as it goes, a buffer at a time; the rest on Flush() or
    // when the writer goes.
    explicit JsonWriter(std::FILE* stream, bool pretty = true);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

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

    // The text written so far (a writer that keeps its text).
    const std::string& Text() const { return out_; }
    // Hands the buffered text to the stream (a writer to a stream).
    void Flush();

private:
    void BeforeValue();
    // Flushes once the buffer holds enough to be worth a write.
    void FlushIfFull() {
        if (stream_ != nullptr && out_.size() >= kFlushBytes)
            Flush();
    }
    void Open(char bracket);
    void Close(char bracket);
    void Newline();
    void AppendEscaped(std::string_view utf8);

    static constexpr std::size_t kFlushBytes = 64 * 1024;

    bool pretty_;
    std::FILE* stream_ = nullptr;
    std::string out_;
    // Per open container: whether it has received a value yet.
    std::vector<std::uint8_t> hasValue_;
    // A line break and blanks, for Newline().
    std::string indent_ = "\n";
    bool afterKey_ = false;
};

}  // namespace kestrion
