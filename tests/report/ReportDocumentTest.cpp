// The report document: its new state, its operations, saving (path rule, scratch file,
// failures) and opening.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "core/DisplayedCharacteristic.h"
#include "core/OperatorMessages.h"
#include "platform/Text.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"
#include "report/ReportFile.h"
#include "report/ReportTestSupport.h"

namespace kestrion {
namespace {

using test::FixturePath;
using test::MakeGreat;
using test::MakeTime;
using test::ReadBytes;
using test::TempFolder;

// One recorded call to ShowMessage; the buttons argument is not kept.
struct structShown {
    std::u16string text;
    std::u16string caption;
    MessageIcon icon;
};

// Operator-message stub that shows nothing: each message is appended to shown and answered Ok, and
// both questions return false, so tests can check exactly what a save would have told the user.
class RecordingMessages : public IOperatorMessages {
public:
    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons) override {
        shown.push_back({std::u16string(text), std::u16string(caption), icon});
        return MessageAnswer::Ok;
    }
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }

    std::vector<structShown> shown;
};

TEST(ReportDocumentTest, NewDocument) {
    const structDateTime now = MakeTime(2024, 5, 6, 7, 8, 9, 10, 1);
    ScopedUtcClock clock([&] { return now; });
    // Set to 2 before construction so the check below shows that building a document resets the
    // process-wide shown type to 1.
    SetDisplayedCharacteristic(2);
    CKestrionDoc doc;
    EXPECT_EQ(GetDisplayedCharacteristic(), 1);
    EXPECT_EQ(doc.created, now);
    EXPECT_EQ(doc.modified, now);
    EXPECT_EQ(doc.meterIndex, -1);
    EXPECT_EQ(doc.meterTransport, -1);
    EXPECT_EQ(doc.fileVersion, -1);
    EXPECT_EQ(doc.filePlatform, -1);
    EXPECT_EQ(doc.protocol, structMeasurementProtocol{});
    ASSERT_EQ(doc.units.size(), 2u);
    EXPECT_EQ(doc.units[0].characteristic, 1);
    EXPECT_EQ(doc.units[0].unit, 0);
    EXPECT_EQ(doc.units[1].characteristic, 2);
    EXPECT_EQ(doc.units[1].unit, 3);
    KESTRION_EXPECT_SAME_GREAT(doc.maxDepth, MakeGreat(0.0, 0, 1, 8, -10));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.saveCheckFailed);
    EXPECT_EQ(doc.store.Count(), 0);
}

TEST(ReportDocumentTest, SettersStoreNormalisedValuesAndMarkModified) {
    CKestrionDoc doc;
    // Mantissa 250 with exponent 0 must come back normalised as 2.5 with exponent 2, and valid.
    const CGreat unnormalised = MakeGreat(250.0, 0, 0);
    doc.SetMaxDepth(unnormalised);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetMaxDepth().mantissa, 2.5);
    EXPECT_EQ(doc.GetMaxDepth().exponent, 2);
    EXPECT_TRUE(doc.GetMaxDepth().IsValid());

    // The flag is cleared between setters so each setter is shown to mark the report modified on
    // its own.
    doc.SetModifiedFlag(false);
    doc.SetGridStart(CGreat(1.5), unnormalised);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetGridStart().x.mantissa, 1.5);
    EXPECT_EQ(doc.GetGridStart().y.exponent, 2);
    EXPECT_TRUE(doc.GetGridStart().y.IsValid());

    doc.SetModifiedFlag(false);
    doc.SetGridIncrements(CGreat(0.5), CGreat(0.25));
    EXPECT_TRUE(doc.IsModified());
    // 0.25 is normalised to mantissa 2.5, which shows the y increment is normalised too.
    EXPECT_EQ(doc.GetGridIncrements().y.mantissa, 2.5);
}

