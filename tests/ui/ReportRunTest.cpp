// Measurement runs from a report window, answered through the run's real dialogs: the
// start button's captions and progress, the records a run leaves, a run against the
// command line's, the commands refused while a run is on, and Stop and resume.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "acquisition/ReportCreation.h"
#include "report/ReportDocument.h"
#include "support/ScopedSerialPorts.h"
#include "support/SimOnPty.h"
#include "ui/dialogs/PromptDlgs.h"
#include "ui/settings/SettingsDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/QtText.h"
#include "ui/shell/ReportRun.h"
#include "ui/view/KestrionView.h"
#include "ui/wizard/HardwarePage.h"

namespace kestrion::testing {
namespace {

constexpr int kRunWaitMs = 60000;

// --- the operator at the keyboard -----------------------------------------------------------

// The answers of a run, one per prompt, in the command line's words ("next", "name TEXT",
// "repeat", "cancel", "value NUMBER", "select N", "yes", "no"), shared by the run's dialogs
// and its questions. A prompt after the last answer gets "cancel". `before` runs at the
// prompt of the given answer (counted from 0), before it is given.
struct RunScript {
    std::deque<std::string> answers;
    std::map<std::size_t, std::function<void()>> before;
    std::vector<std::string> prompts;  // the caption of each prompt, in order
    std::size_t given = 0;

    std::string Next(const QString& caption) {
        prompts.push_back(caption.toStdString());
        if (const auto hook = before.find(given); hook != before.end())
            hook->second();
        ++given;
        if (answers.empty())
            return "cancel";
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

std::string Argument(const std::string& answer) {
    const std::size_t space = answer.find(' ');
    return space == std::string::npos ? std::string() : answer.substr(space + 1);
}

// Message boxes are recorded (OK boxes need no answer); questions and boxes with a choice
// take the script's next answer.
class CRunMessages final : public IOperatorMessages {
public:
    explicit CRunMessages(RunScript& script) : script_(script) {}
    std::vector<ShownBox> shown;

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override {
        shown.push_back({std::u16string(text), std::u16string(caption), icon, buttons});
        if (buttons == MessageButtons::Ok)
            return MessageAnswer::Ok;
        const std::string answer = script_.Next(ToQString(caption));
        if (answer == "yes")
            return MessageAnswer::Yes;
        if (answer == "no")
            return MessageAnswer::No;
        if (answer == "next")
            return MessageAnswer::Ok;
        return MessageAnswer::Cancel;
    }
    bool AskText(structTextQuestion& question) override {
        const std::string answer = script_.Next(ToQString(question.question));
        if (answer.rfind("name ", 0) == 0)
            question.answer = FromUtf8(Argument(answer));
        return answer == "next" || answer.rfind("name ", 0) == 0;
    }
    bool AskValue(structValueQuestion& question) override {
        const std::string answer = script_.Next(ToQString(question.caption));
        if (answer.rfind("value ", 0) != 0)
            return false;
        question.value = std::stod(Argument(answer));
        return true;
    }
    std::size_t CountCaption(std::u16string_view caption) const {
        return static_cast<std::size_t>(std::count_if(
            shown.begin(), shown.end(), [&](const ShownBox& box) { return box.caption == caption; }));
    }

private:
    RunScript& script_;
};

void PressKey(QWidget* dialog, Qt::Key key) {
    QWidget* target = dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, key);
}

// Answers the run's dialogs through their controls and keys, as the operator would, for as
// long as it lives.
class CRunAnswerer {
public:
    explicit CRunAnswerer(RunScript& script) : script_(script) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }

private:
    void Answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal == answering_)
            return;
        answering_ = modal;
        if (auto* prompt = qobject_cast<CDlgPromptNextMeas*>(modal)) {
            const std::string answer = script_.Next(prompt->windowTitle());
            if (answer.rfind("name ", 0) == 0) {
                prompt->IdBox()->selectAll();
                QTest::keyClicks(prompt->IdBox(), QString::fromStdString(Argument(answer)));
            }
            if (answer == "repeat")
                prompt->RepeatBox()->setChecked(true);
            PressKey(prompt, answer == "cancel" ? Qt::Key_Escape : Qt::Key_Return);
        } else if (auto* prompt = qobject_cast<CDlgPromptNextMeasRepeat*>(modal)) {
            const std::string answer = script_.Next(prompt->windowTitle());
            if (answer == "repeat")
                prompt->RepeatBox()->setChecked(true);
            PressKey(prompt, answer == "cancel" ? Qt::Key_Escape : Qt::Key_Return);
        } else if (auto* select = qobject_cast<CSelectMeasurementDlg*>(modal)) {
            const std::string answer = script_.Next(select->windowTitle());
            const int row = answer.rfind("select ", 0) == 0 ? std::stoi(Argument(answer)) : 0;
            if (row > 0)
                select->List()->setCurrentIndex(row - 1);
            PressKey(select, row > 0 ? Qt::Key_Return : Qt::Key_Escape);
        } else if (auto* repeats = qobject_cast<CResolveRepeatDlg*>(modal)) {
            const std::string answer = script_.Next(repeats->windowTitle());
            if (answer == "yes" && repeats->ResolveAtEndBox()->isEnabled())
                repeats->ResolveAtEndBox()->setChecked(true);
            PressKey(repeats, Qt::Key_Return);
        } else {
            answering_ = nullptr;  // not a run's dialog: left to the test
        }
    }

