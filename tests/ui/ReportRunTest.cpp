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

#include "RunTestSupport.h"
#include "UiTestSupport.h"
#include "acquisition/ReportCreation.h"
#include "meter-sim/usb/SimulatedUsbBackend.h"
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

// --- runs ------------------------------------------------------------------------------------

TEST(ReportRun, ARunThroughTheDialogsTakesItsRecordsAndTheButtonsFollowIt) {
    RunFrame f;
    ASSERT_TRUE(f.frame.started);
    const structMeterInfo* tq6 = ListedMeter(*f.frame.frame, kMeterModelTQ6);
    ASSERT_NE(tq6, nullptr);
    // A delay ends the protocol: it completes with every meter window hidden.
    CChildFrame* child = NewReportOn(*f.frame.frame, *tq6,
                                     {Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 2, 100.0f),
                                      Command(CMD_DELAY, 1, 300.0f)});
    ASSERT_NE(child, nullptr);
    for (CMeterWindowModel* window : f.frame.frame->Controller().MeterWindows()) {
        QWidget* widget = f.frame.frame->MeterWindowWidget(window);
        ASSERT_NE(widget, nullptr);
        ASSERT_FALSE(widget->isVisible());
    }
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

TEST(ReportRun, ARunOnTheSerialTq4TakesItsRecords) {
    RunFrame f;
    CChildFrame* child = f.ReadyReport(
        {Command(CMD_BLANK, 1, 1000.0f), Command(CMD_SAMPLE, 2, 1000.0f)}, 1, {}, kMeterModelTQ4);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(f.RunWith(*child, {"name Chip", "next", "next"}));
    EXPECT_EQ(f.script.prompts, (std::vector<std::string>{"BLANK MEASUREMENT:", "Next Measurement",
                                                          "Next Measurement"}));
    std::vector<std::u16string> names = RecordNames(child->Document());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Chip", u"Chip_0001"}));
    // The demo TQ4 holds a sample of 2.5e-3 in its sensor throughout: the blank reads it
    // too, so the samples read near zero against it.
    for (const auto& [id, record] : child->Document().store.Records())
        EXPECT_LT(std::abs(record.correctedValue.ToDouble()), 1e-4) << ToUtf8(record.name);
    child->Document().SetModifiedFlag(false);
}

TEST(ReportRun, CommandsThatWouldTakeTheMeterAreRefusedWhileARunIsOn) {
    RunFrame f;
    ASSERT_TRUE(f.frame.started);
    CMainFrame& frame = *f.frame.frame;
    const structMeterInfo* tq6 = ListedMeter(frame, kMeterModelTQ6);
    ASSERT_NE(tq6, nullptr);
    CChildFrame* child =
        NewReportOn(frame, *tq6, {Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 2, 100.0f)});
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

CMeasurement Stored(const CKestrionDoc& document, std::int64_t id) {
    CMeasurement record;
    EXPECT_EQ(document.store.GetRecord(id, record), kStoreOk) << id;
    return record;
}

bool HasTemporaryName(const CKestrionDoc& document) {
    for (const std::u16string& name : RecordNames(document))
        if (name.find(u"Temp~") != std::u16string::npos)
            return true;
    return false;
}

TEST(ReportRun, ACancelledPromptWaitsForTheResumeThatFinishesTheCycle) {
    RunFrame f;
    CChildFrame* child =
        f.ReadyReport({Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 3, 100.0f)});
    ASSERT_NE(child, nullptr);

    // The third prompt (the second sample) is cancelled: the cycle's first sample waits
    // under its temporary name for the rest of its cycle.
    ASSERT_TRUE(f.RunWith(*child, {"name Core", "next", "cancel"}));
    EXPECT_TRUE(HasTemporaryName(child->Document()));
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement"));

    // Start resumes at the second sample; the cycle's end names every sample.
    ASSERT_TRUE(f.RunWith(*child, {"next", "next", "next"}));
    EXPECT_FALSE(HasTemporaryName(child->Document()));
    std::vector<std::u16string> names = RecordNames(child->Document());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Core", u"Core_0001", u"Core_0002"}));
    child->Document().SetModifiedFlag(false);
}

TEST(ReportRun, StopKeepsFinalNamesAndStartResumesAtTheNextStep) {
    RunFrame f;
    CChildFrame* child =
        f.ReadyReport({Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 2, 100.0f),
                       Command(CMD_DELAY, 1, 1500.0f), Command(CMD_SAMPLE, 1, 100.0f)});
    ASSERT_NE(child, nullptr);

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
    ASSERT_TRUE(f.RunWith(*child, {"next"}));
    EXPECT_EQ(f.script.prompts, std::vector<std::string>{"Next Measurement"});
    EXPECT_EQ(child->Document().store.Count(), 3);
    EXPECT_FALSE(HasTemporaryName(child->Document()));
    child->Document().SetModifiedFlag(false);
}

