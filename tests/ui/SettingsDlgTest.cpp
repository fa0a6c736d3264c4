// The report's settings dialogs on the offscreen platform: opened from the "Settings" menu
// of a report window, driven like an operator would, and judged by what the saved report
// holds afterwards as the command line reads it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "acquisition/RunStateTestHook.h"
#include "acquisition/Sequencer.h"
#include "core/Catalogues.h"
#include "ui/settings/ReportSettings.h"
#include "ui/settings/SettingsDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"
#include "ui/wizard/GraphPage.h"
#include "ui/wizard/HardwarePage.h"
#include "ui/wizard/NotationPage.h"
#include "ui/wizard/PositionPage.h"
#include "ui/wizard/ProtocolPage.h"
#include "ui/wizard/TablePage.h"

namespace kestrion::testing {
namespace {

// Builds the path of a report under the test data's "reports" folder; tests either open it
// directly or copy it first so that the stored file is never rewritten.
QString Fixture(const char* name) {
    return QString::fromStdString(
        (std::filesystem::path(KESTRION_TEST_DATA) / "reports" / name).string());
}

// --- the saved report as the command line reads it --------------------------------------

using Flat = std::map<std::string, std::string>;

// Turns a JSON tree into path/value text pairs: object keys join with ".", array items add "[i]",
// and the top call's empty path keeps the first key bare, so
// {"protocol":{"commands":[{"kind":100}]}} yields "protocol.commands[0].kind" = "100".
void Flatten(const QJsonValue& value, const std::string& path, Flat& out) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            Flatten(it.value(),
                    path.empty() ? it.key().toStdString() : path + "." + it.key().toStdString(),
                    out);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            Flatten(array[i], path + "[" + std::to_string(i) + "]", out);
    } else if (value.isDouble()) {
        // Seventeen significant digits print two different doubles as different text, and print
        // whole numbers as plain integers, e.g. 3136 as "3136", which the expected changes rely
        // on.
        out[path] = QString::number(value.toDouble(), 'g', 17).toStdString();
    } else if (value.isBool()) {
        out[path] = value.toBool() ? "true" : "false";
    } else if (value.isNull()) {
        out[path] = "null";
    } else {
        out[path] = value.toString().toStdString();
    }
}

// Every value of `kestrion-cli info --json`, by path; the save time is left out.
Flat ReportInfo(const QString& path) {
    // Runs the command-line tool at KESTRION_CLI_PATH on the saved file, so the dialogs are judged
    // by what a separate reader sees rather than by the in-memory document.
    QProcess cli;
    cli.start(KESTRION_CLI_PATH, {"info", "--json", path});
    Flat flat;
    // A run that does not end within 60 s or exits non-zero adds a non-fatal failure and yields an
    // empty map; the parameterised test asserts the first map is not empty to catch this.
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
        ADD_FAILURE() << "kestrion-cli info failed for " << path.toStdString();
        return flat;
    }
    // Output that is not a JSON object fails the expectation, and its empty object then flattens
    // to nothing.
    const QJsonDocument json = QJsonDocument::fromJson(cli.readAllStandardOutput());
    EXPECT_TRUE(json.isObject());
    Flatten(json.object(), "", flat);
    // rfind(prefix, 0) == 0 is a starts-with test; erase returns the next iterator, so the loop
    // only advances by hand for kept entries. Dropping the save-time values lets two saves differ
    // only by settings.
    for (auto it = flat.begin(); it != flat.end();)
        it = it->first.rfind("settings.modified.", 0) == 0 ? flat.erase(it) : std::next(it);
    return flat;
}

// The values that differ, with their new values ("<gone>" for a value no longer there).
Flat Changes(const Flat& before, const Flat& after) {
    // Two passes: the first keeps every path that is new or has new text, the second marks paths
    // missing from `after`. Example: before {a:1, b:2}, after {a:1, c:4} gives {b:"<gone>", c:4}.
    Flat changed;
    for (const auto& [path, value] : after) {
        const auto old = before.find(path);
        if (old == before.end() || old->second != value)
            changed[path] = value;
    }
    for (const auto& [path, value] : before)
        if (after.count(path) == 0)
            changed[path] = "<gone>";
    return changed;
}

