// kestrion-cli on report files that the program did not write itself: the fixtures under
// tests/data/reports are built byte by byte by tests/data/make_fixtures.py.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliCommands.h"
#include "CliRunSupport.h"

namespace kestrion {
namespace {

namespace fs = std::filesystem;

// Builds the path from the KESTRION_TEST_DATA definition without checking that the file exists.
std::string Fixture(const std::string& name) {
    return std::string(KESTRION_TEST_DATA) + "/reports/" + name;
}

// Returns an empty string for a file that cannot be opened, so comparing against it fails cleanly
// instead of throwing.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using test::CliRun;

// Runs the command in-process through RunCli with both streams captured. The exit code is RunCli's
// return value, not a process status.
CliRun RunTool(const std::vector<std::string>& args) {
    return test::RunCapturing(
        [&](std::FILE* out, std::FILE* err) { return RunCli(args, out, err); });
}

class CliTest : public testing::Test {
protected:
    // Each test gets its own folder named after the process id and the test name, so tests and
    // concurrent test processes do not share files. Leftovers from an earlier aborted run are
    // removed before the folder is made.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kestrion-cli-test-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(CliTest, InfoJsonCarriesSettingsRecordsAndIndexes) {
    const CliRun run = RunTool({"info", Fixture("pc_v5.ksr"), "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    // parse throws on anything that is not a single JSON document, which fails the test. Standard
    // output must therefore hold only the JSON.
    const nlohmann::json j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j.at("fileVersion").get<long long>(), 5);
    EXPECT_EQ(j.at("filePlatform").get<long long>(), 1);
    EXPECT_TRUE(j.at("accepted").get<bool>());
    EXPECT_TRUE(j.at("loadError").is_null());
    EXPECT_EQ(j.at("measurementType").get<long long>(), 1);
    EXPECT_EQ(j.at("meterTransport").get<long long>(), 1);

    const nlohmann::json& s = j.at("settings");
    EXPECT_EQ(s.at("meterDescription").get<std::string>(), "TQ6 #1 (USB)");
    EXPECT_EQ(s.at("author").get<std::string>(), "A. Author");
    EXPECT_EQ(s.at("reportFamily").get<long long>(), 2);
    EXPECT_EQ(s.at("sensorIndex").get<long long>(), 3);
    EXPECT_EQ(s.at("frequencyDependent").get<long long>(), 1);
    // Numbers of this kind appear as an object with a separate mantissa and exponent.
    EXPECT_EQ(s.at("correctionReference").at("mantissa").get<double>(), 2.5);
    EXPECT_EQ(s.at("correctionReference").at("exponent").get<long long>(), 1);
    EXPECT_EQ(s.at("gridCountX").get<long long>(), 4);
    EXPECT_EQ(s.at("gridCountY").get<long long>(), 5);
    EXPECT_EQ(s.at("units").at(0).at("unit").get<long long>(), 1);
    EXPECT_EQ(s.at("columns").get<long long>(), 0x41);
    EXPECT_EQ(s.at("digits").get<long long>(), 3);
    EXPECT_EQ(s.at("notationKind").get<long long>(), 1);
    // These keys are only required to be present; their values are not compared.
    for (const char* key : {"note",
                            "correctionKind",
                            "driftCorrection",
                            "sameSampleValue",
                            "containerCorrection",
                            "sharedSampleValue",
                            "containerSusceptibility",
                            "initialDepth",
                            "depthIncrement",
                            "maxDepth",
                            "gridIncrementX",
                            "gridIncrementY",
                            "gridStartX",
                            "gridStartY",
                            "autoDepth",
                            "autoDepthInterruption",
                            "autoGrid",
                            "created",
                            "modified",
                            "graphKind",
                            "graphColours",
                            "fixedExponent"}) {
        EXPECT_TRUE(s.contains(key)) << key;
    }

    const nlohmann::json& protocol = j.at("protocol");
    // The protocol fields are checked against the values stored in the fixture, including
    // totalMeasurements.
    ASSERT_EQ(protocol.at("commands").size(), 2u);
    EXPECT_EQ(protocol.at("commands").at(0).at("kind").get<long long>(), 100);
    EXPECT_EQ(protocol.at("commands").at(1).at("iterations").get<long long>(), 2);
    EXPECT_EQ(protocol.at("commands").at(1).at("period").get<double>(), 2000.0);
    EXPECT_EQ(protocol.at("cycles").get<long long>(), 2);
    EXPECT_EQ(protocol.at("totalMeasurements").get<long long>(), 6);
    EXPECT_TRUE(protocol.at("protocolFlag").get<bool>());

    // Records come out in identifier order here: the first entry has recordId 1.
    ASSERT_EQ(j.at("records").size(), 2u);
    const nlohmann::json& core = j.at("records").at(0);
    EXPECT_EQ(core.at("recordId").get<long long>(), 1);
    EXPECT_EQ(core.at("name").get<std::string>(), "Core A");
    EXPECT_EQ(core.at("groupId").get<long long>(), 7);
    EXPECT_EQ(core.at("correctedValue").at("mantissa").get<double>(), 1.3);
    EXPECT_EQ(core.at("correctedValue").at("exponent").get<long long>(), -5);
    EXPECT_EQ(core.at("time").at("millisecond").get<long long>(), 9);
    EXPECT_EQ(core.at("latitude").get<double>(), 52.25);
    EXPECT_EQ(core.at("gpsData").at(2).get<long long>(), 13);

    // Index order as stored: corrected values ascending, positions descending by x.
    const nlohmann::json& indexes = j.at("indexes");
    ASSERT_EQ(indexes.size(), 15u) << "one entry for each index, no name twice";
    // correctedIndex lists record 2 before record 1 because record 2's corrected value (-1e-6) is
    // below record 1's (1.3e-5). The same values make record 1 the maximum and record 2 the
    // minimum below.
    EXPECT_EQ(indexes.at("correctedIndex").at(0).get<long long>(), 2);
    EXPECT_EQ(indexes.at("correctedIndex").at(1).get<long long>(), 1);
    EXPECT_EQ(indexes.at("positionIndex").at(0).get<long long>(), 1);
    EXPECT_EQ(indexes.at("nameIndex").at(0).get<long long>(), 2);  // "Blank" < "Core A"
    EXPECT_EQ(j.at("maxRecord").at("recordId").get<long long>(), 1);
    EXPECT_EQ(j.at("minRecord").at("recordId").get<long long>(), 2);
    EXPECT_EQ(j.at("sortKey").get<long long>(), 8);
}

TEST_F(CliTest, InfoReportsTheReadersVerdictOnOlderAndDamagedForms) {
    // Group identifiers are stored from PC version 5 on (CE version 3); the frequency
    // dependence setting only in files with a header. A version this program does not know
    // is described as far as it goes, and the command fails; a repaired file opens.
    struct Case {
        const char* file;
        long long version;
        long long platform;
        bool accepted;
        // -1 for forms that store no group identifiers, matching the pre-version-5 cases below.
        long long firstGroupId;  // of the record with identifier 1; 0 when there are no records
        long long frequencyDependent;
        int exitCode;
    };
    // pc_v7 is not accepted and fails with no records. store_count_plus_one is also not accepted,
    // since loadError is set, yet the command still succeeds with its records.
    const Case cases[] = {
        {"headerless.ksr", -1, -1, true, -1, 0, kExitOk},
        {"pc_v3.ksr", 3, 1, true, -1, 1, kExitOk},
        {"pc_v4.ksr", 4, 1, true, -1, 1, kExitOk},
        {"pc_v5.ksr", 5, 1, true, 7, 1, kExitOk},
        {"pc_v7.ksr", 7, 1, false, 0, 0, kExitFailure},
        {"store_count_plus_one.ksr", 5, 1, false, 7, 1, kExitOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The plain and the JSON form of the command must end with the same exit code.
        for (const bool json : {false, true}) {
            std::vector<std::string> args = {"info", Fixture(c.file)};
            if (json)
                args.push_back("--json");
            const CliRun run = RunTool(args);
            EXPECT_EQ(run.code, c.exitCode) << "--json " << json;
            // A failure names the file and the problem on one line.
            if (c.exitCode != kExitOk) {
                // The only failing case in the table is the unknown version, so the whole message
                // is compared exactly.
                EXPECT_EQ(run.err, "kestrion-cli: " + Fixture(c.file) +
                                       ": The file was written by a version of the program "
                                       "that this version cannot read.\n");
            }
        }
        // Even for a failing file, the JSON is written to standard output and parsed, describing
        // the file as far as it was read.
        const CliRun run = RunTool({"info", Fixture(c.file), "--json"});
        ASSERT_EQ(run.code, c.exitCode) << run.err;
        const nlohmann::json j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j.at("fileVersion").get<long long>(), c.version);
        EXPECT_EQ(j.at("filePlatform").get<long long>(), c.platform);
        EXPECT_EQ(j.at("accepted").get<bool>(), c.accepted);
        // loadError is null exactly when the file was accepted.
        EXPECT_EQ(j.at("loadError").is_null(), c.accepted);
        EXPECT_EQ(j.at("settings").at("frequencyDependent").get<long long>(), c.frequencyDependent);
        // A firstGroupId of 0 in the table means no records are expected at all.
        if (c.firstGroupId == 0) {
            EXPECT_TRUE(j.at("records").empty());
        } else {
            ASSERT_FALSE(j.at("records").empty());
            EXPECT_EQ(j.at("records").at(0).at("recordId").get<long long>(), 1);
            EXPECT_EQ(j.at("records").at(0).at("groupId").get<long long>(), c.firstGroupId);
        }
    }
}

TEST_F(CliTest, DamagedFilesFailWithOneLineNamingTheProblem) {
    // The list covers a cut-off file, oversized counts, a negative count, and a name with no
    // fixture behind it. Each must give one line naming that file.
    for (const char* file : {"truncated.ksr", "command_count_huge.ksr", "text_length_huge.ksr",
                             "record_count_huge.ksr", "unit_count_negative.ksr", "no_such.ksr"}) {
        SCOPED_TRACE(file);
        const CliRun run = RunTool({"info", Fixture(file)});
        EXPECT_EQ(run.code, kExitFailure);
        EXPECT_TRUE(run.out.empty());
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
    }
}

TEST_F(CliTest, ExportMatchesTheExpectedBytes) {
    // Worked out by hand: corrected values in SI shown in cgs (divided by 12.566370616) and,
    // the report being mass specific, multiplied by 1000; scientific notation, 3 digits;
    // records in acquisition-time order; cells padded to their header's width.
    const fs::path out = dir_ / "export.txt";
    // The output file is compared byte for byte with a stored expected file, so any change in
    // padding, separators or line ends fails.
    const CliRun run = RunTool({"export", Fixture("pc_v5.ksr"), out.string(), "--comma"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadFile(out),
              ReadFile(std::string(KESTRION_TEST_DATA) + "/expected/pc_v5_export_comma.txt"));
}

TEST_F(CliTest, CsvHasTheSameColumnsWithoutPadding) {
    const fs::path point = dir_ / "point.csv";
    const fs::path comma = dir_ / "comma.csv";
    ASSERT_EQ(RunTool({"csv", Fixture("pc_v5.ksr"), point.string()}).code, 0);
    ASSERT_EQ(RunTool({"csv", Fixture("pc_v5.ksr"), comma.string(), "--comma"}).code, 0);
    // Lines end in CR LF. One record, traced: 1.3e-5 / 12.566370616 = 1.0345e-6, times 1000 for
    // mass = 1.035e-3 with 3 digits. With --comma, fields are split by ';' and the decimal mark
    // becomes ','.
    EXPECT_EQ(ReadFile(point),
              "Sample ID,Mass Susc.Meas. in cgs\r\nCore A,1.035e-3\r\nBlank,-7.958e-5\r\n");
    EXPECT_EQ(ReadFile(comma),
              "Sample ID;Mass Susc.Meas. in cgs\r\nCore A;1,035e-3\r\nBlank;-7,958e-5\r\n");
}

TEST_F(CliTest, StatsPrintsTheFullReportFigures) {
    // Corrected values 1.3e-5 and -1e-6 SI, shown in cgs without the mass factor: maximum
    // 1.3e-5 / 12.566370616, average 6e-6 / 12.566..., deviation 7e-6 / 12.566...; the two
    // records are 52 s apart (milliseconds ignored).
    const CliRun run = RunTool({"stats", Fixture("pc_v5.ksr")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Full Report Statistics\n"
              "Number of Measurements: 2\n"
              "Overall Testing Period: 00 m 52 s\n"
              "Maximum Value Measured: 1.035e-6 cgs\n"
              "Minimum Value Measured: -7.958e-8 cgs\n"
              "Average of all Values: 4.775e-7 cgs\n"
              "Values Total Deviation: 5.570e-7 cgs\n"
              "Depth Minimum Measured: 5.000e-1\n"
              "Depth Maximum Measured: 1.000\n"
              "Position Minimum Measured: X: 1.000 Y: 0\n"
              "Position Maximum Measured: X: 2.000 Y: 5.000\n"
              "Position Minimum Interval: X: 0.000000 Y: 0.000000\n");
    // With nothing selected, the count is 0 and the period cannot be computed. The check only asks
    // that this block appears somewhere in the output.
    const CliRun none = RunTool({"stats", Fixture("pc_v5.ksr"), "--selected-none"});
    ASSERT_EQ(none.code, 0);
    EXPECT_NE(none.out.find("Selected Measurements Statistics\nNumber of Measurements: 0\n"
                            "Overall Testing Period: Not Available\n"),
              std::string::npos)
        << none.out;
}

TEST_F(CliTest, ConvertWritesTheCurrentVersionWithTheSameContent) {
    const fs::path converted = dir_ / "converted.ksr";
    const CliRun run = RunTool({"convert", Fixture("headerless.ksr"), converted.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    // The first 22 bytes are exactly the header "Version=5;" (10 bytes) followed by "Platform=PC;"
    // (12 bytes).
    EXPECT_EQ(ReadFile(converted).substr(0, 22), "Version=5;Platform=PC;");
    // Saving must leave no temporary file beside the target.
    EXPECT_FALSE(fs::exists(dir_ / "converted_tmp.ksr"));

    // Content is compared through the info JSON of both files: record count, then name and
    // corrected mantissa record by record in order, then the author.
    const nlohmann::json before =
        nlohmann::json::parse(RunTool({"info", Fixture("headerless.ksr"), "--json"}).out);
    const nlohmann::json after =
        nlohmann::json::parse(RunTool({"info", converted.string(), "--json"}).out);
    EXPECT_EQ(after.at("fileVersion").get<long long>(), 5);
    EXPECT_TRUE(after.at("accepted").get<bool>());
    ASSERT_EQ(after.at("records").size(), before.at("records").size());
    for (size_t i = 0; i < before.at("records").size(); ++i) {
        EXPECT_EQ(after.at("records").at(i).at("name").get<std::string>(),
                  before.at("records").at(i).at("name").get<std::string>());
        EXPECT_EQ(after.at("records").at(i).at("correctedValue").at("mantissa").get<double>(),
                  before.at("records").at(i).at("correctedValue").at("mantissa").get<double>());
    }
    EXPECT_EQ(after.at("settings").at("author").get<std::string>(),
              before.at("settings").at("author").get<std::string>());

    // A path without the report extension is refused and nothing is written.
    const fs::path wrong = dir_ / "converted.txt";
    const CliRun refused = RunTool({"convert", Fixture("pc_v5.ksr"), wrong.string()});
    EXPECT_EQ(refused.code, kExitFailure);
    EXPECT_NE(refused.err.find("FILE TYPE ERROR!"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(wrong));
}

TEST_F(CliTest, RefusesUnreadableVersionsForExportAndConvert) {
    for (const char* command : {"export", "csv", "convert", "stats"}) {
        SCOPED_TRACE(command);
        // stats takes no output path. For the other commands out.ksr is the target, and for every
        // command it must never be created.
        std::vector<std::string> args = {command, Fixture("pc_v7.ksr")};
        if (std::string(command) != "stats")
            args.push_back((dir_ / "out.ksr").string());
        const CliRun run = RunTool(args);
        EXPECT_EQ(run.code, kExitFailure);
        EXPECT_FALSE(fs::exists(dir_ / "out.ksr"));
    }
}

TEST_F(CliTest, UsageErrors) {
    // Each case is a usage mistake: no arguments, an unknown command, a missing file, one file too
    // many, export without an output, and a tool option placed after the command.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", "a.ksr", "b.ksr"},
        {"export", "a.ksr"},
        {"info", Fixture("pc_v5.ksr"), "--verbose"},
    };
    for (const auto& args : cases) {
        const CliRun run = RunTool(args);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
    }
}

TEST_F(CliTest, HelpAndVersionComeFromTheCommandTable) {
    const CliRun help = RunTool({"--help"});
    ASSERT_EQ(help.code, kExitOk);
    EXPECT_EQ(help.err, "");
    // Every command has its line in the tool's help, and its own help names it.
    for (const char* command :
         {"info", "export", "csv", "stats", "convert", "pdf", "meters", "read", "acquire"}) {
        SCOPED_TRACE(command);
        // The line starts with a newline and two spaces and the name is followed by a space. A
        // command whose name merely begins another command's name therefore cannot satisfy the
        // check.
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos);
        const CliRun own = RunTool({command, "--help"});
        EXPECT_EQ(own.code, kExitOk);
        EXPECT_EQ(own.out.rfind(std::string("usage: kestrion-cli ") + command + " ", 0), 0u)
            << own.out;
    }
    EXPECT_NE(help.out.find("--verbose"), std::string::npos);
    const CliRun version = RunTool({"--version"});
    EXPECT_EQ(version.code, kExitOk);
    // The text comes from the KESTRION_VERSION_TEXT definition and ends in a newline.
    EXPECT_EQ(version.out, std::string("kestrion-cli ") + KESTRION_VERSION_TEXT + "\n");
}

TEST_F(CliTest, AMistakeInACommandShowsThatCommandsUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
        const char* usage;
    };
    const Case cases[] = {
        {{"info", "a.ksr", "b.ksr"}, "info takes 1 file", "usage: kestrion-cli info "},
        {{"stats", "a.ksr", "--json"},
         "unknown option --json for stats",
         "usage: kestrion-cli stats "},
        {{"export", "a.ksr", "b.txt", "--comma=1"},
         "--comma takes no value",
         "usage: kestrion-cli export "},
        {{"meters", "--meter", "0"},
         "unknown option --meter for meters",
         "usage: kestrion-cli meters "},
        {{"read", "--meter", "first"},
         "--meter needs a meter index (0 for the first meter listed)",
         "usage: kestrion-cli read "},
        // Options of the tool go before the command.
        {{"--json", "info", "a.ksr"}, "unknown option --json", "usage: kestrion-cli [--verbose]"},
        {{"--verbose"}, "no command given", "usage: kestrion-cli [--verbose]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CliRun run = RunTool(c.args);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_EQ(run.out, "");
        // Standard error must begin with the message as a complete first line. The command's usage
        // follows somewhere after it.
        EXPECT_EQ(run.err.rfind(std::string("kestrion-cli: ") + c.message + "\n", 0), 0u)
            << run.err;
        EXPECT_NE(run.err.find(c.usage), std::string::npos) << run.err;
    }
}

TEST_F(CliTest, ConvertToANameWithoutTheExtensionFailsWithOneLine) {
    const fs::path target = dir_ / "copy.dat";
    const CliRun run = RunTool({"convert", Fixture("pc_v5.ksr"), target.string()});
    EXPECT_EQ(run.code, kExitFailure);
    // The whole message is fixed: the target path, then the reason, on one line.
    EXPECT_EQ(run.err, "kestrion-cli: " + target.string() +
                           ": FILE TYPE ERROR! A report is saved only with the '.ksr' extension "
                           "(export and csv write other formats)\n");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(CliTest, TheProgramItselfReportsThroughExitCodeAndStandardError) {
    const std::string cli = KESTRION_CLI_PATH;
    const fs::path err = dir_ / "err.txt";
    // Runs the built program through the shell with standard error redirected to a file. The
    // result is a real process exit status rather than RunCli's return value.
    const std::string command =
        "'" + cli + "' info '" + Fixture("truncated.ksr") + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    // WEXITSTATUS is meaningful only after a normal exit, so that is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitFailure);
    const std::string message = ReadFile(err);
    EXPECT_EQ(message.rfind("kestrion-cli: ", 0), 0u) << message;
}

}  // namespace
}  // namespace kestrion