TEST(ReportRun, ClosingTheWindowDuringARunKeepsItsRecords) {
    RunFrame f;
    CChildFrame* child =
        f.ReadyReport({Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 2, 100.0f),
                       Command(CMD_DELAY, 1, 5000.0f), Command(CMD_SAMPLE, 1, 100.0f)});
    ASSERT_NE(child, nullptr);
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
    CChildFrame* next =
        f.ReadyReport({Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 1, 100.0f)});
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(f.RunWith(*next, {"next", "next"}));
    EXPECT_EQ(next->Document().store.Count(), 1);
    EXPECT_EQ(f.messages.CountCaption(u"HARDWARE ERROR"), 0u);
    next->Document().SetModifiedFlag(false);
}

TEST(ReportRun, AnLfHfPairIsMatchedThroughTheDialogAndGivesItsFrequencyDependence) {
    RunFrame f;
    CChildFrame* child =
        f.ReadyReport({Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE_LF, 1, 100.0f),
                       Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE_HF, 1, 100.0f),
                       Command(CMD_BLANK, 1, 100.0f)},
                      1, [](structWizardData& settings) { settings.frequencyDependent = 1; });
    ASSERT_NE(child, nullptr);
    // The LF sample is named; the HF sample is matched with it in "Select Matching Record".
    f.script.byCaption["Next Measurement"] = {"name Soil"};
    f.script.byCaption["Select Matching Record"] = {"select 1"};
    ASSERT_TRUE(f.RunWith(*child, std::deque<std::string>(12, "next")));
    EXPECT_EQ(
        std::count(f.script.prompts.begin(), f.script.prompts.end(), "Select Matching Record"), 1);
    EXPECT_GE(std::count(f.script.prompts.begin(), f.script.prompts.end(), "STABILISING DELAY"), 1);
    std::vector<std::u16string> names = RecordNames(child->Document());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u) << "LF, HF and their frequency dependence";
    EXPECT_EQ(names[1], u"Soil(HF)");
    EXPECT_EQ(names[2], u"Soil(LF)");
    std::int64_t lfId = -1;
    std::int64_t hfId = -1;
    for (const auto& [id, record] : child->Document().store.Records()) {
        if (record.name == u"Soil(LF)")
            lfId = id;
        if (record.name == u"Soil(HF)")
            hfId = id;
    }
    EXPECT_EQ(Stored(child->Document(), lfId).pairedId, hfId) << "the pair is linked both ways";
    EXPECT_EQ(Stored(child->Document(), hfId).pairedId, lfId);
    child->Document().SetModifiedFlag(false);
}

TEST(ReportRun, RepeatedReadingsFormAGroupThatMergesToTheirMeanBeforeTheRunGoesOn) {
    RunFrame f;
    CChildFrame* child =
        f.ReadyReport({Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 2, 100.0f)});
    ASSERT_NE(child, nullptr);
    // The second sample's prompt repeats the first sample. At the next prompt the run asks
    // for the repeats to be resolved; left unticked, the run stops for that.
    ASSERT_TRUE(f.RunWith(*child, {"name Rock", "next", "repeat", "next", "next"}));
    EXPECT_EQ(f.script.prompts.back(), "Repeated Measurements");
    CAcquisitionSequencer& run = child->Run().Sequencer();
    ASSERT_EQ(run.RunState().repeatGroups.size(), 1u);
    const std::vector<std::int64_t> group = run.RunState().repeatGroups.begin()->second;
    ASSERT_EQ(group.size(), 2u);
    const CMeasurement first = Stored(child->Document(), group[0]);
    const CMeasurement second = Stored(child->Document(), group[1]);
    EXPECT_EQ(FinalRecordName(first.name), u"Rock*01");
    EXPECT_EQ(FinalRecordName(second.name), u"Rock*02");
    const double mean = (first.measuredValue.ToDouble() + second.measuredValue.ToDouble()) / 2;

    // "Merge (Average)" of the pointed record's group: the first reading keeps the mean.
    CReportViewModel& model = child->View().Model();
    const auto& list = model.DisplayList();
    const auto row = std::find(list.begin(), list.end(), group[0]);
    ASSERT_NE(row, list.end());
    model.ClickRow(static_cast<std::int64_t>(row - list.begin()), {});
    ASSERT_EQ(model.PointedId(), group[0]);
    child->RunRepeatCommand(false, RepeatCommand::Merge);
    EXPECT_TRUE(run.RunState().repeatGroups.empty());
    EXPECT_FALSE(child->Document().store.Contains(group[1]));
    const CMeasurement merged = Stored(child->Document(), group[0]);
    EXPECT_NEAR(merged.measuredValue.ToDouble(), mean, std::abs(mean) * 1e-9);
    EXPECT_EQ(merged.groupId, -1);
    EXPECT_EQ(f.messages.CountCaption(u"RESUME MEASUREMENT"), 1u);

    // Start goes on with the second sample and ends the cycle: every name is final.
    ASSERT_TRUE(f.RunWith(*child, {"next"}));
    EXPECT_EQ(f.script.prompts, std::vector<std::string>{"Next Measurement"});
    EXPECT_EQ(child->Document().store.Count(), 2);
    EXPECT_FALSE(HasTemporaryName(child->Document()));
    child->Document().SetModifiedFlag(false);
}