// --- driving the modal dialogs ------------------------------------------------------------

// Runs `act` on the next dialog of type T that shows (also one shown again). A watchdog
// rejects any dialog still open after the time limit, so that a failed step cannot hang
// the test.
template <typename T>
void WhenShown(std::function<void(T&)> act) {
    // The timer is parented to the application and polls every 10 ms. Callers register it before
    // triggering the command, because the modal dialog's own event loop blocks the trigger and is
    // what fires this timer.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    // Shared so that the copied lambda and its later runs all measure from the same start.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, started] {
        // After 20 s the poller removes itself, rejects whatever QDialog is modal so the blocked
        // trigger returns, and records the failure.
        if (started->elapsed() > 20000) {
            timer->deleteLater();
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
            ADD_FAILURE() << "no dialog of the expected type showed";
            return;
        }
        // Any other modal widget, or none, leaves the timer polling; the visibility check skips a
        // dialog that exists but has not shown yet.
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        // Stopped before `act` runs, so a WhenShown registered inside `act` is the only poller
        // left; that is how a dialog shown again reaches a new handler. deleteLater because this
        // runs inside the timer's own slot.
        timer->stop();
        timer->deleteLater();
        // Names the shot by the class name without the "kestrion::" prefix, e.g.
        // "CSettingsTableDlg".
        SaveDialogShot(*dialog, QString::fromLatin1(dialog->metaObject()->className())
                                    .remove(QStringLiteral("kestrion::")));
        // Runs inside the dialog's modal loop; clicking OK or Cancel there ends the loop and lets
        // the trigger return.
        act(*dialog);
        // A step that failed leaves the dialog open: it is closed without a change.
        if (dialog->isVisible() && ::testing::Test::HasFatalFailure())
            dialog->reject();
    });
    timer->start();
}

// Finds the command's menu text in kSettingsMenuItems, then the Settings menu action with that
// exact text; a missing item or action adds a failure and yields null.
QAction* SettingsAction(CMainFrame& frame, SettingsCommand command) {
    for (const structSettingsMenuItem& item : kSettingsMenuItems) {
        if (item.command != command)
            continue;
        for (QAction* action : frame.SettingsMenu()->actions())
            if (action->text() == ToQString(item.text))
                return action;
    }
    ADD_FAILURE() << "no Settings menu item for the command";
    return nullptr;
}

// Looks a column box up by object name; the tests below show the name carries the box's column
// bits in hex, as "column0c00" for 0x0C00. A missing box adds a non-fatal failure and yields null.
QCheckBox* ColumnBox(CSettingsTableDlg& dialog, const char* name) {
    QCheckBox* box = dialog.findChild<QCheckBox*>(QString::fromLatin1(name));
    EXPECT_NE(box, nullptr) << name;
    return box;
}

