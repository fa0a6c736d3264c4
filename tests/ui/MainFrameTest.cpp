// The main frame, its meter windows and dialogs on the offscreen platform, against
// simulated meters behind the real switchboard, meter threads and protocols.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "app/MeterDialogs.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
#include "meters/transport/PortMap.h"
#include "meters/transport/SerialSettings.h"
#include "meters/transport/UsbSettings.h"
#include "platform/Log.h"
#include "support/ScopedSerialPorts.h"
#include "support/SimOnPty.h"
#include "ui/meters/LimitPortSearchDlg.h"
#include "ui/shell/DemoMeters.h"
#include "ui/shell/KestrionApp.h"
#include "ui/shell/LogWindow.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QtText.h"

namespace kestrion::testing {
namespace {

// Sets only the model, the serial-number text, noise and drift; every other reading setting keeps
// SimConfig's defaults, so two configs built with the same arguments describe the same meter.
metersim::SimConfig QuietMeter(metersim::SimMeterModel model, const std::string& serial = "0042") {
    metersim::SimConfig config;
    config.model = model;
    config.texts.serialNumber = serial;
    // No noise and no drift: two sessions with the same meter read the same value.
    config.reading.noise = 0.0;
    config.reading.driftPerMinute = 0.0;
    return config;
}

using test::CScopedSerialPorts;

// A main frame with recorded message boxes.
struct FrameFixture {
    // The frame gets the recorder before any test code runs, so every message box it raises is
    // recorded and answered from `boxes.answers` instead of waiting for a user.
    explicit FrameFixture(CDemoMeters* demo = nullptr) : frame(demo) { frame.SetMessages(&boxes); }
    // Polls the controller until its scan has finished; returns false if it is still scanning
    // after kScanWaitMs, so callers can ASSERT on it.
    bool ScanEnded() {
        return WaitFor([&] { return !frame.Controller().Scanning(); }, kScanWaitMs);
    }
    // Declared before `frame`, so it is constructed first and destroyed last: the pointer handed
    // to SetMessages stays valid for the frame's whole life, including its close.
    CRecordingMessages boxes;
    CMainFrame frame;
};

// Separators become "--", so a menu's whole layout can be compared with one QStringList in a
// single EXPECT_EQ.
QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? "--" : action->text());
    return texts;
}

// Returns null both when no window exists and when there are several, so one ASSERT_NE catches
// either unexpected scan result.
CMeterWindowModel* OnlyWindow(CMainFrame& frame) {
    const auto windows = frame.Controller().MeterWindows();
    return windows.size() == 1 ? windows.front() : nullptr;
}

// Takes one reading from `window` (Zero or Measure) and waits for its answer.
bool Take(CMeterWindowModel& window, bool zero) {
    // A command sent while the controls are still disabled could be dropped, so the window must be
    // ready first; gives up after 5 s.
    if (!WaitFor([&] { return window.ControlsEnabled(); }, 5000))
        return false;
    // The answer count is taken before the command, so only an answer that arrives after it ends
    // the wait; any answer counts, whether a reading or an error, and the wait ends after 15 s.
    const std::uint64_t before = window.Answers();
    zero ? window.Zero() : window.Measure();
    return WaitFor([&] { return window.Answers() > before; }, 15000);
}