TEST(ReportRun, AMeterUnpluggedMidRunKeepsTheRecordsAndTheRunGoesOnOnceItIsBack) {
    RunFrame f;
    CChildFrame* child =
        f.ReadyReport({Command(CMD_BLANK, 1, 100.0f), Command(CMD_SAMPLE, 1, 100.0f),
                       Command(CMD_DELAY, 1, 1500.0f), Command(CMD_SAMPLE, 1, 100.0f)});
    ASSERT_NE(child, nullptr);
    const int usb = f.frame.demo.UsbDevice();
    f.script.answers = {"name Soil", "next"};
    {
        CRunAnswerer answerer(f.script);
        Click(*child, kIdStartMeasurement);
        ASSERT_TRUE(WaitFor([&] { return StartCaption(*child).startsWith("Delay"); }, kRunWaitMs))
            << StartCaption(*child).toStdString();
        f.frame.demo.Bus()->Unplug(usb);
        ASSERT_TRUE(WaitFor([&] { return !child->Run().Running(); }, kRunWaitMs));
    }
    // The operator is told at once which meter went, without waiting for the watchdog.
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].caption, u"HARDWARE ERROR");
    const std::string told = ToUtf8(f.messages.shown[0].text);
    EXPECT_EQ(told.rfind("The run on the meter 'Multi-Susceptibility Meter Via USB", 0), 0u)
        << told;
    EXPECT_NE(told.find("\nConnection to the meter has been lost."), std::string::npos) << told;

    EXPECT_EQ(RecordNames(child->Document()), std::vector<std::u16string>{u"Soil"});
    EXPECT_FALSE(HasTemporaryName(child->Document()));

    // Once the switchboard has announced the meter gone, the window asks for one.
    ASSERT_TRUE(WaitForCaption(*child, "Select Meter", kScanWaitMs))
        << StartCaption(*child).toStdString();
    // Plugged in again, the meter is found, the window binds it, and the run goes on.
    f.frame.demo.Bus()->Plug(usb);
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement", kScanWaitMs))
        << StartCaption(*child).toStdString();
    ASSERT_TRUE(f.RunWith(*child, {"next", "next", "next"}));
    EXPECT_EQ(child->Document().store.Count(), 2);
    EXPECT_FALSE(HasTemporaryName(child->Document()));
    child->Document().SetModifiedFlag(false);
}

// --- the same run as the command line ---------------------------------------------------------

// What `kestrion-cli info --json` lists of each record, the time stamps left out.
std::vector<std::string> RecordFields(const QString& path) {
    QProcess cli;
    cli.start(KESTRION_CLI_PATH, {"info", "--json", path});
    std::vector<std::string> fields;
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
        ADD_FAILURE() << "kestrion-cli info failed for " << path.toStdString();
        return fields;
    }
    const QJsonObject report = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    for (const QJsonValue& value : report["records"].toArray()) {
        QJsonObject record = value.toObject();
        for (const char* key : {"time", "gpsTime", "recordId", "pairedId", "groupId"})
            record.remove(QString::fromLatin1(key));
        fields.push_back(QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString());
    }
    std::sort(fields.begin(), fields.end());
    return fields;
}

// A meter without noise and without drift: two runs read the same values whatever their
// timing.
metersim::SimConfig QuietMeter(metersim::SimMeterModel model) {
    metersim::SimConfig config;
    config.model = model;
    config.reading.noise = 0.0;
    config.reading.driftPerMinute = 0.0;
    return config;
}

// Selects the meter whose line starts with `line` in the next meter selection and ends it
// with OK.
void ChooseMeterWhenAsked(const QString& line) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, line] {
        auto* dialog = qobject_cast<CSettingsHardwareDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->Widget()->MediaList()->isEnabled())
            return;
        timer->stop();
        timer->deleteLater();
        QListWidget* media = dialog->Widget()->MediaList();
        const int row = RowStartingWith(media, line);
        if (row > 0)
            ClickRow(media, row);
        row > 0 ? dialog->OkButton()->click() : dialog->CancelButton()->click();
    });
    timer->start();
}

