// The report wizard as the operator drives it, on the offscreen platform: the tree, the
// pages and the buttons clicked and typed into; new reports checked through kestrion-cli.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "app/WizardModel.h"
#include "core/Catalogues.h"
#include "report/Command.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/DemoMeters.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QtText.h"
#include "ui/wizard/CorrectionPage.h"
#include "ui/wizard/GeneralPage.h"
#include "ui/wizard/GraphPage.h"
#include "ui/wizard/HardwarePage.h"
#include "ui/wizard/NotationPage.h"
#include "ui/wizard/PositionPage.h"
#include "ui/wizard/ProtocolPage.h"
#include "ui/wizard/ReportTypePage.h"
#include "ui/wizard/TablePage.h"
#include "ui/wizard/WizardDlg.h"
#include "ui/wizard/WizardMeters.h"

namespace kestrion::testing {
namespace {

// --- message boxes and questions ------------------------------------------------------------

// Records every box; answers boxes with a choice, text and value questions from scripts
// (without a scripted answer: Cancel).
class CWizardMessages final : public IOperatorMessages {
public:
    // Every box in the order it was shown, including Ok-only notices; Shown() reduces these to
    // text and caption pairs for comparison, and the checks tests clear this list before the step
    // they compare.
    std::vector<ShownBox> shown;
    // Scripted answers, taken front first and only by boxes that offer a choice; once the queue is
    // empty, every such box gets Cancel, even a Yes/No box.
    std::deque<MessageAnswer> answers;
    // Scripted replies to AskText, one per question, oldest first;
    // ProtocolIsEditedThroughItsControls pushes "2.5 m" here before choosing the manual period
    // entry.
    std::deque<std::u16string> texts;
    // The wording of every AskText question and AskValue message in asking order, kept whether or
    // not an answer was given, so a test can check what the operator was asked.
    std::vector<std::u16string> questions;

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override {
        shown.push_back({std::u16string(text), std::u16string(caption), icon, buttons});
        // An Ok-only box returns Ok without touching `answers`, so a script lines up with the
        // boxes that offer a choice and not with plain notices.
        if (buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        if (answers.empty())
            return MessageAnswer::Cancel;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Records the question, then returns false with `question.answer` untouched when no reply is
    // scripted; otherwise it writes the oldest scripted reply into the answer and returns true.
    bool AskText(structTextQuestion& question) override {
        questions.push_back(question.question);
        if (texts.empty())
            return false;
        question.answer = texts.front();
        texts.pop_front();
        return true;
    }
    // Value questions are recorded but always refused, so any wizard path that asks for a value
    // goes down its refusal branch here.
    bool AskValue(structValueQuestion& question) override {
        questions.push_back(question.message);
        return false;
    }
    // Drops icon and buttons so that a test can compare the whole sequence of boxes against a
    // literal list of text and caption pairs, as the refusal cases do.
    std::vector<std::pair<std::u16string, std::u16string>> Shown() const {
        std::vector<std::pair<std::u16string, std::u16string>> boxes;
        for (const ShownBox& box : shown) boxes.emplace_back(box.text, box.caption);
        return boxes;
    }
};

// --- a frame's meters, as the test lists them -----------------------------------------------

class CListedMeters final : public IWizardMeters {
public:
    // Reported by Scanning(); FindMeters sets it and only the test clears it, after which it calls
    // the dialog's OnMetersChanged so that the wizard reads the new state.
    bool scanning = false;
    // The list the wizard reads through MeterList(); a test replaces it before calling
    // OnMetersChanged to stand for the outcome of a finished scan.
    MeterDescriptions list;
    // Counts FindMeters calls, so a test can see that "Refresh list of media" asked for exactly
    // one scan.
    int scans = 0;

    bool Scanning() const override { return scanning; }
    const MeterDescriptions& MeterList() const override { return list; }
    // Starts a scan in name only: the list stays as it is until the test clears `scanning`, sets
    // `list` and tells the dialog.
    void FindMeters() override {
        ++scans;
        scanning = true;
    }
    // With no link and no dispatcher, nothing can be measured through this frame; the container
    // measurement is exercised only on the demo frame.
    IMeterLink* Link() override { return nullptr; }
    CWindowDispatcher* Dispatcher() override { return nullptr; }
};

// A USB TQ6 description; its number 42 shows up as "ID: 42" in the media list, and the default
// identity differs from SerialTq4's so both can sit in one list.
structMeterInfo UsbTq6(std::uint64_t identity = 11) {
    structMeterInfo meter;
    meter.model = kMeterModelTQ6;
    meter.transport = kMeterTransportUsb;
    meter.number = 42;
    meter.identity = identity;
    return meter;
}

// A serial TQ4 description on port 3, which the media list shows as "COM:3"; a test sets `owner`
// on a copy to make it a meter in use.
structMeterInfo SerialTq4(std::uint64_t identity = 12) {
    structMeterInfo meter;
    meter.model = kMeterModelTQ4;
    meter.transport = kMeterTransportSerial;
    meter.port = 3;
    meter.number = 1;
    meter.identity = identity;
    return meter;
}

// --- the operator's hands -------------------------------------------------------------------

void ClickTreeItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    // A failed ASSERT returns from this helper only and records the failure; the calling test goes
    // on to its next step.
    ASSERT_NE(item, nullptr);
    // Scrolling first keeps the item's rectangle inside the viewport; a click at the centre of an
    // item scrolled out of view would land outside the tree.
    tree->scrollToItem(item);
    // Clicks in viewport coordinates, as the operator would, so the tree's own selection handling
    // and signals run rather than a direct setCurrentItem.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(item).center());
}

// Selects the item of `tree` with `text` (a family or a sensor under `parent`).
QTreeWidgetItem* FindTreeItem(QTreeWidget* tree, const QString& text,
                              const QString& parent = QString()) {
    // Walks the items depth first, each parent before its children, and returns the first match;
    // without `parent`, a text matches at any level.
    QTreeWidgetItemIterator it(tree);
    for (; *it != nullptr; ++it) {
        const QTreeWidgetItem* up = (*it)->parent();
        // A child's `parent` test needs a real parent item, so a top-level item never matches when
        // `parent` is given.
        if ((*it)->text(0) == text &&
            (parent.isEmpty() || (up != nullptr && up->text(0) == parent)))
            return *it;
    }
    // Null when nothing matches; ClickTreeItem then fails its ASSERT_NE instead of clicking.
    return nullptr;
}

void ClickButton(QPushButton* button) {
    // A click on a disabled button would do nothing and pass unnoticed, so the helper fails with
    // the button's text and returns without clicking.
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// Space on a check box or radio button that has the focus.
void Toggle(QAbstractButton* box) {
    ASSERT_TRUE(box->isEnabled()) << box->text().toStdString();
    // The focus comes with the tab reason, as after a Tab into the control, so that Space reaches
    // the control as from the keyboard.
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Space);
}

// Opens the combo box's list, moves to the entry with `text` and presses Enter.
void Choose(QComboBox* combo, const QString& text) {
    ASSERT_TRUE(combo->isEnabled()) << text.toStdString();
    // findText matches the whole text exactly, so entries with a trailing space such as "Volume
    // Specific " must be named with it.
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setFocus(Qt::TabFocusReason);
    // F4 opens the combo's popup list, as the operator can from the keyboard.
    QTest::keyClick(combo, Qt::Key_F4);
    QAbstractItemView* view = combo->view();
    // Waits until the popup is on screen; keys sent to a popup that is not yet shown could be
    // lost.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    // Moving the popup view's current index and pressing Return makes the combo take the entry
    // through its own activation path.
    view->setCurrentIndex(view->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    // Waits up to two seconds for the popup to close, so the next step does not run while the
    // popup still has the input.
    ASSERT_TRUE(WaitFor([&] { return !view->isVisible(); }, 2000));
}

// Replaces what a box holds by typing.
void TypeInto(QLineEdit* box, const QString& text) {
    // Refuses disabled or read-only boxes with the box's object name, since typing into them would
    // change nothing.
    ASSERT_TRUE(box->isEnabled() && !box->isReadOnly()) << box->objectName().toStdString();
    box->setFocus(Qt::TabFocusReason);
    // Select all and Backspace empty the box through editing keys, so validators and edit handlers
    // see each change; typing "36" into a box holding "10" leaves "36".
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// --- looks ----------------------------------------------------------------------------------

// Whether every visible text of `root` has the room it needs.
void ExpectTextsFit(QWidget& root) {
    // isVisibleTo is relative to `root`, so widgets on hidden stacked pages are skipped while
    // those of the page shown are checked.
    const auto shown = [&](const QWidget* widget) { return widget->isVisibleTo(&root); };
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!shown(label) || label->text().isEmpty())
            continue;
        SCOPED_TRACE("label " + label->objectName().toStdString() + " " +
                     label->text().toStdString());
        // A word-wrapped label may be narrower than its one-line size hint; it needs only the
        // height its present width calls for.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else {
            // Other labels must be at least as wide and as tall as their size hint, or their text
            // is cut.
            EXPECT_GE(label->width(), label->sizeHint().width());
            EXPECT_GE(label->height(), label->sizeHint().height());
        }
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!shown(button) || button->text().isEmpty())
            continue;
        SCOPED_TRACE("button " + button->objectName().toStdString() + " " +
                     button->text().toStdString());
        // Buttons are checked for width only; their height does not depend on the length of the
        // text.
        EXPECT_GE(button->width(), button->sizeHint().width());
    }
    for (const QLineEdit* box : root.findChildren<QLineEdit*>()) {
        // The line edit inside an editable combo box is skipped here; combos are checked below
        // against their edit field for every entry.
        if (!shown(box) || box->text().isEmpty() || box->parent()->inherits("QComboBox"))
            continue;
        SCOPED_TRACE("box " + box->objectName().toStdString() + " " + box->text().toStdString());
        const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        // The text must fit inside the frame on both sides plus 4 pixels; a 100-pixel box with a
        // 2-pixel frame leaves 92 pixels for the text.
        EXPECT_GE(box->width() - 2 * frame - 4, box->fontMetrics().horizontalAdvance(box->text()));
    }
    for (QComboBox* combo : root.findChildren<QComboBox*>()) {
        if (!shown(combo))
            continue;
        // An option filled as the combo paints itself gives the edit field's rectangle, which
        // excludes the arrow, so the width compared is what the text really has.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        // Every entry is checked, not only the current one, since any of them can be chosen and
        // shown in the field.
        for (int i = 0; i < combo->count(); ++i) {
            SCOPED_TRACE("combo " + combo->objectName().toStdString() + " " +
                         combo->itemText(i).toStdString());
            // An entry with an icon needs the icon's width and 4 pixels of spacing before its
            // text.
            const int icon = combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4;
            EXPECT_GE(field.width(),
                      icon + combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
        }
    }
    for (const QGroupBox* group : root.findChildren<QGroupBox*>()) {
        if (!shown(group) || group->title().isEmpty())
            continue;
        SCOPED_TRACE("group " + group->title().toStdString());
        // A group's title needs its text width plus 16 pixels for the frame and the space around
        // the title.
        EXPECT_GE(group->width(), group->fontMetrics().horizontalAdvance(group->title()) + 16);
    }
    for (QTreeWidget* tree : root.findChildren<QTreeWidget*>()) {
        if (!shown(tree))
            continue;
        QTreeWidgetItemIterator it(tree);
        for (; *it != nullptr; ++it) {
            SCOPED_TRACE("tree item " + (*it)->text(0).toStdString());
            // The item's rectangle starts at its indentation, so deeper items must fit a narrower
            // width: left edge plus text width plus 4 pixels must stay within the viewport.
            const QRect cell = tree->visualItemRect(*it);
            const QFontMetrics metrics((*it)->font(0));
            EXPECT_LE(cell.left() + metrics.horizontalAdvance((*it)->text(0)) + 4,
                      tree->viewport()->width());
        }
    }
    for (QListWidget* list : root.findChildren<QListWidget*>()) {
        if (!shown(list))
            continue;
        for (int i = 0; i < list->count(); ++i) {
            SCOPED_TRACE("list item " + list->item(i)->text().toStdString());
            // List rows have no indentation here; the text plus 8 pixels must fit the viewport's
            // width.
            EXPECT_LE(list->fontMetrics().horizontalAdvance(list->item(i)->text()) + 8,
                      list->viewport()->width());
        }
    }
}

// Shots of the wizard are named with a "wizard-" prefix so that they sort together in the shots
// folder.
void SaveShot(QWidget& dialog, const QString& name) {
    SaveDialogShot(dialog, QStringLiteral("wizard-") + name);
}

// A wizard on its own, shown, with recorded message boxes and the meters the test lists.
struct WizardFixture {
    // The meters are set before the dialog is built, so the wizard finds them from its first page
    // on.
    explicit WizardFixture(MeterDescriptions meters = {}) {
        frame.list = std::move(meters);
        dialog = std::make_unique<CWizardDlg>(boxes, &frame);
        dialog->show();
        // EXPECT rather than ASSERT, so a failure is recorded and the fixture is still built for
        // the test body.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    CWizardModel& Model() { return dialog->Model(); }
    // Goes to a page by clicking its item in the index; TreeItem returns null for a page not in
    // the tree, and ClickTreeItem then fails.
    void GoTo(WizardPage page) {
        SCOPED_TRACE("page " + std::to_string(static_cast<int>(page)) + " from " +
                     std::to_string(static_cast<int>(Model().Current())));
        ClickTreeItem(dialog->Tree(), dialog->TreeItem(page));
    }
    // Chooses a family, and a sensor under it, on the type page.
    void ChooseType(const QString& family, const QString& sensor = QString()) {
        // The type page is entered first so that the click lands on a tree that is shown.
        GoTo(WizardPage::Type);
        QTreeWidget* tree = dialog->TypePage()->Tree();
        SCOPED_TRACE((family + " " + sensor).toStdString());
        // With no sensor only the family item is clicked; otherwise the sensor is found under that
        // family, since sensor names may appear under several families.
        ClickTreeItem(tree, sensor.isEmpty() ? FindTreeItem(tree, family)
                                             : FindTreeItem(tree, sensor, family));
    }
    // The index's texts in walk order, parents before children, which is the order the
    // conditional-items test compares.
    std::vector<QString> TreeTexts() const {
        std::vector<QString> texts;
        QTreeWidgetItemIterator it(dialog->Tree());
        for (; *it != nullptr; ++it) texts.push_back((*it)->text(0));
        return texts;
    }

    // Members are destroyed in reverse order, so the dialog goes first, before the message
    // recorder and the meter list it was given.
    CWizardMessages boxes;
    CListedMeters frame;
    std::unique_ptr<CWizardDlg> dialog;
};

TEST(WizardDlgLooks, EveryTextFitsOnEveryPage) {
    WizardFixture f({UsbTq6(), SerialTq4()});
    CWizardDlg& dialog = *f.dialog;
    // Each look lets the layouts settle, checks every shown text, and saves a picture under a
    // numbered name when the shots folder is set.
    const auto look = [&](const QString& name) {
        SCOPED_TRACE(name.toStdString());
        QTest::qWait(20);  // the layouts settle
        ExpectTextsFit(dialog);
        SaveShot(dialog, name);
    };
    look("01-basic-settings");
    f.GoTo(WizardPage::Type);
    look("02-type-drift-check");
    f.ChooseType("Core and down-hole survey", "TQ4C");
    look("03-type-core-tq4c");
    f.GoTo(WizardPage::Hardware);
    QTest::keyClicks(dialog.HardwarePage()->AuthorBox(), "M. Lindqvist");
    QTest::keyClicks(dialog.HardwarePage()->NoteBox(), "Core B, north basin.");
    // Return in the note box starts a second line, so the page is looked at with a multi-line
    // note.
    QTest::keyClick(dialog.HardwarePage()->NoteBox(), Qt::Key_Return);
    QTest::keyClicks(dialog.HardwarePage()->NoteBox(), "Split core.");
    look("04-hardware");
    // Scanning with a notice to the dialog puts the hardware page in its seeking state for a look;
    // the next two steps end the scan again.
    f.frame.scanning = true;
    dialog.OnMetersChanged();
    look("04-hardware-seeking");
    f.frame.scanning = false;
    dialog.OnMetersChanged();
    f.GoTo(WizardPage::Correction);
    look("05-correction-diameter");
    f.GoTo(WizardPage::Measuring);
    look("06-measuring");
    f.GoTo(WizardPage::OptionalSettings);
    look("07-optional-settings");
    f.GoTo(WizardPage::Table);
    look("08-table");
    f.GoTo(WizardPage::Notation);
    Toggle(dialog.NotationPage()->FixedExponentButton());
    look("09-number-format");
    f.GoTo(WizardPage::Position);
    Toggle(dialog.PositionPage()->AutoDepthBox());
    Toggle(dialog.PositionPage()->InterruptionBox());
    look("10-position");
    f.GoTo(WizardPage::Graph);
    look("11-graph");

    // The longest captions of the correction page, and the sample study's pages.
    f.ChooseType("Individual sample study", "TQ4B");
    f.GoTo(WizardPage::Correction);
    // The entry text ends in a space, as the combo holds it.
    Choose(dialog.CorrectionPage()->CorrectionList(), "Volume Specific ");
    Toggle(dialog.CorrectionPage()->ContainerBox());
    look("12-correction-volume");
    Choose(dialog.CorrectionPage()->CorrectionList(), "Mass Specific ");
    Toggle(dialog.CorrectionPage()->FrequencyBox());
    look("13-correction-mass");
    f.GoTo(WizardPage::Measuring);
    look("14-measuring-frequency");
    f.ChooseType("Individual sample study", "TQ4G");
    f.GoTo(WizardPage::Correction);
    look("15-correction-height");
    f.ChooseType("Surface survey", "TQ4D");
    // The family's pages join the tree once the type page is left.
    f.GoTo(WizardPage::Table);
    // The position page exists in the index only now, after the type page was left on the way to
    // the table page.
    f.GoTo(WizardPage::Position);
    Toggle(dialog.PositionPage()->AutoGridBox());
    look("16-position-grid");
    f.GoTo(WizardPage::Graph);
    look("17-graph-grid");
}

// --- the frame's File menu --------------------------------------------------------------------

QAction* MenuAction(CMainFrame& frame, const QString& menu, const QString& item) {
    // Compares menu and item texts with their ampersands; only items directly in a top-level menu
    // are searched, and null is returned when none matches.
    for (QAction* top : frame.menuBar()->actions()) {
        if (top->text() != menu || top->menu() == nullptr)
            continue;
        for (QAction* action : top->menu()->actions())
            if (action->text() == item)
                return action;
    }
    return nullptr;
}

// File > New on `frame`; `drive` works the wizard it opens, which is cancelled afterwards
// if `drive` left it open. False when no wizard opened.
bool RunNewReport(CMainFrame& frame, const std::function<void(CWizardDlg&)>& drive) {
    // The ampersand marks the mnemonic letter, and it is part of the action's text.
    QAction* newReport = MenuAction(frame, "&File", "&New");
    EXPECT_NE(newReport, nullptr);
    if (newReport == nullptr)
        return false;
    bool opened = false;
    // File > New shows the wizard as a modal dialog, so trigger() returns only once it closes;
    // this zero-delay timer is queued first and fires inside the wizard's own event loop.
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<CWizardDlg*>(QApplication::activeModalWidget());
        if (wizard == nullptr)
            return;
        opened = true;
        drive(*wizard);
        // Rejecting a wizard that `drive` left open lets trigger() return; without it the test
        // would wait on the open dialog.
        if (wizard->isVisible())
            wizard->reject();
    });
    newReport->trigger();
    // Set by the timer while trigger() ran; false when no wizard was the active modal widget as
    // the timer fired.
    return opened;
}

// File > Save As on the active report, answering the file dialog with `path`.
bool SaveActiveReportAs(CMainFrame& frame, const QString& path) {
    // The same timer pattern as for File > New, here for the modal file dialog that Save As opens.
    QAction* saveAs = MenuAction(frame, "&File", "Save &As...");
    EXPECT_NE(saveAs, nullptr);
    if (saveAs == nullptr)
        return false;
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // Names the file, then presses the dialog's own accept button; this needs a dialog with a
        // button box, and without one nothing is answered and false is returned.
        dialog->selectFile(path);
        // The dialog's own Save button.
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (buttons == nullptr)
            return;
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                // Set before the click, since the click closes the dialog and trigger() then
                // returns.
                answered = true;
                button->click();
                break;
            }
        }
    });
    saveAs->trigger();
    return answered;
}