// The ASSERT returns only from this helper. Select-all and Delete clear the old text, then real
// key clicks type the new one, so the line edit sees typed input as from an operator.
void TypeInto(QLineEdit* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// setCurrentIndex alone does not emit `activated`, which Qt sends only for user choices, so it is
// emitted by hand for code that listens to it.
void Choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// A copy of a fixture report, open in a meterless frame and saved once unchanged, so that
// only the settings command makes the difference between two saves.
struct OpenReport {
    // The fixture is copied into a temporary folder, opened, marked modified and saved once, so
    // `before` describes the application's own save of it and later differences come from the
    // dialog alone.
    explicit OpenReport(const char* fixture) {
        EXPECT_TRUE(folder.isValid());
        path = folder.filePath("report.ksr");
        EXPECT_TRUE(QFile::copy(Fixture(fixture), path));
        child = f.frame.OpenFile(path);
        EXPECT_NE(child, nullptr);
        if (child == nullptr)
            return;
        child->Document().SetModifiedFlag();
        EXPECT_TRUE(f.frame.SaveChild(*child, false));
        before = ReportInfo(path);
    }
    // Clearing the modified flag before the members are destroyed lets the frame go away without a
    // pending change on the report.
    ~OpenReport() {
        if (child != nullptr)
            child->Document().SetModifiedFlag(false);
    }
    // Saves the report and returns what changed in the file.
    Flat SavedChanges() {
        // Saves again and diffs the file against the first save; an empty map means the command
        // stored nothing.
        EXPECT_TRUE(f.frame.SaveChild(*child, false));
        return Changes(before, ReportInfo(path));
    }

    // Declared first, so it is built first and destroyed last, after the frame that holds the file
    // open.
    QTemporaryDir folder;
    QString path;
    MeterlessFrame f;
    CChildFrame* child = nullptr;
    Flat before;
};

// --- each dialog changes what it should in the saved file, and nothing else ---------------

struct SettingsCase {
    // Case name, used both in the printed parameter and in the instance's test name.
    const char* name;
    SettingsCommand command;
    // Edits the dialog and ends it; registers its own WhenShown.
    std::function<void(OpenReport&)> drive;
    // The expected result of Changes for this case: each changed path with its new text.
    Flat changes;
    // Caption of the message boxes the command shows on the way, if any.
    std::vector<std::u16string> boxes;
};

// Lets GoogleTest print a case by its name instead of its bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

// Colours reach the flattened JSON as numbers; any 32-bit value prints the same with
// std::to_string as with Flatten's 17 digits.
std::string ColourText(std::uint32_t colour) {
    return std::to_string(colour);
}

std::vector<SettingsCase> SettingsCases() {
    return {
        // Without meters the list is "Manual Entry" alone; the report's USB meter is not
        // there, so nothing is chosen until the operator picks the line.
        {"MeterSelectionManualEntry",
         SettingsCommand::MeterSelection,
         [](OpenReport&) {
             // With no meter bound to a line, OK after picking "Manual Entry" stores that
             // description and a transport of -1.
             WhenShown<CSettingsHardwareDlg>([](CSettingsHardwareDlg& dialog) {
                 QListWidget* media = dialog.Widget()->MediaList();
                 ASSERT_EQ(ListTexts(media), QStringList({"Manual Entry"}));
                 // Taking the focus makes the line current, and chooses nothing.
                 EXPECT_TRUE(media->selectedItems().isEmpty());
                 // A value of -1 here means no line of the list is chosen yet.
                 EXPECT_EQ(dialog.Choice().value, -1);
                 ClickRow(media, 0);
                 dialog.OkButton()->click();
             });
         },
         {{"settings.meterDescription", "Manual Entry"}, {"meterTransport", "-1"}},
         {}},
        {"TableIdentifierOffGpsOn",
         SettingsCommand::Table,
         [](OpenReport&) {
             // The fixture's columns hold 0x41, so the identifier box starts ticked and the GPS
             // box clear.
             WhenShown<CSettingsTableDlg>([](CSettingsTableDlg& dialog) {
                 // 0x41: identifier and corrected measurement.
                 EXPECT_TRUE(ColumnBox(dialog, "column0001")->isChecked());
                 EXPECT_FALSE(ColumnBox(dialog, "column0c00")->isChecked());
                 // Clearing the identifier drops 0x0001 and ticking GPS adds 0x0C00: 0x41 - 0x01 +
                 // 0x0C00 = 0x0C40 = 3136.
                 ColumnBox(dialog, "column0001")->click();
                 ColumnBox(dialog, "column0c00")->click();
                 dialog.OkButton()->click();
             });
         },
         {{"settings.columns", "3136"}},  // 0x0040 | 0x0400 | 0x0800
         {}},
        {"GraphGridWithYellowLowest",
         SettingsCommand::Graph,
         [](OpenReport&) {
             WhenShown<CSettingsGraphDlg>([](CSettingsGraphDlg& dialog) {
                 CGraphOptionsWidget* page = dialog.Widget();
                 EXPECT_TRUE(page->View2DBox()->isChecked());
                 // Ticking the grid view clears the 2D view, as the next line checks; the saved
                 // graph kind becomes 2.
                 page->ViewGridBox()->click();
                 EXPECT_FALSE(page->View2DBox()->isChecked());
                 // Index 3 of the lowest picker is stored as the fourth entry of the graph
                 // colours.
                 Choose(page->Picker(GraphPicker::Lowest), 3);  // "Yellow"
                 dialog.OkButton()->click();
             });
         },
         {{"settings.graphKind", "2"},
          {"settings.graphColours[3]", ColourText(kColourChoices[3].value)}},
         {}},
        {"NumberFormatRefusedExponentThenFixed",
         SettingsCommand::NumberFormat,
         [](OpenReport&) {
             WhenShown<CSettingsNumberNotationDlg>([](CSettingsNumberNotationDlg& dialog) {
                 CNumberNotationWidget* page = dialog.Widget();
                 EXPECT_TRUE(page->ScientificButton()->isChecked());
                 // Exponent 16 is refused with "Invalid exponent!" only after OK ends the dialog,
                 // which then shows again.
                 page->FixedExponentButton()->click();
                 TypeInto(page->ExponentBox(), "16");
                 // Refused after the dialog ends: it shows again as the operator left it.
                 WhenShown<CSettingsNumberNotationDlg>([](CSettingsNumberNotationDlg& again) {
                     CNumberNotationWidget* shown = again.Widget();
                     EXPECT_TRUE(shown->FixedExponentButton()->isChecked());
                     EXPECT_EQ(shown->ExponentBox()->text(), "16");
                     TypeInto(shown->ExponentBox(), "-6");
                     again.OkButton()->click();
                 });
                 // This OK is the refused one; the handler registered above, while the outer
                 // poller was already stopped, takes the dialog when it shows again and enters -6.
                 dialog.OkButton()->click();
             });
         },
         {{"settings.notationKind", "2"}, {"settings.fixedExponent", "-6"}},
         {u"Invalid exponent!"}},
        {"ProtocolThreeCycles",
         SettingsCommand::Protocol,
         [](OpenReport&) {
             WhenShown<CSettingsMeasuringDlg>([](CSettingsMeasuringDlg& dialog) {
                 CProtocolWidget* page = dialog.Widget();
                 // The fixture's protocol holds two lines before the edit.
                 EXPECT_EQ(page->Lines()->count(), 2);
                 TypeInto(page->CyclesBox(), "3");
                 // The drift-corrected report needs its closing blank: the first OK adds it
                 // and keeps the dialog open for the operator to look at it.
                 dialog.OkButton()->click();
                 // The first OK warns about the missing final blank, appends it as a third line
                 // and keeps the dialog open; the second OK ends it. The appended line is the one
                 // saved as commands[2].
                 EXPECT_TRUE(dialog.isVisible());
                 EXPECT_EQ(page->Lines()->count(), 3);
                 dialog.OkButton()->click();
                 EXPECT_FALSE(dialog.isVisible());
             });
         },
         {{"protocol.cycles", "3"},
          {"protocol.totalMeasurements", "12"},
          {"protocol.commands[2].kind", "100"},
          {"protocol.commands[2].iterations", "1"},
          {"protocol.commands[2].period", "1000"}},
         {u"WARNING: NO FINAL BLANK MEASUREMENT"}},
        {"PositionGridOfSevenAfterRefusedSize",
         SettingsCommand::Position,
         [](OpenReport&) {
             WhenShown<CSettingsPositionDlg>([](CSettingsPositionDlg& dialog) {
                 QLineEdit* countX = dialog.Widget()->Field(WizardPositionField::CountX);
                 // The fixture's grid has 4 points along X.
                 EXPECT_EQ(countX->text(), "4");
                 // 501 points is refused with "Invalid grid size!" and the dialog stays open, as
                 // the next check shows, so a second value can be typed.
                 TypeInto(countX, "501");
                 dialog.OkButton()->click();
                 EXPECT_TRUE(dialog.isVisible());
                 TypeInto(countX, "7");
                 dialog.OkButton()->click();
             });
         },
         {{"settings.gridCountX", "7"}},
         {u"Invalid grid size!"}},
    };
}

// Each SettingsCase runs as its own instance of the test below.
class SettingsDlgChanges : public ::testing::TestWithParam<SettingsCase> {};

// drive() registers the dialog handler first, then the menu action runs the dialog; the title
// gains " *" only if the command changed the report, and the saved diff must equal the case's
// changes exactly.
TEST_P(SettingsDlgChanges, OkStoresExactlyTheDialogsSettings) {
    const SettingsCase& c = GetParam();
    OpenReport report("pc_v5.ksr");
    ASSERT_NE(report.child, nullptr);
    ASSERT_FALSE(report.before.empty());
    EXPECT_EQ(report.child->windowTitle(), "report.ksr");

    c.drive(report);
    QAction* action = SettingsAction(report.f.frame, c.command);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();

    EXPECT_EQ(report.child->windowTitle(), "report.ksr *");
    std::vector<std::u16string> captions;
    // Message-box captions are recorded by the frame in the order shown, so the case lists them in
    // that order too.
    for (const ShownBox& box : report.f.boxes.shown) captions.push_back(box.caption);
    EXPECT_EQ(captions, c.boxes);
    EXPECT_EQ(report.SavedChanges(), c.changes);
}

// Each instance is named after its case, e.g.
// "Cases/SettingsDlgChanges.TableIdentifierOffGpsOn/0"-style names carry the case name.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsDlgChanges, ::testing::ValuesIn(SettingsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Cancel -------------------------------------------------------------------------------

TEST(SettingsDlg, CancelAfterEditingChangesNothing) {
    // Five dialogs in turn: each handler is registered just before its own trigger, since the
    // previous poller is gone once its dialog was found.
    OpenReport report("pc_v5.ksr");
    ASSERT_NE(report.child, nullptr);
    CMainFrame& frame = report.f.frame;

    WhenShown<CSettingsTableDlg>([](CSettingsTableDlg& dialog) {
        ColumnBox(dialog, "column0c00")->click();
        dialog.CancelButton()->click();
    });
    SettingsAction(frame, SettingsCommand::Table)->trigger();
    WhenShown<CSettingsGraphDlg>([](CSettingsGraphDlg& dialog) {
        dialog.Widget()->ViewGridBox()->click();
        dialog.CancelButton()->click();
    });
    SettingsAction(frame, SettingsCommand::Graph)->trigger();
    WhenShown<CSettingsNumberNotationDlg>([](CSettingsNumberNotationDlg& dialog) {
        dialog.Widget()->EngineeringButton()->click();
        dialog.CancelButton()->click();
    });
    SettingsAction(frame, SettingsCommand::NumberFormat)->trigger();
    WhenShown<CSettingsMeasuringDlg>([](CSettingsMeasuringDlg& dialog) {
        TypeInto(dialog.Widget()->CyclesBox(), "9");
        dialog.CancelButton()->click();
    });
    SettingsAction(frame, SettingsCommand::Protocol)->trigger();
    WhenShown<CSettingsPositionDlg>([](CSettingsPositionDlg& dialog) {
        dialog.Widget()->AutoGridBox()->click();
        // Reset followed by Cancel must not mark the grid walk for a restart, which the
        // gridRestart check below confirms.
        dialog.ResetButton()->click();
        dialog.CancelButton()->click();
    });
    SettingsAction(frame, SettingsCommand::Position)->trigger();

    EXPECT_EQ(report.child->windowTitle(), "report.ksr");
    EXPECT_FALSE(report.child->Document().IsModified());
    EXPECT_FALSE(report.child->Settings().Sequencer().RunState().gridRestart);
    EXPECT_TRUE(report.f.boxes.shown.empty());
    // A save after all five cancelled dialogs must leave every reported value as the first save
    // had it.
    EXPECT_EQ(report.SavedChanges(), Flat{});
}

// --- the table dialog ---------------------------------------------------------------------

// One GPS bit is enough to tick the box, which then stands for both; the popup menu of the
// table opens the same dialog.
TEST(SettingsDlg, TableFromThePopupTicksGpsForEitherBitAndStoresBoth) {
    // Opens the fixture in place and never saves it; the flag is cleared at the end so nothing is
    // written back.
    MeterlessFrame f;
    CChildFrame* child = f.frame.OpenFile(Fixture("pc_v5.ksr"));
    ASSERT_NE(child, nullptr);
    // Only 0x0400, one of the two GPS bits, so the test shows one bit is enough to tick the box.
    child->Document().columns = 0x0400;

    WhenShown<CSettingsTableDlg>([](CSettingsTableDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Table Settings");
        EXPECT_NE(dialog.findChild<QLabel*>("caption"), nullptr);
        EXPECT_EQ(dialog.findChild<QLabel*>("caption")->text(),
                  "Data to include in the table of measurements");
        EXPECT_TRUE(ColumnBox(dialog, "column0c00")->isChecked());
        EXPECT_EQ(ColumnBox(dialog, "column0c00")->text(), "GPS Long && Lat:");
        for (QCheckBox* box : dialog.Widget()->Boxes()) {
            if (box->objectName() != "column0c00") {
                EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
            }
        }
        dialog.OkButton()->click();
    });
    // Popup command 1 opens the same table dialog as the Settings menu.
    Q_EMIT child->View().popupCommand(1);

    // OK stores both GPS bits, 0x0400 | 0x0800, even though only one was set.
    EXPECT_EQ(child->Document().columns, 0x0C00);
    EXPECT_TRUE(child->Document().IsModified());
    EXPECT_EQ(child->windowTitle(), "pc_v5.ksr *");
    child->Document().SetModifiedFlag(false);
}

// --- the position dialog's paused position ------------------------------------------------

TEST(SettingsDlg, PositionResetPutsTheGridWalkBackToTheStart) {
    MeterlessFrame f;
    CChildFrame* child = f.frame.OpenFile(Fixture("pc_v5.ksr"));
    ASSERT_NE(child, nullptr);
    CAcquisitionSequencer& run = child->Settings().Sequencer();
    // A paused walk at (2, 4.5), which the dialog's position line must show.
    run.SetGridCursor(CGreat(2.0), CGreat(4.5));

    // OK without "Reset": the walk continues where it paused.
    WhenShown<CSettingsPositionDlg>([](CSettingsPositionDlg& dialog) {
        EXPECT_EQ(dialog.PositionLine()->text(), " Position is paused on: X:2  Y:4.5 ");
        dialog.OkButton()->click();
    });
    // Runs the command on the child directly rather than through the menu.
    child->RunSettingsCommand(SettingsCommand::Position);
    EXPECT_FALSE(run.RunState().gridRestart);
    EXPECT_EQ(run.RunState().gridCursorX.ToDouble(), 2.0);

    // "Reset" shows the grid start (0, 0.5 in this report) and OK restarts the walk there.
    WhenShown<CSettingsPositionDlg>([](CSettingsPositionDlg& dialog) {
        dialog.ResetButton()->click();
        // Reset shows the grid start, which is (0, 0.5) in this fixture, before anything is
        // stored.
        EXPECT_EQ(dialog.PositionLine()->text(), " Position is reset to: X: 0  Y: 0.5 ");
        dialog.OkButton()->click();
    });
    child->RunSettingsCommand(SettingsCommand::Position);
    // Only after OK does the reset take effect: the restart flag is set and the cursor moves to
    // the grid start.
    EXPECT_TRUE(run.RunState().gridRestart);
    EXPECT_EQ(run.RunState().gridCursorX.ToDouble(), 0.0);
    EXPECT_EQ(run.RunState().gridCursorY.ToDouble(), 0.5);
    EXPECT_TRUE(f.boxes.shown.empty());
    child->Document().SetModifiedFlag(false);
}

// --- the menu and the refusal while a run is on -------------------------------------------

// --- meter selection with the demo meters ---------------------------------------------------

TEST(SettingsDlg, MeterSelectionKeepsTheReportOnItsModelAndStoresTheChosenMeter) {
    // A frame with the demo meters, whose scan has listed a TQ4 and a TQ6.
    DemoFrame<> f;
    ASSERT_TRUE(f.started);
    const MeterDescriptions meters = f.frame->Controller().LastList();
    const auto tq4 = std::find_if(meters.begin(), meters.end(),
                                  [](const auto& meter) { return meter.model == kMeterModelTQ4; });
    const auto tq6 = std::find_if(meters.begin(), meters.end(),
                                  [](const auto& meter) { return meter.model == kMeterModelTQ6; });
    ASSERT_NE(tq4, meters.end());
    ASSERT_NE(tq6, meters.end());
    // A new report bound to the TQ4 by its description and transport.
    structWizardData settings;
    settings.mediumText = FormatMeterDescription(*tq4);
    settings.meterTransport = tq4->transport;
    CChildFrame* child = f.frame->AddNewReport(settings);
    ASSERT_NE(child, nullptr);
    CKestrionDoc& report = child->Document();
    // Cleared so each later IsModified check reflects only the dialog just run.
    report.SetModifiedFlag(false);
    QAction* action = SettingsAction(*f.frame, SettingsCommand::MeterSelection);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());

    // A TQ4 report opens on its TQ4, cannot take the TQ6, and may become a manual report.
    WhenShown<CSettingsHardwareDlg>([&](CSettingsHardwareDlg& dialog) {
        QListWidget* media = dialog.Widget()->MediaList();
        // "Manual Entry" plus the two demo meters.
        ASSERT_EQ(media->count(), 3);
        EXPECT_EQ(media->item(0)->text(), "Manual Entry");
        const int tq4Row = RowStartingWith(media, "TQ4 Meter Via RS232");
        const int tq6Row = RowStartingWith(media, "Multi-Susceptibility Meter Via USB");
        ASSERT_GT(tq4Row, 0);
        ASSERT_GT(tq6Row, 0);
        EXPECT_EQ(media->currentRow(), tq4Row);
        // The TQ6 is refused for a TQ4 report with a message box, and the current line returns to
        // the TQ4.
        ClickRow(media, tq6Row);
        EXPECT_EQ(media->currentRow(), tq4Row) << "the refused line must not stay selected";
        ClickRow(media, 0);
        EXPECT_EQ(media->currentRow(), 0);
        dialog.OkButton()->click();
    });
    action->trigger();
    // The refusal is the only box; choosing "Manual Entry" then shows none.
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, u"INCOMPATIBLE HARDWARE!");
    EXPECT_EQ(f.boxes.shown[0].text,
              u"The current hardware is 'TQ4 Meter' type. The 'Multi-Susceptibility Meter' "
              u"device type can not be selected at this stage.");
    // Manual entry stores the unknown transport and the manual-entry meter index.
    EXPECT_EQ(report.meterDescription, u"Manual Entry");
    EXPECT_EQ(report.meterTransport, kMeterTransportUnknown);
    EXPECT_EQ(report.meterIndex, kMeterIndexManualEntry);
    EXPECT_TRUE(report.IsModified());
    report.SetModifiedFlag(false);

    // A manual report opens on "Manual Entry", keeps it through a new scan, and may take
    // the TQ6.
    f.boxes.shown.clear();
    WhenShown<CSettingsHardwareDlg>([&](CSettingsHardwareDlg& dialog) {
        QListWidget* media = dialog.Widget()->MediaList();
        EXPECT_EQ(media->currentRow(), 0);
        // Refresh starts a new scan: the list shows a wait line and is disabled until the scan
        // ends, within kScanWaitMs.
        dialog.Widget()->RefreshButton()->click();
        EXPECT_EQ(ListTexts(media), QStringList({"Seeking Devices, Please Wait..."}));
        EXPECT_FALSE(media->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return media->isEnabled(); }, kScanWaitMs));
        ASSERT_EQ(media->count(), 3);
        // The rescan keeps "Manual Entry" current for a manual report.
        EXPECT_EQ(media->currentRow(), 0);
        ClickRow(media, RowStartingWith(media, "Multi-Susceptibility Meter Via USB"));
        dialog.OkButton()->click();
    });
    action->trigger();
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_EQ(report.meterDescription, FormatMeterDescription(*tq6));
    EXPECT_EQ(report.meterTransport, kMeterTransportUsb);
    EXPECT_TRUE(report.IsModified());
    report.SetModifiedFlag(false);

    // Cancel keeps the TQ6.
    WhenShown<CSettingsHardwareDlg>([&](CSettingsHardwareDlg& dialog) {
        QListWidget* media = dialog.Widget()->MediaList();
        // The dialog opens on the meter stored last time.
        EXPECT_EQ(media->currentItem()->text(), ToQString(FormatMeterDescription(*tq6)));
        ClickRow(media, 0);
        dialog.CancelButton()->click();
    });
    action->trigger();
    EXPECT_EQ(report.meterDescription, FormatMeterDescription(*tq6));
    // Cancel after picking another line keeps the stored meter and leaves the report unmodified.
    EXPECT_FALSE(report.IsModified());
}

