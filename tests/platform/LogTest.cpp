/*
 * Tests the logging front end. A level threshold decides which entries reach the current sink.
 * CLogCapture installs a sink and threshold for its scope, and on destruction restores the pair
 * that was there before, so captures nest. KESTRION_LOG checks the level before it builds its text
 * argument. The file also covers level names, line formatting and hexadecimal byte dumps.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kestrion {
namespace {

// One entry as the capture sink received it, copied into owned strings because the sink is handed
// views.
struct structSeen {
    LogLevel level;
    std::string area;
    std::string text;
};

TEST(Log, TheThresholdDecidesWhatReachesTheSink) {
    struct structCase {
        LogLevel threshold;
        LogLevel written;
        bool reaches;
    };
    // An entry reaches the sink when its level is at or above the threshold; a threshold of Off
    // lets nothing through.
    const structCase cases[] = {
        {LogLevel::Warning, LogLevel::Trace, false},
        {LogLevel::Warning, LogLevel::Info, false},
        {LogLevel::Warning, LogLevel::Warning, true},
        {LogLevel::Warning, LogLevel::Error, true},
        {LogLevel::Trace, LogLevel::Trace, true},
        {LogLevel::Off, LogLevel::Error, false},
        // "Off" is a threshold, never a level to write at.
        {LogLevel::Trace, LogLevel::Off, false},
    };
    for (const structCase& c : cases) {
        std::vector<structSeen> seen;
        CLogCapture capture(
            [&seen](LogLevel level, std::string_view area, std::string_view text) {
                seen.push_back({level, std::string(area), std::string(text)});
            },
            c.threshold);
        // LogEnabled must agree with what LogWrite then delivers, for each written level under
        // each threshold.
        EXPECT_EQ(LogEnabled(c.written), c.reaches) << LogLevelName(c.threshold);
        LogWrite(c.written, "usb", "sent FF");
        ASSERT_EQ(seen.size(), c.reaches ? 1U : 0U) << LogLevelName(c.threshold);
        if (c.reaches) {
            EXPECT_EQ(seen[0].level, c.written);
            EXPECT_EQ(seen[0].area, "usb");
            EXPECT_EQ(seen[0].text, "sent FF");
        }
    }
}

TEST(Log, TheMacroBuildsNoTextBelowTheThreshold) {
    int built = 0;
    auto text = [&built] {
        ++built;
        return std::string("costly");
    };
    CLogCapture capture([](LogLevel, std::string_view, std::string_view) {}, LogLevel::Info);
    // Trace is below the Info threshold, so text() is never called; at Info it is called exactly
    // once.
    KESTRION_LOG(LogLevel::Trace, "serial", text());
    EXPECT_EQ(built, 0);
    KESTRION_LOG(LogLevel::Info, "serial", text());
    EXPECT_EQ(built, 1);
}

TEST(Log, ACaptureRestoresTheSinkAndThresholdBefore) {
    std::vector<std::string> outer;
    CLogCapture first(
        [&outer](LogLevel, std::string_view, std::string_view text) { outer.emplace_back(text); },
        LogLevel::Debug);
    {
        // The inner capture's Error entry goes to its own empty sink, so outer receives only the
        // later Debug entry.
        CLogCapture second([](LogLevel, std::string_view, std::string_view) {}, LogLevel::Error);
        LogWrite(LogLevel::Error, "a", "to the inner sink");
        EXPECT_EQ(GetLogThreshold(), LogLevel::Error);
    }
    EXPECT_EQ(GetLogThreshold(), LogLevel::Debug);
    LogWrite(LogLevel::Debug, "a", "to the outer sink");
    EXPECT_EQ(outer, std::vector<std::string>{"to the outer sink"});
}

TEST(Log, EntriesOfManyThreadsArriveWhole) {
    std::vector<std::string> seen;
    CLogCapture capture(
        [&seen](LogLevel, std::string_view, std::string_view text) { seen.emplace_back(text); },
        LogLevel::Trace);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogWrite(LogLevel::Trace, "t", std::string(50, static_cast<char>('a' + t)));
        });
    for (std::thread& thread : threads) thread.join();
    // 4 threads of 200 entries each make 800; every text must be 50 copies of a single letter, so
    // no entry mixes two threads' text.
    ASSERT_EQ(seen.size(), 800U);
    for (const std::string& text : seen) EXPECT_EQ(text, std::string(50, text.front()));
}

TEST(Log, NamesLinesAndHexadecimal) {
    // Every level, Off included, maps back to itself from its name; unknown or empty names give
    // nullopt.
    for (LogLevel level : {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warning,
                           LogLevel::Error, LogLevel::Off})
        EXPECT_EQ(ParseLogLevel(LogLevelName(level)), level);
    EXPECT_EQ(ParseLogLevel("verbose"), std::nullopt);
    EXPECT_EQ(ParseLogLevel(""), std::nullopt);
    // A line is "kestrion", the level name in brackets, then area, a colon and the text.
    EXPECT_EQ(FormatLogLine(LogLevel::Trace, "usb", "sent 01"), "kestrion [trace] usb: sent 01");
    const std::uint8_t packet[] = {0x00, 0x0F, 0xA0, 0xFF};
    // Each byte becomes two uppercase hexadecimal digits with single spaces between them; no bytes
    // give an empty string.
    EXPECT_EQ(HexBytes(packet), "00 0F A0 FF");
    EXPECT_EQ(HexBytes({}), "");
}

}  // namespace
}  // namespace kestrion
