// A measurement run from the report window against the same run made the way
// `kestrion-cli acquire` makes it, and against the least the protocol allows.
//
//   kestrion_run_bench [--repetitions N]
//
// The protocol is Blank x1, Sample x20 at 100 ms on a TQ6 on the simulated USB bus that
// answers without latency of its own, so the least the run can take is 21 x 100 ms (see
// AcquisitionBench.cpp for why). The window's run is the desktop program's: the main frame
// with the demo meters, a report made as the wizard's Finish makes it, the "Start
// Measurement" button clicked, and the run's prompts answered through their dialogs by an
// operator who presses Enter at once. The fastest of N repetitions of each counts.
//
// While the window's run goes on, the GUI thread's longest stall is measured: the longest
// time between the event loop waking up and going back to wait for events (a nested loop,
// such as a prompt's, counts from its own waking). The desktop's rule is 50 ms.
//
// Nothing here asserts on time: the figures are printed with their targets (window <= 1.05 x
// minimum, window <= 1.02 x the command line's run, stall <= 50 ms) for a person to read.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "HeadlessRun.h"
#include "ViewBenchSupport.h"
#include "acquisition/ReportCreation.h"
#include "core/OperatorMessages.h"
#include "meters/MeterInfo.h"
#include "ui/dialogs/PromptDlgs.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/DemoMeters.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ReportRun.h"
#include "ui/view/KestrionView.h"

namespace kestrion {
namespace {

constexpr std::int64_t kSamples = 20;
constexpr float kPeriodMs = 100.0F;
constexpr std::int64_t kMinimumMs = (bench::kBlankReadings + kSamples) * 100;
constexpr int kGiveUpMs = 120000;
constexpr double kWindowToMinimum = 1.05;
constexpr double kWindowToCommandLine = 1.02;
constexpr double kStallLimitMs = 50.0;

// Message boxes are kept, not shown: a run that ended with an error does not count.
class CKeptMessages final : public IOperatorMessages {
public:
    MessageAnswer ShowMessage(std::u16string_view, std::u16string_view caption, MessageIcon,
                              MessageButtons buttons) override {
        captions.emplace_back(caption);
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
    bool AskText(structTextQuestion&) override { return false; }
    bool AskValue(structValueQuestion&) override { return false; }
    std::vector<std::u16string> captions;
};

// The longest time the GUI thread spends between waking up and waiting again.
class CStallMeter {
public:
    CStallMeter() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        awake_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake,
                                  [this] { since_.start(); });
        blocking_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
            if (since_.isValid())
                longestMs_ = std::max(longestMs_, since_.nsecsElapsed() / 1e6);
            since_.invalidate();
        });
    }
    ~CStallMeter() {
        QObject::disconnect(awake_);
        QObject::disconnect(blocking_);
    }
    CStallMeter(const CStallMeter&) = delete;
    CStallMeter& operator=(const CStallMeter&) = delete;
    double LongestMs() const { return longestMs_; }

private:
    QElapsedTimer since_;
    double longestMs_ = 0;
    QMetaObject::Connection awake_;
    QMetaObject::Connection blocking_;
};

// Presses Enter in the run's prompts as soon as they show.
class CEnterPresser {
public:
    CEnterPresser() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* prompt = qobject_cast<CDlgPromptNextMeas*>(modal)) {
                ++prompts;
                prompt->accept();
            } else if (auto* repeat = qobject_cast<CDlgPromptNextMeasRepeat*>(modal)) {
                ++prompts;
                repeat->accept();
            } else if (modal != nullptr) {
                ++unexpected;
                modal->close();
            }
        });
        timer_.start();
    }
    int prompts = 0;
    int unexpected = 0;

private:
    QTimer timer_;
};

