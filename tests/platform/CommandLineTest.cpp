/*
 * Tests the option parser. A COptionParser registers flags, aliases and valued options, each
 * reader checking the text and storing it in a bound variable. Parse then walks the arguments from
 * a given index, filling those variables and the positional list, and stops at the first mistake
 * with a one-line message. Help lays out the described options in aligned columns. ParseWhole
 * checks decimal text against inclusive bounds.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrion {
namespace {

// The options of a typical command: a flag, a bounded number, a text, a repeatable checked
// text and an alias.
struct structParsed {
    bool json = false;
    bool verbose = false;
    std::optional<std::int64_t> meter;
    std::string out;
    std::vector<std::string> ports;
    std::vector<std::string> positional;
    std::string error;
    bool ok = false;
};

// Each call builds a fresh parser named "read" bound to a new struct, so no state is shared
// between cases; `first` is the index Parse starts at.
structParsed ParseAll(const std::vector<std::string>& args, std::size_t first = 0) {
    structParsed p;
    COptionParser parser("read");
    parser.Flag("--json", p.json, "one document")
        .Flag("--verbose", p.verbose)
        .Alias("-v", "--verbose")
        .Value("--meter", "INDEX", ReadWhole(p.meter, 0, 99, "--meter needs an index"),
               "the meter to read")
        .Value("--out", "FILE", ReadText(p.out, "--out needs a file"))
        .Value("--port", "COMn=PATH",
               ReadTexts(p.ports, "--port needs COMn=PATH",
                         [](const std::string& text) { return text.starts_with("COM"); }));
    // Parse reports success; on failure p.error holds the message of the first mistake.
    p.ok = parser.Parse(args, p.positional, p.error, first);
    return p;
}

TEST(CommandLine, ReadsOptionsAndPositionalArgumentsInAnyOrder) {
    // Options appear between positional arguments, in both "--name value" and "--name=value"
    // forms; -v reaches --verbose through its alias.
    const structParsed p = ParseAll({"a.ksr", "--meter", "7", "--json", "b.ksr", "--out=x.ksr",
                                     "--port", "COM1=/a", "--port=COM2=/b", "-v", "-", "--"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.json);
    EXPECT_TRUE(p.verbose);
    EXPECT_EQ(p.meter, 7);
    EXPECT_EQ(p.out, "x.ksr");
    // A value may itself contain "=".
    EXPECT_EQ(p.ports, (std::vector<std::string>{"COM1=/a", "COM2=/b"}));
    // "-" and "--" alone are file names (standard input, or a name after them).
    EXPECT_EQ(p.positional, (std::vector<std::string>{"a.ksr", "b.ksr", "-", "--"}));
}

TEST(CommandLine, TheFirstMistakeIsNamed) {
    struct structCase {
        std::vector<std::string> args;
        const char* error;
    };
    // Each case must fail with exactly this text; the parser's name "read" shows up only in
    // unknown-option messages. "100" is over the bound 99, and " 1" fails on its leading space.
    const structCase cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate for read"},
        {{"--frob=1"}, "unknown option --frob=1 for read"},
        {{"--json=yes"}, "--json takes no value"},
        {{"--meter"}, "--meter needs an index"},
        {{"--meter", "100"}, "--meter needs an index"},
        {{"--meter", "-1"}, "--meter needs an index"},
        {{"--meter", " 1"}, "--meter needs an index"},
        {{"--meter="}, "--meter needs an index"},
        {{"--out"}, "--out needs a file"},
        {{"--out="}, "--out needs a file"},
        {{"--port", "/dev/ttyS0"}, "--port needs COMn=PATH"},
        // The first mistake wins, and nothing after it is read.
        {{"--json=1", "--bogus"}, "--json takes no value"},
        // A value is taken as it stands, even when it looks like an option.
        {{"--out", "--json", "--bogus"}, "unknown option --bogus for read"},
    };
    for (const structCase& c : cases) {
        const structParsed p = ParseAll(c.args);
        EXPECT_FALSE(p.ok) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
    // Alone, this input succeeds because --json is consumed as the value of --out, so the flag
    // stays false.
    const structParsed valueLikeOption = ParseAll({"--out", "--json"});
    ASSERT_TRUE(valueLikeOption.ok);
    EXPECT_EQ(valueLikeOption.out, "--json");
    EXPECT_FALSE(valueLikeOption.json);
}

TEST(CommandLine, StartsAtTheGivenArgumentAndNamesNoCommandWithoutContext) {
    // Starting at index 1 skips "--bogus", so it causes no error and "read" is the only positional
    // argument.
    const structParsed p = ParseAll({"--bogus", "read", "--json"}, 1);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.positional, std::vector<std::string>{"read"});
    bool flag = false;
    std::vector<std::string> positional;
    std::string error;
    // A parser built without a command name leaves the " for ..." suffix off its message.
    COptionParser plain;
    plain.Flag("--cgs", flag);
    EXPECT_FALSE(plain.Parse({"--bogus"}, positional, error));
    EXPECT_EQ(error, "unknown option --bogus");
}

TEST(CommandLine, HelpLinesAlignTheirTexts) {
    bool flag = false;
    std::optional<std::int64_t> number;
    COptionParser parser;
    parser.Flag("--no-usb", flag, "leave the USB bus out")
        .Flag("--hidden", flag)
        .Value("--only-port", "N", ReadWhole(number, 1, 15, "x"), "probe only COMN")
        .Value("--a-very-long-option", "VALUE", ReadWhole(number, 1, 15, "x"), "below");
    // Help(21) starts every description at column 21. "  --no-usb" is 10 characters and gets 11
    // spaces of padding. "  --a-very-long-option VALUE" is 28 characters, already past that
    // column, so its text goes on the next line after 21 spaces. --hidden, registered without a
    // text, gets no line.
    EXPECT_EQ(parser.Help(21),
              "  --no-usb           leave the USB bus out\n"
              "  --only-port N      probe only COMN\n"
              "  --a-very-long-option VALUE\n"
              "                     below\n");
}

TEST(CommandLine, WholeNumbersAreDigitsWithinTheirBounds) {
    struct structCase {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const structCase cases[] = {
        {"0", 0},
        {"15", 15},
        {"16", std::nullopt},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        // Longer than any bound in use: refused before it could overflow.
        {"9999999999999999999", std::nullopt},
    };
    // Only plain ASCII digits within 0..15 are accepted; a sign, a fraction, an exponent or empty
    // text gives nullopt, and so does 16, one over the bound.
    for (const structCase& c : cases) EXPECT_EQ(ParseWhole(c.text, 0, 15), c.value) << c.text;
}

}  // namespace
}  // namespace kestrion
