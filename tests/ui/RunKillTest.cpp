// A desktop run killed mid-run: the program is started again (here: the report opened in a
// new frame of another process) and offers the records the run had taken.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "RunTestSupport.h"
#include "UiTestSupport.h"
#include "report/RunJournal.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QtText.h"
#include "ui/shell/ReportRun.h"

namespace kestrion::testing {
namespace {

constexpr char kChildReportVariable[] = "KESTRION_TEST_KILLED_RUN_REPORT";
constexpr int kSamples = 8;

// The program that is killed: it saves a report to the path it is given, starts a run of a
// blank and eight samples on the demo TQ6 and waits to be killed. Only run by the test below.
TEST(RunKill, ProgramKilledDuringItsRun) {
    const QString path = qEnvironmentVariable(kChildReportVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "started only by RunKill.AKilledRunIsOfferedWhenTheReportIsOpenedAgain";
    RunFrame f;
    CChildFrame* child =
        f.ReadyReport({Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, kSamples, 300.0f)});
    ASSERT_NE(child, nullptr);
    child->Document().SetPathName(FromQString(path));
    ASSERT_TRUE(f.frame.frame->SaveChild(*child, false));
    std::deque<std::string> answers = {"name Core"};
    for (int i = 0; i < kSamples; ++i) answers.push_back("next");
    f.script.answers = std::move(answers);
    CRunAnswerer answerer(f.script);
    Click(*child, kIdStartMeasurement);
    WaitFor([] { return false; }, 60000);
    ADD_FAILURE() << "the run was not killed";
}

TEST(RunKill, AKilledRunIsOfferedWhenTheReportIsOpenedAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("core.ksr"));
    const std::filesystem::path journal = path.toStdString() + ".journal";

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildReportVariable), path);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=RunKill.ProgramKilledDuringItsRun")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Killed once three samples are safe in the journal (the blank and its naming come
    // first), in the middle of the cycle.
    std::size_t inserted = 0;
    const bool measuring = WaitFor(
        [&] {
            structJournalContents contents;
            std::string error;
            inserted = 0;
            if (std::filesystem::exists(journal) && ReadJournal(journal, contents, error)) {
                for (const structJournalEntry& change : contents.changes)
                    inserted += change.kind == JournalEntryKind::Insert ? 1 : 0;
            }
            return inserted >= 4;
        },
        kRunWaitMs);
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_TRUE(measuring) << program.readAllStandardOutput().toStdString();

    MeterlessFrame f;
    f.boxes.answers.push_back(MessageAnswer::Yes);
    CChildFrame* child = f.frame.OpenFile(path);
    ASSERT_EQ(f.boxes.CountCaption(u"RECOVER MEASUREMENTS"), 1u);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->windowTitle().endsWith(" *"));
    // Every record journalled before the kill is back; the run had no time for the rest.
    EXPECT_GE(child->Document().store.Count(), static_cast<std::int64_t>(inserted) - 1);
    EXPECT_LT(child->Document().store.Count(), kSamples + 1);
    ASSERT_TRUE(f.frame.SaveChild(*child, false));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace kestrion::testing
