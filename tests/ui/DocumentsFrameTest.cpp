// Reports in the main frame: opening, new reports, saving with and without success, and
// closing with unsaved changes, on the offscreen platform.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <string>

#include "UiTestSupport.h"
#include "app/Documents.h"
#include "app/ReportViewLayout.h"
#include "report/ReportTestSupport.h"
#include "support/ScopedSerialPorts.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"

namespace kestrion::testing {
namespace {

QString Fixture(const char* name) {
    return QString::fromStdString(
        (std::filesystem::path(KESTRION_TEST_DATA) / "reports" / name).string());
}

TEST(DocumentsFrame, OpeningAReportShowsItOnceAndRemembersIt) {
    MeterlessFrame f;
    CChildFrame* child = f.frame.OpenFile(Fixture("pc_v5.ksr"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->windowTitle(), "pc_v5.ksr");
    EXPECT_EQ(child->Document().author, u"A. Author");
    // The same file again shows the window it has.
    EXPECT_EQ(f.frame.OpenFile(Fixture("pc_v5.ksr")), child);
    EXPECT_EQ(f.frame.Children().size(), 1u);
    ASSERT_FALSE(f.frame.RecentFiles().Entries().empty());
    EXPECT_EQ(ToQString(f.frame.RecentFiles().Entries().front()),
              QFileInfo(Fixture("pc_v5.ksr")).absoluteFilePath());
    EXPECT_TRUE(f.boxes.shown.empty());
}

TEST(DocumentsFrame, AReportThatCannotBeOpenedIsNamedWithTheReason) {
    MeterlessFrame f;
    EXPECT_EQ(f.frame.OpenFile(Fixture("truncated.ksr")), nullptr);
    EXPECT_TRUE(f.frame.Children().empty());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, u"FILE OPEN ERROR!");
    EXPECT_NE(f.boxes.shown[0].text.find(u"truncated.ksr"), std::u16string::npos);
}

TEST(DocumentsFrame, NewReportsAreNumberedAndAskBeforeTheyAreClosed) {
    MeterlessFrame f;
    f.frame.AddNewReport(DefaultNewReportSettings());
    f.frame.AddNewReport(DefaultNewReportSettings());
    ASSERT_EQ(f.frame.Children().size(), 2u);
    CChildFrame* second = f.frame.ActiveChild();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->windowTitle(), "New Report 2 *");
    // Cancel keeps the window; No closes it without saving.
    f.boxes.answers.push_back(MessageAnswer::Cancel);
    EXPECT_FALSE(second->close());
    EXPECT_EQ(f.frame.Children().size(), 2u);
    f.boxes.answers.push_back(MessageAnswer::No);
    EXPECT_TRUE(second->close());
    ASSERT_TRUE(WaitFor([&] { return f.frame.Children().size() == 1u; }, 5000));
    EXPECT_EQ(f.boxes.CountCaption(u"Kestrion"), 2u);
    EXPECT_EQ(f.boxes.shown.back().text, u"Save changes to New Report 2?");

    // Leaving the program asks for the other one; Cancel keeps the program open.
    f.boxes.answers.push_back(MessageAnswer::Cancel);
    EXPECT_FALSE(f.frame.close());
    EXPECT_TRUE(f.frame.isVisible());
}

TEST(DocumentsFrame, SavingKeepsTheStarUntilTheReportIsReallyOnDisk) {
    test::TempFolder folder;
    const std::filesystem::path copy = folder.Path() / "core.ksr";
    std::filesystem::copy_file(Fixture("pc_v5.ksr").toStdString(), copy);
    MeterlessFrame f;
    CChildFrame* child = f.frame.OpenFile(QString::fromStdString(copy.string()));
    ASSERT_NE(child, nullptr);
    child->Document().author = u"B. Author";
    child->Document().SetModifiedFlag();
    child->UpdateTitle();
    EXPECT_EQ(child->windowTitle(), "core.ksr *");

    EXPECT_TRUE(f.frame.SaveChild(*child, false));
    EXPECT_EQ(child->windowTitle(), "core.ksr");
    CKestrionDoc reread;
    ASSERT_EQ(reread.OnOpenDocument(copy.u16string()), OpenResult::Opened);
    EXPECT_EQ(reread.author, u"B. Author");

    // Its folder gone, the save fails, says why and keeps the star.
    child->Document().author = u"C. Author";
    child->Document().SetModifiedFlag();
    std::filesystem::remove_all(folder.Path());
    EXPECT_FALSE(f.frame.SaveChild(*child, false));
    EXPECT_EQ(child->windowTitle(), "core.ksr *");
    ASSERT_FALSE(f.boxes.shown.empty());
    EXPECT_EQ(f.boxes.shown.back().caption, u"FILE SAVE ERROR!");
    EXPECT_NE(f.boxes.shown.back().text.find(child->Document().GetLastFileError()),
              std::u16string::npos);
    child->Document().SetModifiedFlag(false);  // let the fixture close without asking
}

// What `kestrion-cli COMMAND REPORT OUT` writes, as bytes.
QByteArray CommandLineOutput(const char* command, const QString& report, const QString& out) {
    QProcess cli;
    cli.start(KESTRION_CLI_PATH, {command, report, out});
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0)
        return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DocumentsFrame, CopyAndExportsWriteWhatTheCommandLineWrites) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray cliText =
        CommandLineOutput("export", Fixture("pc_v5.ksr"), folder.filePath("cli.txt"));
    const QByteArray cliCsv =
        CommandLineOutput("csv", Fixture("pc_v5.ksr"), folder.filePath("cli.csv"));
    ASSERT_FALSE(cliText.isEmpty());
    ASSERT_FALSE(cliCsv.isEmpty());

    MeterlessFrame f;
    CChildFrame* child = f.frame.OpenFile(Fixture("pc_v5.ksr"));
    ASSERT_NE(child, nullptr);
    CKestrionView& view = child->View();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
    view.setFocus();
    ASSERT_TRUE(WaitFor([&] { return view.hasFocus(); }, 5000));

    // Home selects every record (End would clear the selection again), Ctrl+C copies them
    // with the decimal point (the question's "No").
    QGuiApplication::clipboard()->clear();
    f.boxes.answers.push_back(MessageAnswer::No);
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    QString exported = QString::fromUtf16(reinterpret_cast<const char16_t*>(cliText.constData()),
                                          cliText.size() / 2);
    exported.replace("\r\n", "\n");
    EXPECT_EQ(copied, exported);
    EXPECT_EQ(f.boxes.CountCaption(u"CHOOSE DECIMAL SEPARATOR"), 1u);

    // The window's exports are the command line's, byte for byte; the question is not
    // asked again in this window.
    ASSERT_TRUE(child->ExportText(folder.filePath("window.txt")));
    ASSERT_TRUE(child->ExportCsv(folder.filePath("window.csv")));
    QFile text(folder.filePath("window.txt"));
    QFile csv(folder.filePath("window.csv"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), cliText);
    EXPECT_EQ(csv.readAll(), cliCsv);
    EXPECT_EQ(f.boxes.CountCaption(u"CHOOSE DECIMAL SEPARATOR"), 1u);
    EXPECT_EQ(f.boxes.CountCaption(u"File Saved"), 2u);

    // An export that cannot be written says why.
    EXPECT_FALSE(child->ExportText(folder.filePath("missing/window.txt")));
    EXPECT_EQ(f.boxes.shown.back().caption, u"SYSTEM ERROR!");
}