TEST(ReportDocumentTest, MeasurementOperations) {
    CKestrionDoc doc;
    CMeasurementStore::RecordIdList ids = {42};
    // On an empty store the sort returns the nonzero status 232 and still empties the list, which
    // held 42.
    EXPECT_EQ(doc.GetSortedMeasurements(0x0001, ids, 0), 232);
    EXPECT_TRUE(ids.empty());

    CMeasurement b;
    b.SetName(u"b");
    CMeasurement a;
    a.SetName(u"a");
    // Identifiers are handed out from 1 in adding order and written back into the passed record,
    // as b.recordId shows.
    EXPECT_EQ(doc.AddMeasurement(b), 1);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(b.recordId, 1);
    EXPECT_EQ(doc.AddMeasurement(a), 2);

    // The field code is taken as a 16-bit value: 0x10001 orders by name.
    EXPECT_EQ(doc.GetSortedMeasurements(0x10001, ids, 0), 0);
    // Ascending by name: a, added second with identifier 2, comes before b, which has identifier
    // 1.
    EXPECT_EQ(ids, (CMeasurementStore::RecordIdList{2, 1}));

    std::int64_t status = -1;
    EXPECT_EQ(doc.GetMeasurement(2, status).name, u"a");
    EXPECT_EQ(status, 0);
    // An absent identifier yields a record with recordId -1 and sets the status to 1169.
    EXPECT_EQ(doc.GetMeasurement(9, status).recordId, -1);
    EXPECT_EQ(status, 1169);

    doc.SetModifiedFlag(false);
    a.SetName(u"c");
    // a still carries identifier 2 from AddMeasurement, so the new name lands on that record.
    EXPECT_TRUE(doc.ReplaceMeasurement(a, -1));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetMeasurement(2, status).name, u"c");
    doc.SetModifiedFlag(false);
    EXPECT_TRUE(doc.ReplaceMeasurement(a, 77));  // absent: still marks the report modified
    EXPECT_TRUE(doc.IsModified());
}

TEST(ReportDocumentTest, TitleWithoutExtension) {
    const struct {
        const char16_t* title;
        const char16_t* expected;
    } cases[] = {
        {u"core.ksr", u"core"},
        {u"my.core.ksr", u"my.core"},
        {u"Report1", u"Report1"},
        {u"a.b", u""},
    };
    // 'a.b' coming back empty pins that a short dotted title is not simply cut at its dot; a title
    // without a dot comes back whole.
    for (const auto& c : cases) {
        CKestrionDoc doc;
        doc.SetTitle(c.title);
        EXPECT_EQ(doc.GetTitleWithoutExtension(), c.expected);
    }
}

TEST(ReportDocumentTest, FolderText) {
    // Worked case: from the 50-character folder, substr(17) keeps its last 33 characters, which
    // are shown after '...' for 36 in all, while a folder of exactly 33 characters is shown whole.
    const std::u16string folder50 = u"/" + std::u16string(48, u'f') + u"/";
    ASSERT_EQ(folder50.size(), 50u);
    const std::u16string folder33 = u"/" + std::u16string(31, u'g') + u"/";
    const struct {
        std::u16string path;
        std::u16string expected;
    } cases[] = {
        {u"C:\\a\\b\\report.ksr", u"C:\\a\\b\\"},
        {u"/home/ann/report.ksr", u"/home/ann/"},
        {u"", u"The file has not been saved."},
        {u"report.ksr", u"The file has not been saved."},
        // A folder named like the report is part of the folder.
        {u"/data/core/core.ksr", u"/data/core/"},
        {folder50 + u"x.ksr", u"..." + folder50.substr(17)},
        {folder33 + u"x.ksr", folder33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.path));
        CKestrionDoc doc;
        // Both separator styles are recognised; a path with no separator counts as never saved.
        doc.SetPathName(c.path);
        EXPECT_EQ(doc.GetFolderText(), c.expected);
    }
}