    RunScript& script_;
    QTimer timer_;
    QPointer<QWidget> answering_;
};

// --- frames and reports -----------------------------------------------------------------------

const structMeterInfo* ListedMeter(CMainFrame& frame, std::int64_t model) {
    const MeterDescriptions& list = frame.Controller().LastList();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& meter) { return meter.model == model; });
    return found == list.end() ? nullptr : &*found;
}

structCommand Command(std::int64_t kind, std::int64_t iterations, float periodMs) {
    structCommand command;
    command.kind = kind;
    command.iterations = iterations;
    command.period = periodMs;
    return command;
}

// A sample-study report on `meter` with `commands` run `cycles` times.
CChildFrame* NewReportOn(CMainFrame& frame, const structMeterInfo& meter,
                         std::vector<structCommand> commands, std::int64_t cycles = 1) {
    structWizardData settings;
    settings.reportFamily = kFamilySampleStudy;
    settings.sensorIndex = 0;
    settings.correctionKind = 0;
    settings.mediumText = FormatMeterDescription(meter);
    settings.meterTransport = meter.transport;
    settings.protocol.commands = std::move(commands);
    settings.protocol.cycles = cycles;
    return frame.AddNewReport(settings);
}

QString StartCaption(CChildFrame& child) {
    return child.View().CommandButton(kIdStartMeasurement)->text();
}

bool WaitForCaption(CChildFrame& child, const QString& caption, int ms = 10000) {
    return WaitFor([&] { return StartCaption(child) == caption; }, ms);
}

void Click(CChildFrame& child, int commandId) {
    QPushButton* button = child.View().CommandButton(commandId);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << commandId;
    QTest::mouseClick(button, Qt::LeftButton);
}

std::vector<std::u16string> RecordNames(const CKestrionDoc& document) {
    std::vector<std::u16string> names;
    for (const auto& [id, record] : document.store.Records()) names.push_back(record.name);
    return names;
}

// A demo frame whose message boxes and questions answer from a script.
struct RunFrame {
    RunFrame() { frame.frame->SetMessages(&messages); }
    RunScript script;
    CRunMessages messages{script};
    DemoFrame<> frame;
};

// --- runs ------------------------------------------------------------------------------------

TEST(ReportRun, ARunThroughTheDialogsTakesItsRecordsAndTheButtonsFollowIt) {
    RunFrame f;
    ASSERT_TRUE(f.frame.started);
    const structMeterInfo* tq6 = ListedMeter(*f.frame.frame, kMeterModelTQ6);
    ASSERT_NE(tq6, nullptr);
    CChildFrame* child = NewReportOn(*f.frame.frame, *tq6,
                                     {Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 2, 100.0f)});
    ASSERT_NE(child, nullptr);
    CKestrionView& view = child->View();
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement")) << StartCaption(*child).toStdString();
    EXPECT_TRUE(view.CommandButton(kIdStartSingleCycle)->isVisible());
    EXPECT_FALSE(view.CommandButton(kIdStopMeasurement)->isVisible());

    f.script.answers = {"name Rock", "next", "next"};
    // While the second prompt is open the run is on: its buttons and bars show.
    f.script.before[1] = [&] {
        EXPECT_TRUE(child->Run().Running());
        EXPECT_TRUE(view.CommandButton(kIdStopMeasurement)->isVisible());
        EXPECT_FALSE(view.CommandButton(kIdStartSingleCycle)->isVisible());
        EXPECT_FALSE(view.ProgressRect().isEmpty());
        SaveDialogShot(*child, QStringLiteral("report-run-prompt"));
    };
    CRunAnswerer answerer(f.script);
    Click(*child, kIdStartMeasurement);
    ASSERT_TRUE(WaitFor([&] { return !child->Run().Running(); }, kRunWaitMs));
    EXPECT_EQ(f.script.prompts, (std::vector<std::string>{"BLANK MEASUREMENT:", "Next Measurement",
                                                           "Next Measurement"}));
    EXPECT_EQ(StartCaption(*child), "Start Measurement");
    EXPECT_FALSE(view.CommandButton(kIdStopMeasurement)->isVisible());
    EXPECT_TRUE(view.ProgressRect().isEmpty());
    // The blank zeroes the meter; the samples are the records, named from the blank's ID.
    EXPECT_EQ(RecordNames(child->Document()), (std::vector<std::u16string>{u"Rock", u"Rock_0001"}));
    EXPECT_EQ(view.Model().RowCount(), 2);
    EXPECT_TRUE(child->windowTitle().endsWith(" *"));
    child->Document().SetModifiedFlag(false);
}

