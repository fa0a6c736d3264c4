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

#include "CliCommands.h"
#include "CliRunSupport.h"
#include "MiniJson.h"

namespace kestrion {
namespace {

namespace fs = std::filesystem;
using test::JsonParser;
using test::JsonValue;

std::string Fixture(const std::string& name) {
    return std::string(KESTRION_TEST_DATA) + "/reports/" + name;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using test::CliRun;

CliRun RunTool(const std::vector<std::string>& args) {
    return test::RunCapturing(
        [&](std::FILE* out, std::FILE* err) { return RunCli(args, out, err); });
}

class CliTest : public testing::Test {
protected:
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
    const JsonValue j = JsonParser::Parse(run.out);
    EXPECT_EQ(j["fileVersion"].Int(), 5);
    EXPECT_EQ(j["filePlatform"].Int(), 1);
    EXPECT_TRUE(j["accepted"].boolean);
    EXPECT_EQ(j["loadError"].type, JsonValue::Type::Null);
    EXPECT_EQ(j["measurementType"].Int(), 1);
    EXPECT_EQ(j["meterTransport"].Int(), 1);

    const JsonValue& s = j["settings"];
    EXPECT_EQ(s["meterDescription"].text, "TQ6 #1 (USB)");
    EXPECT_EQ(s["author"].text, "A. Author");
    EXPECT_EQ(s["reportFamily"].Int(), 2);
    EXPECT_EQ(s["sensorIndex"].Int(), 3);
    EXPECT_EQ(s["frequencyDependent"].Int(), 1);
    EXPECT_EQ(s["correctionReference"]["mantissa"].number, 2.5);
    EXPECT_EQ(s["correctionReference"]["exponent"].Int(), 1);
    EXPECT_EQ(s["gridCountX"].Int(), 4);
    EXPECT_EQ(s["gridCountY"].Int(), 5);
    EXPECT_EQ(s["units"][0]["unit"].Int(), 1);
    EXPECT_EQ(s["columns"].Int(), 0x41);
    EXPECT_EQ(s["digits"].Int(), 3);
    EXPECT_EQ(s["notationKind"].Int(), 1);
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
        EXPECT_TRUE(s.Has(key)) << key;
    }

    const JsonValue& protocol = j["protocol"];
    ASSERT_EQ(protocol["commands"].items.size(), 2u);
    EXPECT_EQ(protocol["commands"][0]["kind"].Int(), 100);
    EXPECT_EQ(protocol["commands"][1]["iterations"].Int(), 2);
    EXPECT_EQ(protocol["commands"][1]["period"].number, 2000.0);
    EXPECT_EQ(protocol["cycles"].Int(), 2);
    EXPECT_EQ(protocol["totalMeasurements"].Int(), 6);
    EXPECT_TRUE(protocol["protocolFlag"].boolean);

    ASSERT_EQ(j["records"].items.size(), 2u);
    const JsonValue& core = j["records"][0];
    EXPECT_EQ(core["recordId"].Int(), 1);
    EXPECT_EQ(core["name"].text, "Core A");
    EXPECT_EQ(core["groupId"].Int(), 7);
    EXPECT_EQ(core["correctedValue"]["mantissa"].number, 1.3);
    EXPECT_EQ(core["correctedValue"]["exponent"].Int(), -5);
    EXPECT_EQ(core["time"]["millisecond"].Int(), 9);
    EXPECT_EQ(core["latitude"].number, 52.25);
    EXPECT_EQ(core["gpsData"][2].Int(), 13);

    // Index order as stored: corrected values ascending, positions descending by x.
    const JsonValue& indexes = j["indexes"];
    ASSERT_EQ(indexes.keyOrder.size(), 15u);
    EXPECT_EQ(indexes["correctedIndex"][0].Int(), 2);
    EXPECT_EQ(indexes["correctedIndex"][1].Int(), 1);
    EXPECT_EQ(indexes["positionIndex"][0].Int(), 1);
    EXPECT_EQ(indexes["nameIndex"][0].Int(), 2);  // "Blank" < "Core A"
    EXPECT_EQ(j["maxRecord"]["recordId"].Int(), 1);
    EXPECT_EQ(j["minRecord"]["recordId"].Int(), 2);
    EXPECT_EQ(j["sortKey"].Int(), 8);
}

TEST_F(CliTest, InfoReportsTheReadersVerdictOnOlderAndDamagedForms) {
    // Group identifiers are stored from PC version 5 on (CE version 3); the frequency
    // dependence setting only in files with a header.
    struct Case {
        const char* file;
        long long version;
        long long platform;
        bool accepted;
        long long firstGroupId;  // of the record with identifier 1; 0 when there are no records
        long long frequencyDependent;
    };
    const Case cases[] = {
        {"headerless.ksr", -1, -1, true, -1, 0}, {"pc_v3.ksr", 3, 1, true, -1, 1},
        {"pc_v4.ksr", 4, 1, true, -1, 1},        {"pc_v5.ksr", 5, 1, true, 7, 1},
        {"pc_v7.ksr", 7, 1, false, 0, 0},        {"store_count_plus_one.ksr", 5, 1, false, 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const CliRun run = RunTool({"info", Fixture(c.file), "--json"});
        ASSERT_EQ(run.code, 0) << run.err;
        const JsonValue j = JsonParser::Parse(run.out);
        EXPECT_EQ(j["fileVersion"].Int(), c.version);
        EXPECT_EQ(j["filePlatform"].Int(), c.platform);
        EXPECT_EQ(j["accepted"].boolean, c.accepted);
        EXPECT_EQ(j["loadError"].type == JsonValue::Type::Null, c.accepted);
        EXPECT_EQ(j["settings"]["frequencyDependent"].Int(), c.frequencyDependent);
        if (c.firstGroupId == 0) {
            EXPECT_TRUE(j["records"].items.empty());
        } else {
            ASSERT_FALSE(j["records"].items.empty());
            EXPECT_EQ(j["records"][0]["recordId"].Int(), 1);
            EXPECT_EQ(j["records"][0]["groupId"].Int(), c.firstGroupId);
        }
    }
}

TEST_F(CliTest, DamagedFilesFailWithOneLineNamingTheProblem) {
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
    EXPECT_EQ(ReadFile(converted).substr(0, 22), "Version=5;Platform=PC;");
    EXPECT_FALSE(fs::exists(dir_ / "converted_tmp.ksr"));

    const JsonValue before =
        JsonParser::Parse(RunTool({"info", Fixture("headerless.ksr"), "--json"}).out);
    const JsonValue after = JsonParser::Parse(RunTool({"info", converted.string(), "--json"}).out);
    EXPECT_EQ(after["fileVersion"].Int(), 5);
    EXPECT_TRUE(after["accepted"].boolean);
    ASSERT_EQ(after["records"].items.size(), before["records"].items.size());
    for (size_t i = 0; i < before["records"].items.size(); ++i) {
        EXPECT_EQ(after["records"][i]["name"].text, before["records"][i]["name"].text);
        EXPECT_EQ(after["records"][i]["correctedValue"]["mantissa"].number,
                  before["records"][i]["correctedValue"]["mantissa"].number);
    }
    EXPECT_EQ(after["settings"]["author"].text, before["settings"]["author"].text);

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
        std::vector<std::string> args = {command, Fixture("pc_v7.ksr")};
        if (std::string(command) != "stats")
            args.push_back((dir_ / "out.ksr").string());
        const CliRun run = RunTool(args);
        EXPECT_EQ(run.code, kExitFailure);
        EXPECT_FALSE(fs::exists(dir_ / "out.ksr"));
    }
}

TEST_F(CliTest, UsageErrors) {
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

TEST_F(CliTest, TheProgramItselfReportsThroughExitCodeAndStandardError) {
    const std::string cli = KESTRION_CLI_PATH;
    const fs::path err = dir_ / "err.txt";
    const std::string command =
        "'" + cli + "' info '" + Fixture("truncated.ksr") + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitFailure);
    const std::string message = ReadFile(err);
    EXPECT_EQ(message.rfind("kestrion-cli: ", 0), 0u) << message;
}

}  // namespace
}  // namespace kestrion
