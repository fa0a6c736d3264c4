/*
 * Checks a five-byte first-generation reply and turns its text into a scaled reading; the text
 * from Tq4ReplyText feeds Tq4Reading, and an empty text yields no reading at all.
 */
#include "meters/Tq4Reply.h"

namespace kestrion {

namespace {

bool IsReadingCharacter(std::uint8_t c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string Tq4ReplyText(const std::uint8_t* bytes, std::size_t count, bool insertPoint) {
    if (bytes == nullptr || count != kTq4ReplyLength)
        return {};
    // The bound i + 1 < 5 walks indices 0 to 3 only.
    for (std::size_t i = 0; i + 1 < kTq4ReplyLength; ++i) {
        if (!IsReadingCharacter(bytes[i]))
            return {};
    }
    // The fifth character is left to the number conversion.
    std::string text(reinterpret_cast<const char*>(bytes), count);
    if (insertPoint)
        text.insert(text.size() - 1, 1, '.');
    return text;
}

std::optional<CGreat> Tq4Reading(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::u16string wide;
    wide.reserve(text.size());
    for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    CGreat value(wide);
    if (!value.IsValid())
        return std::nullopt;
    // A text of "1234.5" reads as 1234.5 x 10^-5 = 0.012345.
    CGreat scale(std::int64_t{1});
    scale.exponent = -5;
    scale.Normalise();
    CGreat reading = value * scale;
    if (!reading.IsValid())
        return std::nullopt;
    return reading;
}

}  // namespace kestrion