// The Edit menu's commands go to the in-place edit box while it has the focus, and to the
// report's records otherwise; Paste has only the box to go to.
TEST(DocumentsFrame, EditMenuServesTheEditBoxWhileItIsOpenAndTheRecordsOtherwise) {
    MeterlessFrame f;
    CChildFrame* child = f.frame.OpenFile(Fixture("pc_v5.ksr"));
    ASSERT_NE(child, nullptr);
    CKestrionView& view = child->View();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
    view.setFocus();
    ASSERT_TRUE(WaitFor([&] { return view.hasFocus(); }, 5000));

    const auto action = [&](QKeySequence::StandardKey key) -> QAction* {
        for (QAction* item : f.frame.findChildren<QAction*>())
            if (item->shortcut() == QKeySequence(key))
                return item;
        ADD_FAILURE() << "no action for " << QKeySequence(key).toString().toStdString();
        return nullptr;
    };
    QAction* cut = action(QKeySequence::Cut);
    QAction* copy = action(QKeySequence::Copy);
    QAction* paste = action(QKeySequence::Paste);
    ASSERT_TRUE(cut && copy && paste);
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(cut->isEnabled());
    EXPECT_FALSE(paste->isEnabled());

    // Double-click the first record's identifier: the box opens with the focus.
    structColumnSlot name{};
    for (const structColumnSlot& slot : view.ColumnSlots())
        if (slot.bit == kColumnSampleId)
            name = slot;
    ASSERT_EQ(name.bit, kColumnSampleId);
    const structViewRect row = RowRect(view.Layout(), view.Model().FirstVisibleRow(), 0);
    const QPoint at((name.rect.left + name.rect.right) / 2, row.top + kReportRowHeight / 2);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    QLineEdit* box = view.EditBox();
    ASSERT_TRUE(box->isVisible());
    ASSERT_TRUE(WaitFor([&] { return box->hasFocus(); }, 5000));
    EXPECT_TRUE(paste->isEnabled());

    QGuiApplication::clipboard()->setText(QStringLiteral("Core 7"));
    box->selectAll();
    paste->trigger();
    EXPECT_EQ(box->text(), QStringLiteral("Core 7"));
    box->setSelection(0, 4);
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Core"));
    box->setSelection(4, 2);
    cut->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" 7"));
    EXPECT_EQ(box->text(), QStringLiteral("Core"));
    // Nothing went to the records: no decimal-mark question, nothing deleted.
    EXPECT_TRUE(f.boxes.shown.empty());
    const std::int64_t records = child->Document().store.Count();

    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(box->isVisible());
    CMeasurement first;
    ASSERT_EQ(child->Document().store.GetRecord(view.Model().IdAt(0), first), kStoreOk);
    EXPECT_EQ(first.name, u"Core");
    view.setFocus();
    ASSERT_TRUE(WaitFor([&] { return view.hasFocus(); }, 5000));
    EXPECT_FALSE(paste->isEnabled());

    // With the table focused Copy takes the selected records (Home selects them all),
    // asking for the decimal mark first; the renamed record is among them.
    QTest::keyClick(&view, Qt::Key_Home);
    f.boxes.answers.push_back(MessageAnswer::No);
    QGuiApplication::clipboard()->clear();
    copy->trigger();
    EXPECT_EQ(f.boxes.CountCaption(u"CHOOSE DECIMAL SEPARATOR"), 1u);
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), records + 2) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Core\\s"))).size(), 1);
    EXPECT_EQ(child->Document().store.Count(), records);
}

}  // namespace
}  // namespace kestrion::testing
