// Recovering measurements in the main frame: the offer made when a report with a run journal
// of an earlier session is opened, and the reports never saved offered at start-up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "UiTestSupport.h"
#include "core/OperatorMessages.h"
#include "report/DocumentJournal.h"
#include "report/ReportDocument.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QtText.h"

namespace kestrion::testing {
namespace {

namespace fs = std::filesystem;

class QuietMessages : public IOperatorMessages {
public:
    MessageAnswer ShowMessage(std::u16string_view, std::u16string_view, MessageIcon,
                              MessageButtons) override {
        return MessageAnswer::Ok;
    }
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }
};

void Add(CKestrionDoc& doc, const char16_t* name, double value) {
    CMeasurement record;
    record.name = name;
    record.kind = 2;
    record.measuredValue = CGreat(value);
    record.correctedValue = CGreat(value);
    doc.AddMeasurement(record);
}

// A report saved with one record, then measured into by a session that ended without a save
// (a killed program): two records are only in its journal.
void LeaveJournal(const std::string& path) {
    CKestrionDoc doc;
    Add(doc, u"Saved", 1.0);
    QuietMessages quiet;
    ASSERT_TRUE(doc.OnSaveDocument(FromUtf8(path), quiet));
    std::string error;
    ASSERT_TRUE(doc.Journal().Begin(error)) << error;
    Add(doc, u"Measured 1", 2.0);
    Add(doc, u"Measured 2", 3.0);
}

TEST(RecoveryFrame, OpeningAReportOffersTheRecordsItsJournalKept) {
    struct Case {
        MessageAnswer answer;
        bool opened;
        std::int64_t records;
        bool journalLeft;
    };
    const Case cases[] = {
        {MessageAnswer::Yes, true, 3, true},  // recovered; the journal goes on until a save
        {MessageAnswer::No, true, 1, false},  // given up: the report as last saved
        {MessageAnswer::Cancel, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        QTemporaryDir dir;
        const std::string report = (fs::path(dir.path().toStdString()) / "core.ksr").string();
        LeaveJournal(report);
        MeterlessFrame f;
        f.boxes.answers.push_back(c.answer);
        CChildFrame* child = f.frame.OpenFile(QString::fromStdString(report));
        ASSERT_EQ(f.boxes.CountCaption(u"RECOVER MEASUREMENTS"), 1u);
        EXPECT_NE(f.boxes.shown[0].text.find(u"holds 2 change(s)"), std::u16string::npos);
        EXPECT_EQ(fs::exists(report + ".journal"), c.journalLeft);
        ASSERT_EQ(child != nullptr, c.opened);
        if (child == nullptr)
            continue;
        EXPECT_EQ(child->Document().store.Count(), c.records);
        const bool recovered = c.answer == MessageAnswer::Yes;
        EXPECT_EQ(child->windowTitle(), recovered ? "core.ksr *" : "core.ksr");
        if (recovered) {
            // Saved, the recovered records are in the file and the journal has gone.
            ASSERT_TRUE(f.frame.SaveChild(*child, false));
            EXPECT_FALSE(fs::exists(report + ".journal"));
            CKestrionDoc saved;
            ASSERT_EQ(saved.OnOpenDocument(FromUtf8(report)), OpenResult::Opened);
            EXPECT_EQ(saved.store.Count(), 3);
        }
    }
}

// A report never saved whose program was killed: offered at start-up, it opens as a new
// unsaved window, and its journal becomes this program's (no longer an orphan).
TEST(RecoveryFrame, UnsavedReportsOfAKilledProgramAreOfferedAtStartUp) {
    QTemporaryDir dir;
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_DATA_HOME", dir.path().toUtf8().constData(), 1);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const fs::path orphan = fs::path(dir.path().toStdString()) / "Kestrion" /
                            ("unsaved-" + std::to_string(child) + "-1.ksr.journal");
    {
        CKestrionDoc doc;
        Add(doc, u"Before", 1.0);
        std::string error;
        ASSERT_TRUE(doc.Journal().Begin(error, orphan)) << error;
        Add(doc, u"During", 2.0);
    }
    MeterlessFrame f;
    f.boxes.answers.push_back(MessageAnswer::Yes);
    f.frame.RecoverUnsavedReports();
    ASSERT_EQ(f.frame.Children().size(), 1u);
    CChildFrame* window = f.frame.Children().front();
    EXPECT_EQ(window->windowTitle(), "Recovered Report 1 *");
    EXPECT_EQ(window->Document().store.Count(), 2);
    EXPECT_NE(f.boxes.shown[0].text.find(u"Kestrion ended without saving a new report."),
              std::u16string::npos);
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(OrphanJournals().empty());
    EXPECT_TRUE(window->Document().Journal().IsActive());

    // Closed without saving, the records are given up for good.
    f.boxes.answers.push_back(MessageAnswer::No);
    const fs::path own = window->Document().Journal().Path();
    ASSERT_TRUE(fs::exists(own));
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(fs::exists(own));

    if (before != nullptr)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kestrion::testing
