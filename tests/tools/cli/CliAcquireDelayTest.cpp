// kestrion-cli acquire with a delay step: the meter hands the delay to its meter window,
// which counts it down and tells the meter when it is over. A command line whose meter
// windows ignore the delay leaves the meter waiting until the run's watchdog gives up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AcquireCommand.h"
#include "CliCommands.h"
#include "CliRunSupport.h"
#include "platform/Text.h"
#include "report/Command.h"
#include "report/ReportDocument.h"
#include "support/SimOnPty.h"

namespace kestrion {
namespace {

using metersim::SimMeterModel;

// The lines of `text` that show a prompt with its answer.
std::vector<std::string> PromptLines(const std::string& text) {
    std::vector<std::string> prompts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" => ") != std::string::npos)
            prompts.push_back(line);
    }
    return prompts;
}

TEST(CliAcquireDelayTest, AProtocolWithADelayStepRunsToItsEndAndSavesItsSamples) {
    struct Case {
        const char* name;
        SimMeterModel model;
        float periodMs;
        std::vector<std::string> search;
    };
    const Case cases[] = {
        {"TQ6", SimMeterModel::TQ6, 200.0f, {"--tq6-serial"}},
        // A first-generation meter's period must match its switch (1 s).
        {"TQ4", SimMeterModel::TQ4, 1000.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        metersim::SimConfig config;
        config.model = c.model;
        config.reading.driftPerMinute = 0;
        config.reading.noise = 0;
        test::CSimOnPty meter(config);
        ASSERT_TRUE(meter.Ok());
        const test::CScratchDir scratch(std::string("delay-") + c.name);

        // Blank, a delay of 2 s, two samples; the delay takes no reading and makes no record.
        const std::string report = scratch.Path("delay.ksr");
        ASSERT_TRUE(test::SaveProtocolReport(report, {{CMD_BLANK, 1, c.periodMs, 0},
                                                      {CMD_DELAY, 1, 2000.0f, 0},
                                                      {CMD_SAMPLE, 2, c.periodMs, 0}}));
        const std::string answers = scratch.Path("answers.txt");
        std::ofstream(answers) << "name Schist\nnext\nnext\n";

        std::vector<std::string> args = {report,  "--meter",  "0",      "--answers",
                                         answers, "--no-usb", "--port", meter.PortOption(4)};
        args.insert(args.end(), c.search.begin(), c.search.end());
        const test::CliRun run = test::RunCapturing(
            [&](std::FILE* out, std::FILE* err) { return RunAcquire(args, out, err); });

        ASSERT_EQ(run.code, kExitOk) << run.err << run.out << meter.LogText();
        EXPECT_EQ(run.err, "");
        // The blank names the samples; each sample is asked for once.
        const std::vector<std::string> prompts = PromptLines(run.out);
        ASSERT_EQ(prompts.size(), 3u) << run.out;
        EXPECT_EQ(prompts[0].rfind("BLANK MEASUREMENT: ", 0), 0u) << prompts[0];
        EXPECT_NE(prompts[1].find("Please place the sample 'Schist'"), std::string::npos)
            << prompts[1];
        EXPECT_NE(prompts[2].find("Iteration 2 of Task"), std::string::npos) << prompts[2];
        EXPECT_NE(run.out.find("Records added: 2\n  Schist  "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\n  Schist_0001  "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Saved to " + report), std::string::npos) << run.out;

        CKestrionDoc saved;
        ASSERT_EQ(saved.OnOpenDocument(FromUtf8(report)), OpenResult::Opened);
        std::vector<std::u16string> names;
        for (const auto& [id, record] : saved.store.Records()) names.push_back(record.name);
        EXPECT_EQ(names, (std::vector<std::u16string>{u"Schist", u"Schist_0001"}));
        if (c.model == SimMeterModel::TQ6) {
            // The delay is counted on the computer: the meter is asked for the blank and the
            // two samples only.
            EXPECT_EQ(meter.Measures().size(), 3u) << meter.LogText();
        }
    }
}

}  // namespace
}  // namespace kestrion