TEST(ReportRun, CommandsThatWouldTakeTheMeterAreRefusedWhileARunIsOn) {
    RunFrame f;
    ASSERT_TRUE(f.frame.started);
    CMainFrame& frame = *f.frame.frame;
    const structMeterInfo* tq6 = ListedMeter(frame, kMeterModelTQ6);
    ASSERT_NE(tq6, nullptr);
    CChildFrame* child = NewReportOn(frame, *tq6,
                                     {Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 2, 100.0f)});
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement"));

    f.script.answers = {"next", "next", "next"};
    f.script.before[1] = [&] {
        // F5, and the settings of the running report.
        QTest::keyClick(&frame, Qt::Key_F5);
        frame.Controller().FindMeters();
        EXPECT_FALSE(frame.Controller().Scanning());
        EXPECT_EQ(f.messages.CountCaption(u"MEASUREMENT IN PROGRESS!"), 1u);
        child->RunSettingsCommand(SettingsCommand::Protocol);
        EXPECT_EQ(f.messages.CountCaption(u"MEASUREMENT IN PROGRESS!"), 2u);
    };
    CRunAnswerer answerer(f.script);
    Click(*child, kIdStartMeasurement);
    ASSERT_TRUE(WaitFor([&] { return !child->Run().Running(); }, kRunWaitMs));
    EXPECT_EQ(child->Document().store.Count(), 2);
    EXPECT_EQ(frame.Controller().LastList().size(), 2u) << "the meters stayed";

    // Once the run is over, a scan is allowed again.
    frame.Controller().FindMeters();
    EXPECT_TRUE(frame.Controller().Scanning());
    ASSERT_TRUE(WaitFor([&] { return !frame.Controller().Scanning(); }, kScanWaitMs));
    child->Document().SetModifiedFlag(false);
}

bool HasTemporaryName(const CKestrionDoc& document) {
    for (const std::u16string& name : RecordNames(document))
        if (name.find(u"Temp~") != std::u16string::npos)
            return true;
    return false;
}

TEST(ReportRun, ACancelledPromptWaitsForTheResumeThatFinishesTheCycle) {
    RunFrame f;
    ASSERT_TRUE(f.frame.started);
    const structMeterInfo* tq6 = ListedMeter(*f.frame.frame, kMeterModelTQ6);
    ASSERT_NE(tq6, nullptr);
    CChildFrame* child = NewReportOn(*f.frame.frame, *tq6,
                                     {Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 3, 100.0f)});
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement"));

    // The third prompt (the second sample) is cancelled: the cycle's first sample waits
    // under its temporary name for the rest of its cycle.
    f.script.answers = {"name Core", "next", "cancel"};
    {
        CRunAnswerer answerer(f.script);
        Click(*child, kIdStartMeasurement);
        ASSERT_TRUE(WaitFor([&] { return !child->Run().Running(); }, kRunWaitMs));
    }
    EXPECT_TRUE(HasTemporaryName(child->Document()));
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement"));

    // Start resumes at the second sample; the cycle's end names every sample.
    f.script.answers = {"next", "next", "next"};
    f.script.prompts.clear();
    {
        CRunAnswerer answerer(f.script);
        Click(*child, kIdStartMeasurement);
        ASSERT_TRUE(WaitFor([&] { return !child->Run().Running(); }, kRunWaitMs));
    }
    EXPECT_FALSE(HasTemporaryName(child->Document()));
    std::vector<std::u16string> names = RecordNames(child->Document());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Core", u"Core_0001", u"Core_0002"}));
    child->Document().SetModifiedFlag(false);
}

