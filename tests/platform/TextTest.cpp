/*
 * Checks the UTF-8 and UTF-16 conversions, the printf-style formatter that returns UTF-16, and the
 * trimming helper. The conversion tests pair each byte string with its expected UTF-16 text and
 * check both directions. They also walk every scalar value through a round trip and feed malformed
 * input in each direction, expecting U+FFFD for each bad unit or sequence. Hex renders either kind
 * of text as spaced hex digits, so a failing case shows exactly which units differ.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Text.h"

namespace kestrion {
namespace {

// Each code unit becomes four hex digits and a blank, five characters plus the terminator, so the
// eight-byte buffer always suffices; 0x20AC prints as "20AC ".
std::string Hex(std::u16string_view text) {
    std::string out;
    char buffer[8];
    for (const char16_t c : text) {
        std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(c));
        out += buffer;
    }
    return out;
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char buffer[8];
    for (const char c : bytes) {
        // The cast to unsigned char keeps bytes above 0x7F from sign-extending into eight digits;
        // 0xE2 prints as "E2 ".
        std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(c));
        out += buffer;
    }
    return out;
}

struct Utf8Case {
    std::string utf8;
    std::u16string utf16;
};

TEST(TextUtf8, WellFormedTextConvertsBothWays) {
    const Utf8Case cases[] = {
        {"", u""},
        {"Sample ID", u"Sample ID"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\x7F", u"\u007F"},
        {"\xC2\x80", u"\u0080"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xED\x9F\xBF", u"\uD7FF"},
        {"\xEE\x80\x80", u"\uE000"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        // Outside the basic plane: a surrogate pair.
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"x\xF0\x9F\x98\x80y", u"x\U0001F600y"},
    };
    // Both directions are checked for each case, so a pair passes only if the two conversions undo
    // each other on it.
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.utf8), c.utf16) << Hex(c.utf8);
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << Hex(c.utf16);
    }
}

TEST(TextUtf8, EveryCodePointRoundTrips) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogate code points have no UTF-8 form of their own, so they are left to the
        // unpaired-surrogate test.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::u16string text;
        if (cp < 0x10000) {
            text.push_back(static_cast<char16_t>(cp));
        } else {
            // Above the basic plane the value is split into a surrogate pair: for U+1F600, 0x1F600
            // - 0x10000 = 0xF600, whose top ten bits 0x3D give 0xD83D and low ten bits 0x200 give
            // 0xDE00.
            text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        const std::string utf8 = ToUtf8(text);
        // UTF-8 length grows at 0x80, 0x800 and 0x10000: U+07FF takes two bytes, U+0800 three.
        const size_t expectedSize = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // ASSERT rather than EXPECT stops at the first bad code point instead of reporting up to a
        // million failures.
        ASSERT_EQ(utf8.size(), expectedSize) << std::hex << static_cast<unsigned>(cp);
        ASSERT_EQ(FromUtf8(utf8), text) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(TextUtf8, MalformedBytesBecomeReplacementCharacters) {
    const Utf8Case cases[] = {
        // A continuation byte without a lead, and bytes that never lead.
        {"\x80", u"\uFFFD"},
        {"a\xBFz", u"a\uFFFDz"},
        {"\xFE\xFF", u"\uFFFD\uFFFD"},
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A sequence cut short, at the end or by another character; the character that
        // interrupts it is kept.
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82z", u"\uFFFDz"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xC3", u"\uFFFD"},
        {"\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        // Overlong forms, encoded surrogates and values past U+10FFFF.
        {"\xC0\xAF", u"\uFFFD"},
        {"\xC1\xBF", u"\uFFFD"},
        {"\xE0\x80\xAF", u"\uFFFD"},
        {"\xF0\x8F\xBF\xBF", u"\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD"},
        {"\xED\xBF\xBF", u"\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD"},
        {"\xF7\xBF\xBF\xBF", u"\uFFFD"},
    };
    // Only FromUtf8 is checked here, since the replacement text cannot convert back to the
    // malformed bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.utf8), c.utf16) << Hex(c.utf8);
    }
}

TEST(TextUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
    // U+FFFD in UTF-8; each unpaired surrogate is expected to become these three bytes.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {std::u16string(1, char16_t{0xD800}), replacement},
        {std::u16string(1, char16_t{0xDFFF}), replacement},
        {std::u16string{char16_t{0xD83D}, u'x'}, replacement + "x"},
        // A low surrogate before a high one is two unpaired halves.
        {std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}, replacement + replacement},
        {std::u16string{u'a', char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}},
         "a" + replacement + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << Hex(c.utf16);
    }
}

TEST(TextSprintf, FormatsIntoUtf16) {
    EXPECT_EQ(Sprintf("%s Via %s %s", "TQ4 Meter", "RS232", "- COM:3"),
              u"TQ4 Meter Via RS232 - COM:3");
    EXPECT_EQ(Sprintf("Number of items: %d", 42), u"Number of items: 42");
    EXPECT_EQ(Sprintf("%lld|%5.2f|%-4s|%03d", -9223372036854775807LL - 1, 3.14159, "ab", 7),
              u"-9223372036854775808| 3.14|ab  |007");
    EXPECT_EQ(Sprintf("%s", "\xC3\xA9\xF0\x9F\x98\x80"), u"\u00E9\U0001F600");
    EXPECT_EQ(Sprintf("%s", ""), u"");
}

TEST(TextSprintf, OutputOfAnyLength) {
    // Around the size of the first attempt and far beyond it.
    for (const size_t length : {254u, 255u, 256u, 257u, 1000u, 100000u}) {
        const std::string body(length, 'x');
        const std::u16string text = Sprintf("<%s>", body.c_str());
        ASSERT_EQ(text.size(), length + 2) << length;
        EXPECT_EQ(text.front(), u'<');
        EXPECT_EQ(text.back(), u'>');
        // The search starts after '<' and must land on the closing '>' at length + 1, so no 'x'
        // was lost or added inside.
        EXPECT_EQ(text.find_first_not_of(u'x', 1), length + 1) << length;
    }
    // A long result whose multi-byte characters straddle the first buffer's end.
    std::string euros;
    for (int i = 0; i < 200; ++i) euros += "\xE2\x82\xAC";
    // The input is 600 bytes of three-byte characters, so 200 euro signs in the result show that
    // no character was split at a buffer boundary.
    EXPECT_EQ(Sprintf("%s", euros.c_str()), std::u16string(200, u'\u20AC'));
}

TEST(TextTrim, RemovesTheGivenCharactersAtBothEnds) {
    EXPECT_EQ(Trim(u"  a b  "), u"a b");
    EXPECT_EQ(Trim(u"   "), u"");
    EXPECT_EQ(Trim(u""), u"");
    EXPECT_EQ(Trim(u"x"), u"x");
    // The optional second argument replaces the default set; the last case shows that inner zeros
    // stay and only the ends are stripped.
    EXPECT_EQ(Trim(u"\t a \r\n", u" \t\r\n"), u"a");
    EXPECT_EQ(Trim(u"00120300", u"0"), u"1203");
}

}  // namespace
}  // namespace kestrion
