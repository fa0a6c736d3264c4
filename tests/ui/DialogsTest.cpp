// The report window's dialogs as widgets on the offscreen platform: the statistics dialog
// against `kestrion-cli stats` on the same report file, the measurement information and the
// position details driven as the operator drives them, and every box wide enough for its text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "app/RecordDialogs.h"
#include "app/ReportViewModel.h"
#include "app/StatisticsDialogModel.h"
#include "core/Catalogues.h"
#include "report/ReportDocument.h"
#include "ui/dialogs/MeasurementDlg.h"
#include "ui/dialogs/MeasurementPositionDlg.h"
#include "ui/dialogs/StatisticsDlg.h"
#include "ui/shell/QtText.h"

namespace kestrion::testing {
namespace {

// Every record is named "Sample" and dated the same hour, 10 o'clock on 15 June 2023, so `minute`
// and `second` alone spread the records in time.
CMeasurement Record(double value, double x, double y, double depth, std::uint16_t minute,
                    std::uint16_t second) {
    CMeasurement r;
    r.name = u"Sample";
    r.SetValue(CGreat(value), 1, 0, 1);
    r.SetPosition(CGreat(x), CGreat(y));
    r.SetDepth(CGreat(depth));
    r.time = structDateTime{2023, 6, 0, 15, 10, minute, second, 0};
    return r;
}

// A grid report with a cgs display and varied values, positions and depths.
void FillReport(CKestrionDoc& doc) {
    // Only characteristic 1 is switched to cgs, which is what gives the value boxes their " cgs"
    // suffix.
    doc.notationKind = 1;
    doc.digits = 3;
    doc.graphKind = 2;
    for (structMeasureUnit& pair : doc.units)
        if (pair.characteristic == 1)
            pair.unit = kUnitCgs;
    // Positions come out as x = 0, 0.5, 1, 0, 0.5 and y = 0, 0, 0, 2, 2, so the distinct x step is
    // 0.5 and the y step is 2. Times run from 10:00:00 to 10:52:28 in 13-minute-7-second steps.
    const double values[] = {1.25e-3, -4.5e-5, 7.75e-3, 2.0e-4, 3.3e-3};
    for (int i = 0; i < 5; ++i) {
        CMeasurement r =
            Record(values[i], i % 3 * 0.5, i / 3 * 2.0, 0.1 * i, static_cast<std::uint16_t>(i * 13),
                   static_cast<std::uint16_t>(i * 7));
        doc.AddMeasurement(r);
    }
}

// `kestrion-cli stats` output: caption -> value, and the title line.
std::map<std::string, std::string> RunCliStats(const QString& path, std::string& title) {
    // Waits up to 60 s for the process. The first output line is the title; each later line with a
    // colon after its first character is split into a caption, colon included, and the text after
    // the colon and one space.
    QProcess cli;
    cli.start(KESTRION_CLI_PATH, {"stats", path});
    EXPECT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    std::map<std::string, std::string> lines;
    const QStringList output = QString::fromUtf8(cli.readAllStandardOutput()).split('\n');
    title = output.value(0).toStdString();
    for (const QString& line : output.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            lines[line.left(colon + 1).toStdString()] = line.mid(colon + 2).toStdString();
    }
    return lines;
}

// Reports a missing box as a test failure and returns an empty string, so the calling test keeps
// running.
std::string BoxText(const CStatisticsDlg& dialog, int id) {
    const QLineEdit* box = dialog.ValueBox(id);
    EXPECT_NE(box, nullptr) << id;
    return box != nullptr ? box->text().toStdString() : std::string();
}

TEST(StatisticsDlgTest, ShowsWhatTheCommandLinePrintsForTheSameReport) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The report is saved in its own scope, so that document is gone before the command line and a
    // fresh document read the file.
    const QString path = dir.filePath("grid.ksr");
    {
        CKestrionDoc doc;
        FillReport(doc);
        CRecordingMessages boxes;
        ASSERT_TRUE(doc.OnSaveDocument(FromQString(path), boxes));
    }
    std::string cliTitle;
    const std::map<std::string, std::string> cli = RunCliStats(path, cliTitle);
    ASSERT_EQ(cliTitle, "Full Report Statistics");