// Serial settings applied to a port are kept for the next start only when the operator
// asked for it in the Meters menu; a damaged line in the settings file is ignored.
TEST(MainFrame, SerialSettingsAreRememberedAcrossStartsOnlyWhenAskedFor) {
    const QString remember = QStringLiteral("Serial/RememberSettings");
    const QString ports = QStringLiteral("Serial/PortSettings");
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "remembered" : "not remembered");
        QSettings().setValue(remember, asked);
        // The first line is well formed; the second has a non-numeric field and must be skipped,
        // not half-read.
        QSettings().setValue(ports, QStringLiteral("4 2 2048 8 256 4\n3 1 64 4 banana 4\n"));
        structMeterInfo applied;
        applied.transport = kMeterTransportSerial;
        applied.model = kMeterModelTQ4;
        applied.port = 7;
        applied.baud = BAUD_9600;
        {
            MeterlessFrame f;
            ASSERT_TRUE(f.frame.Start());
            structMeterInfo found;
            // Port 4's stored line is loaded only when remembering is switched on; otherwise the
            // file's lines are not used at all.
            EXPECT_EQ(f.frame.Controller().Board().FindPortSettings(4, found), asked);
            // Port 3's damaged line is never found, whether or not remembering is on.
            EXPECT_FALSE(f.frame.Controller().Board().FindPortSettings(3, found));
            QAction* item = nullptr;
            for (QAction* action : f.frame.MetersMenu()->actions()) {
                if (action->text() == QStringLiteral("Remember Serial Settings"))
                    item = action;
            }
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->isChecked(), asked);
            // Port 7 is remembered during the session; after the close it is written only in the
            // "asked" case.
            f.frame.Controller().Board().RememberPortSettings(applied);
            ASSERT_TRUE(WaitFor([&] { return !f.frame.Controller().Scanning(); }, kScanWaitMs));
            EXPECT_TRUE(f.frame.close());
        }
        if (asked) {
            // The well-formed port 4 line is kept, port 7 is added, and the damaged port 3 line is
            // gone.
            EXPECT_EQ(QSettings().value(ports).toString(),
                      QStringLiteral("4 2 2048 8 256 4\n7 1 2048 4 256 4\n"));
        } else {
            // Not remembering removes the key altogether, rather than leaving the old lines in
            // place.
            EXPECT_FALSE(QSettings().contains(ports));
        }
    }
    // QSettings is shared with later tests and runs, so both keys are removed to leave nothing
    // behind.
    QSettings().remove(remember);
    QSettings().remove(ports);
}

TEST(MainFrame, DemoStartReachesGreenWithEveryMeterListedAndF5Rescans) {
    CDemoMeters demo;
    std::string error;
    // The simulated meters must be running before the frame starts, or the first scan finds
    // nothing; `error` says why a start failed.
    ASSERT_TRUE(demo.Start(error)) << error;
    FrameFixture f(&demo);
    f.frame.show();
    ASSERT_TRUE(f.frame.Start());
    // Start begins the first scan at once, so the scan is still in progress here.
    EXPECT_TRUE(f.frame.Controller().Scanning());
    ASSERT_TRUE(f.ScanEnded());

    // The default search looks for TQ4 meters on the serial ports and everything on USB.
    const auto& names = f.frame.Controller().MeterNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(f.frame.Controller().StatusBar().Colour(), IndicatorColour::Green);
    EXPECT_EQ(f.frame.Controller().StatusBar().Text(), u"2 Meters Detected");
    // The menu lists each detected meter by name, then a separator, then the fixed commands.
    const QStringList menu = MenuTexts(f.frame.MetersMenu());
    EXPECT_EQ(menu,
              QStringList({ToQString(names[0]), ToQString(names[1]), "--", "Find Meters...   F5",
                           "Search Options...", "Remember Serial Settings"}));
    EXPECT_TRUE(f.frame.MetersMenu()->menuAction()->isEnabled());
    EXPECT_EQ(f.frame.Controller().MeterWindows().size(), 2u);

    // F5 starts a scan; the menu is greyed until it has ended.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame));
    // Shortcuts fire only in the active window, hence the wait above before pressing F5.
    QTest::keyClick(&f.frame, Qt::Key_F5);
    EXPECT_TRUE(f.frame.Controller().Scanning());
    // The whole Meters menu is disabled while a scan runs.
    EXPECT_FALSE(f.frame.MetersMenu()->menuAction()->isEnabled());
    ASSERT_TRUE(f.ScanEnded());
    EXPECT_EQ(f.frame.Controller().MeterNames().size(), 2u);
    // Neither the start nor the rescan raised any message box.
    EXPECT_TRUE(f.boxes.shown.empty());
}