TEST(ReportSaveTest, PathMustContainTheReportExtension) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"x.ksr.txt", true},
        {"x.ksr", true},
        {"x.KSR", false},
        {"x.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so Names() sees only what this save left behind.
        TempFolder folder;
        CKestrionDoc doc;
        // Marked modified first, so the check below shows that only a successful save clears the
        // flag.
        doc.SetModifiedFlag();
        RecordingMessages messages;
        // The extension check is case-sensitive and finds '.ksr' anywhere in the name, so
        // 'x.ksr.txt' passes and 'x.KSR' does not.
        EXPECT_EQ(doc.OnSaveDocument(folder.File(c.name), messages), c.accepted);
        EXPECT_EQ(doc.IsModified(), !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(folder.Names(), std::vector<std::string>{c.name});
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].caption, u"FILE TYPE ERROR!");
            EXPECT_EQ(messages.shown[0].text,
                      u"File can only be saved with '.ksr' extension. To creat a file in a "
                      u"different format, please try 'File->Export As' from the File menu. ");
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
            EXPECT_TRUE(folder.Names().empty());
            // A refused path stops before anything is written: no file, only the one warning, and
            // fileVersion still -1 as constructed.
            EXPECT_EQ(doc.fileVersion, -1);
        }
    }
}

TEST(ReportSaveTest, SaveWritesTheReportAndLeavesNoScratchFile) {
    TempFolder folder;
    const structDateTime now = MakeTime(2025, 1, 2, 3, 4, 5, 6, 4);
    ScopedUtcClock clock([&] { return now; });
    CKestrionDoc doc;
    // FillDistinctReport leaves the report modified, as checked next, so it is the save that
    // clears it.
    test::FillDistinctReport(doc);
    ASSERT_TRUE(doc.IsModified());
    RecordingMessages messages;
    ASSERT_TRUE(doc.OnSaveDocument(folder.File("name.ksr"), messages));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.saveCheckFailed);
    EXPECT_EQ(doc.GetLastFileError(), u"");
    // A save stamps the document with the written form: version 5, platform 1, and the clock's
    // time as modified.
    EXPECT_EQ(doc.fileVersion, 5);
    EXPECT_EQ(doc.filePlatform, 1);
    EXPECT_EQ(doc.modified, now);
    EXPECT_EQ(doc.GetPathName(), folder.File("name.ksr"));
    EXPECT_EQ(doc.GetTitle(), u"name.ksr");
    // Only the target file remains: whatever scratch file the save used is gone.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"name.ksr"});

    CKestrionDoc read;
    EXPECT_EQ(read.OnOpenDocument(folder.File("name.ksr")), OpenResult::Opened);
    EXPECT_EQ(read.author, doc.author);
    // Reopening the written file checks the bytes on disk, not only the state in memory.
    test::ExpectSameStore(doc.store, read.store);
}

TEST(ReportSaveTest, UsersOwnScratchNamedFilesSurvive) {
    TempFolder folder;
    const std::vector<std::uint8_t> mine = {'m', 'i', 'n', 'e'};
    // Two files already use names of the _tmp pattern; the save must neither overwrite nor delete
    // them, and must still produce a readable report.
    test::WriteBytes(folder.Path() / "name_tmp.ksr", mine);
    test::WriteBytes(folder.Path() / "name_tmp1.ksr", mine);
    CKestrionDoc doc;
    doc.author = u"saved";
    RecordingMessages messages;
    ASSERT_TRUE(doc.OnSaveDocument(folder.File("name.ksr"), messages));
    EXPECT_FALSE(doc.saveCheckFailed);
    EXPECT_EQ(ReadBytes(folder.Path() / "name_tmp.ksr"), mine);
    EXPECT_EQ(ReadBytes(folder.Path() / "name_tmp1.ksr"), mine);
    EXPECT_EQ(folder.Names(),
              (std::vector<std::string>{"name.ksr", "name_tmp.ksr", "name_tmp1.ksr"}));
    CKestrionDoc read;
    EXPECT_EQ(read.OnOpenDocument(folder.File("name.ksr")), OpenResult::Opened);
    EXPECT_EQ(read.author, u"saved");
}