    CKestrionDoc doc;
    ASSERT_EQ(doc.OnOpenDocument(FromQString(path)), OpenResult::Opened);
    // The grid graph lays its grid out when the report opens; the dialog reads its steps.
    doc.store.DistinctValues(StoreAxis::X);
    doc.store.DistinctValues(StoreAxis::Y);
    // The statistics are compared against what the command line prints for the same file, so both
    // go through the same save and open path.
    CStatisticsDlg dialog(CStatisticsDialogModel::Full(doc, /*meterKind=*/-1));
    EXPECT_EQ(dialog.windowTitle().toStdString(), cliTitle);

    // Position rows on the command line hold two figures, written as "X: <x> Y: <y>", so the two
    // matching boxes are joined in that shape.
    const auto xy = [&](int x, int y) {
        return "X: " + BoxText(dialog, x) + " Y: " + BoxText(dialog, y);
    };
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Number of Measurements:", BoxText(dialog, 1100)},
        {"Overall Testing Period:", BoxText(dialog, 1102)},
        {"Maximum Value Measured:", BoxText(dialog, 1092)},
        {"Minimum Value Measured:", BoxText(dialog, 1188)},
        {"Average of all Values:", BoxText(dialog, 1104)},
        {"Values Total Deviation:", BoxText(dialog, 1106)},
        {"Depth Minimum Measured:", BoxText(dialog, 1121)},
        {"Depth Maximum Measured:", BoxText(dialog, 1122)},
        {"Position Minimum Measured:", xy(1120, 1110)},
        {"Position Maximum Measured:", xy(1112, 1113)},
        {"Position Minimum Interval:", xy(1115, 1116)},
    };
    // Each caption must be present in the command-line output before its text is compared, so a
    // missing line is reported by name.
    for (const auto& [caption, shown] : expected) {
        ASSERT_TRUE(cli.count(caption)) << caption;
        EXPECT_EQ(shown, cli.at(caption)) << caption;
    }
    // Not a comparison of two empty dialogs: the report's figures are there.
    EXPECT_EQ(BoxText(dialog, 1100), "5");
    // The period runs from 10:00:00 to the last record at 10:52:28, which is 52 minutes 28
    // seconds.
    EXPECT_EQ(BoxText(dialog, 1102), "52 m 28 s");
    EXPECT_NE(BoxText(dialog, 1092).find(" cgs"), std::string::npos);
    // The minimum intervals are the distinct-value steps of FillReport's grid: 0.5 on X and 2 on
    // Y.
    EXPECT_EQ(BoxText(dialog, 1115), "0.500000");
    EXPECT_EQ(BoxText(dialog, 1116), "2.000000");
}

// With no record selected, the count box reads "0" and every other box reads "Not Available".
TEST(StatisticsDlgTest, EmptySelectionShowsTheInitialTextsInReadOnlyCentredBoxes) {
    CKestrionDoc doc;
    FillReport(doc);  // nothing selected
    CMeasurementStore::RecordIdList ids;
    doc.store.GetSortedIds(0, ids, false);
    CStatisticsDlg dialog(CStatisticsDialogModel::Selection(doc, ids, kMeterTQ6));
    EXPECT_EQ(dialog.windowTitle(), "Selected Measurements Statistics");
    const auto boxes = dialog.findChildren<QLineEdit*>();
    // The statistics dialog has 14 value boxes but only 11 captions, since some rows, such as the
    // positions, carry an X and a Y box under one caption.
    ASSERT_EQ(boxes.size(), 14);
    for (const QLineEdit* box : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_EQ(box->text(), box->objectName() == "value1100" ? "0" : "Not Available");
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }
    const auto captions = dialog.findChildren<QLabel*>(QRegularExpression("^caption"));
    EXPECT_EQ(captions.size(), 11);
    EXPECT_EQ(dialog.findChild<QLabel*>("caption1099")->text(), " Number of Measurements:");
    EXPECT_EQ(dialog.findChild<QLabel*>("caption1114")->text(), " Minimum Interval:");
}