// View > Log Window shows the log's entries as they come, also those from before it was
// opened, and sets the level from which entries are kept.
TEST(MainFrame, TheLogWindowShowsTheLogAndSetsItsLevel) {
    // The log threshold is shared by the whole process, so it is saved here and restored at the
    // end.
    const LogLevel threshold = GetLogThreshold();
    FrameFixture f;
    // Written before the window exists; the expected text below shows it still appears.
    LogWrite(LogLevel::Warning, "switchboard", "before the window");
    QAction* open = nullptr;
    // Searches every top-level menu for the item; menu-bar entries without a submenu are skipped.
    for (QAction* menu : f.frame.menuBar()->actions()) {
        if (menu->menu() == nullptr)
            continue;
        for (QAction* action : menu->menu()->actions())
            if (action->text() == QStringLiteral("Log Window"))
                open = action;
    }
    ASSERT_NE(open, nullptr);
    open->trigger();
    CLogWindow* window = f.frame.LogWindow();
    ASSERT_TRUE(window->isVisible());
    LogWrite(LogLevel::Error, "usb", "after it");
    // Below the threshold in force, so it never reaches the window: the expected text below has
    // only two entries.
    LogWrite(LogLevel::Trace, "usb", "below the level");
    // The entry appears after a delay, so the test polls for it instead of reading the text at
    // once.
    ASSERT_TRUE(WaitFor([&] { return window->Text()->toPlainText().contains("after it"); }, 2000));
    EXPECT_EQ(window->Text()->toPlainText(),
              QStringLiteral("[warning] switchboard: before the window\n[error] usb: after it"));

    // Choosing "trace" in the combo box changes the process-wide threshold, not just what the
    // window shows.
    window->Level()->setCurrentIndex(window->Level()->findText(QStringLiteral("trace")));
    EXPECT_EQ(GetLogThreshold(), LogLevel::Trace);
    LogWrite(LogLevel::Trace, "usb", "now kept");
    // Refresh pulls in the new entry at once, so no polling is needed.
    window->Refresh();
    EXPECT_TRUE(window->Text()->toPlainText().endsWith(QStringLiteral("[trace] usb: now kept")));
    SetLogThreshold(threshold);
}

TEST(MainFrame, Tq6WindowShowsWhatTheCommandLineReads) {
    CScopedSerialPorts ports;
    const auto config = QuietMeter(metersim::SimMeterModel::TQ6);
    std::string cliLine;
    {
        // The first simulated meter serves only the command-line run and is destroyed at the end
        // of this block; a second one with the same quiet config serves the window.
        test::CSimOnPty meter(config, [](metersim::CSimEngine& e) { e.PlaceSample(1.5e-3); });
        ASSERT_TRUE(meter.Ok());
        QProcess cli;
        // The CLI is told to skip USB and to use the TQ6 serial protocol on port 4, like the
        // switchboard settings chosen for the frame below.
        cli.start(KESTRION_CLI_PATH, {"read", "--meter", "0", "--no-usb", "--tq6-serial", "--port",
                                      QString::fromStdString(meter.PortOption(4))});
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        // Only the trimmed standard output is compared; a failing run's standard error is shown by
        // the ASSERT above.
        cliLine = cli.readAllStandardOutput().trimmed().toStdString();
    }
    ASSERT_FALSE(cliLine.empty());

    test::CSimOnPty meter(config, [](metersim::CSimEngine& e) { e.PlaceSample(1.5e-3); });
    ASSERT_TRUE(meter.Ok());
    // Routes the frame's port 4 to this pseudo-terminal for the lifetime of `ports`.
    ports.Map(4, meter.DevicePath());
    FrameFixture f;
    // Matches the CLI's --no-usb and --tq6-serial, so both sides see the same meter in the same
    // way.
    f.frame.Controller().Board().includeUsb = false;
    f.frame.Controller().Board().secondGeneration = true;
    ASSERT_TRUE(f.frame.Start());
    ASSERT_TRUE(f.ScanEnded());
    CMeterWindowModel* window = OnlyWindow(f.frame);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Model(), kMeterModelTQ6);
    ASSERT_TRUE(Take(*window, false));
    // On failure the window's status is printed to explain why no reading came.
    ASSERT_EQ(window->LastReadings().size(), 1u) << ToUtf8(window->Status());
    EXPECT_EQ(ToUtf8(window->LastReadings().front()), cliLine);

    // Zeroed on the empty sensor, the window shows the sample alone: the meter's 1.5e-3
    // divided by 1.5121357037e-4 is 9.91974... SI.
    meter.Engine().RemoveSample();
    // Zero is taken with the sample removed, then the sample is placed again before measuring.
    ASSERT_TRUE(Take(*window, true));
    meter.Engine().PlaceSample(1.5e-3);
    ASSERT_TRUE(Take(*window, false));
    ASSERT_EQ(window->LastReadings().size(), 1u);
    // The reading is shown rounded to four decimals.
    EXPECT_EQ(window->LastReadings().front(), u"9.9197 SI");
}

