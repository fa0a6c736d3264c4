// The frame's reports without windows: names of new reports, the recent-file list, and what
// the operator is told when a report opens, saves or closes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Documents.h"
#include "platform/Text.h"
#include "report/ReportTestSupport.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

std::u16string Fixture(const char* name) {
    // Report fixtures live under the test data folder set at build time, in its "reports"
    // subfolder.
    return (std::filesystem::path(KESTRION_TEST_DATA) / "reports" / name).u16string();
}

// Message boxes as they were shown; Yes/No/Cancel answered from a queue.
class CBoxes final : public IOperatorMessages {
public:
    std::vector<std::pair<std::u16string, std::u16string>> shown;  // caption, text
    MessageAnswer answer = MessageAnswer::Cancel;
    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption, MessageIcon,
                              MessageButtons buttons) override {
        shown.emplace_back(std::u16string(caption), std::u16string(text));
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : answer;
    }
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }
};

TEST(DocumentsTest, NewReportsAreNumberedInTheOrderTheyAreMade) {
    CNewReportNames names;
    // Numbering starts at 1 and counts up from one CNewReportNames object.
    EXPECT_EQ(names.Next(), u"New Report 1");
    EXPECT_EQ(names.Next(), u"New Report 2");
    EXPECT_EQ(names.Next(), u"New Report 3");
}

TEST(DocumentsTest, DefaultSettingsMakeAReportForManualEntry) {
    CKestrionDoc document;
    CreateReportFromWizard(DefaultNewReportSettings(), document);
    // A freshly made report counts as modified, so closing it without saving asks first.
    EXPECT_TRUE(document.IsModified()) << "closing a new report must ask whether to save it";
    EXPECT_EQ(document.meterDescription, u"Manual Entry");
    EXPECT_EQ(document.reportFamily, 4);
    EXPECT_NE(document.columns, 0);
}

// Re-adding a path moves it to the front instead of listing it twice. A fifth path pushes out the
// oldest, and an empty path is ignored.
TEST(DocumentsTest, RecentFilesKeepTheLastFourMostRecentFirstEachOnce) {
    const struct {
        std::vector<std::u16string> added;
        std::vector<std::u16string> expected;
    } cases[] = {
        {{u"a"}, {u"a"}},
        {{u"a", u"b", u"c"}, {u"c", u"b", u"a"}},
        {{u"a", u"b", u"a"}, {u"a", u"b"}},
        {{u"a", u"b", u"c", u"d", u"e"}, {u"e", u"d", u"c", u"b"}},
        {{u"a", u"b", u"c", u"d", u"b"}, {u"b", u"d", u"c", u"a"}},
        {{u"a", u""}, {u"a"}},
    };
    for (const auto& c : cases) {
        CRecentFiles recent;
        for (const auto& path : c.added) recent.Add(path);
        EXPECT_EQ(recent.Entries(), c.expected);
    }
    CRecentFiles loaded;
    // Load keeps the given order but drops the empty entry and the repeated "x". It keeps the
    // first four, so "v" is lost.
    loaded.Load({u"x", u"", u"y", u"x", u"z", u"w", u"v"});
    EXPECT_EQ(loaded.Entries(), (std::vector<std::u16string>{u"x", u"y", u"z", u"w"}));
    // Removal closes the gap and leaves the remaining order as it was.
    loaded.Remove(u"y");
    EXPECT_EQ(loaded.Entries(), (std::vector<std::u16string>{u"x", u"z", u"w"}));
}

TEST(DocumentsTest, OpeningTellsTheOperatorWhatTheReaderFound) {
    const struct {
        const char* file;
        bool opens;
        const char16_t* caption;  // nullptr: no box
    } cases[] = {
        {"pc_v5.ksr", true, nullptr},
        {"headerless.ksr", true, nullptr},
        {"store_count_plus_one.ksr", true, u"ARCHIVE LOAD ERROR!"},
        {"truncated.ksr", false, u"FILE OPEN ERROR!"},
        {"pc_v7.ksr", false, u"FILE OPEN ERROR!"},
        {"no-such-report.ksr", false, u"FILE OPEN ERROR!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CBoxes boxes;
        const std::u16string path = Fixture(c.file);
        const auto document = OpenReport(path, boxes);
        EXPECT_EQ(document != nullptr, c.opens);
        if (c.caption == nullptr) {
            EXPECT_TRUE(boxes.shown.empty());
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].first, c.caption);
        if (!c.opens) {
            // The box names the file and the reason.
            EXPECT_NE(boxes.shown[0].second.find(path), std::u16string::npos);
            // The text must be more than the bare path plus a few words, so a box that shows only
            // the file name fails.
            EXPECT_GT(boxes.shown[0].second.size(), path.size() + 12);
        }
    }
}