bool RunEvents(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct structWindowFigures {
    double runMs = -1;
    double stallMs = 0;
    std::string error;
};

structWindowFigures RunThroughWindow() {
    structWindowFigures figures;
    CDemoMeters demo;
    demo.SetUsbAnswerDelayMs(0);
    if (!demo.Start(figures.error))
        return figures;
    CKeptMessages messages;
    CMainFrame frame(&demo);
    frame.SetMessages(&messages);
    frame.resize(1280, 900);
    frame.show();
    if (!frame.Start() || !RunEvents([&] { return !frame.Controller().Scanning(); }, kGiveUpMs)) {
        figures.error = "the demo meters were not found";
        return figures;
    }
    const MeterDescriptions& list = frame.Controller().LastList();
    const auto usb = std::find_if(list.begin(), list.end(), [](const structMeterInfo& meter) {
        return meter.model == kMeterModelTQ6 && meter.transport == kMeterTransportUsb;
    });
    if (usb == list.end()) {
        figures.error = "no TQ6 on the USB bus";
        return figures;
    }
    structWizardData settings;
    settings.reportFamily = kFamilySampleStudy;
    settings.mediumText = FormatMeterDescription(*usb);
    settings.meterTransport = usb->transport;
    settings.protocol.commands = {structCommand{CMD_BLANK, bench::kBlankReadings, kPeriodMs},
                                  structCommand{CMD_SAMPLE, kSamples, kPeriodMs}};
    settings.protocol.cycles = 1;
    CChildFrame* child = frame.AddNewReport(settings);
    QPushButton* start =
        child != nullptr ? child->View().CommandButton(kIdStartMeasurement) : nullptr;
    if (start == nullptr ||
        !RunEvents([&] { return start->text() == "Start Measurement"; }, kGiveUpMs)) {
        figures.error = "the report window is not ready to measure";
        return figures;
    }

    CEnterPresser operatorAtKeyboard;
    CStallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    start->click();
    if (!RunEvents([&] { return !child->Run().Running(); }, kGiveUpMs)) {
        figures.error = "the run did not end";
        return figures;
    }
    figures.runMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    figures.stallMs = stalls.LongestMs();
    if (child->Document().store.Count() != kSamples)
        figures.error = "the run stored " + std::to_string(child->Document().store.Count()) +
                        " records instead of " + std::to_string(kSamples);
    else if (!messages.captions.empty())
        figures.error = "the run showed a message box";
    else if (operatorAtKeyboard.unexpected > 0)
        figures.error = "the run showed a dialog this protocol never shows";
    return figures;
}

int Main(int argc, char** argv) {
    int repetitions = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--repetitions" && i + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++i]));
    }
    UseOffscreenPlatformByDefault();
    QApplication app(argc, argv);
    UseBenchSettings();

    double window = std::numeric_limits<double>::infinity();
    double commandLine = std::numeric_limits<double>::infinity();
    double stall = 0;
    for (int i = 0; i < repetitions; ++i) {
        const structWindowFigures byWindow = RunThroughWindow();
        if (!byWindow.error.empty() || byWindow.runMs < 0) {
            std::fprintf(stderr, "window run: %s\n", byWindow.error.c_str());
            return 1;
        }
        window = std::min(window, byWindow.runMs);
        stall = std::max(stall, byWindow.stallMs);

        bench::structRunFigures headless;
        {
            // No serial port of the machine takes part.
            const CPortMap previous = ActivePortMap();
            SetActivePortMap(CPortMap{});
            bench::CBenchSession session(kSamples, kPeriodMs);
            headless = session.Run();
            SetActivePortMap(previous);
        }
        if (!headless.error.empty() || headless.runMs < 0 || headless.records != kSamples) {
            std::fprintf(stderr, "command line's run: %s\n",
                         headless.error.empty() ? "wrong record count" : headless.error.c_str());
            return 1;
        }
        commandLine = std::min(commandLine, headless.runMs);
        std::printf("repetition %d: window %.1f ms, command line %.1f ms, longest stall %.1f ms\n",
                    i + 1, byWindow.runMs, headless.runMs, byWindow.stallMs);
    }

    const double minimum = static_cast<double>(kMinimumMs);
    std::printf("\n%-46s %10s %8s %8s\n", "20 readings at 100 ms (fastest run)", "figure", "ratio",
                "target");
    std::printf("%-46s %8.1f ms\n", "prescribed minimum", minimum);
    std::printf("%-46s %8.1f ms\n", "command line's run (kestrion-cli acquire)", commandLine);
    std::printf("%-46s %8.1f ms %8.3f %8.2f\n", "window's run against the minimum", window,
                window / minimum, kWindowToMinimum);
    std::printf("%-46s %8.1f ms %8.3f %8.2f\n", "window's run against the command line's", window,
                window / commandLine, kWindowToCommandLine);
    std::printf("%-46s %8.1f ms %8s %6.0f ms\n", "longest GUI stall during the window's runs",
                stall, "", kStallLimitMs);
    return 0;
}

}  // namespace
}  // namespace kestrion

int main(int argc, char** argv) {
    return kestrion::Main(argc, argv);
}