TEST(MainFrame, Tq4WindowMeasures) {
    CScopedSerialPorts ports;
    test::CSimOnPty meter(QuietMeter(metersim::SimMeterModel::TQ4),
                          [](metersim::CSimEngine& e) { e.PlaceSample(2.5e-3); });
    ASSERT_TRUE(meter.Ok());
    // Port 3, with the default search, which looks for TQ4 meters on serial ports.
    ports.Map(3, meter.DevicePath());
    FrameFixture f;
    f.frame.Controller().Board().includeUsb = false;
    ASSERT_TRUE(f.frame.Start());
    ASSERT_TRUE(f.ScanEnded());
    // dynamic_cast yields null if the single window is not a TQ4 window, so a wrong model fails
    // the ASSERT.
    auto* window = dynamic_cast<CTq4MeterWindowModel*>(OnlyWindow(f.frame));
    ASSERT_NE(window, nullptr);
    // The window is titled with its port once the switchboard has attached it.
    EXPECT_TRUE(WaitFor([&] { return window->Title().find(u"COM") != std::u16string::npos; }, 5000))
        << ToUtf8(window->Title());
    ASSERT_TRUE(Take(*window, false));
    // The exact text includes its leading space and exponent notation, as the window shows it.
    EXPECT_EQ(window->Readings(), u" 2.5000e-3 SI");
    EXPECT_EQ(window->Status(), u" Standby");
}

// A TQ6 on the simulated USB bus; its device texts as given.
struct UsbFixture {
    // The constructor body runs after every member, `f` included, has been built, so the
    // switchboard can be configured here before any test calls Start.
    explicit UsbFixture(const std::string& serial = "1001") {
        bus = std::make_shared<metersim::CSimulatedUsbBackend>();
        // AddDevice returns the index that Engine and Unplug take later.
        device = bus->AddDevice(QuietMeter(metersim::SimMeterModel::TQ6, serial),
                                DefaultUsbMeterIdentifiers());
        // With serial excluded, the simulated USB device is the only meter the scan can find.
        f.frame.Controller().Board().includeSerial = false;
        f.frame.Controller().Board().SetUsbBackend(bus);
        f.frame.Controller().Board().SetUsbIdentifiers(DefaultUsbMeterIdentifiers());
    }
    CScopedSerialPorts ports;
    std::shared_ptr<metersim::CSimulatedUsbBackend> bus;
    int device = 0;
    FrameFixture f;
};

TEST(MainFrame, SaveConfigRefusesTextsTheMeterCannotHoldAndStoresOthers) {
    UsbFixture usb("0000");
    ASSERT_TRUE(usb.f.frame.Start());
    ASSERT_TRUE(usb.f.ScanEnded());
    auto* window = dynamic_cast<CTq6MeterWindowModel*>(OnlyWindow(usb.f.frame));
    ASSERT_NE(window, nullptr);
    // Opening the first meter switches its window's third tab to the device settings; the wait
    // confirms the switch.
    usb.f.frame.Controller().OpenMeter(0);
    ASSERT_TRUE(WaitFor([&] { return window->ThirdTab() == Tq6ThirdTab::DeviceSetting; }, 5000));
    EXPECT_EQ(window->ConfigTexts().model, u"TQ6 Device");

    structTq6ConfigTexts texts = window->ConfigTexts();
    texts.serialNumber = u"0007";
    // 40 characters is one more than the meter can hold; the box names the limit, 39.
    texts.technician = std::u16string(40, u'T');
    // Refused before anything is written, with exactly one box.
    EXPECT_FALSE(window->SaveConfig(texts));
    ASSERT_EQ(usb.f.boxes.shown.size(), 1u);
    EXPECT_NE(usb.f.boxes.shown.back().text.find(u"39"), std::u16string::npos);

    texts.technician = std::u16string(39, u'T');
    EXPECT_TRUE(window->SaveConfig(texts));
    // The write reaches the meter from another thread, so the confirmation box is awaited rather
    // than checked at once.
    ASSERT_TRUE(
        WaitFor([&] { return usb.f.boxes.CountCaption(u"USB DEVICE CONFIG.") == 1; }, 10000));
    EXPECT_EQ(usb.f.boxes.shown.back().text, u" Device updated, click OK to refresh...");
    // Read back from the simulated meter itself, to show the texts were really stored and not only
    // accepted by the window.
    const auto stored = usb.bus->Engine(usb.device)->DeviceTexts();
    EXPECT_EQ(stored.technicianName, std::string(39, 'T'));
    EXPECT_EQ(stored.serialNumber, "0007");
}