TEST(ReportSaveTest, SavingTwiceDiffersOnlyInTheModificationTime) {
    TempFolder folder;
    // Not const: the clock lambda captures it by reference, so the second save sees the changed
    // time.
    structDateTime now = MakeTime(2025, 1, 2, 3, 4, 5, 6, 4);
    ScopedUtcClock clock([&] { return now; });
    CKestrionDoc doc;
    test::FillDistinctReport(doc);
    RecordingMessages messages;
    ASSERT_TRUE(doc.OnSaveDocument(folder.File("r.ksr"), messages));
    const std::vector<std::uint8_t> first = ReadBytes(folder.Path() / "r.ksr");
    now = MakeTime(2026, 7, 8, 9, 10, 11, 12, 3);
    ASSERT_TRUE(doc.OnSaveDocument(folder.File("r.ksr"), messages));
    const std::vector<std::uint8_t> second = ReadBytes(folder.Path() / "r.ksr");

    // Same content gives the same size; a different length would mean more than the time had
    // changed.
    ASSERT_EQ(first.size(), second.size());
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] != second[i])
            differing.push_back(i);
    }
    ASSERT_FALSE(differing.empty());
    // All differences lie in one 14-byte date-time that reads as the second save's time.
    const std::size_t start = differing.front();
    EXPECT_LT(differing.back() - start, 14u);
    // The 14-byte time is seven little-endian 16-bit fields, with day at offset 0 and year at
    // offset 12; for example, 2026 = 0x07EA is stored as EA 07.
    const std::uint16_t day = static_cast<std::uint16_t>(second[start] | second[start + 1] << 8);
    const std::uint16_t year =
        static_cast<std::uint16_t>(second[start + 12] | second[start + 13] << 8);
    EXPECT_EQ(day, 8);
    EXPECT_EQ(year, 2026);
}

// A write that fails part-way leaves the previous file as it was, no scratch file, and a
// report that is still marked modified.
TEST(ReportSaveTest, FailedWriteKeepsThePreviousFileAndTheModifiedFlag) {
    TempFolder folder;
    const std::vector<std::uint8_t> previous(3000, 0x5A);
    test::WriteBytes(folder.Path() / "r.ksr", previous);
    CKestrionDoc doc;
    test::FillDistinctReport(doc);
    doc.note = std::u16string(4000, u'x');  // larger than the file-size limit below

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write crosses the limit; while it is ignored, the
    // write fails with an error that the save has to report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The note alone is 4000 UTF-16 units, which is 8000 bytes in the two-bytes-per-unit text
    // form, so the new file must cross this 4096-byte limit.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    RecordingMessages messages;
    const bool saved_ok = doc.OnSaveDocument(folder.File("r.ksr"), messages);
    // Limit and handler are restored straight after the save, so the checks here and later tests
    // run without the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_NE(ToUtf8(doc.GetLastFileError()).find("Cannot write"), std::string::npos)
        << ToUtf8(doc.GetLastFileError());
    // The failure is reported through GetLastFileError only; no message is shown.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadBytes(folder.Path() / "r.ksr"), previous);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"r.ksr"});
}

TEST(ReportSaveTest, MissingFolderFailsAndKeepsTheModifiedFlag) {
    TempFolder folder;
    CKestrionDoc doc;
    doc.SetModifiedFlag();
    RecordingMessages messages;
    // The folder 'absent' does not exist inside the temporary folder, so the file cannot be
    // created there.
    EXPECT_FALSE(doc.OnSaveDocument(folder.File("absent/r.ksr"), messages));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_NE(doc.GetLastFileError(), u"");
    // The path is taken on only after a successful save, so it stays empty.
    EXPECT_EQ(doc.GetPathName(), u"");
}

TEST(ReportOpenTest, OpenSetsPathTitleAndMeasurementType) {
    // The shown type is process-wide, so it is set to a known value before opening.
    SetDisplayedCharacteristic(1);
    CKestrionDoc first;
    ASSERT_EQ(first.OnOpenDocument(FixturePath("pc_v5.ksr").u16string()), OpenResult::Opened);
    EXPECT_FALSE(first.IsModified());
    EXPECT_EQ(first.GetTitle(), u"pc_v5.ksr");
    EXPECT_EQ(first.GetTitleWithoutExtension(), u"pc_v5");
    EXPECT_EQ(first.author, u"A. Author");
    EXPECT_EQ(GetDisplayedCharacteristic(), 1);

    // Opening a second report changes the type every open report is shown in.
    CKestrionDoc second;
    ASSERT_EQ(second.OnOpenDocument(FixturePath("ce_v1.ksr").u16string()), OpenResult::Opened);
    EXPECT_EQ(GetDisplayedCharacteristic(), 2);
}

