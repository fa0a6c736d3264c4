// A small streaming JSON writer for the command line's machine-readable output: correct
// string escaping (UTF-16 in, UTF-8 out), commas handled by the writer, reals written so
// that they read back exactly, and non-finite reals as null. It keeps the text, or writes it
// to a stream as it goes (a full report's is some 170 MB, written a buffer at a time).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion {

class JsonWriter {
public:
    // Keeps the text (Text()).
    explicit JsonWriter(bool pretty = true);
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
    std::string Text() const { return std::string(buffer_.get(), size_); }
    // Hands the buffered text to the stream (a writer to a stream).
    void Flush();

private:
    // Room for `count` more bytes at the end of the text, where the caller writes them and
    // then moves `size_` on.
    char* Room(std::size_t count) {
        if (capacity_ - size_ < count)
            MakeRoom(count);
        return buffer_.get() + size_;
    }
    void MakeRoom(std::size_t count);
    void Put(const char* bytes, std::size_t count) {
        std::memcpy(Room(count), bytes, count);
        size_ += count;
    }
    void Put(char c) {
        *Room(1) = c;
        ++size_;
    }
    // The comma after the previous value and the new line, before a value or a key.
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);
    // The line break (after a comma when `comma`) and the indentation of the next line.
    void PutBreak(bool comma);
    void PutEscaped(std::string_view utf8);

    // A writer to a stream writes once its buffer holds this much.
    static constexpr std::size_t kFlushBytes = 64 * 1024;

    bool pretty_;
    std::FILE* stream_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    // Per open container: whether it has received a value yet.
    std::vector<std::uint8_t> hasValue_;
    // A comma, a line break and blanks, for PutBreak().
    std::string indent_ = ",\n";
    bool afterKey_ = false;
};

}  // namespace kestrion