TEST(MainFrame, UnpluggedUsbMeterGreysItsWindowAndTheIndicatorTurnsRed) {
    UsbFixture usb;
    ASSERT_TRUE(usb.f.frame.Start());
    ASSERT_TRUE(usb.f.ScanEnded());
    CMeterWindowModel* window = OnlyWindow(usb.f.frame);
    ASSERT_NE(window, nullptr);
    // Waits until the window is usable, so the loss seen below is caused by the unplug and not by
    // a meter still starting up.
    ASSERT_TRUE(WaitFor([&] { return window->ControlsEnabled(); }, 5000));
    usb.bus->Unplug(usb.device);
    ASSERT_TRUE(WaitFor([&] { return window->Lost(); }, 10000));
    EXPECT_FALSE(window->ControlsEnabled());
    // The greyed window's status points the operator to Find Meters.
    EXPECT_NE(window->Status().find(u"Find Meters"), std::u16string::npos);
    EXPECT_TRUE(usb.f.frame.Controller().MeterNames().empty());
    EXPECT_EQ(usb.f.frame.Controller().StatusBar().Text(), u"No Meter Detected");
    EXPECT_EQ(usb.f.frame.Controller().StatusBar().Colour(), IndicatorColour::Red);
}

TEST(MainFrame, CloseDuringAScanAsksOnceAndClosesWhenTheScanEnds) {
    UsbFixture usb;
    usb.f.frame.show();
    ASSERT_TRUE(usb.f.frame.Start());
    ASSERT_TRUE(usb.f.frame.Controller().Scanning());
    // The queued Yes answers the one box the first close raises; the frame stays open until the
    // scan ends.
    usb.f.boxes.answers.push_back(MessageAnswer::Yes);
    usb.f.frame.close();
    EXPECT_TRUE(usb.f.frame.isVisible());
    EXPECT_TRUE(usb.f.frame.Controller().ClosePending());
    // Only one answer was queued; the count below shows the second close used none of it.
    usb.f.frame.close();  // asked again while the close is pending: no second box
    EXPECT_EQ(usb.f.boxes.CountCaption(u"SCANNING IN PROGRESS..."), 1u);
    // The pending close finishes by itself once the scan ends.
    ASSERT_TRUE(WaitFor([&] { return !usb.f.frame.isVisible(); }, kScanWaitMs));
    EXPECT_FALSE(usb.f.frame.Controller().Scanning());
}

