// The dialogs of a measurement run on the offscreen platform: the two "Next Measurement"
// prompts, the value and text questions, "Select Matching Record", "Repeated Measurements"
// and the stabilising delay's progress window, shown through CQtAcquisitionOperator (or
// CQtOperatorMessages for the questions) and driven from the keyboard as an operator would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/dialogs/MessageText.h"
#include "ui/dialogs/ProgressWnd.h"
#include "ui/dialogs/PromptDlgs.h"
#include "ui/dialogs/QuestionDlgs.h"
#include "ui/dialogs/RunDialogs.h"
#include "ui/shell/QtOperatorMessages.h"
#include "ui/shell/QtText.h"

namespace kestrion::testing {
namespace {

// --- driving the dialogs ---------------------------------------------------------------------

constexpr int kDialogLimitMs = 20000;

// Runs `act` on the next visible widget of type T: the active modal widget, or else a
// visible top-level widget of that type (the progress window). Its picture is saved as
// `shot`. A widget still open after `act` because a step failed is closed unanswered; when
// none shows within the limit, the test fails and whatever modal widget is open is closed.
template <typename T>
void WhenShown(const QString& shot, std::function<void(T&)> act) {
    // The timer is parented to the application rather than to a local object, so it outlives this
    // call. WhenShown returns at once; the polling happens later, inside the event loop that the
    // blocking call after it runs.
    auto* timer = new QTimer(qApp);
    // Polls every 10 ms, so kDialogLimitMs of 20000 allows roughly 2000 polls before the test
    // gives up.
    timer->setInterval(10);
    // The clock starts when WhenShown is called, not at the first poll, so the limit covers the
    // whole time the widget takes to appear.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // The timer is the connection's context object, so the connection goes away with the timer
    // once deleteLater takes effect.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, started, shot] {
        // The active modal widget is checked first because the prompts and questions run modal.
        // Widgets that are not modal are only found through the scan of top-level widgets.
        T* found = qobject_cast<T*>(QApplication::activeModalWidget());
        if (found == nullptr) {
            // The loop keeps overwriting `found`, so when several visible top-level widgets match,
            // the last one in topLevelWidgets() order is used.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<T*>(widget); candidate && widget->isVisible())
                    found = candidate;
        }
        // A widget that exists but is not yet visible counts as not shown, so polling goes on
        // until it actually appears.
        if (found == nullptr || !found->isVisible()) {
            // Past the limit the timer is stopped, so no later poll can report the same failure a
            // second time.
            if (started->elapsed() > kDialogLimitMs) {
                timer->deleteLater();
                timer->stop();
                // Rejecting whatever modal dialog is open ends its modal loop. The blocking call
                // under test then returns and the test can finish and report, rather than waiting
                // for the suite's time limit.
                if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    modal->reject();
                ADD_FAILURE() << "no " << T::staticMetaObject.className() << " showed";
            }
            return;
        }
        // Stopping before `act` matters because `act` can spin nested event loops: key clicks, a
        // message box, or another WhenShown as in the desktop value test. Without the stop, this
        // same poll could fire again inside them.
        timer->stop();
        timer->deleteLater();
        // The picture is taken before the step, so it shows the widget as it first appeared.
        SaveDialogShot(*found, shot);
        // The step may destroy the widget (by closing its owner).
        QPointer<T> guard(found);
        act(*found);
        // The close only happens after a failure. A failed ASSERT inside `act` returns early and
        // can leave the dialog open, and closing it lets the blocking call return. After a
        // successful step the widget is left as the step left it.
        if (guard && guard->isVisible() && ::testing::Test::HasFailure())
            guard->close();
    });
    timer->start();
}

// A key as the operator presses it: to the widget that has the focus in `window`.
void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // focusWidget() is the child that last had the focus in that window. When no child has had it
    // yet, the window itself takes the key.
    QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    QTest::keyClick(target, key, modifiers);
}

// Sends each character as its own key press to the focused child. In a line edit whose text is
// selected, the first character replaces the selection and the rest are appended.
void Type(QWidget& window, const QString& text) {
    QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    QTest::keyClicks(target, text);
}