TEST(StatisticsDlgTest, ShowFullRunsModallyAndCloseEndsIt) {
    CKestrionDoc doc;
    FillReport(doc);
    QString seenTitle;
    QString seenCount;
    // The zero-delay timer fires inside the modal event loop that ShowFull starts. Clicking Close
    // there is what lets ShowFull return; if no modal dialog exists, nothing is recorded and the
    // checks below fail.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CStatisticsDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        seenTitle = dialog->windowTitle();
        seenCount = dialog->ValueBox(1100)->text();
        dialog->CloseButton()->click();
    });
    CStatisticsDlg::ShowFull(doc, kMeterTQ6, nullptr);
    EXPECT_EQ(seenTitle, "Full Report Statistics");
    EXPECT_EQ(seenCount, "5");
}

// --- measurement information --------------------------------------------------------------

TEST(MeasurementDlgTest, ValuesAppearOnFirstActivationAndSelectionsCollapse) {
    CKestrionDoc doc;
    FillReport(doc);
    // Row 0 is record id 3, the third record added: value 7.75e-3 at x = 1, y = 0, depth 0.2.
    const CMeasurementStore::RecordIdList ids = {3, 1};
    std::optional<CMeasurementInfoModel> model =
        CMeasurementInfoModel::ForRow(doc, ids, 0, kMeterTQ6);
    ASSERT_TRUE(model.has_value());
    CMeasurementDlg dialog(std::move(*model));
    EXPECT_EQ(dialog.windowTitle(), "Measurement Info");
    QLineEdit* corrected = dialog.ValueBox(CMeasurementInfoModel::kCorrectedLine);
    // Before the dialog is first shown, the value boxes still hold their initial "Not Set" text.
    EXPECT_EQ(corrected->text(), "Not Set");
    EXPECT_EQ(dialog.findChild<QLabel*>("caption1099")->text(), "GPS (Logitude, Latitude):");

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The third record's 7.75e-3, shown in cgs: divided by 4 pi.
    EXPECT_EQ(corrected->text(), "6.167e-4 cgs");
    EXPECT_EQ(dialog.ValueBox(CMeasurementInfoModel::kRawLine)->text(), "6.167e-4 cgs");
    EXPECT_EQ(dialog.ValueBox(2)->text(), "( 1 , 0 , 0.2 )");
    EXPECT_EQ(dialog.CommentBox()->toPlainText(), "Comment:\n ");

    // The dialog does not keep selections in its value boxes: a five-character selection
    // collapses, leaving the cursor at position 1.
    corrected->setSelection(0, 5);
    EXPECT_FALSE(corrected->hasSelectedText());
    EXPECT_EQ(corrected->cursorPosition(), 1);
    dialog.CloseButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(MeasurementDlgTest, ShowForRowOpensOnlyForARowWithARecord) {
    CKestrionDoc doc;
    FillReport(doc);
    // Row 1 is record id 2. Once that record is removed, row 1 no longer opens a dialog, and row 2
    // lies past the end of the two-entry list.
    const CMeasurementStore::RecordIdList ids = {1, 2};
    int opened = 0;
    const auto closeWhenOpen = [&] {
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<CMeasurementDlg*>(QApplication::activeModalWidget())) {
                ++opened;
                dialog->CloseButton()->click();
            }
        });
    };
    // Only one closing timer is queued, so `opened` can reach 1 only through the first call, the
    // one that must open the dialog.
    closeWhenOpen();
    EXPECT_TRUE(CMeasurementDlg::ShowForRow(doc, ids, 1, kMeterTQ6, nullptr));
    EXPECT_EQ(opened, 1);
    doc.store.Remove(2);
    EXPECT_FALSE(CMeasurementDlg::ShowForRow(doc, ids, 1, kMeterTQ6, nullptr));
    EXPECT_FALSE(CMeasurementDlg::ShowForRow(doc, ids, 2, kMeterTQ6, nullptr));
    EXPECT_EQ(opened, 1);
}

