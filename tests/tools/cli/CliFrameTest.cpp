// The meter commands' main frame with a search of no port and no bus. The desktop's "Find
// Meters" refuses such a search with a warning; the command line still has the switchboard
// scan, which finds nothing at once, so that every command answers as after any scan.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CliCommands.h"
#include "CliRunSupport.h"
#include "meters/ResultWord.h"
#include "report/Command.h"

namespace kestrion {
namespace {

TEST(CliFrameTest, ASearchOfNothingIsAScanThatFindsNoMeter) {
    const test::CScratchDir scratch("search-of-nothing");
    const std::string report = scratch.Path("r.ksr");
    ASSERT_TRUE(test::SaveProtocolReport(report, {{CMD_BLANK, 1, 1000.0f, 0}}));
    const std::string answers = scratch.Path("a.txt");
    std::ofstream(answers) << "next\n";

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"meters", "--no-usb", "--no-serial"}, kExitOk, "No Meter Detected\n", ""},
        // The switchboard has scanned: it refuses the index, not the request.
        {{"read", "--meter", "0", "--no-usb", "--no-serial"},
         kExitFailure,
         "",
         "kestrion-cli: result code " + std::to_string(kResultNotConnected) +
             ": no meter at index 0\n"},
        {{"acquire", report, "--meter", "0", "--answers", answers, "--no-usb", "--no-serial"},
         kExitFailure,
         "",
         "kestrion-cli: no meter at index 0 (the scan found 0 meters)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const test::CliRun run = test::RunCapturing(
            [&](std::FILE* out, std::FILE* err) { return RunCli(c.args, out, err); });
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
}  // namespace kestrion
