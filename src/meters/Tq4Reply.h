// The first-generation meter's wire format: its two commands, and how a five-character
// reply becomes a reading. Kept apart from the meter thread so that replies can be checked
// (and fuzzed) without a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Great.h"

namespace kestrion {

inline constexpr std::string_view kTq4ReadCommand = "TMR";
inline constexpr std::string_view kTq4ZeroCommand = "ZR";
inline constexpr std::size_t kTq4ReplyLength = 5;
// From this read time-out constant on, the meter measures over its long period and its
// reply carries one decimal place that the meter does not send.
inline constexpr std::uint32_t kTq4DecimalPointTimeoutMs = 6500;

// The reading text of a reply: empty unless exactly five bytes came and each of the first
// four is a decimal digit, '+', '-' or '.'. With `insertPoint` a '.' goes before the last
// character.
std::string Tq4ReplyText(const std::uint8_t* bytes, std::size_t count, bool insertPoint);

// The reading of a reply text: the text as a number times 1 x 10^-5. Nothing when the text
// is not a valid number (a corrupted reply must never read as a valid 0).
std::optional<CGreat> Tq4Reading(std::string_view text);

}  // namespace kestrion