TEST(ReportRun, StopKeepsFinalNamesAndStartResumesAtTheNextStep) {
    RunFrame f;
    ASSERT_TRUE(f.frame.started);
    const structMeterInfo* tq6 = ListedMeter(*f.frame.frame, kMeterModelTQ6);
    ASSERT_NE(tq6, nullptr);
    CChildFrame* child = NewReportOn(
        *f.frame.frame, *tq6,
        {Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 2, 100.0f),
         Command(CMD_DELAY, 1, 1500.0f), Command(CMD_SAMPLE, 1, 100.0f)});
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement"));

    f.script.answers = {"name Core", "next", "next"};
    {
        CRunAnswerer answerer(f.script);
        Click(*child, kIdStartMeasurement);
        ASSERT_TRUE(WaitFor([&] { return StartCaption(*child).startsWith("Delay"); }, kRunWaitMs))
            << StartCaption(*child).toStdString();
        Click(*child, kIdStopMeasurement);
        ASSERT_TRUE(WaitFor([&] { return !child->Run().Running(); }, kRunWaitMs));
    }
    EXPECT_FALSE(HasTemporaryName(child->Document()));
    EXPECT_EQ(child->Document().store.Count(), 2);
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement"));

    // The run goes on with the sample after the delay: one prompt, one more record.
    f.script.answers = {"next"};
    f.script.prompts.clear();
    {
        CRunAnswerer answerer(f.script);
        Click(*child, kIdStartMeasurement);
        ASSERT_TRUE(WaitFor([&] { return !child->Run().Running(); }, kRunWaitMs));
    }
    EXPECT_EQ(f.script.prompts, std::vector<std::string>{"Next Measurement"});
    EXPECT_EQ(child->Document().store.Count(), 3);
    EXPECT_FALSE(HasTemporaryName(child->Document()));
    child->Document().SetModifiedFlag(false);
}

TEST(ReportRun, ClosingTheWindowDuringARunKeepsItsRecords) {
    RunFrame f;
    ASSERT_TRUE(f.frame.started);
    const structMeterInfo* tq6 = ListedMeter(*f.frame.frame, kMeterModelTQ6);
    ASSERT_NE(tq6, nullptr);
    CChildFrame* child = NewReportOn(
        *f.frame.frame, *tq6,
        {Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 2, 100.0f),
         Command(CMD_DELAY, 1, 5000.0f), Command(CMD_SAMPLE, 1, 100.0f)});
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("closed.ksr");
    child->Document().SetPathName(FromQString(path));

    // The window is closed during the delay that follows the second sample; the question
    // to save the report is answered Yes.
    f.script.answers = {"name Core", "next", "next", "yes"};
    CRunAnswerer answerer(f.script);
    Click(*child, kIdStartMeasurement);
    ASSERT_TRUE(WaitFor([&] { return StartCaption(*child).startsWith("Delay"); }, kRunWaitMs))
        << StartCaption(*child).toStdString();
    ASSERT_TRUE(child->Run().Running());
    child->close();
    ASSERT_TRUE(WaitFor([&] { return f.frame.frame->Children().empty(); }, kRunWaitMs));
    ASSERT_TRUE(QFile::exists(path));
    CKestrionDoc saved;
    ASSERT_EQ(saved.OnOpenDocument(FromQString(path)), OpenResult::Opened);
    std::vector<std::u16string> names = RecordNames(saved);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Core", u"Core_0001"}));
    // The meter was given back: a new report can measure with it at once.
    CChildFrame* next = NewReportOn(*f.frame.frame, *tq6,
                                    {Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 1, 100.0f)});
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(WaitForCaption(*next, "Start Measurement"));
    f.script.answers = {"next", "next"};
    Click(*next, kIdStartMeasurement);
    ASSERT_TRUE(WaitFor([&] { return !next->Run().Running(); }, kRunWaitMs));
    EXPECT_EQ(next->Document().store.Count(), 1);
    EXPECT_EQ(f.messages.CountCaption(u"HARDWARE ERROR"), 0u);
    next->Document().SetModifiedFlag(false);
}

}  // namespace
}  // namespace kestrion::testing
