// Helpers of the GUI tests of measurement runs: an operator that answers the run's real
// dialogs and questions from a script in the command line's words, and reports on the demo
// meters.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "acquisition/ReportCreation.h"
#include "report/ReportDocument.h"
#include "ui/dialogs/ProgressWnd.h"
#include "ui/dialogs/PromptDlgs.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/QtText.h"
#include "ui/shell/ReportRun.h"
#include "ui/view/KestrionView.h"

namespace kestrion::testing {

inline constexpr int kRunWaitMs = 60000;

// --- the operator at the keyboard -----------------------------------------------------------

// The answers of a run, one per prompt, in the command line's words ("next", "name TEXT",
// "repeat", "cancel", "value NUMBER", "select N", "yes", "no"), shared by the run's dialogs
// and its questions. A prompt after the last answer gets "cancel". `before` runs at the
// prompt of the given answer (counted from 0), before it is given.
struct RunScript {
    std::deque<std::string> answers;
    // Answers for the prompts of one caption, taken before `answers`.
    std::map<std::string, std::deque<std::string>> byCaption;
    std::map<std::size_t, std::function<void()>> before;
    std::vector<std::string> prompts;  // the caption of each prompt, in order
    std::size_t given = 0;

    std::string Next(const QString& caption) {
        prompts.push_back(caption.toStdString());
        if (const auto hook = before.find(given); hook != before.end())
            hook->second();
        ++given;
        if (auto own = byCaption.find(caption.toStdString());
            own != byCaption.end() && !own->second.empty()) {
            std::string answer = own->second.front();
            own->second.pop_front();
            return answer;
        }
        if (answers.empty())
            return "cancel";
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

inline std::string Argument(const std::string& answer) {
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
        return static_cast<std::size_t>(
            std::count_if(shown.begin(), shown.end(),
                          [&](const ShownBox& box) { return box.caption == caption; }));
    }

private:
    RunScript& script_;
};

inline void PressKey(QWidget* dialog, Qt::Key key) {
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
        } else if (auto* wait = qobject_cast<CProgressWnd*>(modal)) {
            // The stabilising delay is skipped, as a scripted operator skips it.
            script_.prompts.push_back(wait->windowTitle().toStdString());
            QTest::keyClick(wait, Qt::Key_Escape);
        } else {
            answering_ = nullptr;  // not a run's dialog: left to the test
        }
    }

    RunScript& script_;
    QTimer timer_;
    QPointer<QWidget> answering_;
};

// --- frames and reports -----------------------------------------------------------------------

inline const structMeterInfo* ListedMeter(CMainFrame& frame, std::int64_t model) {
    const MeterDescriptions& list = frame.Controller().LastList();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& meter) { return meter.model == model; });
    return found == list.end() ? nullptr : &*found;
}

inline structCommand Command(std::int64_t kind, std::int64_t iterations, float periodMs) {
    structCommand command;
    command.kind = kind;
    command.iterations = iterations;
    command.period = periodMs;
    return command;
}

// A sample-study report on `meter` with `commands` run `cycles` times; `adjust` changes
// more of its settings.
inline CChildFrame* NewReportOn(CMainFrame& frame, const structMeterInfo& meter,
                                std::vector<structCommand> commands, std::int64_t cycles = 1,
                                const std::function<void(structWizardData&)>& adjust = {}) {
    structWizardData settings;
    settings.reportFamily = kFamilySampleStudy;
    settings.sensorIndex = 0;
    settings.correctionKind = 0;
    settings.mediumText = FormatMeterDescription(meter);
    settings.meterTransport = meter.transport;
    settings.protocol.commands = std::move(commands);
    settings.protocol.cycles = cycles;
    if (adjust)
        adjust(settings);
    return frame.AddNewReport(settings);
}

inline QString StartCaption(CChildFrame& child) {
    return child.View().CommandButton(kIdStartMeasurement)->text();
}

inline bool WaitForCaption(CChildFrame& child, const QString& caption, int ms = 10000) {
    return WaitFor([&] { return StartCaption(child) == caption; }, ms);
}

inline void Click(CChildFrame& child, int commandId) {
    QPushButton* button = child.View().CommandButton(commandId);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << commandId;
    QTest::mouseClick(button, Qt::LeftButton);
}

inline std::vector<std::u16string> RecordNames(const CKestrionDoc& document) {
    std::vector<std::u16string> names;
    for (const auto& [id, record] : document.store.Records()) names.push_back(record.name);
    return names;
}

// A demo frame whose message boxes and questions answer from a script.
struct RunFrame {
    RunFrame() {
        if (frame.frame)
            frame.frame->SetMessages(&messages);
    }
    // A new report on the demo meter of `model` (the USB TQ6 unless told) with `commands`,
    // once its start button reads "Start Measurement"; null (and the test failed) otherwise.
    CChildFrame* ReadyReport(std::vector<structCommand> commands, std::int64_t cycles = 1,
                             const std::function<void(structWizardData&)>& adjust = {},
                             std::int64_t model = kMeterModelTQ6) {
        const structMeterInfo* meter = frame.started ? ListedMeter(*frame.frame, model) : nullptr;
        CChildFrame* child = meter != nullptr ? NewReportOn(*frame.frame, *meter,
                                                            std::move(commands), cycles, adjust)
                                              : nullptr;
        if (child == nullptr || !WaitForCaption(*child, "Start Measurement")) {
            ADD_FAILURE() << "no report ready to measure on the demo meter of model " << model;
            return nullptr;
        }
        return child;
    }
    // Starts the run of `child` and answers its prompts from `answers` until it ends; false
    // when it did not end in time.
    bool RunWith(CChildFrame& child, std::deque<std::string> answers) {
        script.answers = std::move(answers);
        script.prompts.clear();
        CRunAnswerer answerer(script);
        QTest::mouseClick(child.View().CommandButton(kIdStartMeasurement), Qt::LeftButton);
        return WaitFor([&] { return !child.Run().Running(); }, kRunWaitMs);
    }

    RunScript script;
    CRunMessages messages{script};
    DemoFrame<> frame;
};

}  // namespace kestrion::testing
