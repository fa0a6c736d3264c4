/*
 * Tests a bounded log buffer that numbers each line as it is added. A reader passes the last
 * number it saw to Since and gets every kept line after it, and the out parameter tells it how
 * many lines it missed because the buffer dropped them. Numbering starts at 1 and keeps rising
 * across Clear. While a CLogBuffer::CInstalled lives, LogWrite entries go into the buffer; once it
 * is destroyed they go back to the outer sink.
 */
#include "app/LogBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrion {
namespace {

// Keeps only each line's formatted text, "[level] source: message", so a whole window compares as
// one vector.
std::vector<std::string> Texts(const std::vector<structLogLine>& lines) {
    std::vector<std::string> texts;
    for (const structLogLine& line : lines) texts.push_back(line.text);
    return texts;
}

TEST(LogBuffer, TheWindowReadsWhatCameSinceItLastLookedAndLearnsWhatWasDropped) {
    CLogBuffer buffer(3);
    // Starts at 99 so the check below proves that Since writes zero on an empty buffer instead of
    // leaving the value alone.
    std::uint64_t dropped = 99;
    EXPECT_TRUE(buffer.Since(0, dropped).empty());
    EXPECT_EQ(dropped, 0u);
    buffer.Add(LogLevel::Trace, "usb", "one");
    buffer.Add(LogLevel::Info, "switchboard", "two");
    EXPECT_EQ(Texts(buffer.Since(0, dropped)),
              (std::vector<std::string>{"[trace] usb: one", "[info] switchboard: two"}));
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(Texts(buffer.Since(1, dropped)), std::vector<std::string>{"[info] switchboard: two"});
    EXPECT_TRUE(buffer.Since(2, dropped).empty());

    // Three kept: after five entries, a reader that saw only the first missed one.
    buffer.Add(LogLevel::Warning, "serial", "three");
    buffer.Add(LogLevel::Error, "serial", "four");
    buffer.Add(LogLevel::Debug, "serial", "five");
    const std::vector<structLogLine> lines = buffer.Since(1, dropped);
    EXPECT_EQ(dropped, 1u);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.front().sequence, 3u);
    EXPECT_EQ(lines.front().level, LogLevel::Warning);
    EXPECT_EQ(buffer.Last(), 5u);
    buffer.Since(0, dropped);
    EXPECT_EQ(dropped, 2u);

    // Clearing keeps the numbering: a reader never sees an old number again.
    buffer.Clear();
    EXPECT_TRUE(buffer.Since(0, dropped).empty());
    buffer.Add(LogLevel::Info, "a", "six");
    // Sequence 6 follows the 5 used before Clear. A reader that saw 5 missed nothing that was
    // dropped, so dropped is 0.
    EXPECT_EQ(buffer.Since(5, dropped).front().sequence, 6u);
    EXPECT_EQ(dropped, 0u);
}

TEST(LogBuffer, InstalledItTakesTheLogsEntriesAndGivesTheSinkBackAfter) {
    std::vector<std::string> outer;
    // The outer capture takes every level from Trace up, so it would record anything that leaks
    // past the installed buffer.
    CLogCapture capture(
        [&outer](LogLevel, std::string_view, std::string_view text) { outer.emplace_back(text); },
        LogLevel::Trace);
    CLogBuffer buffer;
    {
        // With echo false, "sent 01" reaches only the buffer, as the empty-of-it outer vector
        // below shows.
        CLogBuffer::CInstalled installed(buffer, /*echo=*/false);
        LogWrite(LogLevel::Trace, "usb", "sent 01");
    }
    // This is written after the scope has closed, so it reaches the restored outer sink and not
    // the buffer.
    LogWrite(LogLevel::Trace, "usb", "sent 02");
    std::uint64_t dropped = 0;
    EXPECT_EQ(Texts(buffer.Since(0, dropped)), std::vector<std::string>{"[trace] usb: sent 01"});
    EXPECT_EQ(outer, std::vector<std::string>{"sent 02"});
}

}  // namespace
}  // namespace kestrion
