// Little-endian binary archive in the form report files use: fixed-size integers and
// reals without padding, and texts in the length-prefixed string form (wide when
// written; wide or narrow when read). The reader trusts no length: every read is
// checked against the bytes that remain and a short file raises CArchiveException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrion {

class CArchiveException : public std::runtime_error {
public:
    enum class Cause { EndOfFile, BadFormat };
    CArchiveException(Cause cause, const std::string& what)
        : std::runtime_error(what), cause_(cause) {}
    Cause cause() const { return cause_; }

private:
    Cause cause_;
};

class CArchive {
public:
    // An archive that stores into its own growing buffer.
    CArchive();
    // An archive that loads from `bytes`, which must outlive it.
    explicit CArchive(std::span<const std::uint8_t> bytes);

    bool IsStoring() const { return storing_; }
    bool IsLoading() const { return !storing_; }

    // Storing.
    void WriteByte(std::uint8_t value);
    void WriteFlag(bool value) { WriteByte(value ? 1 : 0); }
    void WriteInt16(std::int16_t value);
    void WriteUInt16(std::uint16_t value);
    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteReal32(float value);
    void WriteReal64(double value);
    void WriteBytes(std::span<const std::uint8_t> bytes);
    // Makes room for `count` more bytes at once, for a writer that knows roughly how much
    // it will store (saves the copies of a buffer that grows step by step).
    void Reserve(std::size_t count);
    // The wide string form: FF, FE FF, then the length prefix, then UTF-16LE code units.
    void WriteString(std::u16string_view text);
    const std::vector<std::uint8_t>& Buffer() const { return buffer_; }
    std::vector<std::uint8_t> TakeBuffer() { return std::move(buffer_); }

    // Loading. Each throws CArchiveException(EndOfFile) when the bytes run out.
    std::uint8_t ReadByte();
    bool ReadFlag() { return ReadByte() != 0; }
    std::int16_t ReadInt16();
    std::uint16_t ReadUInt16();
    std::int32_t ReadInt32();
    std::uint32_t ReadUInt32();
    float ReadReal32();
    double ReadReal64();
    void ReadBytes(std::span<std::uint8_t> out);
    // Accepts the wide and the narrow (Windows-1252) forms.
    std::u16string ReadString();
    std::size_t Remaining() const { return input_.size() - position_; }
    std::size_t Position() const { return storing_ ? buffer_.size() : position_; }

private:
    void Need(std::size_t count) const;
    void Grow(std::size_t count);
    template <typename T>
    T ReadLittle();
    template <typename T>
    void WriteLittle(T value);

    bool storing_;
    std::vector<std::uint8_t> buffer_;
    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
};

}  // namespace kestrion