// --- position details ---------------------------------------------------------------------

class CHost final : public IReportViewHost {
public:
    IOperatorMessages& Messages() override { return boxes; }
    void Invalidate() override {}
    void DisplayListChanged() override {}
    void RecordsDeleted() override {}
    void AllRecordsDeleted() override {}
    std::vector<std::int64_t> PendingRecordIds() override { return pending; }
    bool HasRepeatGroups() override { return false; }

    CRecordingMessages boxes;
    std::vector<std::int64_t> pending;
};

TEST(MeasurementPositionDlgTest, BadTextKeepsTheDialogOpenOnTheRefusedBox) {
    CRecordingMessages boxes;
    CMeasurementPositionDlg dialog(Record(1.0, 0.05, 3.0, 2.0, 0, 0), boxes);
    EXPECT_EQ(dialog.windowTitle(), "Position details");
    EXPECT_EQ(dialog.Box(PositionField::X)->text(), "0.05");
    EXPECT_EQ(dialog.Box(PositionField::Depth)->text(), "2");
    EXPECT_EQ(dialog.findChild<QLabel*>("caption1143")->text(), " Depth of measurement in meters:");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // A negative Y is refused with a message box. The dialog stays open and unaccepted, with focus
    // on the Y box and its text selected for retyping.
    dialog.Box(PositionField::Y)->setText("-3");
    dialog.OkButton()->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(ToQString(boxes.shown[0].text), "Enter a number between 0 and 4294967295.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(QApplication::focusWidget(), dialog.Box(PositionField::Y));
    EXPECT_EQ(dialog.Box(PositionField::Y)->selectedText(), "-3");

    // A valid Y is accepted with no further message, and only the edited field changes in the
    // record the dialog returns.
    dialog.Box(PositionField::Y)->setText("4.5");
    dialog.OkButton()->click();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().positionY.ToDouble(), 4.5);
    EXPECT_EQ(dialog.Record().positionX.ToDouble(), 0.05);
}

TEST(MeasurementPositionDlgTest, EditPositionStoresOkAndLeavesTheRecordOnCancel) {
    CKestrionDoc doc;
    FillReport(doc);
    doc.SetModifiedFlag(false);
    CHost host;
    // Queues a zero-delay timer that types `depth` into the modal dialog and clicks OK or Cancel,
    // answering the dialog that the next EditPosition call opens.
    const auto answer = [](const QString& depth, bool ok) {
        QTimer::singleShot(0, [depth, ok] {
            auto* dialog =
                qobject_cast<CMeasurementPositionDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            dialog->Box(PositionField::Depth)->setText(depth);
            (ok ? dialog->OkButton() : dialog->CancelButton())->click();
        });
    };
    const auto depthOf = [&](std::int64_t id) {
        CMeasurement r;
        doc.store.GetRecord(id, r);
        return r.depth.ToDouble();
    };

    // Record id 2 was added with depth 0.1. A cancelled edit leaves that depth as it was and does
    // not mark the document modified.
    answer("12.5", false);
    EXPECT_FALSE(CMeasurementPositionDlg::EditPosition(doc, 2, host, nullptr));
    EXPECT_DOUBLE_EQ(depthOf(2), 0.1);
    EXPECT_FALSE(doc.IsModified());

    answer("12.5", true);
    EXPECT_TRUE(CMeasurementPositionDlg::EditPosition(doc, 2, host, nullptr));
    EXPECT_EQ(depthOf(2), 12.5);
    EXPECT_TRUE(doc.IsModified());

    // The cycle in progress holds the record: the dialog does not even open.
    host.pending = {2};
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (auto* dialog =
                qobject_cast<CMeasurementPositionDlg*>(QApplication::activeModalWidget())) {
            opened = true;
            dialog->CancelButton()->click();
        }
    });
    EXPECT_FALSE(CMeasurementPositionDlg::EditPosition(doc, 2, host, nullptr));
    // Lets the queued timer fire here, where it finds no modal dialog, instead of leaving it to
    // fire later.
    QTest::qWait(10);
    EXPECT_FALSE(opened);
    ASSERT_EQ(host.boxes.shown.size(), 1u);
    EXPECT_EQ(host.boxes.shown[0].text, kPendingEditRefused);
}