// The Settings menu sits between View and Help, lists six commands, and is enabled only while a
// report window is open.
TEST(SettingsDlg, MenuFollowsTheActiveReportAndRefusesWhileARunIsOn) {
    MeterlessFrame f;
    QMenu* menu = f.frame.SettingsMenu();
    ASSERT_NE(menu, nullptr);
    // Between View and Help.
    QStringList titles;
    for (QAction* top : f.frame.menuBar()->actions()) titles << top->text();
    const qsizetype at = titles.indexOf("&Settings");
    ASSERT_GE(at, 0);
    EXPECT_LT(titles.indexOf("&View"), at);
    EXPECT_GT(titles.indexOf("&Help"), at);
    QStringList items;
    for (QAction* action : menu->actions()) items << action->text();
    EXPECT_EQ(items,
              QStringList({"&Meter Selection...", "Meas. &Protocol...", "&Table Settings...",
                           "&Graph Settings...", "&Number Format...", "&Position Settings..."}));
    // No report is open yet, so the whole menu is disabled.
    EXPECT_FALSE(menu->menuAction()->isEnabled());

    CChildFrame* child = f.frame.OpenFile(Fixture("pc_v5.ksr"));
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(menu->menuAction()->isEnabled());

    // Marks a run as on without starting one; the command must refuse with a box and open no
    // dialog.
    ArrangeState(child->Settings().Sequencer()).acquiring = true;
    const std::int64_t columns = child->Document().columns;
    SettingsAction(f.frame, SettingsCommand::Table)->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, u"MEASUREMENT IN PROGRESS!");
    EXPECT_EQ(child->Document().columns, columns);
    EXPECT_FALSE(child->Document().IsModified());
    // Put back so that closing the report is not refused as well.
    ArrangeState(child->Settings().Sequencer()).acquiring = false;

    child->close();
    // Closing may finish later in the event loop, so the test waits for the child list to empty
    // before checking the menu.
    ASSERT_TRUE(WaitFor([&] { return f.frame.Children().empty(); }, 5000));
    EXPECT_FALSE(menu->menuAction()->isEnabled());
}

}  // namespace
}  // namespace kestrion::testing
