/*
 * Converts text between UTF-8 and UTF-16, turning each malformed sequence or unpaired surrogate
 * into U+FFFD. It also builds UTF-16 strings with printf formatting and trims characters from both
 * ends. Sprintf formats into UTF-8 first and decodes the result with FromUtf8. The two Append
 * helpers do the per-code-point encoding for the decoder and the encoder.
 */
#include "platform/Text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kestrion {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
    // A code point above the BMP becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
    // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Callers pass only code points up to 0x10FFFF, so at most four bytes are written; for example,
// U+00E9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string FromUtf8(std::string_view utf8) {
    std::u16string out;
    // Each input byte yields at most one UTF-16 unit, and a four-byte sequence yields two, so this
    // reservation is enough.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            // A stray continuation byte, or a lead byte of 0xF8 and up, is replaced on its own.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= static_cast<size_t>(extra); ++j) {
            if (i + j >= utf8.size())
                break;
            const auto c = static_cast<unsigned char>(utf8[i + j]);
            if ((c & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        // A truncated sequence, or one broken by a non-continuation byte, emits one U+FFFD. Only
        // the lead and the continuations already read are skipped, so the byte that stopped the
        // sequence is decoded again as a new lead.
        if (j <= static_cast<size_t>(extra)) {
            out.push_back(kReplacement);
            i += j;
            continue;
        }
        i += j;
        // Rejects overlong forms (C0 80 decodes to 0, below its minimum of 0x80), values past
        // 0x10FFFF and encoded surrogates.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = kReplacement;
        AppendUtf16(out, cp);
    }
    return out;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Only a high surrogate directly followed by a low one is combined: D83D DE00 gives
            // 0x1F600, which is written as F0 9F 98 80.
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string Sprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // vsnprintf consumes the va_list, so a copy is kept for a second pass. The second pass runs
    // when the output needs 256 bytes or more; needed excludes the terminator.
    va_copy(copy, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::u16string result;
    // A formatting error yields an empty string.
    if (needed < 0) {
        va_end(copy);
        return result;
    }
    if (static_cast<size_t>(needed) < sizeof small) {
        result = FromUtf8(std::string_view(small, static_cast<size_t>(needed)));
    } else {
        std::vector<char> big(static_cast<size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, copy);
        result = FromUtf8(std::string_view(big.data(), static_cast<size_t>(needed)));
    }
    va_end(copy);
    return result;
}

std::u16string Trim(std::u16string_view text, std::u16string_view characters) {
    // Text that is empty or made only of trim characters gives an empty result; u"  ab " gives
    // u"ab".
    const size_t first = text.find_first_not_of(characters);
    if (first == std::u16string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(characters);
    return std::u16string(text.substr(first, last - first + 1));
}

}  // namespace kestrion