// --- looks --------------------------------------------------------------------------------

// Whether every label and box of `dialog` shows its whole text.
void ExpectTextsFit(QWidget& dialog) {
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString() + " " + label->text().toStdString());
        // A label fits when its contents rectangle is at least as wide as its text's horizontal
        // advance in the label's own font.
        EXPECT_GE(label->contentsRect().width(),
                  label->fontMetrics().horizontalAdvance(label->text()));
    }
    for (const QLineEdit* box : dialog.findChildren<QLineEdit*>()) {
        SCOPED_TRACE(box->objectName().toStdString() + " " + box->text().toStdString());
        // The text area: the box less its frame and Qt's 2 px inner margin on each side.
        const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        // For example, a 200 px box with a 1 px frame leaves 200 - 2 - 4 = 194 px for the text.
        const int room = box->width() - 2 * frame - 4;
        EXPECT_GE(room, box->fontMetrics().horizontalAdvance(box->text()));
    }
}

// Saves the dialog's picture, named with its pixel ratio.
void SaveShot(QWidget& dialog, const QString& name) {
    // The file name carries the device pixel ratio, e.g. "statistics-full@2x" at ratio 2.
    SaveDialogShot(dialog, QStringLiteral("%1@%2x").arg(name).arg(dialog.devicePixelRatioF()));
}

TEST(DialogLooksTest, EveryTextFitsItsBox) {
    CKestrionDoc doc;
    FillReport(doc);
    // Long values: a wide notation and a long identifier and comment.
    doc.notationKind = 4;
    CMeasurement wide = Record(-1.234567890123e-7, 4294967295.0, 123456.125, 9876.5, 59, 59);
    wide.name = u"Borehole 17 / section B / 12.50 m";
    wide.comment = u"Layer of dark clay with iron concretions, sampled twice";
    wide.groupId = 2;
    wide.longitude = -122.4194155;
    wide.latitude = 37.7749295;
    const std::int64_t id = doc.AddMeasurement(wide);
    CMeasurementStore::RecordIdList all;
    doc.store.GetSortedIds(0, all, false);
    // Selects every record, the wide one included, before the dialogs are built.
    for (std::uint16_t each : all) doc.store.SetSelected(each, true);

    CStatisticsDlg full(CStatisticsDialogModel::Full(doc, kMeterTQ6));
    CStatisticsDlg empty(CStatisticsDialogModel::Selection(doc, {}, kMeterTQ6));
    CMeasurementDlg info(
        *CMeasurementInfoModel::ForRow(doc, {static_cast<std::uint16_t>(id)}, 0, kMeterTQ6));
    CRecordingMessages boxes;
    CMeasurementPositionDlg position(wide, boxes);
    const std::vector<std::pair<QWidget*, QString>> dialogs = {
        {&full, "statistics-full"},
        {&empty, "statistics-empty"},
        {&info, "measurement-info"},
        {&position, "position-details"},
    };
    // Each dialog must be exposed before it is measured, so that layout has set the widget widths.
    for (const auto& [dialog, name] : dialogs) {
        SCOPED_TRACE(name.toStdString());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        ExpectTextsFit(*dialog);
        SaveShot(*dialog, name);
    }
}

}  // namespace
}  // namespace kestrion::testing