// The serial meter each row runs on, as the command line searches for it and as the meter
// selection lists it.
struct structSameRunCase {
    const char* name;
    metersim::SimMeterModel model;
    bool secondGeneration;
    const char* selectionLine;
};

class ReportRunAsCommandLine : public ::testing::TestWithParam<structSameRunCase> {};

TEST_P(ReportRunAsCommandLine, TheCoreBRunGivesWhatTheCommandLineGives) {
    const structSameRunCase& meterCase = GetParam();
    // The README's run: Blank, Sample x2 in two cycles, drift and mass correction.
    const std::deque<std::string> answers = {"name Core B", "next",      "next", "value 31.5",
                                             "value 30.8",  "next",      "next", "next",
                                             "value 32.1",  "value 29.9"};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fixture = QString::fromStdString(
        (std::filesystem::path(KESTRION_TEST_DATA) / "reports" / "headerless.ksr").string());
    const QString cliReport = folder.filePath("cli.ksr");
    const QString guiReport = folder.filePath("gui.ksr");
    ASSERT_TRUE(QFile::copy(fixture, cliReport));
    ASSERT_TRUE(QFile::copy(fixture, guiReport));
    QFile::setPermissions(cliReport, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(guiReport, QFile::ReadOwner | QFile::WriteOwner);

    {
        test::CScopedSerialPorts ports;
        test::CSimOnPty meter(QuietMeter(meterCase.model));
        ASSERT_TRUE(meter.Ok());
        QFile script(folder.filePath("core-B.answers"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        for (const std::string& answer : answers) script.write((answer + "\n").c_str());
        script.close();
        QStringList arguments = {
            "acquire",  cliReport,   "--meter",
            "0",        "--answers", script.fileName(),
            "--no-usb", "--port",    QString::fromStdString(meter.PortOption(4))};
        if (meterCase.secondGeneration)
            arguments << "--tq6-serial";
        QProcess cli;
        cli.start(KESTRION_CLI_PATH, arguments);
        ASSERT_TRUE(cli.waitForFinished(120000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    }

    test::CScopedSerialPorts ports;
    test::CSimOnPty meter(QuietMeter(meterCase.model));
    ASSERT_TRUE(meter.Ok());
    ports.Map(4, meter.DevicePath());
    RunScript script;
    script.answers = answers;
    CRunMessages messages(script);
    CMainFrame frame;
    frame.SetMessages(&messages);
    frame.Controller().Board().includeUsb = false;
    frame.Controller().Board().secondGeneration = meterCase.secondGeneration;
    frame.show();
    ASSERT_TRUE(frame.Start());
    ASSERT_TRUE(WaitFor([&] { return !frame.Controller().Scanning(); }, kScanWaitMs));
    ASSERT_EQ(frame.Controller().LastList().size(), 1u);
    CChildFrame* child = frame.OpenFile(guiReport);
    ASSERT_NE(child, nullptr);
    // The report names a meter no scan lists: its start button asks for one.
    ASSERT_TRUE(WaitForCaption(*child, "Select Meter")) << StartCaption(*child).toStdString();
    ChooseMeterWhenAsked(meterCase.selectionLine);
    Click(*child, kIdStartMeasurement);
    ASSERT_TRUE(WaitForCaption(*child, "Start Measurement")) << StartCaption(*child).toStdString();
    {
        CRunAnswerer answerer(script);
        Click(*child, kIdStartMeasurement);
        ASSERT_TRUE(WaitFor([&] { return !child->Run().Running(); }, 120000));
    }
    EXPECT_TRUE(script.answers.empty()) << "answers left: " << script.answers.size();
    ASSERT_TRUE(frame.SaveChild(*child, false));

    const std::vector<std::string> cliRecords = RecordFields(cliReport);
    EXPECT_EQ(cliRecords.size(), 6u) << "the fixture's two records and the run's four";
    EXPECT_EQ(RecordFields(guiReport), cliRecords);
}

INSTANTIATE_TEST_SUITE_P(
    SerialMeters, ReportRunAsCommandLine,
    ::testing::Values(structSameRunCase{"Tq6", metersim::SimMeterModel::TQ6, true,
                                        "Multi-Susceptibility Meter Via RS232"},
                      structSameRunCase{"Tq4", metersim::SimMeterModel::TQ4, false,
                                        "TQ4 Meter Via RS232"}),
    [](const ::testing::TestParamInfo<structSameRunCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrion::testing