TEST(DocumentsTest, UnknownVersionIsRefusedAndItsFileLeftAlone) {
    test::TempFolder folder;
    const std::u16string copy = folder.File("future.ksr");
    std::filesystem::copy_file(Fixture("pc_v7.ksr"), std::filesystem::path(copy));
    const auto before = std::filesystem::last_write_time(std::filesystem::path(copy));
    const auto size = std::filesystem::file_size(std::filesystem::path(copy));
    CBoxes boxes;
    EXPECT_EQ(OpenReport(copy, boxes), nullptr);
    // Refusing an unknown version must neither rewrite nor truncate the file. Both the
    // modification time and the size are compared.
    EXPECT_EQ(std::filesystem::last_write_time(std::filesystem::path(copy)), before);
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(copy)), size);
}

TEST(DocumentsTest, AFailedSaveSaysWhyAndKeepsTheReportModified) {
    // The superuser ignores folder permissions, so the save would succeed and the test would mean
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop the superuser";
    test::TempFolder folder;
    CKestrionDoc document;
    test::FillDistinctReport(document);
    ASSERT_TRUE(document.IsModified());
    // Mode 0500 removes write permission from the folder, so creating the file there fails.
    ASSERT_EQ(chmod(folder.Path().c_str(), 0500), 0);
    CBoxes boxes;
    EXPECT_FALSE(SaveReport(document, folder.File("core.ksr"), boxes));
    // Write permission is restored before any assertion, so the folder can be removed even if a
    // check below fails.
    chmod(folder.Path().c_str(), 0700);
    EXPECT_TRUE(document.IsModified());
    // The window title ends in " *" while the report is modified.
    EXPECT_EQ(ReportWindowTitle(document).substr(ReportWindowTitle(document).size() - 2), u" *");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, u"FILE SAVE ERROR!");
    // The box carries the document's own last file error, so the operator sees the reason and not
    // just the failure.
    EXPECT_NE(boxes.shown[0].second.find(document.GetLastFileError()), std::u16string::npos);
}

TEST(DocumentsTest, AFailedSaveIntoAMissingFolderSaysWhy) {
    test::TempFolder folder;
    CKestrionDoc document;
    test::FillDistinctReport(document);
    CBoxes boxes;
    // The missing subfolder is not created, so the save fails and the report stays modified.
    EXPECT_FALSE(SaveReport(document, folder.File("missing/core.ksr"), boxes));
    EXPECT_TRUE(document.IsModified());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, u"FILE SAVE ERROR!");
}

TEST(DocumentsTest, SavedReportLosesItsStarAndClosesWithoutAsking) {
    test::TempFolder folder;
    CKestrionDoc document;
    test::FillDistinctReport(document);
    CBoxes boxes;
    ASSERT_TRUE(SaveReport(document, folder.File("core.ksr"), boxes));
    EXPECT_TRUE(boxes.shown.empty());
    // After saving, the title is just the file name, with no star.
    EXPECT_EQ(ReportWindowTitle(document), u"core.ksr");
    // An unmodified report closes as Discard without asking, so no box is shown.
    EXPECT_EQ(AskSaveChanges(document, boxes), CloseAnswer::Discard);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(DocumentsTest, ClosingAModifiedReportAsksAndFollowsTheAnswer) {
    const struct {
        MessageAnswer answer;
        CloseAnswer expected;
    } cases[] = {
        {MessageAnswer::Yes, CloseAnswer::Save},
        {MessageAnswer::No, CloseAnswer::Discard},
        {MessageAnswer::Cancel, CloseAnswer::Cancel},
    };
    for (const auto& c : cases) {
        CKestrionDoc document;
        document.SetTitle(u"New Report 2");
        document.SetModifiedFlag();
        CBoxes boxes;
        boxes.answer = c.answer;
        EXPECT_EQ(AskSaveChanges(document, boxes), c.expected);
        ASSERT_EQ(boxes.shown.size(), 1u);
        // The question names the report by its title.
        EXPECT_EQ(boxes.shown[0].second, u"Save changes to New Report 2?");
    }
}

TEST(DocumentsTest, SaveAsNamesGetTheReportExtension) {
    const struct {
        const char16_t* typed;
        const char16_t* saved;
    } cases[] = {
        {u"/data/core", u"/data/core.ksr"},
        {u"/data/core.ksr", u"/data/core.ksr"},
        {u"/data/core.ksr.bak", u"/data/core.ksr.bak"},
        {u"", u""},
    };
    // The extension is added only when the name does not already end in ".ksr", so "core.ksr.bak"
    // stays as typed. An empty name stays empty.
    for (const auto& c : cases) EXPECT_EQ(WithReportExtension(c.typed), c.saved);
}

}  // namespace
}  // namespace kestrion