TEST(ReportOpenTest, EachReportKeepsAndSavesItsOwnMeasurementType) {
    TempFolder folder;
    CKestrionDoc susceptibility;
    ASSERT_EQ(susceptibility.OnOpenDocument(FixturePath("pc_v5.ksr").u16string()),
              OpenResult::Opened);
    CKestrionDoc period;
    ASSERT_EQ(period.OnOpenDocument(FixturePath("ce_v1.ksr").u16string()), OpenResult::Opened);
    EXPECT_EQ(susceptibility.measurementType, 1);
    EXPECT_EQ(period.measurementType, 2);
    // The first report is still shown and saved as what it is, whatever was opened later.
    EXPECT_EQ(ReportTextSettings(susceptibility, -1).display.displayedCharacteristic, 1);
    RecordingMessages messages;
    ASSERT_TRUE(susceptibility.OnSaveDocument(folder.File("again.ksr"), messages));
    CKestrionDoc reread;
    ASSERT_EQ(reread.OnOpenDocument(folder.File("again.ksr")), OpenResult::Opened);
    // Measurement type 1 survives the save and the reread.
    EXPECT_EQ(reread.measurementType, 1);
}

TEST(ReportOpenTest, DamagedFileFailsWithAMessageAndNothingHalfRead) {
    SetDisplayedCharacteristic(2);
    CKestrionDoc doc;
    // Construction resets the shown type to 1 (see NewDocument), so 2 is set again here; otherwise
    // the last check could not tell whether the failed open changed it.
    SetDisplayedCharacteristic(2);
    EXPECT_EQ(doc.OnOpenDocument(FixturePath("truncated.ksr").u16string()), OpenResult::Failed);
    EXPECT_NE(doc.GetLastFileError(), u"");
    // The settings read before the end of the file were dropped again, and the type stored
    // in the unreadable file was not applied.
    EXPECT_EQ(doc.author, u"");
    EXPECT_EQ(doc.reportFamily, 0);
    EXPECT_TRUE(doc.protocol.commands.empty());
    EXPECT_EQ(doc.store.Count(), 0);
    // No path is taken from a file that failed to open.
    EXPECT_EQ(doc.GetPathName(), u"");
    EXPECT_EQ(GetDisplayedCharacteristic(), 2);
}

TEST(ReportOpenTest, MissingFileFails) {
    CKestrionDoc doc;
    EXPECT_EQ(doc.OnOpenDocument(FixturePath("absent.ksr").u16string()), OpenResult::Failed);
    // A file that cannot be opened gives Failed with an error text, just as a damaged one does.
    EXPECT_NE(doc.GetLastFileError(), u"");
}

TEST(ReportOpenTest, UnknownVersionLeavesTheDocumentAsConstructed) {
    CKestrionDoc doc;
    EXPECT_EQ(doc.OnOpenDocument(FixturePath("pc_v7.ksr").u16string()), OpenResult::UnknownVersion);
    EXPECT_NE(doc.GetLastFileError(), u"");
    // The version number read from the header is kept, though nothing after it is applied.
    EXPECT_EQ(doc.fileVersion, 7);
    EXPECT_EQ(doc.protocol.cycles, 0);
    EXPECT_EQ(doc.store.Count(), 0);
    EXPECT_EQ(doc.GetPathName(), u"");
}

TEST(ReportOpenTest, InconsistentStoreOpensRepaired) {
    CKestrionDoc doc;
    EXPECT_EQ(doc.OnOpenDocument(FixturePath("store_count_plus_one.ksr").u16string()),
              OpenResult::OpenedWithRepairs);
    EXPECT_NE(doc.GetLastFileError(), u"");
    // The repaired store holds two records and the document opens unmodified, even though its
    // store was rebuilt.
    EXPECT_EQ(doc.store.Count(), 2);
    EXPECT_FALSE(doc.IsModified());
}

}  // namespace
}  // namespace kestrion