TEST(MainFrame, Rs232DialogPresetsAndConnectionTest) {
    CScopedSerialPorts ports;
    test::CSimOnPty meter(QuietMeter(metersim::SimMeterModel::TQ6));
    // This meter is silenced, so a connection test on port 5 gets no answer.
    test::CSimOnPty silent(QuietMeter(metersim::SimMeterModel::TQ6), [](metersim::CSimEngine& e) {
        e.SetFault(metersim::SimFault::Silence, -1);
    });
    ASSERT_TRUE(meter.Ok() && silent.Ok());
    ports.Map(4, meter.DevicePath());
    ports.Map(5, silent.DevicePath());
    FrameFixture f;
    f.frame.Controller().Board().includeUsb = false;
    f.frame.Controller().Board().secondGeneration = true;
    ASSERT_TRUE(f.frame.Start(/*first scan*/));
    ASSERT_TRUE(f.ScanEnded());
    CFrameController& frame = f.frame.Controller();
    CRs232DialogModel& dialog = frame.Rs232();

    // TQ6 is chosen before the port settings are opened.
    frame.PortSearch().ChooseTq6(true);
    frame.OpenPortSettings(4);
    // Port 4 opens on preset C with nothing changed yet.
    EXPECT_EQ(dialog.Preset(), Rs232Preset::C);
    EXPECT_FALSE(dialog.Changed());
    dialog.Choose(Rs232List::Parity, 0);  // "Even"
    // Editing a single list turns the preset into Custom and marks the dialog changed.
    EXPECT_EQ(dialog.Preset(), Rs232Preset::Custom);
    EXPECT_TRUE(dialog.Changed());
    dialog.ChoosePreset(Rs232Preset::A);
    EXPECT_EQ(dialog.Preset(), Rs232Preset::A);
    // Discard returns to the preset the dialog opened with, C.
    dialog.Discard();
    EXPECT_EQ(dialog.Preset(), Rs232Preset::C);

    // 7 data bits cannot reach a TQ6.
    dialog.ChoosePreset(Rs232Preset::A);
    frame.TestConnection();
    // The mismatch is refused with an ERROR box before any test starts, and the message index
    // stays at 0.
    EXPECT_EQ(f.boxes.CountCaption(u"ERROR"), 1u);
    EXPECT_EQ(dialog.MessageIndex(), 0);
    dialog.Discard();

    frame.TestConnection();
    // Index 1 with the progress bar shown is the state while the test runs; the wait below ends
    // when it leaves that state.
    EXPECT_EQ(dialog.MessageIndex(), 1);
    EXPECT_TRUE(dialog.ProgressVisible());
    ASSERT_TRUE(WaitFor([&] { return dialog.MessageIndex() != 1; }, 15000));
    // Against the answering meter the test ends at index 3 and counts as succeeded.
    EXPECT_EQ(dialog.MessageIndex(), 3);
    EXPECT_TRUE(frame.TestSucceeded());
    EXPECT_FALSE(dialog.ProgressVisible());
    frame.CloseRs232(false);  // Cancel after a test scans again
    EXPECT_TRUE(frame.Scanning());
    ASSERT_TRUE(f.ScanEnded());

    frame.OpenPortSettings(5);
    frame.TestConnection();
    ASSERT_TRUE(WaitFor([&] { return dialog.MessageIndex() != 1; }, 15000));
    // With no answer from the silenced meter, the test may end on either message, 4 or 2; both
    // count as a failure.
    EXPECT_TRUE(dialog.MessageIndex() == 4 || dialog.MessageIndex() == 2) << dialog.MessageIndex();
    EXPECT_FALSE(frame.TestSucceeded());
    frame.CloseRs232(false);
    ASSERT_TRUE(f.ScanEnded());
}

TEST(MainFrame, SearchOptionsDialogTakesItsChoicesToTheNextScanOnlyWithOk) {
    UsbFixture usb;
    ASSERT_TRUE(usb.f.frame.Start());
    ASSERT_TRUE(usb.f.ScanEnded());
    CFrameController& frame = usb.f.frame.Controller();
    // Looks the box up by its text, trailing space included, on each call, so every check reads
    // the dialog currently shown.
    const auto usbBox = [&]() -> QCheckBox* {
        for (auto* box : usb.f.frame.PortSearchDialog()->findChildren<QCheckBox*>())
            if (box->text() == "Include USB ")
                return box;
        return nullptr;
    };

    // Cancel: the unticked box changes nothing.
    frame.OpenSearchOptions();
    ASSERT_NE(usb.f.frame.PortSearchDialog(), nullptr);
    ASSERT_TRUE(usb.f.frame.PortSearchDialog()->isVisible());
    ASSERT_NE(usbBox(), nullptr);
    ASSERT_TRUE(usbBox()->isChecked());
    usbBox()->click();
    EXPECT_FALSE(usbBox()->isChecked());
    usb.f.frame.PortSearchDialog()->reject();
    EXPECT_FALSE(usb.f.frame.PortSearchDialog()->isVisible());
    // After Cancel, the switchboard still includes USB.
    EXPECT_TRUE(frame.Board().includeUsb.load());

    // OK: the next scan has nowhere to look, and says so.
    frame.OpenSearchOptions();
    // Reopening shows the switchboard's options, not the box left unticked before Cancel.
    EXPECT_TRUE(usbBox()->isChecked()) << "reopened with the switchboard's options";
    usbBox()->click();
    usb.f.frame.PortSearchDialog()->accept();
    usb.f.frame.PortSearchDialog()->reject();  // a late second answer is not passed on
    EXPECT_FALSE(frame.Board().includeUsb.load());
    // F5 is a shortcut, so the frame must be shown and active for the key to reach it.
    usb.f.frame.show();
    usb.f.frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&usb.f.frame));
    QTest::keyClick(&usb.f.frame, Qt::Key_F5);
    // With serial already off and USB now off too, F5 starts no scan; a WARNING box explains why.
    EXPECT_FALSE(frame.Scanning());
    EXPECT_EQ(usb.f.boxes.CountCaption(u"WARNING!"), 1u);
}