// Runs the command-line tool with "info PATH --json", waits up to a minute, expects exit code 0
// and valid JSON, and returns the top-level object.
QJsonObject InfoJson(const QString& path) {
    QProcess cli;
    // The tool's path comes in through KESTRION_CLI_PATH, a macro the test target defines.
    cli.start(QStringLiteral(KESTRION_CLI_PATH),
              {QStringLiteral("info"), path, QStringLiteral("--json")});
    EXPECT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(cli.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return json.object();
}

// A value stored as mantissa and exponent, read back as mantissa times ten to the exponent;
// mantissa 2.5 with exponent 1 gives 25.0.
double GreatValue(const QJsonValue& great) {
    const QJsonObject object = great.toObject();
    return object.value("mantissa").toDouble() * std::pow(10.0, object.value("exponent").toInt());
}

// --- new reports through the frame ---------------------------------------------------------------

TEST(WizardDlgReports, CoreSurveyByManualEntryReachesTheSavedFile) {
    // No meter is found, so the media list holds "Manual Entry" alone.
    MeterlessFrame f;
    ASSERT_TRUE(RunNewReport(f.frame, [&](CWizardDlg& wizard) {
        // Type: the core sensor of the core survey.
        ClickButton(wizard.NextButton());
        ASSERT_EQ(wizard.Model().Current(), WizardPage::Type);
        QTreeWidget* types = wizard.TypePage()->Tree();
        ClickTreeItem(types, FindTreeItem(types, "TQ4C", "Core and down-hole survey"));
        EXPECT_EQ(wizard.TypePage()->HelpLine()->text(),
                  "Core and down-hole survey using the TQ4C core logging sensor");

        // Hardware: no meter anywhere, so "Manual Entry", and the author.
        ClickButton(wizard.NextButton());
        CHardwareWidget* hardware = wizard.HardwarePage();
        ASSERT_EQ(ListTexts(hardware->MediaList()), QStringList{"Manual Entry"});
        ClickRow(hardware->MediaList(), 0);
        QTest::keyClicks(hardware->AuthorBox(), "M. Lindqvist");

        // Correction: diameter specific, the sensor's 36 mm and a core of 25 mm.
        ClickButton(wizard.NextButton());
        ASSERT_EQ(wizard.Model().Current(), WizardPage::Correction);
        CCorrectionWidget* correction = wizard.CorrectionPage();
        Choose(correction->CorrectionList(), "Diameter Specific ");
        TypeInto(correction->ReferenceBox(), "36");
        TypeInto(correction->SampleBox(), "25");
        EXPECT_EQ(correction->ReferenceCaption()->text(), "Sensor's diameter in mm:");
        // With Manual Entry the drift correction cannot be ticked, and the saved file records it
        // as off.
        EXPECT_FALSE(correction->DriftBox()->isEnabled());

        // Manual entry needs no protocol: the tree has none, and Finish may close.
        EXPECT_EQ(wizard.TreeItem(WizardPage::Measuring), nullptr);
        ClickButton(wizard.FinishButton());
        EXPECT_FALSE(wizard.isVisible());
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
    }));
    // Finish created exactly one report window in the frame.
    ASSERT_EQ(f.frame.Children().size(), 1u);
    CChildFrame* child = f.frame.ActiveChild();
    ASSERT_NE(child, nullptr);
    // The star marks a report not yet saved; the number counts new reports of this frame.
    EXPECT_EQ(child->windowTitle(), "New Report 1 *");
    // The manual-entry notice was shown once, on leaving the hardware page.
    EXPECT_EQ(f.boxes.CountCaption(u"NO DEVICE TYPE!"), 1u);
    // The manual-entry notice is the first box this test sees.
    EXPECT_EQ(f.boxes.shown.front().text, u"The report will be based on Manual Entry.");

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The temporary folder and the saved file are removed when `folder` goes out of scope at the
    // end of the test.
    const QString path = folder.filePath("core.ksr");
    ASSERT_TRUE(SaveActiveReportAs(f.frame, path));
    // After saving, the title is the file's name, without the star.
    EXPECT_EQ(child->windowTitle(), "core.ksr");

    // The saved file is read back by the separate command-line tool, so these values are what the
    // file holds and not what the frame keeps in memory.
    const QJsonObject settings = InfoJson(path).value("settings").toObject();
    EXPECT_EQ(settings.value("reportFamily").toInt(), kFamilyLinearStudy);
    EXPECT_EQ(settings.value("sensorIndex").toInt(), 3);  // TQ4C
    EXPECT_EQ(settings.value("correctionKind").toInt(), 3);
    EXPECT_DOUBLE_EQ(GreatValue(settings.value("correctionReference")), 36.0);
    EXPECT_DOUBLE_EQ(GreatValue(settings.value("sharedSampleValue")), 25.0);
    // The sample value typed on the correction page is stored as one shared value with this flag
    // set.
    EXPECT_EQ(settings.value("sameSampleValue").toInt(), 1);
    EXPECT_EQ(settings.value("driftCorrection").toInt(), 0);
    EXPECT_EQ(settings.value("meterDescription").toString(), "Manual Entry");
    EXPECT_EQ(settings.value("author").toString(), "M. Lindqvist");
    // Table and graph pages were never visited, so the family's default columns and graph kind
    // were saved.
    EXPECT_EQ(settings.value("columns").toInt(), GetFamilyDefaultColumns(kFamilyLinearStudy));
    EXPECT_EQ(settings.value("graphKind").toInt(), GetFamilyGraphKind(kFamilyLinearStudy));
}

using WizardDemoFrame = DemoFrame<CWizardMessages>;

TEST(WizardDlgReports, DriftCheckOnTheTq6GetsItsDefaultProtocol) {
    // The demo meters give a TQ4 on a serial port and a TQ6 on USB behind the frame.
    WizardDemoFrame f;
    ASSERT_TRUE(f.started);
    ASSERT_TRUE(RunNewReport(*f.frame, [&](CWizardDlg& wizard) {
        // The type page opens on "Drift Check".
        ClickButton(wizard.NextButton());
        // Drift Check is chosen as the type page opens, and the help line shows its text as it
        // stands, with its double space and trailing space.
        EXPECT_EQ(wizard.TypePage()->Tree()->currentItem()->text(0), "Drift Check");
        EXPECT_EQ(wizard.TypePage()->HelpLine()->text(), "Drift Check  for any sensor ");

        ClickButton(wizard.NextButton());
        QListWidget* media = wizard.HardwarePage()->MediaList();
        // Three rows: Manual Entry and the two demo meters.
        ASSERT_EQ(media->count(), 3);
        EXPECT_EQ(media->item(0)->text(), "Manual Entry");
        const int tq6 = RowStartingWith(media, "Multi-Susceptibility Meter Via USB");
        // Row 0 is always Manual Entry, and a missing TQ6 row gives -1, so a row above zero means
        // the meter was listed.
        ASSERT_GT(tq6, 0);
        ClickRow(media, tq6);
        ASSERT_EQ(media->currentRow(), tq6);

        ClickButton(wizard.NextButton());
        ASSERT_EQ(wizard.Model().Current(), WizardPage::Correction);
        // A meter is chosen, so Next from the correction page leads to the measuring page.
        ClickButton(wizard.NextButton());
        ASSERT_EQ(wizard.Model().Current(), WizardPage::Measuring);
        CProtocolWidget* protocol = wizard.MeasuringPage();
        EXPECT_EQ(ListTexts(protocol->Lines()),
                  QStringList(
                      {"1 x Blank measurement   0.1 sec", "10000 x Sample measurement   0.1 sec"}));
        EXPECT_EQ(protocol->PeriodList()->currentText(), "0.1 sec");
        // The second summary value repeats the medium chosen on the hardware page.
        EXPECT_EQ(wizard.SummaryValues()[1]->text(), media->item(tq6)->text());
        ClickButton(wizard.FinishButton());
    }));
    CChildFrame* child = f.frame->ActiveChild();
    ASSERT_NE(child, nullptr);
    const CKestrionDoc& report = child->Document();
    EXPECT_EQ(report.reportFamily, kFamilyDriftCheck);
    EXPECT_EQ(report.sensorIndex, 0);
    EXPECT_EQ(report.meterTransport, kMeterTransportUsb);
    ASSERT_EQ(report.protocol.commands.size(), 2u);
    EXPECT_EQ(report.protocol.commands[0].kind, CMD_BLANK);
    EXPECT_EQ(report.protocol.commands[0].iterations, 1);
    // Periods are stored in milliseconds: the "0.1 sec" shown is 100.
    EXPECT_EQ(report.protocol.commands[0].period, 100.0f);
    EXPECT_EQ(report.protocol.commands[1].kind, CMD_SAMPLE);
    EXPECT_EQ(report.protocol.commands[1].iterations, 10000);
    EXPECT_EQ(report.protocol.commands[1].period, 100.0f);
    EXPECT_EQ(report.protocol.cycles, 1);
    // One cycle of one blank and 10000 samples makes 10001 measurements.
    EXPECT_EQ(report.protocol.totalMeasurements, 10001);
    EXPECT_TRUE(report.IsModified());
    child->Document().SetModifiedFlag(false);  // let the frame close without asking
}

TEST(WizardDlgReports, CancelAndEscapeCreateNoReport) {
    MeterlessFrame f;
    ASSERT_TRUE(RunNewReport(f.frame, [&](CWizardDlg& wizard) {
        ClickButton(wizard.NextButton());
        // Cancel on the type page closes the wizard before any report exists.
        ClickButton(wizard.CancelButton());
        EXPECT_FALSE(wizard.isVisible());
    }));
    ASSERT_TRUE(RunNewReport(f.frame, [&](CWizardDlg& wizard) {
        ClickButton(wizard.NextButton());
        // Escape in the type tree closes the wizard just as Cancel does.
        QTest::keyClick(wizard.TypePage()->Tree(), Qt::Key_Escape);
        EXPECT_FALSE(wizard.isVisible());
    }));
    // Neither a child in the frame's list nor a sub-window in its MDI area is left by the two
    // cancelled wizards.
    EXPECT_TRUE(f.frame.Children().empty());
    EXPECT_TRUE(f.frame.MdiArea()->subWindowList().empty());
    // A new report afterwards is still the first.
    ASSERT_TRUE(RunNewReport(f.frame, [&](CWizardDlg& wizard) {
        ClickButton(wizard.NextButton());
        // Two Nexts reach the hardware page, with Drift Check already chosen as the type page
        // opened.
        ClickButton(wizard.NextButton());
        ClickRow(wizard.HardwarePage()->MediaList(), 0);  // Manual Entry
        ClickButton(wizard.NextButton());
        ClickButton(wizard.FinishButton());
    }));
    ASSERT_EQ(f.frame.Children().size(), 1u);
    // The cancelled wizards used no number: the report is still "New Report 1".
    EXPECT_EQ(f.frame.Children().front()->windowTitle(), "New Report 1 *");
    // Clearing the modified flag lets the frame close at the end without asking about saving.
    f.frame.Children().front()->Document().SetModifiedFlag(false);
}

// --- the frame: tree, buttons, status line, keys
// ---------------------------------------------------

TEST(WizardDlgFrame, ConditionalItemsFollowTheMediumAndTheFamily) {
    WizardFixture f({UsbTq6()});
    const std::vector<QString> basic = {"Basic Settings", "Report type selection",
                                        "Hardware & text", "Correction Selection"};
    // Builds the expected index: the four basic pages, the protocol page when given, the three
    // optional pages, then the family's pages when given.
    const auto tree = [&](std::vector<QString> measuring, std::vector<QString> family) {
        std::vector<QString> texts = basic;
        texts.insert(texts.end(), measuring.begin(), measuring.end());
        for (const char* item : {"Optional settings", "Table content", "Number format"})
            texts.push_back(item);
        texts.insert(texts.end(), family.begin(), family.end());
        return texts;
    };
    const std::vector<QString> protocol = {"Measuring protocol"};
    const std::vector<QString> familyPages = {"Position assignation", "Graph options"};

    // The meter found is chosen; the drift check has positions and a graph.
    f.GoTo(WizardPage::Type);
    f.GoTo(WizardPage::Hardware);
    EXPECT_EQ(f.TreeTexts(), tree(protocol, familyPages));
    // The first two top-level items are expanded, so their children can be seen and clicked.
    EXPECT_TRUE(f.dialog->Tree()->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(f.dialog->Tree()->topLevelItem(1)->isExpanded());

    f.ChooseType("Individual sample study", "TQ4B");
    f.GoTo(WizardPage::Hardware);
    // The sample study has neither the position page nor the graph page.
    EXPECT_EQ(f.TreeTexts(), tree(protocol, {}));

    ClickRow(f.dialog->HardwarePage()->MediaList(), 0);  // Manual Entry
    f.GoTo(WizardPage::Correction);
    // Leaving the hardware page with Manual Entry takes the protocol page out of the index.
    EXPECT_EQ(f.TreeTexts(), tree({}, {}));
    EXPECT_EQ(f.dialog->SummaryValues()[1]->text(), "Manual Entry");

    f.GoTo(WizardPage::Hardware);
    // Row 1 is the TQ6, the only meter this fixture lists.
    ClickRow(f.dialog->HardwarePage()->MediaList(), 1);  // the TQ6 again
    f.ChooseType("Surface survey", "TQ4F");
    f.GoTo(WizardPage::Hardware);
    // A meter again and the surface survey bring back the protocol page and both family pages.
    EXPECT_EQ(f.TreeTexts(), tree(protocol, familyPages));
    // The summary shows the family's name, which differs from its label in the type tree.
    EXPECT_EQ(f.dialog->SummaryValues()[0]->text(), "Surface Study");
    EXPECT_EQ(f.dialog->SummaryValues()[2]->text(), "TQ4F");
}

TEST(WizardDlgFrame, ButtonsFollowTheModelAndTheChecksSendTheOperatorBack) {
    WizardFixture f;  // no meter: "Manual Entry" only
    CWizardDlg& wizard = *f.dialog;
    // On the first page there is nowhere to go back to, and Finish stays disabled until the checks
    // can pass.
    EXPECT_FALSE(wizard.BackButton()->isEnabled());
    EXPECT_TRUE(wizard.NextButton()->isEnabled());
    EXPECT_FALSE(wizard.FinishButton()->isEnabled());
    // Next is the default button, so Enter on a page moves on.
    EXPECT_TRUE(wizard.NextButton()->isDefault());

    // The family item alone names no sensor: the type page comes back with a message.
    f.ChooseType("Core and down-hole survey");
    EXPECT_EQ(wizard.TypePage()->HelpLine()->text(),
              "Core & down-hole survey (2D graph(z)): Please select your instrument.");
    // Going to the hardware page is refused: the model, the index and the stacked page all return
    // to the type page, and a box says why.
    f.GoTo(WizardPage::Hardware);
    EXPECT_EQ(wizard.Model().Current(), WizardPage::Type);
    EXPECT_EQ(wizard.Tree()->currentItem()->text(0), "Report type selection");
    EXPECT_EQ(wizard.CurrentPage(), wizard.TypePage());
    ASSERT_FALSE(f.boxes.shown.empty());
    EXPECT_EQ(f.boxes.shown.back().text,
              u"Please select a device type or 'Drift Check' from the 'Report type' list.");

    // No medium chosen: the hardware page keeps the operator, the status line says why.
    ClickTreeItem(wizard.TypePage()->Tree(), FindTreeItem(wizard.TypePage()->Tree(), "TQ4H"));
    f.GoTo(WizardPage::Hardware);
    ASSERT_EQ(wizard.Model().Current(), WizardPage::Hardware);
    // No medium is chosen yet, so Next keeps the hardware page, sets the status line and shows the
    // no-device box.
    ClickButton(wizard.NextButton());
    EXPECT_EQ(wizard.Model().Current(), WizardPage::Hardware);
    EXPECT_EQ(wizard.StatusLine()->text(), "No Sensor!");
    EXPECT_EQ(f.boxes.shown.back().caption, u"NO DEVICE TYPE!");

    // Manual entry, then the correction page: Finish may close, the status line is clear.
    ClickRow(wizard.HardwarePage()->MediaList(), 0);
    ClickButton(wizard.NextButton());
    EXPECT_EQ(wizard.Model().Current(), WizardPage::Correction);
    // The status line is cleared once the page is left successfully.
    EXPECT_EQ(wizard.StatusLine()->text(), "");
    EXPECT_TRUE(wizard.FinishButton()->isEnabled());
    EXPECT_TRUE(wizard.BackButton()->isEnabled());

    // On the last page Next gives way to Finish, which Enter presses.
    f.GoTo(WizardPage::Graph);
    EXPECT_FALSE(wizard.NextButton()->isEnabled());
    EXPECT_TRUE(wizard.FinishButton()->isDefault());
    // Return in the check box presses the default button, Finish, which passes the checks and
    // accepts the dialog.
    QTest::keyClick(wizard.GraphPage()->View2DBox(), Qt::Key_Return);
    EXPECT_TRUE(wizard.Model().Finished());
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(wizard.Model().Data().sensorIndex, 8);  // TQ4H
}

TEST(WizardDlgFrame, KeyboardAloneWalksThroughThePages) {
    WizardFixture f;
    CWizardDlg& wizard = *f.dialog;
    // Waits until the wizard is the active window, so the keyboard focus can be checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    // The index has the focus; Enter moves on, Tab goes into the page.
    EXPECT_EQ(QApplication::focusWidget(), wizard.Tree());
    // Return in the index moves on one page, like Next.
    QTest::keyClick(wizard.Tree(), Qt::Key_Return);
    EXPECT_EQ(wizard.Model().Current(), WizardPage::Type);
    // The focus is set on the index again before Tab, so that Tab starts from it.
    wizard.Tree()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(wizard.Tree(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), wizard.TypePage()->Tree());
    // Arrow keys in the type tree choose the report type and the sensor.
    QTest::keyClick(wizard.TypePage()->Tree(), Qt::Key_Home);
    QTest::keyClick(wizard.TypePage()->Tree(), Qt::Key_Down);
    EXPECT_EQ(wizard.Model().Data().reportFamily, kFamilySampleStudy);
    EXPECT_EQ(wizard.Model().Data().sensorIndex, 2);  // TQ4B
    // Down in the index goes to the next page.
    wizard.Tree()->setFocus(Qt::TabFocusReason);
    // Down in the index moves to the next page, as a click on its item would.
    QTest::keyClick(wizard.Tree(), Qt::Key_Down);
    EXPECT_EQ(wizard.Model().Current(), WizardPage::Hardware);
    // Escape is Cancel.
    QTest::keyClick(wizard.Tree(), Qt::Key_Escape);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_FALSE(wizard.Model().Finished());
}

// --- checks of the optional pages -------------------------------------------------------------

// A drift check by manual entry, on the position page (both of its groups take input).
struct PositionFixture : WizardFixture {
    PositionFixture() {
        // The fixture opens on the basic settings page, so the first GoTo lands on the type page.
        GoTo(WizardPage::Type);  // "Drift Check" is chosen as the page opens
        GoTo(WizardPage::Hardware);
        // Manual Entry removes the protocol page, so no protocol stands in the way of Finish.
        ClickRow(dialog->HardwarePage()->MediaList(), 0);  // Manual Entry
        GoTo(WizardPage::Correction);
        GoTo(WizardPage::Table);
        GoTo(WizardPage::Position);
        EXPECT_EQ(Model().Current(), WizardPage::Position);
        // The manual-entry notice and any other earlier boxes are cleared, so each case sees only
        // the boxes of its own step.
        boxes.shown.clear();
    }
    QLineEdit* Field(WizardPositionField field) { return dialog->PositionPage()->Field(field); }
    // Ticks the automatic grid and fills its fields; the Y increment is always 1 and the Y count
    // defaults to 2.
    void Grid(const char* startX, const char* incrementX, const char* countX,
              const char* countY = "2") {
        Toggle(dialog->PositionPage()->AutoGridBox());
        TypeInto(Field(WizardPositionField::IncrementX), incrementX);
        TypeInto(Field(WizardPositionField::IncrementY), "1");
        TypeInto(Field(WizardPositionField::StartX), startX);
        TypeInto(Field(WizardPositionField::CountX), countX);
        TypeInto(Field(WizardPositionField::CountY), countY);
    }
    // Ticks the automatic depth and fills it; a maximum also ticks the interruption box, whose
    // field takes input only then.
    void Depth(const char* initial, const char* increment, const char* maximum = nullptr) {
        Toggle(dialog->PositionPage()->AutoDepthBox());
        TypeInto(Field(WizardPositionField::InitialDepth), initial);
        TypeInto(Field(WizardPositionField::DepthIncrement), increment);
        if (maximum != nullptr) {
            Toggle(dialog->PositionPage()->InterruptionBox());
            TypeInto(Field(WizardPositionField::MaxDepth), maximum);
        }
    }
};

TEST(WizardDlgChecks, EachRefusalIsToldAndFinishKeepsThePage) {
    using Boxes = std::vector<std::pair<std::u16string, std::u16string>>;
    // Each case names its input, the step that enters it, the page Finish must return to, and the
    // exact boxes expected in order.
    const struct {
        const char* name;
        std::function<void(PositionFixture&)> enter;
        WizardPage page;
        Boxes expected;
    } cases[] = {
        {"grid increment of zero",
         [](PositionFixture& f) { f.Grid("0", "0", "2"); },
         WizardPage::Position,
         {{u"The grid's X/Y increment between measurements must be larger than zero. ",
           u"Invalid grid intervals!"},
          // A start offset is never below a zero increment either.
          {u"The Min. grid offset is zero (X/Y) and Max. value must be smaller than the "
           u"interval (X/Y). ",
           u"Invalid grid size!"}}},
        {"grid start at the increment",
         [](PositionFixture& f) { f.Grid("0.5", "0.5", "2"); },
         WizardPage::Position,
         {{u"The Min. grid offset is zero (X/Y) and Max. value must be smaller than the "
           u"interval (X/Y). ",
           u"Invalid grid size!"}}},
        {"501 grid columns",
         [](PositionFixture& f) { f.Grid("0", "1", "501"); },
         WizardPage::Position,
         {{u"The grid size must be between Min. 1x1 and Max. 500x500 ", u"Invalid grid size!"}}},
        {"no grid rows",
         [](PositionFixture& f) { f.Grid("0", "1", "3", "0"); },
         WizardPage::Position,
         {{u"The grid size must be between Min. 1x1 and Max. 500x500 ", u"Invalid grid size!"}}},
        {"depth increment of zero",
         [](PositionFixture& f) { f.Depth("1", "0"); },
         WizardPage::Position,
         {{u"The depth increment value is invalid. ", u"Invalid depth value! "}}},
        {"depth stop above the start",
         [](PositionFixture& f) { f.Depth("5", "1", "2"); },
         WizardPage::Position,
         {{u"The depth auto-stop value is invalid. ", u"Invalid depth values! "}}},
        {"exponent 16",
         [](PositionFixture& f) {
             // The notation cases start from the position page as well, but with no position group
             // ticked.
             f.GoTo(WizardPage::Notation);
             Toggle(f.dialog->NotationPage()->FixedExponentButton());
             TypeInto(f.dialog->NotationPage()->ExponentBox(), "16");
             // Clears whatever the page change showed, so only the boxes of Finish are compared.
             f.boxes.shown.clear();
         },
         WizardPage::Notation,
         {{u"The exponent value must be between -15 to +15, inclusive. ", u"Invalid exponent!"}}},
        {"exponent that is no number",
         [](PositionFixture& f) {
             f.GoTo(WizardPage::Notation);
             Toggle(f.dialog->NotationPage()->FixedExponentButton());
             TypeInto(f.dialog->NotationPage()->ExponentBox(), "-");
             f.boxes.shown.clear();
         },
         WizardPage::Notation,
         {{u"The exponent value must be between -15 to +15, inclusive. ", u"Invalid exponent!"}}},
    };
    // Each case gets a fresh fixture, so no value typed in one case reaches the next.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        PositionFixture f;
        each.enter(f);
        EXPECT_TRUE(f.boxes.shown.empty());  // nothing is checked while typing
        // Finish is enabled, since the checks run only when it is pressed.
        ASSERT_TRUE(f.dialog->FinishButton()->isEnabled());
        ClickButton(f.dialog->FinishButton());
        // The expected list holds every box in order; the zero-increment case expects two boxes,
        // since the zero increment also fails the start-offset rule.
        EXPECT_EQ(f.boxes.Shown(), each.expected);
        EXPECT_TRUE(f.dialog->isVisible());
        EXPECT_FALSE(f.Model().Finished());
        // The refusal leaves the operator on the page with the bad value: the model, the stacked
        // page and the index item all agree.
        EXPECT_EQ(f.Model().Current(), each.page);
        EXPECT_EQ(f.dialog->CurrentPage(), f.dialog->Page(each.page));
        EXPECT_EQ(f.dialog->Tree()->currentItem(), f.dialog->TreeItem(each.page));
    }
}

TEST(WizardDlgChecks, ValuesThatPassReachTheReport) {
    PositionFixture f;
    // A grid starting at 0.25, with X increment 0.5, 4 columns and 3 rows.
    f.Grid("0.25", "0.5", "4", "3");
    // The grid's size follows its counts and increments as they are typed.
    EXPECT_EQ(f.Field(WizardPositionField::SizeX)->text(), "1.5");
    EXPECT_EQ(f.Field(WizardPositionField::SizeY)->text(), "2");
    f.GoTo(WizardPage::Notation);
    // The exponent is only read with "Fixed exponent".
    Toggle(f.dialog->NotationPage()->FixedExponentButton());
    // An exponent out of range, typed while Fixed exponent is chosen.
    TypeInto(f.dialog->NotationPage()->ExponentBox(), "16");
    Toggle(f.dialog->NotationPage()->ScientificButton());
    // Scientific disables the exponent box, so Finish does not check the 16.
    EXPECT_FALSE(f.dialog->NotationPage()->ExponentBox()->isEnabled());
    f.boxes.shown.clear();
    ClickButton(f.dialog->FinishButton());
    EXPECT_TRUE(f.boxes.shown.empty());
    ASSERT_TRUE(f.Model().Finished());
    const structWizardData& data = f.Model().Data();
    EXPECT_EQ(data.autoGrid, 1);
    EXPECT_EQ(data.gridCountX, 4);
    EXPECT_EQ(data.gridCountY, 3);
    EXPECT_DOUBLE_EQ(data.gridStartX, 0.25);
    EXPECT_DOUBLE_EQ(data.gridSizeX, 1.5);
    EXPECT_EQ(data.notationKind, kNotationScientific);
    // The 16 typed was not taken; the exponent in the data stays at the value it had.
    EXPECT_EQ(data.fixedExponent, -4);
}

TEST(WizardDlgChecks, ACountThatIsNoWholeNumberIsRefusedAsItIsTyped) {
    PositionFixture f;
    Toggle(f.dialog->PositionPage()->AutoGridBox());
    QLineEdit* count = f.Field(WizardPositionField::CountX);
    TypeInto(count, "4");
    // A letter after "4" is refused at once with a box, and the field keeps its "4".
    QTest::keyClicks(count, "x");
    EXPECT_EQ(f.boxes.Shown(), (std::vector<std::pair<std::u16string, std::u16string>>{
                                   {u"Please enter a (whole) number", u"INVALID INPUT!"}}));
    EXPECT_EQ(count->text(), "4");
    // The fields of a group take input only while its box is ticked.
    Toggle(f.dialog->PositionPage()->AutoGridBox());
    EXPECT_FALSE(count->isEnabled());
    // The depth group was never ticked, so its fields and its interruption box take no input.
    EXPECT_FALSE(f.Field(WizardPositionField::InitialDepth)->isEnabled());
    EXPECT_FALSE(f.dialog->PositionPage()->InterruptionBox()->isEnabled());
}

// --- the pages ---------------------------------------------------------------------------------

TEST(WizardDlgPages, MediaListShowsScansAndRefusesAMeterInUse) {
    structMeterInfo busy = SerialTq4();
    // A non-zero owner marks the meter as in use; the media list adds "(In use)" to its row.
    busy.owner = 99;
    WizardFixture f({busy, UsbTq6()});
    f.GoTo(WizardPage::Type);
    f.GoTo(WizardPage::Hardware);
    CHardwareWidget* page = f.dialog->HardwarePage();
    QListWidget* media = page->MediaList();
    EXPECT_EQ(ListTexts(media), QStringList({"Manual Entry", "TQ4 Meter Via RS232 - COM:3 (In use)",
                                             "Multi-Susceptibility Meter Via USB  ID: 42"}));
    // The first free meter was chosen.
    EXPECT_EQ(media->currentRow(), 2);
    // Clicking the meter in use is refused with a box, and the selection stays on the TQ6.
    ClickRow(media, 1);
    EXPECT_EQ(f.boxes.Shown(), (std::vector<std::pair<std::u16string, std::u16string>>{
                                   {u"The selected device seems to have a hardware problem. "
                                    u"Please choose a different device.",
                                    u"INCOMPATIBLE HARDWARE!"}}));
    EXPECT_EQ(media->currentRow(), 2);
    EXPECT_EQ(f.Model().ChosenMeter().model, kMeterModelTQ6);

    // "Refresh list of media": a scan, the seeking line until its list arrives.
    ClickButton(page->RefreshButton());
    EXPECT_EQ(f.frame.scans, 1);
    EXPECT_EQ(ListTexts(media), QStringList{"Seeking Devices, Please Wait..."});
    EXPECT_FALSE(media->isEnabled());
    EXPECT_FALSE(page->RefreshButton()->isEnabled());
    // Ends the scan with only the TQ4 found, now without an owner, and tells the dialog.
    f.frame.scanning = false;
    f.frame.list = {SerialTq4()};
    f.dialog->OnMetersChanged();
    EXPECT_EQ(ListTexts(media), QStringList({"Manual Entry", "TQ4 Meter Via RS232 - COM:3"}));
    EXPECT_TRUE(media->isEnabled());
    EXPECT_TRUE(page->RefreshButton()->isEnabled());
    // The TQ6 has gone: the TQ4, free now, is chosen in its place.
    EXPECT_EQ(media->currentRow(), 1);
    EXPECT_EQ(f.Model().ChosenMeter().model, kMeterModelTQ4);

    // Author and note reach the wizard's data when the page is left.
    QTest::keyClicks(page->AuthorBox(), "A. Author");
    QTest::keyClicks(page->NoteBox(), "first line");
    QTest::keyClick(page->NoteBox(), Qt::Key_Return);
    QTest::keyClicks(page->NoteBox(), "second line");
    f.GoTo(WizardPage::Correction);
    EXPECT_EQ(f.Model().Data().author, u"A. Author");
    // The two lines of the note are joined by a single newline.
    EXPECT_EQ(f.Model().Data().note, u"first line\nsecond line");
}

TEST(WizardDlgPages, ProtocolIsEditedThroughItsControls) {
    WizardFixture f({UsbTq6()});
    f.GoTo(WizardPage::Type);
    f.GoTo(WizardPage::Hardware);
    f.GoTo(WizardPage::Correction);
    f.GoTo(WizardPage::Measuring);
    ASSERT_EQ(f.Model().Current(), WizardPage::Measuring);
    CProtocolWidget* page = f.dialog->MeasuringPage();
    // The default protocol has two lines; Remove stays disabled until a line is selected.
    ASSERT_EQ(page->Lines()->count(), 2);
    EXPECT_FALSE(page->RemoveButton()->isEnabled());
    ClickRow(page->Lines(), 1);
    EXPECT_TRUE(page->RemoveButton()->isEnabled());
    // Removing the selected sample line leaves the blank line alone.
    ClickButton(page->RemoveButton());
    EXPECT_EQ(ListTexts(page->Lines()), QStringList{"1 x Blank measurement   0.1 sec"});
    EXPECT_FALSE(page->RemoveButton()->isEnabled());

    // A blank measures once, and never right after another blank.
    Choose(page->CommandList(), "Blank measurement");
    // A blank always measures once, so its iterations box is fixed at 1 and disabled.
    EXPECT_FALSE(page->IterationsBox()->isEnabled());
    EXPECT_EQ(page->IterationsBox()->text(), "1");
    // A blank right after a blank is refused with a box, and the list keeps its one line.
    ClickButton(page->AddButton());
    EXPECT_EQ(page->Lines()->count(), 1);
    ASSERT_FALSE(f.boxes.shown.empty());
    EXPECT_EQ(f.boxes.shown.back().caption, u"INVALID COMMAND:");

    // Five samples every two and a half minutes, typed in.
    Choose(page->CommandList(), "Sample measurement");
    ASSERT_TRUE(page->IterationsBox()->isEnabled());
    TypeInto(page->IterationsBox(), "5");
    // The reply is scripted before the period list asks, since choosing "Manual Entry" asks for
    // the time at once.
    f.boxes.texts.push_back(u"2.5 m");
    Choose(page->PeriodList(), "Manual Entry");
    EXPECT_EQ(f.boxes.questions.back(),
              u"Please enter a time period, followed by 's', 'm' or 'h' ");
    // The typed period becomes the combo's current text.
    EXPECT_EQ(page->PeriodList()->currentText(), "2.5 m");
    ClickButton(page->AddButton());
    EXPECT_EQ(ListTexts(page->Lines()),
              QStringList({"1 x Blank measurement   0.1 sec", "5 x Sample measurement   2.5 min"}));
    TypeInto(page->CyclesBox(), "3");
    f.GoTo(WizardPage::Table);
    const structMeasurementProtocol& protocol = f.Model().Data().protocol;
    ASSERT_EQ(protocol.commands.size(), 2u);
    // 2.5 minutes are 150 seconds, stored as 150000 milliseconds.
    EXPECT_EQ(protocol.commands[1].period, 150000.0f);
    EXPECT_EQ(protocol.cycles, 3);
    // Three cycles of one blank and five samples: (1 + 5) x 3 = 18 measurements.
    EXPECT_EQ(protocol.totalMeasurements, 18);

    // An empty protocol does not let the operator leave the page.
    f.GoTo(WizardPage::Measuring);
    // Removing every line leaves an empty protocol, which disables Finish.
    ClickButton(page->RemoveAllButton());
    EXPECT_EQ(page->Lines()->count(), 0);
    EXPECT_FALSE(f.dialog->FinishButton()->isEnabled());
    // Next is refused with the status line saying why, and the page stays.
    ClickButton(f.dialog->NextButton());
    EXPECT_EQ(f.Model().Current(), WizardPage::Measuring);
    EXPECT_EQ(f.dialog->StatusLine()->text(), "Invalid Protocol!");
}

TEST(WizardDlgPages, CorrectionControlsFollowTheChosenCorrection) {
    WizardFixture f({UsbTq6()});
    f.ChooseType("Individual sample study", "TQ4B");
    f.GoTo(WizardPage::Correction);
    CCorrectionWidget* page = f.dialog->CorrectionPage();
    QComboBox* list = page->CorrectionList();
    // The correction list opens on "None" with three entries for this sensor.
    EXPECT_EQ(list->currentText(), "None");
    EXPECT_EQ(list->count(), 3);
    EXPECT_TRUE(page->DriftBox()->isChecked());
    EXPECT_TRUE(page->FrequencyBox()->isEnabled());

    Choose(list, "Volume Specific ");
    EXPECT_EQ(page->ReferenceCaption()->text(), "Reference volume for correction in ml:");
    // The volume correction's reference is fixed at 10 and shown read-only.
    EXPECT_EQ(page->ReferenceBox()->text(), "10");
    EXPECT_TRUE(page->ReferenceBox()->isReadOnly());
    EXPECT_EQ(page->SameValueBox()->text(), "Use same volume for all samples:");
    EXPECT_FALSE(page->SampleBox()->isEnabled());
    // Ticking the same-value box lets the shared sample value be typed, starting from 10.
    Toggle(page->SameValueBox());
    EXPECT_TRUE(page->SampleBox()->isEnabled());
    EXPECT_EQ(page->SampleBox()->text(), "10");
    TypeInto(page->SampleBox(), "7.5");

    // The container: its value takes input once the box is ticked; Measure needs a switchboard.
    EXPECT_FALSE(page->ContainerValueBox()->isEnabled());
    Toggle(page->ContainerBox());
    EXPECT_TRUE(page->ContainerValueBox()->isEnabled());
    TypeInto(page->ContainerValueBox(), "0.25");
    // Here Measure stays disabled; on the demo TQ6 the same button is enabled.
    EXPECT_FALSE(page->MeasureButton()->isEnabled());
    EXPECT_EQ(page->MeasureButton()->text(), "Measure");

    // Frequency dependence changes the measuring page's commands.
    Toggle(page->FrequencyBox());
    f.GoTo(WizardPage::Measuring);
    QStringList commands;
    for (int i = 0; i < f.dialog->MeasuringPage()->CommandList()->count(); ++i)
        commands << f.dialog->MeasuringPage()->CommandList()->itemText(i);
    EXPECT_EQ(commands, QStringList({"Sample measurement (LF)", "Sample measurement (HF)",
                                     "Blank measurement", "Delay"}));
    const structWizardData& data = f.Model().Data();
    EXPECT_EQ(data.correctionKind, 2);
    EXPECT_EQ(data.sameSampleValue, 1);
    EXPECT_DOUBLE_EQ(data.sharedSampleValue, 7.5);
    EXPECT_EQ(data.containerCorrection, 1);
    EXPECT_DOUBLE_EQ(data.containerSusceptibility, -0.25);  // kept negated
    EXPECT_EQ(data.frequencyDependent, 1);
    // The summary's fourth and fifth values show the correction and the frequency dependence.
    EXPECT_EQ(f.dialog->SummaryValues()[3]->text(), "Volume Specific ");
    EXPECT_EQ(f.dialog->SummaryValues()[4]->text(), "Yes");
}

TEST(WizardDlgPages, TableGraphAndNotationWriteWhatIsTicked) {
    WizardFixture f({SerialTq4()});
    f.ChooseType("Surface survey", "TQ4F");
    f.GoTo(WizardPage::Table);
    CTableColumnsWidget* table = f.dialog->TablePage();
    // The wizard's layout of the table page offers eleven columns.
    ASSERT_EQ(table->Boxes().size(), 11u);
    // Unticks every ticked box, so only the box ticked next is left.
    for (QCheckBox* box : table->Boxes())
        if (box->isChecked())
            Toggle(box);
    // With only this box ticked, the data's columns equal that single column flag.
    Toggle(table->Boxes()[7]);  // "Sample variable (mass,fill height,diameter...):"

    // A first-generation meter measures no time period, and its unit switch is a reminder.
    f.GoTo(WizardPage::Notation);
    CNumberNotationWidget* notation = f.dialog->NotationPage();
    // The serial TQ4 offers one characteristic on the notation page.
    EXPECT_EQ(notation->CharacteristicList()->count(), 1);
    EXPECT_EQ(notation->CharacteristicList()->currentText(), "Magnetic Susc.");
    // Choosing CGS shows a warning box and updates the information line.
    Choose(notation->UnitList(), "CGS");
    ASSERT_FALSE(f.boxes.shown.empty());
    EXPECT_EQ(f.boxes.shown.back().caption, u"UNIT SETTING WARNING:");
    EXPECT_EQ(notation->InfoLine()->text(), " Selected unit for:  'Magnetic Susc.'  is:  'CGS'");
    Choose(notation->DigitsList(), "2");

    // A surface survey shows its grid; ticking the 2D graph clears it.
    f.GoTo(WizardPage::Graph);
    CGraphOptionsWidget* graph = f.dialog->GraphPage();
    // A surface survey ticks the grid view and disables the 2D graph, and the plot colour picker
    // is disabled with it.
    EXPECT_TRUE(graph->ViewGridBox()->isChecked());
    EXPECT_FALSE(graph->View2DBox()->isEnabled());
    EXPECT_TRUE(graph->Picker(GraphPicker::Lowest)->isEnabled());
    EXPECT_FALSE(graph->Picker(GraphPicker::Plot)->isEnabled());
    EXPECT_EQ(graph->Picker(GraphPicker::Lowest)->currentText(), "Blue");
    // The lowest colour ends up at index 3 of the data's colours, and the background grid colour
    // at index 0.
    Choose(graph->Picker(GraphPicker::Lowest), "Yellow");
    Choose(graph->Picker(GraphPicker::BackgroundGrid), "Black");
    // Leaving the graph page writes its choices into the data checked below.
    f.GoTo(WizardPage::Table);

    const structWizardData& data = f.Model().Data();
    EXPECT_EQ(data.columns, kColumnSampleValue);
    EXPECT_EQ(data.digits, 2);
    EXPECT_EQ(data.graphKind, kGraphGrid);
    EXPECT_EQ(data.graphColours[0], static_cast<std::uint32_t>(kColourBlack));
    EXPECT_EQ(data.graphColours[3], static_cast<std::uint32_t>(kColourYellow));
    bool cgs = false;
    // Looks for the unit set for characteristic 1, the one the notation page showed.
    for (const structMeasureUnit& unit : data.units)
        cgs = cgs || (unit.characteristic == 1 && unit.unit == kUnitCgs);
    EXPECT_TRUE(cgs);
}

TEST(WizardDlgPages, TablePageInTheSettingsLayoutOffersTheGpsColumns) {
    // The settings-dialog layout is used without any wizard: one model and one widget on their
    // own.
    CTableColumnsModel model(CTableColumnsModel::Layout::SettingsDialog);
    // Filling with the latitude flag alone ticks the GPS box.
    model.Fill(kColumnLatitude);
    CTableColumnsWidget widget(model, PageLayout::SettingsDialog);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // This layout has twelve boxes, one more than the wizard's, the extra one being the GPS box.
    ASSERT_EQ(widget.Boxes().size(), 12u);
    QCheckBox* gps = widget.Boxes()[10];
    // The double ampersand shows as a single "&" on the button.
    EXPECT_EQ(gps->text(), "GPS Long && Lat:");
    EXPECT_TRUE(gps->isChecked());
    Toggle(widget.Boxes()[0]);
    // The GPS box sets latitude and longitude together, and ticking box 0 adds the sample ID.
    EXPECT_EQ(model.Mask(), kColumnSampleId | kColumnLatitude | kColumnLongitude);
    ExpectTextsFit(widget);
}

TEST(WizardDlgPages, ContainerIsMeasuredOnTheDemoTq6) {
    WizardDemoFrame f;
    ASSERT_TRUE(f.started);
    ASSERT_TRUE(RunNewReport(*f.frame, [&](CWizardDlg& wizard) {
        ClickButton(wizard.NextButton());
        QTreeWidget* types = wizard.TypePage()->Tree();
        ClickTreeItem(types, FindTreeItem(types, "TQ4B", "Individual sample study"));
        ClickButton(wizard.NextButton());
        QListWidget* media = wizard.HardwarePage()->MediaList();
        const int tq6 = RowStartingWith(media, "Multi-Susceptibility Meter Via USB");
        ASSERT_GT(tq6, 0);
        ClickRow(media, tq6);
        ClickButton(wizard.NextButton());
        CCorrectionWidget* page = wizard.CorrectionPage();
        Toggle(page->ContainerBox());
        // With the demo TQ6 chosen, Measure is enabled as soon as the container box is ticked.
        ASSERT_TRUE(page->MeasureButton()->isEnabled());

        f.boxes.answers.push_back(MessageAnswer::Ok);  // the sensor is clear
        ClickButton(page->MeasureButton());
        // Measure first asks about resetting the meter; the scripted Ok lets zeroing start.
        EXPECT_EQ(f.boxes.shown.back().caption, u"METER RESET:");
        // While zeroing, the button is disabled and renamed, and a progress bar takes the place of
        // the value box.
        EXPECT_EQ(page->MeasureButton()->text(), "Zeroing...");
        EXPECT_FALSE(page->MeasureButton()->isEnabled());
        EXPECT_TRUE(page->Progress()->isVisible());
        EXPECT_FALSE(page->ContainerValueBox()->isVisible());
        // Runs the event loop for up to a minute while the demo meter answers.
        ASSERT_TRUE(WaitFor([&] { return !page->Measurement()->Running(); }, 60000));

        // On failure, the last box shown usually says why, so its text goes into the message.
        ASSERT_TRUE(page->Measurement()->Value().has_value()) << ToUtf8(f.boxes.shown.back().text);
        EXPECT_EQ(page->MeasureButton()->text(), "Measure");
        EXPECT_TRUE(page->MeasureButton()->isEnabled());
        EXPECT_TRUE(page->ContainerValueBox()->isVisible());
        EXPECT_EQ(page->ContainerValueBox()->text(), ToQString(page->Measurement()->ValueText()));
        // The meter is no longer reserved once the measurement has ended.
        EXPECT_FALSE(page->Measurement()->MeterReserved());
        // The page holds the value as the box shows it.
        EXPECT_NEAR(*page->Measurement()->Value(), page->ContainerValueBox()->text().toDouble(),
                    1e-8);
        EXPECT_DOUBLE_EQ(wizard.Model().CorrectionPage().Controls().containerValue,
                         page->ContainerValueBox()->text().toDouble());
        std::vector<std::u16string> captions;
        for (const ShownBox& box : f.boxes.shown) captions.push_back(box.caption);
        // Boxes with both captions were shown during the run.
        EXPECT_NE(std::find(captions.begin(), captions.end(), u"CONTAINER MEASUREMENT:"),
                  captions.end());
        EXPECT_NE(std::find(captions.begin(), captions.end(), u"BLANK MEASUREMENT:"),
                  captions.end());

        // A measurement still running when the wizard is cancelled ends, the meter freed.
        f.boxes.answers.push_back(MessageAnswer::Ok);
        ClickButton(page->MeasureButton());
        // Checked right after the click: the measurement runs and the meter is reserved.
        ASSERT_TRUE(page->Measurement()->Running());
        EXPECT_TRUE(page->Measurement()->MeterReserved());
        // Cancel ends the running measurement and frees the meter before the dialog closes, with
        // no waiting in the test.
        ClickButton(wizard.CancelButton());
        EXPECT_FALSE(page->Measurement()->Running());
        EXPECT_FALSE(page->Measurement()->MeterReserved());
    }));
    // The cancelled wizard created no report window.
    EXPECT_TRUE(f.frame->Children().empty());
}

}  // namespace
}  // namespace kestrion::testing
