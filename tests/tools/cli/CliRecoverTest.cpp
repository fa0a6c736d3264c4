// kestrion-cli recover: a run journal left by a run that did not end normally, replayed onto
// its report and saved; and the warning other commands give for such a report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CliCommands.h"
#include "CliOperator.h"
#include "CliRunSupport.h"
#include "platform/Text.h"
#include "report/DocumentJournal.h"
#include "report/ReportDocument.h"

namespace kestrion {
namespace {

namespace fs = std::filesystem;

test::CliRun Cli(const std::vector<std::string>& args) {
    return test::RunCapturing(
        [&](std::FILE* out, std::FILE* err) { return RunCli(args, out, err); });
}

void Add(CKestrionDoc& doc, const char16_t* name, double value) {
    CMeasurement record;
    record.name = name;
    record.kind = 2;
    record.measuredValue = CGreat(value);
    record.correctedValue = CGreat(value);
    doc.AddMeasurement(record);
}

std::vector<std::u16string> Names(const std::string& path) {
    CKestrionDoc doc;
    EXPECT_EQ(doc.OnOpenDocument(FromUtf8(path)), OpenResult::Opened) << path;
    std::vector<std::u16string> names;
    for (const auto& [id, record] : doc.store.Records()) names.push_back(record.name);
    return names;
}

// A session that measured into `path` (saved with one record first) and ended without a
// save, as a killed program ends: its journal is left beside the report.
void LeaveJournal(const std::string& path) {
    CKestrionDoc doc;
    Add(doc, u"Saved", 1.0);
    std::FILE* sink = std::tmpfile();
    CCliOperator quiet(sink);
    ASSERT_TRUE(doc.OnSaveDocument(FromUtf8(path), quiet));
    std::fclose(sink);
    std::string error;
    ASSERT_TRUE(doc.Journal().Begin(error)) << error;
    Add(doc, u"Measured 1", 2.0);
    Add(doc, u"Measured 2", 3.0);
}

TEST(CliRecover, PutsTheJournalledRecordsBackAndRemovesTheJournal) {
    const test::CScratchDir dir("recover");
    const std::string report = dir.Path("core.ksr");
    LeaveJournal(report);
    ASSERT_TRUE(fs::exists(report + ".journal"));

    // Every command that opens the report says there is something to recover.
    const test::CliRun info = Cli({"info", report});
    EXPECT_EQ(info.code, kExitOk) << info.err;
    EXPECT_NE(info.err.find("'kestrion-cli recover " + report + "' puts them back"),
              std::string::npos)
        << info.err;

    const test::CliRun run = Cli({"recover", report});
    ASSERT_EQ(run.code, kExitOk) << run.err;
    EXPECT_NE(run.out.find("recovered 2 change(s)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("with 3 record(s)"), std::string::npos) << run.out;
    EXPECT_EQ(Names(report), (std::vector<std::u16string>{u"Saved", u"Measured 1", u"Measured 2"}));
    EXPECT_FALSE(fs::exists(report + ".journal"));
    EXPECT_EQ(Cli({"info", report}).err, "");
}

TEST(CliRecover, MistakesAndNothingToRecoverFailWithOneLine) {
    const test::CScratchDir dir("recover-mistakes");
    const std::string report = dir.Path("core.ksr");
    const std::string unsaved = dir.Path("unsaved-123-1.ksr.journal");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {{"recover"}, kExitUsage, "recover needs the report or its journal"},
        {{"recover", report, report}, kExitUsage, "recover takes one report or journal"},
        {{"recover", report}, kExitFailure, "there is no run journal to recover"},
        {{"recover", unsaved}, kExitUsage, "was never saved: give --out OUT.ksr"},
        {{"recover", report, "--out", dir.Path("x.txt")}, kExitFailure, "'.ksr' extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const test::CliRun run = Cli(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The journal of a report never saved holds the whole report; recover writes it to --out.
TEST(CliRecover, AnUnsavedReportsJournalIsRecoveredToTheNameGiven) {
    const test::CScratchDir dir("recover-unsaved");
    const std::string journal = dir.Path("unsaved-99999999-1.ksr.journal");
    {
        CKestrionDoc doc;
        Add(doc, u"Before", 1.0);
        std::string error;
        ASSERT_TRUE(doc.Journal().Begin(error, journal)) << error;
        Add(doc, u"During", 2.0);
    }
    const std::string out = dir.Path("found.ksr");
    const test::CliRun run = Cli({"recover", journal, "--out", out});
    ASSERT_EQ(run.code, kExitOk) << run.err;
    EXPECT_EQ(Names(out), (std::vector<std::u16string>{u"Before", u"During"}));
    EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
}  // namespace kestrion