// The owner of the dialogs: a shown report-window stand-in.
struct Owner {
    // The owner is shown and exposed before any dialog opens, so dialogs have a mapped parent to
    // sit over and centre on.
    Owner() {
        window.resize(640, 480);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A plain widget is enough here; CQtAcquisitionOperator and the dialogs take only a QWidget
    // pointer to it.
    QWidget window;
};

// --- "Next Measurement" with the record-ID field ---------------------------------------------

struct PromptCase {
    // Used both as the gtest instance name and in the picture's name, so it has to stay a valid
    // test name: letters, digits and underscores.
    const char* name;
    // The prompt handed to the dialog. The test works on a copy, because the call writes its
    // results back into the struct.
    structPromptNextMeas in;
    // Runs inside WhenShown after the common checks on title, message and label.
    std::function<void(CDlgPromptNextMeas&)> drive;
    // Expected prompt.result after the call: kPromptProceed, kPromptRepeat or kPromptCancel.
    int result;
    // Expected record ID after the call. On cancel it is the ID passed in, not what was typed.
    std::u16string recordId;
    bool enableIdForAll;
    // Expected repeatTicked. The cases show it only comes back true when the dialog ends on
    // "Repeat".
    bool repeatTicked;
    // Expected window title. Both a prompt without a caption set and one with a cleared caption
    // expect "Next Measurement".
    QString title;
};

// gtest prints a parameter through this overload in failure messages; otherwise it would dump the
// struct's bytes.
void PrintTo(const PromptCase& c, std::ostream* os) {
    *os << c.name;
}

// Every option is switched on, and the message mixes "\n", "\r\n" and stray spaces. The test
// compares the shown text against DialogLines of the same message rather than against a fixed
// string.
structPromptNextMeas EditablePrompt() {
    structPromptNextMeas prompt;
    prompt.message =
        u"Please remove any sample from the sensing range\n and \n Enter the sample name or "
        u"identification number \r\nPrevious measurement: 1.234E-5 SI (sample)";
    prompt.recordId = u"Rock_0003";
    prompt.idEditable = true;
    prompt.enableIdForAllEnabled = true;
    prompt.repeatEnabled = true;
    return prompt;
}

std::vector<PromptCase> PromptCases() {
    // Variants of the editable prompt, each changing one thing: a caption, a fixed ID with both
    // boxes off, a cleared caption, and "ID for all" arriving ticked.
    structPromptNextMeas blank = EditablePrompt();
    blank.caption = u"BLANK MEASUREMENT:";
    structPromptNextMeas fixedId = EditablePrompt();
    fixedId.idEditable = false;
    fixedId.enableIdForAllEnabled = false;
    fixedId.repeatEnabled = false;
    structPromptNextMeas noCaption = EditablePrompt();
    noCaption.caption.clear();
    structPromptNextMeas idForAll = EditablePrompt();
    idForAll.enableIdForAll = true;
    // Cases that expect the ID back unchanged (EscapeCancels, FixedIdNext) are where typing must
    // not leak into the result.
    return {
        // The ID starts selected: typing replaces it; Enter is "Next".
        {"TypedIdNext", blank,
         [](CDlgPromptNextMeas& dialog) {
             EXPECT_EQ(dialog.IdBox()->selectedText(), "Rock_0003");
             EXPECT_EQ(dialog.OkButton()->text(), "Next");
             Type(dialog, "Core7");
             Press(dialog, Qt::Key_Return);
         },
         kPromptProceed, u"Core7", false, false, "BLANK MEASUREMENT:"},
        // Tab reaches "Enable ID input for all records" and "Repeat last measurement";
        // ticking the latter makes OK read "Repeat", and Enter repeats.
        {"BothBoxesRepeat", EditablePrompt(),
         [](CDlgPromptNextMeas& dialog) {
             // Tab order runs from the ID box to "Enable ID input for all records" and then to
             // "Repeat last measurement"; the ASSERTs pin that order before Space toggles
             // anything.
             Press(dialog, Qt::Key_Tab);
             ASSERT_EQ(dialog.focusWidget(), dialog.EnableIdForAllBox());
             Press(dialog, Qt::Key_Space);
             Press(dialog, Qt::Key_Tab);
             ASSERT_EQ(dialog.focusWidget(), dialog.RepeatBox());
             Press(dialog, Qt::Key_Space);
             EXPECT_EQ(dialog.OkButton()->text(), "Repeat");
             // Ticking, unticking and ticking again checks that the OK text follows the box both
             // ways: "Repeat", then "Next", then "Repeat" once more before Enter.
             Press(dialog, Qt::Key_Space);
             EXPECT_EQ(dialog.OkButton()->text(), "Next");
             Press(dialog, Qt::Key_Space);
             // Key_Enter is the keypad Enter. It ends the prompt the same way Key_Return does in
             // the other cases.
             Press(dialog, Qt::Key_Enter);
         },
         kPromptRepeat, u"Rock_0003", true, true, "Next Measurement"},
        // The box comes in ticked and can be cleared.
        {"IdForAllCleared", idForAll,
         [](CDlgPromptNextMeas& dialog) {
             // A box that arrives ticked is a single Tab away from the ID box. Space clears it, so
             // the result carries enableIdForAll false.
             EXPECT_TRUE(dialog.EnableIdForAllBox()->isChecked());
             Press(dialog, Qt::Key_Tab);
             Press(dialog, Qt::Key_Space);
             Press(dialog, Qt::Key_Return);
         },
         kPromptProceed, u"Rock_0003", false, false, "Next Measurement"},
        // Escape hands back nothing: neither the typed ID nor the boxes.
        {"EscapeCancels", idForAll,
         [](CDlgPromptNextMeas& dialog) {
             // "Other" replaces the selected ID, and Space clears the incoming tick. After Escape
             // the expected values are still "Rock_0003" and true, the values passed in.
             Type(dialog, "Other");
             Press(dialog, Qt::Key_Tab);
             // The first Tab from the ID box lands on "Enable ID input for all records", as
             // BothBoxesRepeat asserts.
             Press(dialog, Qt::Key_Space);
             Press(dialog, Qt::Key_Escape);
         },
         kPromptCancel, u"Rock_0003", true, false, "Next Measurement"},
        // A fixed ID is shown but cannot be changed; OK has the focus and Enter proceeds.
        {"FixedIdNext", fixedId,
         [](CDlgPromptNextMeas& dialog) {
             // With idEditable, enableIdForAllEnabled and repeatEnabled all false, the three
             // controls are disabled and the focus starts on OK.
             EXPECT_FALSE(dialog.IdBox()->isEnabled());
             EXPECT_EQ(dialog.IdBox()->text(), "Rock_0003");
             EXPECT_FALSE(dialog.EnableIdForAllBox()->isEnabled());
             EXPECT_FALSE(dialog.RepeatBox()->isEnabled());
             EXPECT_EQ(dialog.focusWidget(), dialog.OkButton());
             // The typed "x" goes to the focused OK button, not to the disabled ID box, so the ID
             // comes back unchanged.
             Type(dialog, "x");
             Press(dialog, Qt::Key_Return);
         },
         kPromptProceed, u"Rock_0003", false, false, "Next Measurement"},
        {"EmptyCaptionIsNextMeasurement", noCaption,
         [](CDlgPromptNextMeas& dialog) { Press(dialog, Qt::Key_Escape); }, kPromptCancel,
         u"Rock_0003", false, false, "Next Measurement"},
    };
}

class PromptNextMeasDlg : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptNextMeasDlg, KeyboardAnswers) {
    const PromptCase& c = GetParam();
    Owner owner;
    // Records any message box instead of showing one. The last check expects none, since these
    // prompts answer through their own dialog only.
    CRecordingMessages boxes;
    CQtAcquisitionOperator run(boxes, &owner.window);
    structPromptNextMeas prompt = c.in;
    // Set only inside the step. It catches a call that returns without the dialog ever having been
    // driven.
    bool driven = false;
    WhenShown<CDlgPromptNextMeas>(
        QStringLiteral("PromptNextMeas_") + c.name, [&](CDlgPromptNextMeas& dialog) {
            driven = true;
            EXPECT_EQ(dialog.windowTitle(), c.title);
            EXPECT_EQ(dialog.MessageText()->text(), DialogLines(c.in.message));
            EXPECT_EQ(dialog.IdLabel()->text(), "Record ID:");
            c.drive(dialog);
        });
    // Blocks in the dialog's modal loop. The WhenShown timer fires inside that loop and answers
    // the dialog from the keyboard.
    run.PromptNextMeasurement(prompt);
    EXPECT_TRUE(driven);
    EXPECT_EQ(prompt.result, c.result);
    EXPECT_EQ(ToUtf8(prompt.recordId), ToUtf8(c.recordId));
    EXPECT_EQ(prompt.enableIdForAll, c.enableIdForAll);
    EXPECT_EQ(prompt.repeatTicked, c.repeatTicked);
    EXPECT_TRUE(boxes.shown.empty());
}

