// Copy and the exports of a report window without widgets: the decimal-mark question asked
// once, what Copy takes, and what the operator is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/ReportTextCommands.h"
#include "report/ReportTestSupport.h"

namespace kestrion {
namespace {

// Stands in for the operator: it keeps every caption it is shown, in order, answers Ok to any
// Ok-only box, and gives `answer` to every other box, which is how each test picks the decimal
// mark.
class CAnswers final : public IOperatorMessages {
public:
    // Default No; with it the first test ends on the point as decimal mark, while Yes in the
    // export test ends on the comma.
    MessageAnswer answer = MessageAnswer::No;
    // Read with std::count and back() to check how often a question was asked and what the last
    // message was.
    std::vector<std::u16string> captions;
    MessageAnswer ShowMessage(std::u16string_view, std::u16string_view caption, MessageIcon,
                              MessageButtons buttons) override {
        captions.emplace_back(caption);
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : answer;
    }
    // Both return false without filling the question, so any text or value prompt comes back
    // unanswered.
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }
};

// Counts newline characters, so a text whose every line ends in '\n' gives its line count; a
// header alone counts 1.
std::size_t Lines(const std::u16string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n'));
}

// The bools passed to CopyText are, per the comment below, whether a row is pointed and whether
// the command is Cut.
TEST(ReportTextCommandsTest, CopyTakesTheSelectedRecordsAndNeedsAPointedRowOrASelection) {
    CKestrionDoc document;
    test::FillDistinctReport(document);
    CMeasurementStore::RecordIdList ids;
    document.GetSortedMeasurements(0, ids, 0);
    // At least two records are needed so that selecting only the first leaves the others out of
    // the copy.
    ASSERT_GE(ids.size(), 2u);
    CAnswers answers;
    CReportTextCommands commands(document);

    // Nothing selected and nothing pointed: Copy does nothing; with a pointed row it copies
    // the header alone; Cut always copies.
    EXPECT_FALSE(commands.CopyText(ids, false, false, answers));
    // No selection but a pointed row: only the header line comes back.
    const auto headerOnly = commands.CopyText(ids, true, false, answers);
    ASSERT_TRUE(headerOnly);
    EXPECT_EQ(Lines(*headerOnly), 1u);
    EXPECT_NE(headerOnly->back(), u' ') << "the closing blank is not copied";
    // Cut copies even with nothing pointed or selected.
    EXPECT_TRUE(commands.CopyText(ids, false, true, answers));

    // The selection flag is set on the stored record itself, since Copy reads the records' own
    // flags, not a view's selection.
    const std::int64_t firstId = document.store.Records().begin()->first;
    CMeasurement record = document.store.Records().begin()->second;
    record.selected = 1;
    // UpdateField must report 0 here, or the copy below would still see nothing selected.
    ASSERT_EQ(document.store.UpdateField(kFieldRecordOnly, record, firstId), 0);
    const auto one = commands.CopyText(ids, false, false, answers);
    ASSERT_TRUE(one);
    // Header plus the one selected record gives two lines.
    EXPECT_EQ(Lines(*one), 2u);
    // The decimal mark was asked once, at the first copy.
    EXPECT_EQ(
        std::count(answers.captions.begin(), answers.captions.end(), u"CHOOSE DECIMAL SEPARATOR"),
        1);
    // The single question was answered No by CAnswers, which leaves the point.
    EXPECT_EQ(commands.DecimalMarkChoice(), kDecimalMarkPoint);
}

// The same command object is reused across all three exports, so the decimal mark asked during the
// first export carries over.
TEST(ReportTextCommandsTest, ExportsTellWhereTheFileWentOrWhyNot) {
    test::TempFolder folder;
    CKestrionDoc document;
    test::FillDistinctReport(document);
    CMeasurementStore::RecordIdList ids;
    document.GetSortedMeasurements(0, ids, 0);
    CAnswers answers;
    answers.answer = MessageAnswer::Yes;  // the comma
    CReportTextCommands commands(document);
    // Success ends with a "File Saved" box, so the last caption is checked right after.
    EXPECT_TRUE(commands.ExportText(ids, folder.File("out.txt"), answers));
    EXPECT_EQ(answers.captions.back(), u"File Saved");
    EXPECT_EQ(commands.DecimalMarkChoice(), kDecimalMarkComma);
    EXPECT_TRUE(commands.ExportCsv(ids, folder.File("out.csv"), answers));
    EXPECT_GT(std::filesystem::file_size(std::filesystem::path(folder.File("out.csv"))), 0u);
    // The "missing" subfolder is never created, so writing fails and the operator gets the system
    // error box instead.
    EXPECT_FALSE(commands.ExportText(ids, folder.File("missing/out.txt"), answers));
    EXPECT_EQ(answers.captions.back(), u"SYSTEM ERROR!");
}

}  // namespace
}  // namespace kestrion