TEST(KestrionApp, ASecondCopyIsRefusedWithTheSecondInstanceBox) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Both instances share one folder, so they compete for the same lock.
    CSingleInstance first(folder.path());
    CSingleInstance second(folder.path());
    EXPECT_TRUE(first.Acquire());
    EXPECT_FALSE(second.Acquire());

    // The program itself, with the user's lock taken by "another copy".
    CSingleInstance running;
    if (!running.Acquire())
        GTEST_SKIP() << "a Kestrion of this user runs on this machine";
    CKestrionApp app;
    CRecordingMessages boxes;
    QString error;
    // With the lock held by `running`, start-up fails, shows exactly one box and builds no main
    // frame.
    EXPECT_FALSE(app.InitInstance(structStartOptions{}, boxes, error));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, u"Second Instance!");
    EXPECT_EQ(boxes.shown[0].text,
              u"Another Instance of this program is running. This instance will be closed!");
    EXPECT_EQ(app.MainFrame(), nullptr);
}

TEST(KestrionApp, ReportsGivenToASecondStartOpenInTheRunningCopy) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CSingleInstance running(folder.path());
    ASSERT_TRUE(running.Acquire());
    QStringList received;
    QObject::connect(&running, &CSingleInstance::filesHandedOver,
                     [&](const QStringList& files) { received << files; });

    // The running copy takes hand-overs once its event loop runs.
    QCoreApplication::processEvents();
    CSingleInstance later(folder.path());
    EXPECT_FALSE(later.Acquire());
    // One relative and one absolute name, to show how each arrives.
    ASSERT_TRUE(later.HandOver({"core-A.ksr", "/data/core B.ksr"}));
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }, 5000));
    // Relative names are made absolute by the start that was given them.
    EXPECT_EQ(received[0], QDir::current().absoluteFilePath("core-A.ksr"));
    EXPECT_EQ(received[1], "/data/core B.ksr");

    // Nobody to hand over to: the later start says so instead of losing the files.
    QTemporaryDir empty;
    // An empty folder has no running instance, so the hand-over fails rather than silently losing
    // the files.
    EXPECT_FALSE(CSingleInstance(empty.path()).HandOver({"core-A.ksr"}));
}

TEST(KestrionApp, CommandLineOptions) {
    const struct {
        QStringList arguments;
        bool demo;
        bool help;
        bool error;
    } cases[] = {
        {{"kestrion"}, false, false, false},
        {{"kestrion", "--demo"}, true, false, false},
        {{"kestrion", "--demo", "core.ksr"}, true, false, false},
        {{"kestrion", "core.ksr", "--help"}, false, true, false},
        {{"kestrion", "--help"}, false, true, false},
        {{"kestrion", "--demo-mode"}, false, false, true},
    };
    for (const auto& c : cases) {
        const structStartOptions options = ParseStartOptions(c.arguments);
        EXPECT_EQ(options.demo, c.demo) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.help, c.help) << c.arguments.join(' ').toStdString();
        // An error is signalled by a non-empty message, not by a flag.
        EXPECT_EQ(!options.error.isEmpty(), c.error) << c.arguments.join(' ').toStdString();
    }
    // Reports named on the command line are opened, in their order.
    EXPECT_EQ(ParseStartOptions({"kestrion", "a.ksr", "--demo", "dir/b.ksr"}).files,
              QStringList({"a.ksr", "dir/b.ksr"}));
}

}  // namespace
}  // namespace kestrion::testing