// The third argument names each instance after its case's `name` instead of a numeric index.
INSTANTIATE_TEST_SUITE_P(RunDialogs, PromptNextMeasDlg, ::testing::ValuesIn(PromptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- "Next Measurement" without the ID field -------------------------------------------------

struct RepeatPromptCase {
    const char* name;
    // Passed to prompt.repeatEnabled. When false the box is disabled, as BoxNotOffered checks.
    bool repeatEnabled;
    std::function<void(CDlgPromptNextMeasRepeat&)> drive;
    int result;
    bool repeatTicked;
};

void PrintTo(const RepeatPromptCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<RepeatPromptCase> RepeatPromptCases() {
    return {
        {"EnterIsNext", true,
         [](CDlgPromptNextMeasRepeat& dialog) {
             // With no ID field, the focus starts on Next, so Return proceeds straight away.
             EXPECT_EQ(dialog.focusWidget(), dialog.NextButton());
             Press(dialog, Qt::Key_Return);
         },
         kPromptProceed, false},
        // Shift+Tab from Next reaches the box; ticked, the button reads "Repeat".
        {"TickedRepeats", true,
         [](CDlgPromptNextMeasRepeat& dialog) {
             Press(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
             ASSERT_EQ(dialog.focusWidget(), dialog.RepeatBox());
             Press(dialog, Qt::Key_Space);
             EXPECT_EQ(dialog.NextButton()->text(), "Repeat");
             Press(dialog, Qt::Key_Return);
         },
         kPromptRepeat, true},
        {"EscapeCancels", true,
         [](CDlgPromptNextMeasRepeat& dialog) {
             // Ticked directly rather than by key: Escape must still hand back repeatTicked false.
             dialog.RepeatBox()->setChecked(true);
             Press(dialog, Qt::Key_Escape);
         },
         kPromptCancel, false},
        {"BoxNotOffered", false,
         [](CDlgPromptNextMeasRepeat& dialog) {
             // The disabled box leaves Next as the only choice; keypad Enter proceeds.
             EXPECT_FALSE(dialog.RepeatBox()->isEnabled());
             Press(dialog, Qt::Key_Enter);
         },
         kPromptProceed, false},
    };
}

class PromptNextMeasRepeatDlg : public ::testing::TestWithParam<RepeatPromptCase> {};

TEST_P(PromptNextMeasRepeatDlg, KeyboardAnswers) {
    const RepeatPromptCase& c = GetParam();
    Owner owner;
    CRecordingMessages boxes;
    CQtAcquisitionOperator run(boxes, &owner.window);
    // Only message and repeatEnabled are set; result and repeatTicked are whatever the call writes
    // back.
    structPromptNextMeasRepeat prompt;
    prompt.message =
        u"Please place the sample 'Rock_0003' within measurement range of the sensor.\n"
        u"Iteration 1 of Task 1 in Cycle 1";
    prompt.repeatEnabled = c.repeatEnabled;
    bool driven = false;
    // Keyboard steps are shared by every case; only the step in `drive` differs.
    WhenShown<CDlgPromptNextMeasRepeat>(
        QStringLiteral("PromptNextMeasRepeat_") + c.name, [&](CDlgPromptNextMeasRepeat& dialog) {
            driven = true;
            EXPECT_EQ(dialog.windowTitle(), "Next Measurement");
            EXPECT_EQ(dialog.RepeatBox()->text(), "Repeat last measurement");
            EXPECT_EQ(dialog.NextButton()->text(), "Next");
            EXPECT_EQ(dialog.MessageText()->text(), DialogLines(prompt.message));
            c.drive(dialog);
        });
    run.PromptNextMeasurementRepeat(prompt);
    EXPECT_TRUE(driven);
    EXPECT_EQ(prompt.result, c.result);
    EXPECT_EQ(prompt.repeatTicked, c.repeatTicked);
}

INSTANTIATE_TEST_SUITE_P(RunDialogs, PromptNextMeasRepeatDlg,
                         ::testing::ValuesIn(RepeatPromptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- "Information Required" ------------------------------------------------------------------

// One value typed over the box's selected text and confirmed with Enter, and the warning it
// draws (none: the dialog closes).
struct ValueEntry {
    // Typed over the selection; Return is then pressed unless this is the last entry of an Escape
    // case.
    QString typed;
    // std::nullopt means the Return closes the dialog with no warning, so such an entry can only
    // come last.
    std::optional<ShownBox> warning;
};

struct ValueCase {
    const char* name;
    structValueQuestion question;
    std::vector<ValueEntry> entries;
    // After the entries, Escape closes the dialog. When the last entry has no warning, its Return
    // is skipped, so the value is never confirmed.
    bool escapeAtEnd;
    bool answered;
    // Checked only when `answered` is true. Otherwise the test expects the question's incoming
    // value.
    double value;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds a limited question on the mass label. The bounds are passed straight through, so a case
// can give a lower above the upper.
structValueQuestion Limited(double lower, double upper, bool zeroAllowed) {
    structValueQuestion question;
    question.message =
        u"The following information is needed for correcting the last measurement. \r\n \r\n "
        u"Sample name: Soil3 ";
    question.label = u"Full container Mass in g";
    question.limitsOn = true;
    question.lower = lower;
    question.upper = upper;
    question.zeroAllowed = zeroAllowed;
    // The dialog opens on 0 whatever the caller left here.
    question.value = 7.0;
    return question;
}

// The expected box in the order ShownBox is built from: text, caption, Warning icon, and a single
// Ok button.
ShownBox Warning(std::u16string text, std::u16string caption) {
    return {std::move(text), std::move(caption), MessageIcon::Warning, MessageButtons::Ok};
}

// Worked cases. With limits 10 to 100, typing 100 is refused, so the upper bound itself is out. 10
// and 9.99 are refused at the lower end, so the lower bound is out too. 50.5 and 10.25 are taken.
// The limits appear in the warnings with three decimals, for example "100.000".
std::vector<ValueCase> ValueCases() {
    // A question with limitsOn left unset. Only the number check applies: " 1e30 " with spaces and
    // an exponent is accepted, while "12,5" and "abc" draw "Enter a number." under the caption
    // "Kestrion".
    structValueQuestion open;
    open.message = u"Enter the sample's volume";
    open.label = u"Volume of the sample in ml:";
    // In UpperBeforeLower the limits are inverted (lower 50, upper 20). 30 breaks both, yet the
    // upper-limit warning is shown. Escape then ends it, so `answered` is false and the value
    // stays 7. In ZeroRefused, 0 lies inside -5 to 5 but draws "larger than zero".
    return {
        {"UpperThenValid",
         Limited(10.0, 100.0, false),
         {{"100",
           Warning(u"The value entered must be smaller than 100.000 ", u"Upper-Limit error:")},
          {"50.5", std::nullopt}},
         false,
         true,
         50.5},
        {"LowerThenValid",
         Limited(10.0, 100.0, false),
         {{"10", Warning(u"The value entered must be larger than 10.000 ", u"Lower-Limit error:")},
          {"9.99",
           Warning(u"The value entered must be larger than 10.000 ", u"Lower-Limit error:")},
          {"10.25", std::nullopt}},
         false,
         true,
         10.25},
        // Zero inside the limits: refused when not allowed ...
        {"ZeroRefused",
         Limited(-5.0, 5.0, false),
         {{"0", Warning(u"The value entered must be larger than zero ", u"Lower-Limit error:")},
          {"-2.25", std::nullopt}},
         false,
         true,
         -2.25},
        // ... and taken when allowed.
        {"ZeroAllowed", Limited(-5.0, 5.0, true), {{"0", std::nullopt}}, false, true, 0.0},
        // The upper limit is checked first.
        {"UpperBeforeLower",
         Limited(50.0, 20.0, false),
         {{"30",
           Warning(u"The value entered must be smaller than 20.000 ", u"Upper-Limit error:")}},
         true,
         false,
         0.0},
        {"NoLimits", open, {{" 1e30 ", std::nullopt}}, false, true, 1e30},
        {"NotANumber",
         open,
         {{"12,5", Warning(u"Enter a number.", u"Kestrion")},
          {"abc", Warning(u"Enter a number.", u"Kestrion")},
          {"12.5", std::nullopt}},
         false,
         true,
         12.5},
        {"EscapeUnanswered", open, {{"3", std::nullopt}}, true, false, 0.0},
    };
}

class PopupQuestionDlg : public ::testing::TestWithParam<ValueCase> {};

TEST_P(PopupQuestionDlg, RangeWarningsKeepItOpen) {
    const ValueCase& c = GetParam();
    Owner owner;
    // The static Ask reports its warnings to this answerer, so they are recorded here rather than
    // opened as message boxes.
    CRecordingMessages warnings;
    structValueQuestion question = c.question;
    bool driven = false;
    WhenShown<CPopupQuestionDlg>(
        QStringLiteral("PopupQuestion_") + c.name, [&](CPopupQuestionDlg& dialog) {
            driven = true;
            EXPECT_EQ(dialog.windowTitle(), "Information Required");
            EXPECT_EQ(dialog.MessageText()->text(), DialogLines(c.question.message));
            EXPECT_EQ(dialog.Label()->text(), ToQString(c.question.label));
            // The box opens on "0" even though the question holds 7.0.
            EXPECT_EQ(dialog.ValueBox()->text(), "0");
            for (std::size_t i = 0; i < c.entries.size(); ++i) {
                const ValueEntry& entry = c.entries[i];
                SCOPED_TRACE(entry.typed.toStdString());
                // The box's text is selected: what is typed replaces it.
                EXPECT_EQ(dialog.focusWidget(), dialog.ValueBox());
                EXPECT_EQ(dialog.ValueBox()->selectedText(), dialog.ValueBox()->text());
                Type(dialog, entry.typed);
                const bool last = i + 1 == c.entries.size();
                // An Escape case whose last entry has no warning stops before Return, leaving the
                // typed value unconfirmed for the Escape after the loop.
                if (last && c.escapeAtEnd && !entry.warning)
                    break;
                // Counting before and after shows that each refused Return adds exactly one
                // warning.
                const std::size_t before = warnings.shown.size();
                Press(dialog, Qt::Key_Return);
                if (!entry.warning) {
                    EXPECT_FALSE(dialog.isVisible());
                    continue;
                }
                // An ASSERT here leaves the step early with the dialog open; WhenShown then closes
                // it after the failure.
                ASSERT_EQ(warnings.shown.size(), before + 1);
                const ShownBox& shown = warnings.shown.back();
                EXPECT_EQ(ToUtf8(shown.text), ToUtf8(entry.warning->text));
                EXPECT_EQ(ToUtf8(shown.caption), ToUtf8(entry.warning->caption));
                EXPECT_EQ(shown.icon, MessageIcon::Warning);
                // A refused value keeps the dialog open for the next entry.
                EXPECT_TRUE(dialog.isVisible());
            }
            if (c.escapeAtEnd)
                Press(dialog, Qt::Key_Escape);
        });
    // Returns whether the question was answered; question.value is written only then.
    const bool answered = CPopupQuestionDlg::Ask(question, warnings, &owner.window);
    EXPECT_TRUE(driven);
    EXPECT_EQ(answered, c.answered);
    if (c.answered)
        EXPECT_EQ(question.value, c.value);
    else
        EXPECT_EQ(question.value, c.question.value);
}

INSTANTIATE_TEST_SUITE_P(RunDialogs, PopupQuestionDlg, ::testing::ValuesIn(ValueCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The desktop's AskValue: the dialog, its warnings as real message boxes over it, and a
// point as the decimal mark under a locale that writes a comma.
TEST(RunDialogsValueQuestionDesktop, PointIsTheDecimalMarkWhateverTheLocale) {
    // Copies the current default locale, so it can be put back right after the call and later
    // tests run under it again.
    const QLocale previous;
    // German writes the decimal mark as a comma. Acceptance of "2.5" below shows the dialog reads
    // a point whatever the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Owner owner;
    CQtOperatorMessages messages(&owner.window);
    structValueQuestion question = Limited(0.0, 10.0, false);
    QString warningText;
    QString warningTitle;
    // The warning poll is registered inside the dialog's step. It starts only once the dialog is
    // up, and it fires inside the message box's own modal loop, which Return on the dialog opens.
    WhenShown<CPopupQuestionDlg>("PopupQuestion_Desktop", [&](CPopupQuestionDlg& dialog) {
        WhenShown<QMessageBox>("PopupQuestion_DesktopWarning", [&](QMessageBox& box) {
            warningText = box.text();
            warningTitle = box.windowTitle();
            EXPECT_EQ(box.icon(), QMessageBox::Warning);
            Press(box, Qt::Key_Return);
        });
        Type(dialog, "12.5");
        // 12.5 is above the upper limit of 10. The Return only comes back after the nested step
        // has dismissed the warning box, so the dialog can be checked straight afterwards.
        Press(dialog, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        // The refused "12.5" is selected again after the warning, so "2.5" replaces it.
        Type(dialog, "2.5");
        Press(dialog, Qt::Key_Return);
    });
    const bool answered = messages.AskValue(question);
    QLocale::setDefault(previous);
    EXPECT_TRUE(answered);
    EXPECT_EQ(question.value, 2.5);
    // The text the desktop box shows matches the one the recording answerer receives in
    // PopupQuestionDlg, with the limit at three decimals.
    EXPECT_EQ(warningText, "The value entered must be smaller than 10.000 ");
    EXPECT_EQ(warningTitle, "Upper-Limit error:");
}

// --- the text question -----------------------------------------------------------------------

struct TextCase {
    const char* name;
    // The answer the question starts with. It is shown selected, and it is what comes back when
    // the question is left with Escape.
    std::u16string answer;
    // When true, OK on an empty or all-blank answer keeps the dialog open, as AnswerRequired shows
    // with "" and then "  ".
    bool requireAnswer;
    std::function<void(CPopupQuestionTextDlg&)> drive;
    bool answered;
    // Expected question.answer after the call: the typed text when answered, the incoming answer
    // after Escape.
    std::u16string result;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<TextCase> TextCases() {
    return {
        // The answer starts selected: typing replaces it.
        {"TypedOverAnswer", u"2.5 m", false,
         [](CPopupQuestionTextDlg& dialog) {
             EXPECT_EQ(dialog.AnswerBox()->selectedText(), "2.5 m");
             Type(dialog, "90s");
             Press(dialog, Qt::Key_Return);
         },
         true, u"90s"},
        {"EmptyAllowed", u"", false,
         [](CPopupQuestionTextDlg& dialog) { Press(dialog, Qt::Key_Return); }, true, u""},
        // With the answer required, OK on an empty or blank answer keeps it open.
        {"AnswerRequired", u"", true,
         [](CPopupQuestionTextDlg& dialog) {
             // OK on the empty answer does nothing while an answer is required.
             Press(dialog, Qt::Key_Return);
             EXPECT_TRUE(dialog.isVisible());
             Type(dialog, "  ");
             Press(dialog, Qt::Key_Return);
             EXPECT_TRUE(dialog.isVisible());
             // A refused blank answer is selected again, so "Drift A" replaces the two spaces
             // rather than following them.
             EXPECT_EQ(dialog.AnswerBox()->selectedText(), "  ");
             Type(dialog, "Drift A");
             Press(dialog, Qt::Key_Return);
         },
         true, u"Drift A"},
        {"EscapeUnanswered", u"5s", true,
         [](CPopupQuestionTextDlg& dialog) {
             // "7s" is typed but Escape discards it; the answer stays "5s" and AskText returns
             // false.
             Type(dialog, "7s");
             Press(dialog, Qt::Key_Escape);
         },
         false, u"5s"},
    };
}

class PopupQuestionTextDlg : public ::testing::TestWithParam<TextCase> {};

// Through the desktop's AskText, as the protocol editors and the run ask.
TEST_P(PopupQuestionTextDlg, KeyboardAnswers) {
    const TextCase& c = GetParam();
    Owner owner;
    CQtOperatorMessages messages(&owner.window);
    structTextQuestion question;
    question.question = u"Please enter a time period, followed by 's', 'm' or 'h' ";
    question.answer = c.answer;
    question.requireAnswer = c.requireAnswer;
    bool driven = false;
    WhenShown<CPopupQuestionTextDlg>(
        QStringLiteral("PopupQuestionText_") + c.name, [&](CPopupQuestionTextDlg& dialog) {
            driven = true;
            // The text question has no title; the question is carried by QuestionText alone.
            EXPECT_TRUE(dialog.windowTitle().isEmpty());
            EXPECT_EQ(dialog.QuestionText()->text(), ToQString(question.question));
            EXPECT_EQ(dialog.focusWidget(), dialog.AnswerBox());
            c.drive(dialog);
        });
    // Shows CPopupQuestionTextDlg over the owner and returns whether it was answered;
    // question.answer is rewritten only on an answer.
    const bool answered = messages.AskText(question);
    EXPECT_TRUE(driven);
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(ToUtf8(question.answer), ToUtf8(c.result));
}

INSTANTIATE_TEST_SUITE_P(RunDialogs, PopupQuestionTextDlg, ::testing::ValuesIn(TextCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- "Select Matching Record" ----------------------------------------------------------------

struct SelectCase {
    const char* name;
    // Pairs of a number and a name. The list shows the names in order, and the chosen pair comes
    // back whole.
    std::vector<MeasurementChoice> choices;
    // Pressed one after another on the focused list.
    std::vector<Qt::Key> keys;
    // {-1, u""} is what a cancelled or empty choice returns.
    MeasurementChoice chosen;
};

void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<SelectCase> SelectCases() {
    // The numbers 4, 7 and 9 differ from the list positions 0 to 2. The tests therefore show that
    // the returned number is the pair's own, not the row chosen.
    const std::vector<MeasurementChoice> three = {
        {4, u"Soil3(HF)"}, {7, u"Rock(HF)"}, {9, u"Clay(HF)"}};
    // In LastByArrows, three Downs from the first of three rows stop on the last ("Clay(HF)")
    // rather than wrapping. In BackUp, Down then Up returns to the first. NothingToChoose has no
    // rows, so Return gives {-1, u""}.
    return {
        {"FirstByDefault", three, {Qt::Key_Return}, {4, u"Soil3(HF)"}},
        {"SecondByArrow", three, {Qt::Key_Down, Qt::Key_Return}, {7, u"Rock(HF)"}},
        {"LastByArrows",
         three,
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter},
         {9, u"Clay(HF)"}},
        {"BackUp", three, {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, {4, u"Soil3(HF)"}},
        {"EscapeCancels", three, {Qt::Key_Down, Qt::Key_Escape}, {-1, u""}},
        {"NothingToChoose", {}, {Qt::Key_Return}, {-1, u""}},
    };
}

class SelectMeasurementDlg : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectMeasurementDlg, ChosenPair) {
    const SelectCase& c = GetParam();
    Owner owner;
    CRecordingMessages boxes;
    CQtAcquisitionOperator run(boxes, &owner.window);
    const std::u16string message =
        u"Please select the High Frequency sample name that is to be paired with the newly "
        u"taken Low Frequency Measurement";
    bool driven = false;
    WhenShown<CSelectMeasurementDlg>(
        QStringLiteral("SelectMeasurement_") + c.name, [&](CSelectMeasurementDlg& dialog) {
            driven = true;
            EXPECT_EQ(dialog.windowTitle(), "Select Matching Record");
            EXPECT_EQ(dialog.MessageText()->text(), ToQString(message));
            QStringList names;
            // List() is read through count() and itemText(), and its row order is compared against
            // the order of the choices.
            for (int i = 0; i < dialog.List()->count(); ++i) names << dialog.List()->itemText(i);
            QStringList expected;
            for (const auto& choice : c.choices) expected << ToQString(choice.second);
            EXPECT_EQ(names, expected);
            // The first row is current from the start, so Return alone takes it; an empty list has
            // no current row (-1).
            EXPECT_EQ(dialog.List()->currentIndex(), c.choices.empty() ? -1 : 0);
            EXPECT_EQ(dialog.focusWidget(), dialog.List());
            for (const Qt::Key key : c.keys) Press(dialog, key);
        });
    // Blocks until the dialog closes and returns the chosen pair, or {-1, u""}.
    const MeasurementChoice chosen = run.SelectMeasurement(c.choices, message);
    EXPECT_TRUE(driven);
    EXPECT_EQ(chosen.first, c.chosen.first);
    EXPECT_EQ(ToUtf8(chosen.second), ToUtf8(c.chosen.second));
}

INSTANTIATE_TEST_SUITE_P(RunDialogs, SelectMeasurementDlg, ::testing::ValuesIn(SelectCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- "Repeated Measurements" -----------------------------------------------------------------

struct ResolveCase {
    const char* name;
    // Passed to ResolveRepeatsNotice. When false the box is shown disabled and cannot be ticked.
    bool boxEnabled;
    // Ticks the box through the keyboard: Shift+Tab from OK, then Space.
    bool tick;
    // Key that ends the notice. Escape returns false even with the box ticked.
    Qt::Key close;
    // Expected return: true only when the box was ticked and the notice ended with Return.
    bool result;
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

class ResolveRepeatDlg : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveRepeatDlg, BoxStateOnOk) {
    const ResolveCase& c = GetParam();
    Owner owner;
    CRecordingMessages boxes;
    CQtAcquisitionOperator run(boxes, &owner.window);
    const std::u16string message =
        u"Please resolve repeated measurements, before you continue.\r\n 1) Select and remove "
        u"unwanted measurements (if any)\r\n 2) If multiple groups of repeated measurements are "
        u"to be averaged, then select at least one record from each group, before you "
        u"right-click and select: 'Merge Repeated Measures For All Selected Groups' from the "
        u"pop-up menu.";
    bool driven = false;
    WhenShown<CResolveRepeatDlg>(
        QStringLiteral("ResolveRepeat_") + c.name, [&](CResolveRepeatDlg& dialog) {
            driven = true;
            EXPECT_EQ(dialog.windowTitle(), "Repeated Measurements");
            EXPECT_EQ(dialog.MessageText()->text(), DialogLines(message));
            QCheckBox* box = dialog.ResolveAtEndBox();
            // The box always opens unticked, whatever `boxEnabled` says.
            EXPECT_EQ(box->text(), "I will resolve repeats at the end of the program (continue)");
            EXPECT_FALSE(box->isChecked());
            EXPECT_EQ(box->isEnabled(), c.boxEnabled);
            // OK has the focus at first, so one Shift+Tab reaches the box.
            EXPECT_EQ(dialog.focusWidget(), dialog.OkButton());
            if (c.tick) {
                Press(dialog, Qt::Key_Backtab, Qt::ShiftModifier);
                ASSERT_EQ(dialog.focusWidget(), box);
                Press(dialog, Qt::Key_Space);
                EXPECT_TRUE(box->isChecked());
            }
            Press(dialog, c.close);
        });
    // Returns whether the box was ticked on OK.
    const bool ticked = run.ResolveRepeatsNotice(message, c.boxEnabled);
    EXPECT_TRUE(driven);
    EXPECT_EQ(ticked, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    RunDialogs, ResolveRepeatDlg,
    ::testing::Values(ResolveCase{"Ticked", true, true, Qt::Key_Return, true},
                      ResolveCase{"LeftClear", true, false, Qt::Key_Return, false},
                      ResolveCase{"TickedThenEscape", true, true, Qt::Key_Escape, false},
                      ResolveCase{"EndOfProgram", false, false, Qt::Key_Return, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the progress window ---------------------------------------------------------------------

// Per-user settings in a folder of the test's own, under an organisation of the test's own;
// the application's names and the settings folder are put back afterwards.
class RunDialogsProgress : public ::testing::Test {
protected:
    // Each test gets its own settings folder and organisation name. Positions stored by these
    // tests therefore stay apart from the application's settings and from one another.
    void SetUp() override {
        // If the temporary folder cannot be made the test stops here, before any setting is
        // written. gtest still runs TearDown.
        ASSERT_TRUE(settingsDir_.isValid());
        organisation_ = QCoreApplication::organizationName();
        application_ = QCoreApplication::applicationName();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrion Run Dialogs Test"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestrion"));
    }
    void TearDown() override {
        QCoreApplication::setOrganizationName(organisation_);
        QCoreApplication::setApplicationName(application_);
        // Puts the user-scope path back to the generic config location once the test is done.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    // Stores both keys as QVariants, so a test can also store a value that is not a number, such
    // as "left".
    static void Remember(const QVariant& x, const QVariant& y) {
        QSettings settings;
        settings.setValue(kProgressXKey, x);
        settings.setValue(kProgressYKey, y);
    }
    // A missing key reads as -1, so a never-stored position shows as (-1, -1).
    static QPoint Remembered() {
        QSettings settings;
        return {settings.value(kProgressXKey, -1).toInt(),
                settings.value(kProgressYKey, -1).toInt()};
    }

    // Removed with its contents when the fixture is destroyed, after TearDown has pointed
    // QSettings away from it.
    QTemporaryDir settingsDir_;
    QString organisation_;
    QString application_;
};

// Runs the wait; `operatorAct` acts on the window once it shows.
int WaitWith(CProgressWnd& window, int steps, const QString& shot,
             std::function<void(CProgressWnd&)> operatorAct) {
    // Registered before the wait starts, so the step acts while RunProgressWait's loop runs. The
    // value returned is what the tests compare with the number of steps.
    WhenShown<CProgressWnd>(shot, std::move(operatorAct));
    return RunProgressWait(window, steps, 5);
}

TEST_F(RunDialogsProgress, RunsAllItsStepsUnlessSkipped) {
    Owner owner;
    CProgressWnd window(&owner.window, QStringLiteral("STABILISING DELAY"));
    window.SetText(QStringLiteral("Settling..."));
    std::vector<int> seen;
    // 40 steps are mapped onto a bar running from 0 to 10. After the last step the bar sits at its
    // maximum of 10.
    const int done = WaitWith(window, 40, "ProgressWnd_Steps", [&](CProgressWnd& shown) {
        EXPECT_EQ(shown.Bar()->minimum(), 0);
        EXPECT_EQ(shown.Bar()->maximum(), 10);
        seen.push_back(shown.Bar()->value());
    });
    EXPECT_EQ(done, 40);
    EXPECT_FALSE(window.Cancelled());
    EXPECT_EQ(window.Bar()->value(), 10);
    // The step ran once, while the bar was still below 10, so the window showed before the wait
    // finished.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_LT(seen.front(), 10);
}

struct SkipCase {
    const char* name;
    std::function<void(CProgressWnd&)> skip;
};

TEST_F(RunDialogsProgress, EscapeButtonOrCloseSkipsTheWait) {
    const SkipCase cases[] = {
        {"Escape", [](CProgressWnd& window) { Press(window, Qt::Key_Escape); }},
        {"CancelButton",
         [](CProgressWnd& window) {
             ASSERT_NE(window.CancelButton(), nullptr);
             // The button's text carries a space on each side.
             EXPECT_EQ(window.CancelButton()->text(), " Cancel ");
             QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
         }},
        {"Closed", [](CProgressWnd& window) { window.close(); }},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        // Held in a unique_ptr because the watchdog may delete the window itself; the pointer is
        // then released rather than deleted twice.
        auto window = std::make_unique<CProgressWnd>(&owner.window, QStringLiteral("Skip me"));
        window->SetText(QStringLiteral("Press 'ESC'"));
        // Long enough that only a skip ends it; should the skip not work, the window is
        // destroyed after the limit, which also ends the wait.
        constexpr int kSteps = 1000000;
        // Turns null if the watchdog deleted the window, which tells the loop the skip did not
        // work.
        QPointer<CProgressWnd> guard(window.get());
        auto* watchdog = new QTimer(qApp);
        watchdog->setSingleShot(true);
        // Fires once after kDialogLimitMs. If the window is still shown, the case fails and the
        // window is destroyed, which the fixture's wait treats as its end.
        QObject::connect(watchdog, &QTimer::timeout, watchdog, [guard, watchdog] {
            watchdog->deleteLater();
            if (guard && guard->isVisible()) {
                ADD_FAILURE() << "the wait was not skipped";
                delete guard.data();
            }
        });
        watchdog->start(kDialogLimitMs);
        const int done = WaitWith(*window, kSteps, QStringLiteral("ProgressWnd_") + c.name, c.skip);
        // The window is already gone, so releasing it keeps the unique_ptr from deleting it again
        // at the end of this pass.
        if (guard.isNull()) {
            window.release();
            continue;
        }
        // The wait ended in time, so the watchdog is no longer needed; deleting it also stops it.
        delete watchdog;
        EXPECT_LT(done, kSteps);
        EXPECT_TRUE(window->Cancelled());
        // A bar short of its maximum of 10 confirms the wait was cut off before all its steps.
        EXPECT_LT(window->Bar()->value(), 10);
    }
}

TEST_F(RunDialogsProgress, ShowsAtMostFourLines) {
    // Made without a parent and with false as its third argument. The test shows that false leaves
    // the window without a cancel button.
    CProgressWnd window(nullptr, QStringLiteral("Lines"), false);
    window.SetText(QStringLiteral("one\r\ntwo\nthree\nfour\nfive"));
    // "\r\n" is shown as a plain line break, and of five lines only the first four are kept.
    EXPECT_EQ(window.TextLabel()->text(), "one\ntwo\nthree\nfour");
    EXPECT_EQ(window.CancelButton(), nullptr);
}

TEST_F(RunDialogsProgress, RemembersItsPosition) {
    Owner owner;
    owner.window.move(40, 30);
    QPoint moved;
    {
        CProgressWnd window(&owner.window, QStringLiteral("Where"));
        window.SetText(QStringLiteral("Somewhere"));
        window.Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QRect screen = window.screen()->availableGeometry();
        // The offsets are taken from the screen's available area, so the position stays on screen
        // whatever the offscreen screen's size.
        moved = QPoint(screen.left() + 23, screen.top() + 17);
        window.move(moved);
        // A move reaches the frame geometry through the platform, so the test waits for it before
        // closing the window.
        ASSERT_TRUE(WaitFor([&] { return window.frameGeometry().topLeft() == moved; }));
        window.close();  // marks it cancelled but keeps it open
        EXPECT_TRUE(window.isVisible());
        window.hide();
    }
    // The window was hidden and then destroyed at the end of its scope, and its last position had
    // been stored by then.
    EXPECT_EQ(Remembered(), moved);

    // The next window opens there ...
    {
        CProgressWnd window(&owner.window, QStringLiteral("Where"));
        window.Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A new window with no position of its own opens where the previous one was left.
        EXPECT_EQ(window.frameGeometry().topLeft(), moved);
        // ... and a window destroyed while shown keeps its place too.
        moved += QPoint(5, 6);
        window.move(moved);
        ASSERT_TRUE(WaitFor([&] { return window.frameGeometry().topLeft() == moved; }));
    }
    // This window was destroyed while still shown, and its position was stored as well.
    EXPECT_EQ(Remembered(), moved);
}

TEST_F(RunDialogsProgress, OffScreenOrUnknownPositionCentresOverTheParent) {
    Owner owner;
    owner.window.move(60, 50);
    // The owner is first moved away from the origin and the test waits for that. Centring over it
    // is then a real placement and not a coincidence with a default spot.
    ASSERT_TRUE(WaitFor([&] { return owner.window.frameGeometry().topLeft() == QPoint(60, 50); }));
    const QRect screen = owner.window.screen()->availableGeometry();
    const QVariant nothing;
    // Four stored positions the window must not use: no keys at all, x past the right edge, y far
    // above the top, and an x that is not a number.
    const std::pair<QVariant, QVariant> positions[] = {
        {nothing, nothing},
        {screen.right() + 100, screen.top()},
        {screen.left(), screen.top() - 5000},
        {QStringLiteral("left"), 10},
    };
    for (const auto& [x, y] : positions) {
        SCOPED_TRACE(x.toString().toStdString() + "," + y.toString().toStdString());
        // Clears the "Settings" group before each case, so the position of the previous pass does
        // not carry into the next.
        QSettings().remove(QStringLiteral("Settings"));
        if (!x.isNull())
            Remember(x, y);
        CProgressWnd window(&owner.window, QStringLiteral("Centred"));
        window.SetText(QStringLiteral("In the middle"));
        window.Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QPoint centre = window.frameGeometry().center();
        const QPoint parentCentre = owner.window.frameGeometry().center();
        // Within the window frame's margins.
        EXPECT_LE((centre - parentCentre).manhattanLength(), 8)
            << centre.x() << "," << centre.y() << " vs " << parentCentre.x() << ","
            << parentCentre.y();
        // Hidden before the next pass, so only one such window is up at a time.
        window.hide();
    }
}

// The run's stabilising delay: the progress window over the report window, modal, a quarter of
// the owner's width (at least 360), ended by Escape or by its steps.
TEST_F(RunDialogsProgress, StabilisingDelayOfTheRun) {
    const QString text = QStringLiteral(
        "Please wait to ensure that the sensor's temperature is settled... \n "
        "(press 'ESC' to skip this step)");
    // For an owner 400 wide a quarter is 100, so the 360 minimum applies. For 1800 a quarter is
    // 450, which is above the minimum.
    for (const int ownerWidth : {400, 1800}) {
        SCOPED_TRACE(ownerWidth);
        Owner owner;
        owner.window.resize(ownerWidth, 300);
        CRecordingMessages boxes;
        CQtAcquisitionOperator run(boxes, &owner.window);
        bool driven = false;
        WhenShown<CProgressWnd>(QStringLiteral("StabilisingDelay_%1").arg(ownerWidth),
                                [&](CProgressWnd& window) {
                                    driven = true;
                                    EXPECT_EQ(window.windowTitle(), "STABILISING DELAY");
                                    EXPECT_EQ(window.TextLabel()->text(), text);
                                    EXPECT_TRUE(window.isModal());
                                    // EXPECT_GE, so the width only has to reach the larger of 360
                                    // and a quarter of the owner's width.
                                    EXPECT_GE(window.width(), std::max(360, ownerWidth / 4));
                                    EXPECT_GE(window.height(), 60);
                                    Press(window, Qt::Key_Escape);
                                });
        // Without the Escape this would wait for more than an hour; the test's time limit
        // catches that.
        run.StabilisingDelay(u"STABILISING DELAY", FromQString(text), 1000000, 5);
        EXPECT_TRUE(driven);
        // Once the delay returns, no progress window is left among the top-level widgets, so the
        // run does not leave one behind after Escape.
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<CProgressWnd*>(widget), nullptr);
    }

    // Left alone, it ends after its steps.
    Owner owner;
    CRecordingMessages boxes;
    CQtAcquisitionOperator run(boxes, &owner.window);
    // 12 steps with no step registered: the call returns by itself and, again, no progress window
    // is left behind.
    run.StabilisingDelay(u"STABILISING DELAY", FromQString(text), 12, 5);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<CProgressWnd*>(widget), nullptr);
}

// --- the operator ----------------------------------------------------------------------------

TEST(RunDialogsOperator, MessagesGoToTheGivenAnswerer) {
    Owner owner;
    CRecordingMessages boxes;
    // The recording answerer hands out queued answers in turn; this one is what ShowMessage
    // returns.
    boxes.answers.push_back(MessageAnswer::Ok);
    CQtAcquisitionOperator run(boxes, &owner.window);
    EXPECT_EQ(
        run.ShowMessage(u"Please remove any sample from the sensing range", u"BLANK MEASUREMENT:",
                        MessageIcon::Information, MessageButtons::OkCancel),
        MessageAnswer::Ok);
    // The box is recorded with the caption and icon the operator was given.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(ToUtf8(boxes.shown[0].caption), "BLANK MEASUREMENT:");
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Information);
    // The recording answerer refuses both questions; the operator passes that on.
    structTextQuestion text;
    EXPECT_FALSE(run.AskText(text));
    structValueQuestion value;
    EXPECT_FALSE(run.AskValue(value));
}

TEST(RunDialogsOperator, ClosingTheOwnerDuringAPromptCancels) {
    auto owner = std::make_unique<Owner>();
    CRecordingMessages boxes;
    CQtAcquisitionOperator run(boxes, &owner->window);
    structPromptNextMeas prompt = EditablePrompt();
    // Preset to Proceed, so the expected Cancel shows the call really wrote the result.
    prompt.result = kPromptProceed;
    WhenShown<CDlgPromptNextMeas>("PromptNextMeas_OwnerClosed",
                                  [&](CDlgPromptNextMeas&) { owner.reset(); });
    run.PromptNextMeasurement(prompt);
    EXPECT_EQ(prompt.result, kPromptCancel);
    // The ID passed in comes back, as with Escape.
    EXPECT_EQ(ToUtf8(prompt.recordId), "Rock_0003");
    // Without an owner the dialogs still show, centred on the screen.
    structPromptNextMeasRepeat repeat;
    WhenShown<CDlgPromptNextMeasRepeat>(
        "PromptNextMeasRepeat_NoOwner",
        [](CDlgPromptNextMeasRepeat& dialog) { Press(dialog, Qt::Key_Return); });
    run.PromptNextMeasurementRepeat(repeat);
    EXPECT_EQ(repeat.result, kPromptProceed);
}

TEST(RunDialogsOperator, BringToFrontActivatesTheReportWindow) {
    // A main window with an MDI area, built as a report window would be: the operator's widget
    // sits inside a sub-window, not at the top level.
    QMainWindow frame;
    auto* area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    auto* firstView = new QLineEdit;
    auto* secondView = new QLineEdit;
    QMdiSubWindow* first = area->addSubWindow(firstView);
    QMdiSubWindow* second = area->addSubWindow(secondView);
    frame.resize(800, 600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // The second sub-window is made active, so the test can show that BringToFront switches back
    // to the first.
    area->setActiveSubWindow(second);

    QWidget other;
    other.resize(200, 100);
    other.show();
    // Another top-level window takes the activation, so the frame has to be raised and activated
    // again.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    CRecordingMessages boxes;
    // The operator is given the view inside the first sub-window as its widget.
    CQtAcquisitionOperator run(boxes, firstView);
    run.BringToFront();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
    EXPECT_EQ(area->activeSubWindow(), first);
    // Focus arrives through the platform's events, so it is waited for rather than checked at
    // once.
    EXPECT_TRUE(WaitFor([&] { return firstView->hasFocus(); }));
}

}  // namespace
}  // namespace kestrion::testing
