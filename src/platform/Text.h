// UTF-16 text helpers for the logic layers: conversions at the edges (files, terminals,
// C library calls) and printf-style formatting into UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace kestrion {

// Decodes UTF-8; malformed sequences become U+FFFD.
std::u16string FromUtf8(std::string_view utf8);

// Encodes UTF-16; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

// printf-style formatting. The format and any %s arguments are UTF-8; the result is UTF-16.
std::u16string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Removes the given characters from both ends.
std::u16string Trim(std::u16string_view text, std::u16string_view characters = u" ");

}  // namespace kestrion
