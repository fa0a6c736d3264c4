/*
 * CArchive works either in storing mode, appending to a growing byte buffer, or in reading mode,
 * consuming a span given at construction while a position advances. Multi-byte integers and floats
 * are laid out little-endian byte by byte, so the result does not depend on the host. Every read
 * calls Need first, which throws CArchiveException at the end of input. Strings are always written
 * in the wide form, with the FF FE FF marker and a length prefix. Reading also accepts the narrow
 * 8-bit form, mapped through a Windows-1252 table.
 */
#include "core/Archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace kestrion {

namespace {

// Windows-1252 for 0x80-0x9F; every other byte is its Latin-1 code point.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

CArchive::CArchive() : storing_(true) {}

// Reading mode does not own the bytes; the span's storage must outlive the archive.
CArchive::CArchive(std::span<const std::uint8_t> bytes) : storing_(false), input_(bytes) {}

// Need throws before anything is consumed, so a failed read leaves the position where it was.
void CArchive::Need(std::size_t count) const {
    if (count > Remaining()) {
        throw CArchiveException(CArchiveException::Cause::EndOfFile,
                                "An attempt was made to read past the end of the file.");
    }
}

template <typename T>
T CArchive::ReadLittle() {
    static_assert(std::is_integral_v<T>);
    Need(sizeof(T));
    const std::uint8_t* in = input_.data() + position_;
    // Bytes are assembled in the unsigned type so no shift reaches a sign bit; the cast back
    // restores the signed value, e.g. bytes FE FF read as int16 give 0xFFFE, which is -2.
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(in[i])
                                                      << (8 * i));
    }
    position_ += sizeof(T);
    return static_cast<T>(value);
}

template <typename T>
void CArchive::WriteLittle(T value) {
    static_assert(std::is_integral_v<T>);
    // Shifting the unsigned bits takes the lowest byte first, so 0x12345678 is written as 78 56 34
    // 12.
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    const std::size_t at = buffer_.size();
    Grow(sizeof(T));
    std::memcpy(buffer_.data() + at, bytes, sizeof(T));
}

// Grows the buffer by `count` bytes. The capacity at least doubles when it runs out, so a
// long run of small writes costs amortised constant time per byte.
void CArchive::Grow(std::size_t count) {
    const std::size_t needed = buffer_.size() + count;
    if (needed > buffer_.capacity())
        buffer_.reserve(std::max(needed, 2 * buffer_.capacity()));
    buffer_.resize(needed);
}

void CArchive::Reserve(std::size_t count) {
    // In reading mode Reserve does nothing.
    if (storing_)
        buffer_.reserve(buffer_.size() + count);
}

void CArchive::WriteByte(std::uint8_t value) {
    buffer_.push_back(value);
}
void CArchive::WriteInt16(std::int16_t value) {
    WriteLittle(value);
}
void CArchive::WriteUInt16(std::uint16_t value) {
    WriteLittle(value);
}
void CArchive::WriteInt32(std::int32_t value) {
    WriteLittle(value);
}
void CArchive::WriteUInt32(std::uint32_t value) {
    WriteLittle(value);
}
void CArchive::WriteReal32(float value) {
    // Floats are stored as their IEEE bit pattern through the 32-bit integer path.
    WriteLittle(std::bit_cast<std::uint32_t>(value));
}
void CArchive::WriteReal64(double value) {
    WriteLittle(std::bit_cast<std::uint64_t>(value));
}

void CArchive::WriteBytes(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void CArchive::WriteString(std::u16string_view text) {
    WriteByte(0xFF);
    WriteUInt16(0xFFFE);
    const std::size_t n = text.size();
    // The prefix counts UTF-16 units: below 255 one byte, below 0xFFFE FF plus a 16-bit length
    // (300 gives FF 2C 01), otherwise FF FF FF plus a 32-bit length, since 0xFFFE and 0xFFFF are
    // markers.
    if (n < 0xFF) {
        WriteByte(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        WriteByte(0xFF);
        WriteUInt16(static_cast<std::uint16_t>(n));
    } else {
        WriteByte(0xFF);
        WriteUInt16(0xFFFF);
        WriteUInt32(static_cast<std::uint32_t>(n));
    }
    const std::size_t at = buffer_.size();
    // The buffer grows once for the whole text, which is then filled directly, low byte of each
    // unit first.
    Grow(2 * n);
    std::uint8_t* out = buffer_.data() + at;
    for (char16_t c : text) {
        *out++ = static_cast<std::uint8_t>(c);
        *out++ = static_cast<std::uint8_t>(c >> 8);
    }
}

std::uint8_t CArchive::ReadByte() {
    Need(1);
    return input_[position_++];
}

std::int16_t CArchive::ReadInt16() {
    return ReadLittle<std::int16_t>();
}
std::uint16_t CArchive::ReadUInt16() {
    return ReadLittle<std::uint16_t>();
}
std::int32_t CArchive::ReadInt32() {
    return ReadLittle<std::int32_t>();
}
std::uint32_t CArchive::ReadUInt32() {
    return ReadLittle<std::uint32_t>();
}
float CArchive::ReadReal32() {
    return std::bit_cast<float>(ReadLittle<std::uint32_t>());
}
double CArchive::ReadReal64() {
    return std::bit_cast<double>(ReadLittle<std::uint64_t>());
}

void CArchive::ReadBytes(std::span<std::uint8_t> out) {
    Need(out.size());
    std::memcpy(out.data(), input_.data() + position_, out.size());
    position_ += out.size();
}

std::u16string CArchive::ReadString() {
    bool wide = false;
    std::size_t length = 0;
    // Each wide marker (FF FE FF) consumes bytes, so this loop ends with the input.
    for (;;) {
        const std::uint8_t shortLength = ReadByte();
        if (shortLength < 0xFF) {
            length = shortLength;
            break;
        }
        const std::uint16_t mediumLength = ReadUInt16();
        // FF followed by 16-bit 0xFFFE marks the text as wide; the loop then reads the length
        // prefix that follows.
        if (mediumLength == 0xFFFE) {
            wide = true;
            continue;
        }
        // 16-bit 0xFFFF escapes to a 32-bit length.
        length = mediumLength < 0xFFFF ? mediumLength : ReadUInt32();
        break;
    }
    std::u16string text;
    if (wide) {
        // Dividing the remaining bytes instead of doubling the length keeps a huge 32-bit length
        // from overflowing the check.
        if (length > Remaining() / 2)
            Need(Remaining() + 1);  // throws: the text runs past the end
        text.resize(length);
        const std::uint8_t* in = input_.data() + position_;
        for (auto& c : text) {
            c = static_cast<char16_t>(in[0] | (in[1] << 8));
            in += 2;
        }
        position_ += 2 * length;
    } else {
        Need(length);
        text.resize(length);
        for (auto& c : text) {
            const std::uint8_t b = input_[position_++];
            // Bytes 0x80 to 0x9F go through the table; every other byte becomes the code point of
            // the same value.
            c = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
        }
    }
    return text;
}

}  // namespace kestrion
