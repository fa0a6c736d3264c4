// The measurement run against a fake meter side: the order of prompts and requests, the
// records it stores, every way a run ends, the request it builds, the binding to a meter
// and the progress figures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/FakeMeterSide.h"
#include "acquisition/RunStateTestHook.h"
#include "core/DisplayedCharacteristic.h"
#include "platform/Text.h"
#include "report/DocumentJournal.h"
#include "support/FileSizeLimit.h"

namespace kestrion::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr double kFactor = 1.5121357037e-4;

std::vector<std::u16string> StoredNames(const CKestrionDoc& doc) {
    std::vector<std::u16string> names;
    for (const auto& entry : doc.store.Records()) names.push_back(entry.second.name);
    return names;
}

// ---- The run state ---------------------------------------------------------------------

// Only the sequencer writes its run state: callers get a const view, and the fields are no
// members of the sequencer they can reach. The checks hold for a type that does expose them.
template <typename Run>
concept WritesThroughItsView = requires(Run& run) {
    run.RunState().acquiring = true;
};
template <typename Run>
concept ExposesRunStateFields = requires(Run& run) {
    run.acquiring = true;
};

struct WritableView {
    structRunState& RunState() { return state; }
    structRunState state;
};

static_assert(!WritesThroughItsView<CAcquisitionSequencer>);
static_assert(!ExposesRunStateFields<CAcquisitionSequencer>);
static_assert(WritesThroughItsView<WritableView>);
static_assert(ExposesRunStateFields<structRunState>);

// ---- The worked example ----------------------------------------------------------------

class WorkedExampleTest : public RunFixture {};

// Blank x1, Sample x2, two cycles, drift correction and frequency mode off: each prompt is
// followed by exactly one request, the blank of the first step zeroes with the measurement
// type, the samples are named from the operator's ID and number themselves, and the run
// releases the meter at the end.
TEST_F(WorkedExampleTest, PromptsRequestsAndRecordsInOrder) {
    SetProtocol({Blank(), Sample(2)}, 2);
    Bind();
    op.promptAnswers = {{kPromptProceed, u"Rock", {}}, {}, {}, {}, {}, {}};

    struct Step {
        const char* dialog;
        std::u16string caption;
        std::u16string messageStart;
        std::int64_t requestKind;
        double reading;
        std::u16string storedName;  // the name the new record is stored under ("" blank)
    };
    const std::vector<Step> steps = {
        {"prompt", u"BLANK MEASUREMENT:",
         u"Please remove any sample from the sensing range\n and \nEnter the sample name or "
         u"identification number",
         101, 0.25, u""},
        {"promptRepeat", u"Next Measurement",
         u"Please place the sample 'Rock' within measurement range of the sensor.\nIteration 1 "
         u"of Task 1 in Cycle 1 \r\nPrevious measurement: ",
         1, 0.25 + 2e-3, u"Temp~0001~Rock"},
        {"promptRepeat", u"Next Measurement",
         u"Please place the sample 'Rock_0001' within measurement range of the sensor.\n"
         u"Iteration 2 of Task 1 in Cycle 1 \r\nPrevious measurement: ",
         1, 0.25 + 3e-3, u"Temp~0002~Rock_0001"},
        {"prompt", u"BLANK MEASUREMENT:",
         u"Please remove any sample from the sensing range\n and \nEnter the sample name or "
         u"identification number \r\nPrevious measurement: ",
         100, 0.5, u""},
        {"promptRepeat", u"Next Measurement",
         u"Please place the sample 'Rock_0002' within measurement range of the sensor.\n"
         u"Iteration 1 of Task 1 in Cycle 2 \r\nPrevious measurement: ",
         1, 0.5 + 4e-3, u"Temp~0003~Rock_0002"},
        {"promptRepeat", u"Next Measurement",
         u"Please place the sample 'Rock_0003' within measurement range of the sensor.\n"
         u"Iteration 2 of Task 1 in Cycle 2 \r\nPrevious measurement: ",
         1, 0.5 + 5e-3, u"Temp~0004~Rock_0003"},
    };

    run.StartCommand();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        ASSERT_EQ(op.shown.size(), i + 1);
        EXPECT_EQ(op.shown.back().kind, step.dialog);
        EXPECT_EQ(op.shown.back().caption, step.caption);
        EXPECT_THAT(ToUtf8(op.shown.back().text), StartsWith(ToUtf8(step.messageStart)));
        ASSERT_NE(side.InFlight(), nullptr);
        EXPECT_EQ(side.InFlight()->kind, step.requestKind);
        EXPECT_EQ(run.RunState().position.state, RUN_MEASURING);
        EXPECT_EQ(run.RunState().controls.startCaption,
                  step.requestKind >= 100 ? u"Zeroing..." : u"Measuring...");
        const std::int64_t before = doc.store.Count();
        side.Answer(run, step.reading);
        if (step.storedName.empty()) {
            EXPECT_EQ(doc.store.Count(), before);
        } else {
            ASSERT_EQ(doc.store.Count(), before + 1);
            CMeasurement stored;
            ASSERT_EQ(doc.store.GetRecord(doc.store.Count(), stored), kStoreOk);
            // Before its cycle is processed a record keeps its temporary name, unless the
            // cycle ended with it.
            if (i != 2 && i != 5) {
                EXPECT_EQ(stored.name, step.storedName);
            }
            EXPECT_EQ(stored.kind, MEAS_SUSCEPTIBILITY);
            EXPECT_EQ(stored.unitCode, 0);
            // The reading less the latest blank's, in SI.
            const double zero = i < 3 ? 0.25 : 0.5;
            EXPECT_NEAR(stored.measuredValue.ToDouble(), (step.reading - zero) / kFactor, 1e-6);
        }
    }

    // The previous-measurement line names what the last record was.
    EXPECT_THAT(ToUtf8(op.shown[1].text), HasSubstr("(blank)"));
    EXPECT_THAT(ToUtf8(op.shown[3].text), HasSubstr("(sample)"));
    // The second cycle's blank proposes the next free name; the operator keeps it.
    EXPECT_EQ(op.shown[3].field, u"Rock_0002");
    EXPECT_TRUE(op.shown[3].idEditable);
    EXPECT_FALSE(op.shown[0].repeatEnabled);

    // One request per prompt, each posted right after its prompt, between the reservation
    // and the release of the meter.
    const auto requests = side.Requests();
    ASSERT_EQ(requests.size(), steps.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].shownBefore, static_cast<std::int64_t>(i + 1));
    EXPECT_THAT(side.PostedIds(), ElementsAre(WM_SB_RELEASE, WM_SB_RESERVE, WM_METER_MEASURE,
                                              WM_METER_MEASURE, WM_METER_MEASURE, WM_METER_MEASURE,
                                              WM_METER_MEASURE, WM_METER_MEASURE, WM_SB_RELEASE));
    EXPECT_EQ(side.posted[1].wParam, 0u);
    EXPECT_EQ(side.posted[1].lParam, static_cast<std::int64_t>(side.window));

    // The run is over; both cycles were processed into their final names.
    EXPECT_EQ(run.RunState().position.state, RUN_IDLE);
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_EQ(side.InFlight(), nullptr);
    EXPECT_TRUE(side.timers.empty());
    EXPECT_EQ(run.RunState().controls.startCaption, u"Start Measurement");
    EXPECT_TRUE(run.RunState().controls.startEnabled);
    EXPECT_FALSE(run.RunState().controls.stopVisible);
    EXPECT_THAT(StoredNames(doc), ElementsAre(u"Rock", u"Rock_0001", u"Rock_0002", u"Rock_0003"));
}

// A protocol that begins with a sample is zeroed first; the inserted blank takes nothing
// from the sample's iterations or from the cycles.
TEST_F(WorkedExampleTest, InsertedInitialBlankKeepsTheSamplesIterations) {
    SetProtocol({Sample(3, 500.0f), Blank(500.0f)}, 1);
    Bind();
    op.promptAnswers = {{kPromptProceed, u"S", {}}, {}, {}, {}, {}};
    run.StartCommand();
    std::vector<std::int64_t> kinds;
    while (side.InFlight() != nullptr) {
        kinds.push_back(side.InFlight()->kind);
        side.Answer(run, 0.1 * static_cast<double>(kinds.size()));
    }
    EXPECT_THAT(kinds, ElementsAre(101, 1, 1, 1, 100));
    const auto prompts = op.ShownOf("promptRepeat");
    ASSERT_EQ(prompts.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_THAT(ToUtf8(prompts[static_cast<std::size_t>(i)].text),
                    HasSubstr("\nIteration " + std::to_string(i + 1) + " of Task 0 in Cycle 1"));
    EXPECT_EQ(doc.store.Count(), 3);
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_FALSE(run.RunState().extraInitialBlank);
}

// "Start Single Cycle" runs one cycle of a three-cycle protocol and keeps the elapsed time
// of the run before it; the start command counts from zero again.
TEST_F(WorkedExampleTest, SingleCycleAndElapsedTime) {
    SetProtocol({Blank(1000.0f), Sample(1, 10000.0f)}, 3);
    Bind();
    op.promptAnswers = {{kPromptProceed, u"A", {}}, {}};
    ArrangeState(run).position.elapsedMs = 7;
    run.StartSingleCycleCommand();
    std::vector<std::int64_t> elapsed;
    while (side.InFlight() != nullptr) {
        side.Answer(run, 0.1);
        elapsed.push_back(run.RunState().position.elapsedMs);
    }
    // Loading the sample adds its 10 s; the run ends with the cycle, loading nothing more.
    EXPECT_THAT(elapsed, ElementsAre(10007, 10007));
    EXPECT_EQ(side.Requests().size(), 2u);
    EXPECT_TRUE(run.RunState().position.singleCycle);

    op.promptAnswers = {{kPromptProceed, u"B", {}}, {}, {}, {}, {}, {}};
    run.StartCommand();
    elapsed.clear();
    while (side.InFlight() != nullptr) {
        side.Answer(run, 0.1);
        elapsed.push_back(run.RunState().position.elapsedMs);
    }
    EXPECT_THAT(elapsed, ElementsAre(10000, 11000, 21000, 22000, 32000, 32000));
    EXPECT_FALSE(run.RunState().position.singleCycle);
}

// ---- Ends of a run -----------------------------------------------------------------------

class RunEndTest : public RunFixture {
protected:
    // What a message that stops a run says before and after its cause.
    const std::u16string kStoppedOnTheMeter =
        u"The run on the meter 'Multi-Susceptibility Meter Via USB  ID: 1' has stopped.\n";
    const std::u16string kRecordsKept = u"\nThe records taken so far are kept.";

    // The run is over and nothing it measured was lost: the one sample is stored, processed
    // with its cycle (final name, nothing left pending), and the meter released.
    void ExpectEndedKeepingTheSample(std::u16string_view caption = u"Start Measurement") {
        EXPECT_EQ(run.RunState().position.state, RUN_IDLE);
        EXPECT_FALSE(run.RunState().acquiring);
        EXPECT_TRUE(run.RunState().stopRequested);
        EXPECT_TRUE(side.timers.empty());
        EXPECT_FALSE(run.RunState().controls.stopVisible);
        EXPECT_TRUE(run.RunState().controls.startEnabled);
        EXPECT_EQ(run.RunState().controls.startCaption, caption);
        EXPECT_EQ(side.posted.back().id, WM_SB_RELEASE);
        EXPECT_TRUE(run.RunState().pendingGroup.empty());
        EXPECT_THAT(StoredNames(doc), ElementsAre(u"Rock"));
    }
};

TEST_F(RunEndTest, StopDuringARequestWaitsForTheAnswerAndKeepsIt) {
    StartWithOneSample();
    run.StopRun();
    EXPECT_EQ(run.RunState().controls.startCaption, u"Stopping...");
    EXPECT_FALSE(run.RunState().controls.stopEnabled);
    EXPECT_EQ(run.RunState().position.state, RUN_STOPPING);
    EXPECT_TRUE(run.RunState().acquiring);
    EXPECT_FALSE(side.posted.back().id == WM_SB_RELEASE);

    side.Answer(run, 0.2 + 2e-3);
    EXPECT_EQ(doc.store.Count(), 2);
    EXPECT_TRUE(op.shown.empty());  // no further prompt
    EXPECT_EQ(run.RunState().position.state, RUN_IDLE);
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_TRUE(run.RunState().pendingGroup.empty());
    EXPECT_THAT(StoredNames(doc), ElementsAre(u"Rock", u"Rock_0001"));
}

// Started again without a completed cycle, the run continues with the interrupted command:
// the third sample, not a new blank.
TEST_F(RunEndTest, StartAfterStopResumesAtTheInterruptedCommand) {
    StartWithOneSample();
    run.StopRun();
    side.Answer(run, 0.2 + 2e-3);
    op.promptAnswers = {{}};
    run.StartCommand();
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].kind, "promptRepeat");
    EXPECT_THAT(ToUtf8(op.shown[0].text), HasSubstr("\nIteration 3 of Task 1 in Cycle 1"));
    ASSERT_NE(side.InFlight(), nullptr);
    EXPECT_EQ(side.InFlight()->kind, MEAS_SUSCEPTIBILITY);
    side.Answer(run, 0.2 + 3e-3);
    EXPECT_EQ(doc.store.Count(), 3);
    EXPECT_FALSE(run.RunState().acquiring);
}

// Stop while no request is in flight ends the run at once.
TEST_F(RunEndTest, StopWithoutARequestEndsAtOnce) {
    StartWithOneSample();
    side.TakeInFlight();
    ArrangeState(run).position.state = RUN_ISSUING;
    run.StopRun();
    ExpectEndedKeepingTheSample();
}

// The watchdog: 2 x trunc(1.5 x period + 1000) ms; the request goes once more, and when
// the watchdog runs out again the run ends with the last status the switchboard reported for
// the meter.
TEST_F(RunEndTest, WatchdogEndsTheRunWithTheLastReportedStatus) {
    StartWithOneSample();
    EXPECT_EQ(side.timers.at(kWatchdogTimer), 5000);
    structMeterInfo copy = Tq6Meter();
    copy.state = 0x21;
    Message notice = MakeMessage(WM_SB_METER_COPY, 0, 0, Payload::Make<structMeterInfo>(copy));
    EXPECT_TRUE(run.HandleMessage(notice));

    std::unique_ptr<structMeterRequest> late = side.TakeInFlight();
    ASSERT_TRUE(side.FireTimer(run, kWatchdogTimer));
    EXPECT_TRUE(op.shown.empty());
    ASSERT_NE(side.TakeInFlight(), nullptr);
    ASSERT_TRUE(side.FireTimer(run, kWatchdogTimer));
    // A meter that reports an error is no meter to start with.
    ExpectEndedKeepingTheSample(u"Select Meter");
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text,
              u"The run on the meter 'Multi-Susceptibility Meter Via USB  ID: 1' has stopped.\n"
              u"The meter has failed to respond to the last measurement request.\nMake sure that "
              u"the sensor is still connected to the PC. Last reported status:  Sensor "
              u"(hardware) error (21)\nThe request had already been repeated once after a first "
              u"fault.\nThe records taken so far are kept.");
    EXPECT_EQ(op.shown[0].caption, u"ACQUISITION ERROR!");
    EXPECT_EQ(op.shown[0].icon, MessageIcon::Error);

    // The answer that comes after all is discarded.
    CMeasurement reading;
    reading.measuredValue = CGreat(0.5);
    late->results.push_back(reading);
    FakeMeterSide::Deliver(run, std::move(late), 1u << 16);
    EXPECT_EQ(doc.store.Count(), 1);
    EXPECT_EQ(op.shown.size(), 1u);
}

TEST_F(RunEndTest, WatchdogTimeFollowsThePeriod) {
    struct Case {
        float period;
        std::int64_t watchdogMs;
        std::int64_t progressMs;
    };
    for (const Case& c :
         {Case{1000.0f, 5000, 50}, Case{333.7f, 2998, 25}, Case{499.9f, 3496, 25},
          Case{500.0f, 3500, 50}, Case{0.0f, 2000, 25}, Case{10000.0f, 32000, 50}}) {
        SCOPED_TRACE(c.period);
        FakeMeterSide meter;
        meter.meters = {Tq6Meter()};
        CAcquisitionSequencer fresh(doc, op, meter, meter);
        fresh.OnSwitchboardState(1, &meter.meters);
        ASSERT_TRUE(fresh.IssueStep(CMD_SAMPLE, Sample(1, c.period)));
        EXPECT_EQ(meter.timers.at(kWatchdogTimer), c.watchdogMs);
        EXPECT_EQ(meter.timers.at(kProgressTimer), c.progressMs);
        EXPECT_EQ(meter.InFlight()->duration, static_cast<std::int64_t>(c.period));
    }
}

// Every non-zero result code that a repeat would not clear ends the run with its text,
// after the meter's name, and makes no record.
TEST_F(RunEndTest, ErrorAnswersEndTheRunWithTheirText) {
    struct Case {
        std::uint16_t code;
        std::u16string text;
    };
    const std::u16string lost =
        u"Connection to the meter has been lost. Please check all connections, and repeat "
        u"scan (F5)";
    const std::vector<Case> cases = {
        {2,
         u"The connected devices are being scanned. Please try again when the scan is "
         u"complete."},
        {3, lost},
        {5, u"The acquisition device is busy. Please take only one measurement at a time."},
        {13, lost},
        {0xFFFF, u"Connection Error: Unknown Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        doc.store.Clear();
        op.shown.clear();
        side.posted.clear();
        ArrangeState(run).newGroup = true;
        run.Reset();
        StartWithOneSample();
        side.Answer(run, 0.7, c.code, c.code);
        ExpectEndedKeepingTheSample();
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].text, kStoppedOnTheMeter + c.text + kRecordsKept);
        EXPECT_EQ(op.shown[0].caption, u"HARDWARE ERROR");
        EXPECT_EQ(op.shown[0].icon, MessageIcon::Information);
    }
}

// A reading the meter flagged (request status 50) is kept, but the run stops.
TEST_F(RunEndTest, FlaggedReadingIsKeptAndStopsTheRun) {
    StartWithOneSample();
    side.Answer(run, 0.2 + 2e-3, 0, 50);
    EXPECT_EQ(doc.store.Count(), 2);
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text, kStoppedOnTheMeter + u"The meter reports an error." + kRecordsKept);
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_EQ(run.RunState().position.state, RUN_IDLE);
}

// The switchboard hands a refused request back without the request: the run does not wait
// for an answer that never comes.
TEST_F(RunEndTest, RefusedRequestEndsTheRun) {
    struct Case {
        std::uint64_t code;
        std::u16string text;
    };
    for (const Case& c :
         {Case{2,
               u"The connected devices are being scanned. Please try again when the scan is "
               u"complete."},
          Case{3,
               u"Connection to the meter has been lost. Please check all connections, and "
               u"repeat scan (F5)"}}) {
        SCOPED_TRACE(c.code);
        doc.store.Clear();
        op.shown.clear();
        ArrangeState(run).newGroup = true;
        run.Reset();
        StartWithOneSample();
        side.Refuse(run, c.code);
        ExpectEndedKeepingTheSample();
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].text, kStoppedOnTheMeter + c.text + kRecordsKept);
    }
}

// A switchboard state message during a run makes the run idle; the answer then in flight
// makes no record, and the cycle's records are processed.
TEST_F(RunEndTest, SwitchboardStateDuringARun) {
    StartWithOneSample();
    Message state = MakeMessage(WM_SB_STATE, 2, 0);
    EXPECT_TRUE(run.HandleMessage(state));
    EXPECT_EQ(run.RunState().position.state, RUN_IDLE);
    EXPECT_EQ(run.RunState().selectedMeterIndex, kMeterIndexNone);
    EXPECT_EQ(run.RunState().controls.startCaption, u"Select Meter");
    side.Answer(run, 0.9);
    EXPECT_EQ(doc.store.Count(), 1);
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_TRUE(side.timers.empty());
    EXPECT_TRUE(run.RunState().pendingGroup.empty());
    EXPECT_THAT(StoredNames(doc), ElementsAre(u"Rock"));
    EXPECT_EQ(run.RunState().controls.startCaption, u"Select Meter");
}

// An answer to a request the watchdog already gave up on (it ran out twice: the request
// went once more) must not be taken for the reading of the next run's step.
TEST_F(RunEndTest, LateAnswerIsNotTakenForTheCurrentStep) {
    SetProtocol({Blank(), Sample(1)}, 1);
    Bind();
    op.promptAnswers = {{kPromptProceed, u"A", {}}, {}, {}};
    run.StartCommand();
    std::unique_ptr<structMeterRequest> late = side.TakeInFlight();
    ASSERT_TRUE(side.FireTimer(run, kWatchdogTimer));
    ASSERT_NE(side.TakeInFlight(), nullptr);
    ASSERT_TRUE(side.FireTimer(run, kWatchdogTimer));
    ASSERT_FALSE(run.RunState().acquiring);
    run.StartCommand();
    ASSERT_NE(side.InFlight(), nullptr);
    ASSERT_EQ(side.InFlight()->kind, 101);

    CMeasurement reading;
    reading.measuredValue = CGreat(9.0);
    late->results.push_back(reading);
    FakeMeterSide::Deliver(run, std::move(late), 1u << 16);
    EXPECT_EQ(run.RunState().position.state, RUN_MEASURING);
    EXPECT_EQ(side.timers.count(kWatchdogTimer), 1u);
    EXPECT_TRUE(run.RunState().pendingGroup.empty());

    side.Answer(run, 0.3);
    ASSERT_NE(side.InFlight(), nullptr);
    EXPECT_EQ(side.InFlight()->kind, MEAS_SUSCEPTIBILITY);
}

// A delay step is timed by the meter side: no prompt, a WM_METER_DELAY of kind 99, no record.
TEST_F(RunEndTest, DelayStep) {
    SetProtocol({Blank(), Delay(2500.0f), Sample(1)}, 1);
    Bind();
    op.promptAnswers = {{kPromptProceed, u"D", {}}, {}};
    run.StartCommand();
    side.Answer(run, 0.1);
    ASSERT_NE(side.InFlight(), nullptr);
    EXPECT_EQ(side.InFlight()->kind, 99);
    EXPECT_EQ(side.InFlight()->duration, 2500);
    EXPECT_EQ(side.posted.back().id, WM_METER_DELAY);
    EXPECT_EQ(side.posted.back().wParam, 0u);
    EXPECT_EQ(side.posted.back().shownBefore, 1);  // no prompt before the delay
    EXPECT_EQ(run.RunState().controls.startCaption, u"Delay...");
    side.Answer(run, 0.0);
    EXPECT_EQ(run.RunState().pendingGroup.size(), 1u);
    ASSERT_NE(side.InFlight(), nullptr);
    EXPECT_EQ(side.InFlight()->kind, MEAS_SUSCEPTIBILITY);
    side.Answer(run, 0.1 + 1e-3);
    EXPECT_EQ(doc.store.Count(), 1);
}

TEST_F(RunEndTest, DelayAnsweredWithAnErrorEndsTheRun) {
    SetProtocol({Blank(), Delay(2500.0f), Sample(1)}, 1);
    Bind();
    op.promptAnswers = {{kPromptProceed, u"D", {}}};
    run.StartCommand();
    side.Answer(run, 0.1);
    op.shown.clear();
    side.Answer(run, 0.0, 18, 18);
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text,
              kStoppedOnTheMeter + u"Connection Error: Failed to set the Timeout" + kRecordsKept);
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_EQ(side.InFlight(), nullptr);
}

// Cancelling a prompt in the middle of a cycle pauses the run: the next start asks again.
TEST_F(RunEndTest, CancelledPromptPausesTheRun) {
    StartWithOneSample();
    op.promptAnswers = {{kPromptCancel, {}, {}}};
    side.Answer(run, 0.2 + 2e-3);
    EXPECT_EQ(side.InFlight(), nullptr);
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_EQ(run.RunState().position.commandIndex, 1);
    EXPECT_EQ(run.RunState().position.iterationsLeft, 1);
    EXPECT_EQ(run.RunState().pendingGroup.size(), 3u);
}

// Every record reaches the disk in the run journal before the run goes on; when it cannot
// (a full disk), the run stops the Stop way, keeps the record, and says to save.
TEST_F(RunEndTest, AJournalThatCannotBeWrittenStopsTheRunKeepingTheRecords) {
    StartWithOneSample();
    ASSERT_TRUE(doc.Journal().IsActive());
    const auto journalled = std::filesystem::file_size(doc.Journal().Path());
    {
        test::CFileSizeLimit full(journalled + 10);
        ASSERT_TRUE(full.Armed());
        side.Answer(run, 0.2 + 2e-3);
    }
    EXPECT_TRUE(op.WasShown(u"Cannot write the run journal"));
    EXPECT_TRUE(op.WasShown(u"save the report now"));
    EXPECT_EQ(side.InFlight(), nullptr);
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_TRUE(run.RunState().pendingGroup.empty());
    EXPECT_THAT(StoredNames(doc), ElementsAre(u"Rock", u"Rock_0001"));
    doc.Journal().Discard();
}

// ---- Starting ----------------------------------------------------------------------------

class StartTest : public RunFixture {};

TEST_F(StartTest, UnusableMeterIsReportedInUse) {
    struct Case {
        const char* what;
        int switchboardState;
        std::int64_t meterCount;
        std::uint64_t owner;
    };
    for (const Case& c : {Case{"scanning", 2, 1, 0}, Case{"meter gone", 1, 0, 0},
                          Case{"reserved by another view", 1, 1, 0x777}}) {
        SCOPED_TRACE(c.what);
        FakeMeterSide meter;
        meter.meters = {Tq6Meter()};
        CAcquisitionSequencer fresh(doc, op, meter, meter);
        fresh.OnSwitchboardState(1, &meter.meters);
        meter.switchboardState = c.switchboardState;
        meter.meters.resize(static_cast<std::size_t>(c.meterCount));
        if (!meter.meters.empty())
            meter.meters[0].owner = c.owner;
        SetProtocol({Blank(), Sample(1)}, 1);
        op.shown.clear();
        fresh.StartCommand();
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].text, u"The selected acquisition device seems to be in use!");
        EXPECT_EQ(op.shown[0].caption, u"HARDWARE ERROR");
        EXPECT_EQ(op.shown[0].icon, MessageIcon::Information);
        EXPECT_TRUE(meter.posted.empty());
        EXPECT_TRUE(fresh.RunState().stopRequested);
        EXPECT_TRUE(fresh.RunState().controls.startEnabled);
        EXPECT_EQ(fresh.RunState().controls.startCaption, u"Start Measurement");
        EXPECT_FALSE(fresh.RunState().controls.stopVisible);
    }
}

// The view's own reservation, still listed while its release is on its way, is no reason to
// refuse a start.
TEST_F(StartTest, OwnReservationDoesNotBlock) {
    SetProtocol({Blank(), Sample(1)}, 1);
    Bind();
    side.meters[0].owner = side.window;
    op.promptAnswers = {{kPromptProceed, u"A", {}}};
    run.StartCommand();
    EXPECT_NE(side.InFlight(), nullptr);
    EXPECT_TRUE(run.RunState().acquiring);
    EXPECT_TRUE(run.RunState().controls.stopVisible);
    EXPECT_FALSE(run.RunState().controls.singleCycleVisible);
}

TEST_F(StartTest, EmptyProtocolIsRefused) {
    SetProtocol({}, 1);
    Bind();
    run.StartCommand();
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text,
              u"No valid measurement protocol has been defined. Before continuing, please "
              u"select 'Meas. Protocol...' in the 'Settings' menu in order to create a valid "
              u"protocol.");
    EXPECT_EQ(op.shown[0].caption, u"MEASUREMENT PROTOCOL ERROR:");
    EXPECT_EQ(op.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(side.InFlight(), nullptr);
    EXPECT_TRUE(run.RunState().controls.startEnabled);
}

TEST_F(StartTest, ManualEntryReportOpensTheManualEntry) {
    doc.meterDescription = u"Manual Entry";
    SetProtocol({Blank(), Sample(1)}, 1);
    Bind();
    EXPECT_EQ(run.RunState().controls.startCaption, u"Enter Measurement");
    run.StartCommand();
    EXPECT_EQ(side.manualEntries, 1);
    EXPECT_TRUE(side.posted.empty());
    EXPECT_TRUE(op.shown.empty());
    EXPECT_TRUE(run.RunState().controls.startEnabled);
}

// A run whose records could not be kept safe does not start: here the journal's folder
// cannot be made.
TEST_F(StartTest, ARunWhoseJournalCannotBeMadeDoesNotStart) {
    SetProtocol({Blank(), Sample(1)}, 1);
    Bind();
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_DATA_HOME", "/dev/null/kestrion", 1);
    op.promptAnswers = {{kPromptProceed, u"A", {}}};
    run.StartCommand();
    if (before != nullptr)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(op.WasShown(u"The run was not started"));
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_EQ(side.InFlight(), nullptr);
    EXPECT_TRUE(run.RunState().controls.startEnabled);
    EXPECT_EQ(doc.store.Count(), 0);
}

// When the switchboard thread is gone nothing can answer: no run, no timer left running.
TEST_F(StartTest, FailedPostStartsNoRun) {
    SetProtocol({Blank(), Sample(1)}, 1);
    Bind();
    side.refusePosts = true;
    op.promptAnswers = {{kPromptProceed, u"A", {}}};
    run.StartCommand();
    EXPECT_FALSE(run.RunState().acquiring);
    EXPECT_TRUE(side.timers.empty());
    EXPECT_EQ(run.RunState().position.state, RUN_IDLE);
    EXPECT_TRUE(op.WasShown(u"Connection to the meter has been lost."));
    EXPECT_FALSE(run.RunState().controls.stopVisible);
}

// ---- The request ------------------------------------------------------------------------

class RequestTest : public RunFixture {};

TEST_F(RequestTest, KindAndFields) {
    struct Case {
        const char* what;
        std::int64_t model;
        std::int64_t type;
        std::int64_t stepKindBefore;
        std::int64_t commandKind;
        std::int64_t expectedKind;
        std::uint32_t message;
    };
    const std::vector<Case> cases = {
        {"first blank, TQ6, susceptibility", kMeterModelTQ6, 1, -1, CMD_BLANK, 101,
         WM_METER_MEASURE},
        {"first blank, TQ6, time period", kMeterModelTQ6, 2, -1, CMD_BLANK, 102, WM_METER_MEASURE},
        {"first blank, TQ4", kMeterModelTQ4, 1, -1, CMD_BLANK, 100, WM_METER_MEASURE},
        {"later blank", kMeterModelTQ6, 1, CMD_SAMPLE, CMD_BLANK, 100, WM_METER_MEASURE},
        {"sample, susceptibility", kMeterModelTQ6, 1, CMD_BLANK, CMD_SAMPLE, 1, WM_METER_MEASURE},
        {"sample, time period", kMeterModelTQ6, 2, CMD_BLANK, CMD_SAMPLE, 2, WM_METER_MEASURE},
        {"LF sample", kMeterModelTQ6, 1, CMD_BLANK, CMD_SAMPLE_LF, 1, WM_METER_MEASURE},
        {"delay", kMeterModelTQ6, 1, CMD_BLANK, CMD_DELAY, 99, WM_METER_DELAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMeterSide meter;
        meter.meters = {c.model == kMeterModelTQ4 ? Tq4Meter() : Tq6Meter()};
        meter.meters.push_back(meter.meters[0]);
        doc.meterIndex = 1;
        CAcquisitionSequencer fresh(doc, op, meter, meter);
        fresh.OnSwitchboardState(1, &meter.meters);
        doc.measurementType = c.type;  // the report's own type decides
        ArrangeState(fresh).position.stepKind = c.stepKindBefore;
        ASSERT_TRUE(fresh.IssueStep(c.commandKind, Sample(1, 1234.9f, c.commandKind)));
        const structMeterRequest* request = meter.InFlight();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->kind, c.expectedKind);
        EXPECT_EQ(request->window, meter.window);
        EXPECT_TRUE(request->results.empty());
        EXPECT_EQ(request->duration, 1234);
        EXPECT_EQ(request->count, 1);
        EXPECT_EQ(request->word4, 0);
        EXPECT_EQ(request->word5, 26);
        EXPECT_EQ(request->status, -1);
        EXPECT_EQ(meter.posted.back().id, c.message);
        EXPECT_EQ(meter.posted.back().wParam, 1u);
        EXPECT_EQ(fresh.RunState().position.stepKind, c.commandKind);
    }
    doc.measurementType = 1;
}

// The reading less the zero reference, divided by the meter's conversion factor, with the
// text precision of the report's sensor.
TEST_F(RequestTest, RecordValueUnitAndPrecision) {
    struct Case {
        std::int64_t model;
        std::int64_t type;
        std::int64_t sensor;
        double reading;
        double zero;
        double value;
        std::int64_t unit;
        std::int64_t lowestExponent;
    };
    const std::vector<Case> cases = {
        {kMeterModelTQ6, 1, 1, 0.5 + 2 * kFactor, 0.5, 2.0, 0, -4},
        {kMeterModelTQ6, 1, 2, 3 * kFactor, 0.0, 3.0, 0, -8},
        {kMeterModelTQ6, 1, 7, 3 * kFactor, 0.0, 3.0, 0, -8},
        {kMeterModelTQ6, 1, 5, 3 * kFactor, 0.0, 3.0, 0, -6},
        {kMeterModelTQ4, 1, 3, 5.5, 1.5, 4.0, 0, -5},
        {kMeterModelTQ4, 2, 4, 5.5, 1.5, 4.0, 0, -5},
        {kMeterModelTQ6, 2, 6, 7.25, 0.0, 7.25, 3, -5},
        {kMeterModelTQ6, 2, 8, 7.25, 0.25, 7.0, 3, -5},
        {kMeterModelTQ6, 2, 9, 7.25, 0.0, 7.25, 3, -5},
        {kMeterModelTQ6, 1, 0, 6 * kFactor, 0.0, 6.0, 0, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "model " << c.model << " type " << c.type << " sensor " << c.sensor);
        doc.measurementType = c.type;  // the report's own type decides
        doc.sensorIndex = c.sensor;
        ArrangeState(run).meterDescription = c.model == kMeterModelTQ4 ? Tq4Meter() : Tq6Meter();
        ArrangeState(run).position.zeroReference = CGreat(c.zero);
        structMeterRequest request;
        request.kind = c.type;
        CMeasurement reading;
        reading.measuredValue = CGreat(c.reading);
        request.results.push_back(reading);
        run.BuildRecord(request);
        const CMeasurement& built = run.RunState().lastMeasurement;
        EXPECT_NEAR(built.measuredValue.ToDouble(), c.value, 1e-9);
        EXPECT_EQ(built.unitCode, c.unit);
        EXPECT_EQ(built.measuredValue.lowestExponent, c.lowestExponent);
        EXPECT_EQ(built.sensorIndex, c.sensor);
        EXPECT_EQ(built.measurementType, c.type);
        EXPECT_EQ(built.kind, c.type);
        EXPECT_GT(built.recordId, 0);
    }
    doc.measurementType = 1;
}

// A blank becomes the zero reference (raw, before any subtraction) except for time periods;
// it never enters the store. Delays and empty answers build nothing.
TEST_F(RequestTest, BlanksDelaysAndEmptyAnswers) {
    struct Case {
        std::int64_t type;
        std::int64_t kind;
        bool withReading;
        double expectedZero;
        std::size_t pending;
    };
    for (const Case& c : {Case{1, 101, true, 0.75, 1}, Case{2, 102, true, 0.25, 1},
                          Case{1, 100, false, 0.25, 0}, Case{1, 99, true, 0.25, 0}}) {
        SCOPED_TRACE(c.kind);
        doc.measurementType = c.type;  // the report's own type decides
        ArrangeState(run).pendingGroup.clear();
        ArrangeState(run).position.zeroReference = CGreat(0.25);
        structMeterRequest request;
        request.kind = c.kind;
        if (c.withReading) {
            CMeasurement reading;
            reading.measuredValue = CGreat(0.75);
            request.results.push_back(reading);
        }
        run.BuildRecord(request);
        EXPECT_DOUBLE_EQ(run.RunState().position.zeroReference.ToDouble(), c.expectedZero);
        EXPECT_EQ(run.RunState().pendingGroup.size(), c.pending);
        EXPECT_EQ(doc.store.Count(), 0);
    }
    doc.measurementType = 1;
}

// ---- Binding to a meter ------------------------------------------------------------------

class BindingTest : public RunFixture {};

TEST_F(BindingTest, SwitchboardStateSelectsTheReportsMeter) {
    struct Case {
        const char* what;
        std::u16string meterDescription;
        std::int64_t meterIndex;
        int state;
        bool withList;
        std::int64_t meterState;
        std::int64_t selected;
        std::u16string caption;
    };
    const std::vector<Case> cases = {
        {"ready", u"TQ6 Via USB", 1, 1, true, 0, 1, u"Start Measurement"},
        {"manual entry", u"Manual Entry", 1, 1, true, 0, kMeterIndexManualEntry,
         u"Enter Measurement"},
        {"manual entry while scanning", u"Manual Entry", 1, 2, false, 0, kMeterIndexManualEntry,
         u"Enter Measurement"},
        {"scanning", u"TQ6 Via USB", 1, 2, false, 0, kMeterIndexNone, u"Select Meter"},
        {"index outside the list", u"TQ6 Via USB", 2, 1, true, 0, kMeterIndexNone, u"Select Meter"},
        {"no meter description", u"", 0, 1, true, 0, kMeterIndexNone, u"Select Meter"},
        {"meter reports an error", u"TQ6 Via USB", 0, 1, true, 0x21, 0, u"Select Meter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.meterDescription = c.meterDescription;
        doc.meterIndex = c.meterIndex;
        std::vector<structMeterInfo> list = {Tq4Meter(), Tq6Meter()};
        list[0].state = c.meterState;
        list[1].state = c.meterState;
        ArrangeState(run).position.state = RUN_MEASURING;
        Message message =
            MakeMessage(WM_SB_STATE, static_cast<std::uint64_t>(c.state), 0,
                        c.withList ? Payload::Make<std::vector<structMeterInfo>>(list) : Payload{});
        EXPECT_TRUE(run.HandleMessage(message));
        EXPECT_EQ(run.RunState().position.state, RUN_IDLE);
        EXPECT_EQ(run.RunState().selectedMeterIndex, c.selected);
        EXPECT_EQ(run.RunState().controls.startCaption, c.caption);
        EXPECT_TRUE(run.RunState().controls.startEnabled);
        if (c.selected >= 0) {
            EXPECT_EQ(run.RunState().meterDescription.model,
                      list[static_cast<std::size_t>(c.selected)].model);
        }
        EXPECT_EQ(run.RunState().controls.singleCycleVisible, c.caption == u"Start Measurement");
    }
}

TEST_F(BindingTest, MeterCopyUpdatesTheStatusOnly) {
    Bind();
    structMeterInfo copy = Tq4Meter();
    copy.state = 0x44;
    Message message = MakeMessage(WM_SB_METER_COPY, 0, 0, Payload::Make<structMeterInfo>(copy));
    EXPECT_TRUE(run.HandleMessage(message));
    EXPECT_EQ(run.RunState().meterDescription.state, 0x44);
    EXPECT_EQ(run.RunState().meterDescription.model, kMeterModelTQ6);
    Message other = MakeMessage(WM_SB_LIST, 1, 0);
    EXPECT_FALSE(run.HandleMessage(other));
}

// ---- Positions in a run --------------------------------------------------------------------

// A report with its own operator, meter side and run, bound to one TQ6 meter: for tables
// of runs that each need a fresh report.
struct RunBench {
    CKestrionDoc doc;
    ScriptedOperator op;
    FakeMeterSide side;
    CAcquisitionSequencer run{doc, op, side, side};

    RunBench() {
        side.meters = {Tq6Meter()};
        side.observedOperator = &op;
        doc.meterDescription = u"TQ6 Via USB";
        doc.meterIndex = 0;
        run.OnSwitchboardState(1, &side.meters);
    }
    // Answers every request until the run stops asking; returns how many were answered.
    std::size_t AnswerAll(std::size_t atMost) {
        std::size_t answered = 0;
        while (side.InFlight() != nullptr && answered < atMost) {
            side.Answer(run, 0.1);
            ++answered;
        }
        return answered;
    }
};

using PositionRunTest = RunFixture;

// With the auto-stop on, a run over round depth settings takes the sample at the maximum
// depth itself and then ends: no sample is left out and none is taken beyond it.
TEST_F(PositionRunTest, TheDepthAutoStopEndsTheRunOnTheMaximum) {
    struct Case {
        double initial, increment, maximum;
        std::size_t samples;
    };
    const Case cases[] = {
        {1.0, 0.05, 1.2, 5},
        {0.0, 0.1, 1.0, 11},
        {0.0, 0.02, 0.5, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.initial << " by " << c.increment << " to " << c.maximum);
        RunBench bench;
        bench.doc.protocol.commands = {Blank(), Sample(40)};
        bench.doc.protocol.cycles = 1;
        bench.doc.autoDepth = 1;
        bench.doc.autoDepthInterruption = 1;
        bench.doc.initialDepth = CGreat(c.initial);
        bench.doc.depthIncrement = CGreat(c.increment);
        bench.doc.maxDepth = CGreat(c.maximum);
        bench.op.promptAnswers.assign(41, PromptAnswer{});
        bench.op.promptAnswers.front().name = u"Core";

        bench.run.StartCommand();
        // The blank and the samples down to the maximum; nothing after.
        EXPECT_EQ(bench.AnswerAll(41), c.samples + 1);
        EXPECT_EQ(bench.side.InFlight(), nullptr);
        EXPECT_FALSE(bench.run.RunState().acquiring);
        EXPECT_EQ(bench.op.promptAnswers.size(), 40 - c.samples);

        ASSERT_EQ(bench.doc.store.Count(), static_cast<std::int64_t>(c.samples));
        std::size_t i = 0;
        for (const auto& [id, record] : bench.doc.store.Records()) {
            EXPECT_NEAR(record.depth.ToDouble(), c.initial + static_cast<double>(i) * c.increment,
                        1e-12)
                << "sample " << i;
            ++i;
        }
        EXPECT_EQ(bench.doc.store.Records().back().second.depth.ToDouble(), c.maximum);
    }
}

// ---- Progress figures --------------------------------------------------------------------

class ProgressTest : public RunFixture {};

TEST_F(ProgressTest, RunProgressOfATimedProtocol) {
    // Blank x1 (1 s), Sample x1 (10 s), 2 cycles: (elapsed + 1) x 100 / 22001; above 100
    // percent (22221 gives 101) shows as 0.
    SetProtocol({Blank(1000.0f), Sample(1, 10000.0f)}, 2);
    struct Case {
        std::int64_t elapsedMs;
        std::uint32_t percent;
    };
    for (const Case& c : {Case{0, 0}, Case{219, 0}, Case{220, 1}, Case{11000, 50}, Case{21000, 95},
                          Case{22000, 100}, Case{22221, 0}, Case{30000, 0}}) {
        SCOPED_TRACE(c.elapsedMs);
        ArrangeState(run).position.elapsedMs = c.elapsedMs;
        EXPECT_EQ(run.RunProgressPercent(), c.percent);
    }
    ArrangeState(run).position.elapsedMs = 11000;
    ArrangeState(run).stopRequested = true;
    EXPECT_EQ(run.RunProgressPercent(), 0u);
}

TEST_F(ProgressTest, RunProgressOnAGrid) {
    SetProtocol({Blank(), Sample(1)}, 1);
    doc.autoGrid = 1;
    doc.gridCountX = 5;
    doc.gridCountY = 4;
    for (int i = 0; i < 9; ++i) StoreNamed(u"G");
    EXPECT_EQ(run.RunProgressPercent(), 47u);  // 10 x 100 / 21
}

// 10,000 one-second samples a cycle over 500 cycles last 5,000,500,000 ms, beyond 32 bits:
// the figure is (elapsed + 1) x 100 / 5,000,500,001 and does not wrap.
TEST_F(ProgressTest, RunProgressOfAProtocolLongerThan32BitsOfMilliseconds) {
    SetProtocol({Blank(1000.0f), Sample(10000, 1000.0f)}, 500);
    struct Case {
        std::int64_t elapsedMs;
        std::uint32_t percent;
    };
    for (const Case& c :
         {Case{0, 0}, Case{50'004'999, 0}, Case{50'005'000, 1}, Case{4'294'967'296, 85},
          Case{2'500'249'998, 49}, Case{2'500'250'000, 50}, Case{4'950'494'999, 98},
          Case{5'000'499'999, 99}, Case{5'000'500'000, 100}, Case{5'050'505'001, 0}}) {
        SCOPED_TRACE(c.elapsedMs);
        ArrangeState(run).position.elapsedMs = c.elapsedMs;
        EXPECT_EQ(run.RunProgressPercent(), c.percent);
    }
}

// A run of hour-long steps passes 2^32 ms on its way: the elapsed time keeps counting and
// the figure climbs steadily to its end, never back and never past 100.
TEST_F(ProgressTest, RunProgressClimbsSteadilyThroughALongRun) {
    SetProtocol({Blank(1000.0f), Sample(1, 3'600'000.0f)}, 2000);
    ArrangeState(run).newGroup = true;
    run.Reset();
    std::int64_t previousElapsed = 0;
    std::uint32_t previousPercent = run.RunProgressPercent();
    std::int64_t advances = 0;
    int result = 0;
    do {
        result = run.Advance();
        ++advances;
        const std::uint32_t percent = run.RunProgressPercent();
        ASSERT_GE(run.RunState().position.elapsedMs, previousElapsed) << "advance " << advances;
        ASSERT_GE(percent, previousPercent) << "advance " << advances;
        ASSERT_LE(percent, 100u) << "advance " << advances;
        previousElapsed = run.RunState().position.elapsedMs;
        previousPercent = percent;
    } while ((result & kAdvanceRunEnded) == 0 && advances < 10'000);
    EXPECT_EQ(advances, 4000);
    // Every command loaded after the first: 2000 samples and 1999 blanks.
    EXPECT_EQ(run.RunState().position.elapsedMs, 2000 * 3'600'000LL + 1999 * 1000LL);
    EXPECT_EQ(previousPercent, 99u);
}

// The grid figure counts the records of this run only: a second walk over a 3 x 2 grid in a
// report that holds the first walk's six records climbs from 1 x 100 / 7 again. (Drift
// correction closes each walk with a blank after its last cell.)
TEST_F(ProgressTest, RunProgressOnAGridCountsOnlyThisRunsRecords) {
    SetProtocol({Blank(), Sample(6), Blank()}, 1);
    doc.driftCorrection = 1;
    doc.autoGrid = 1;
    doc.gridCountX = 3;
    doc.gridCountY = 2;
    doc.gridStartX = CGreat(-1.0);
    doc.gridStartY = CGreat(0.0);
    doc.gridIncrementX = CGreat(0.5);
    doc.gridIncrementY = CGreat(0.5);
    Bind();
    for (int walk = 0; walk < 2; ++walk) {
        SCOPED_TRACE(walk);
        const std::int64_t before = doc.store.Count();
        op.promptAnswers.assign(8, PromptAnswer{});
        op.promptAnswers.front().name = walk == 0 ? u"North" : u"South";
        run.StartCommand();
        std::vector<std::uint32_t> figures{run.RunProgressPercent()};
        while (side.InFlight() != nullptr) {
            side.Answer(run, 0.1);
            figures.push_back(run.RunProgressPercent());
        }
        // The blanks add no record; each sample one cell; the sixth ends the walk.
        EXPECT_THAT(figures, ElementsAre(14u, 14u, 28u, 42u, 57u, 71u, 85u, 100u, 100u));
        EXPECT_FALSE(run.RunState().acquiring);
        EXPECT_TRUE(op.promptAnswers.empty());
        ASSERT_EQ(doc.store.Count(), before + 6);
        // The walk covered the grid from its start to its last cell.
        CMeasurement first;
        ASSERT_EQ(doc.store.GetRecord(before + 1, first), kStoreOk);
        EXPECT_EQ(first.positionX.ToDouble(), -1.0);
        EXPECT_EQ(first.positionY.ToDouble(), 0.0);
        CMeasurement last;
        ASSERT_EQ(doc.store.GetRecord(before + 6, last), kStoreOk);
        EXPECT_EQ(last.positionX.ToDouble(), -1.0);
        EXPECT_EQ(last.positionY.ToDouble(), 0.5);
        EXPECT_EQ(last.gridColumn, 0);
        EXPECT_EQ(last.gridRow, 1);
    }
}

TEST_F(ProgressTest, StepProgress) {
    SetProtocol({Blank(1000.0f), Sample(1, 400.0f)}, 1);
    struct Case {
        std::int64_t commandIndex;
        std::int64_t ticks;
        double fraction;
    };
    for (const Case& c : {Case{0, 0, 0.0}, Case{0, 10, 500.0 / 1001.0}, Case{0, 21, 1.0},
                          Case{1, 4, 100.0 / 401.0}, Case{2, 0, 1.0}}) {
        SCOPED_TRACE(::testing::Message() << c.commandIndex << " " << c.ticks);
        ArrangeState(run).position.commandIndex = c.commandIndex;
        ArrangeState(run).position.progressTicks = c.ticks;
        EXPECT_DOUBLE_EQ(run.StepProgressFraction(), c.fraction);
    }
}

// Each tick of the progress timer counts; the run keeps the timer only while it waits.
TEST_F(ProgressTest, ProgressTimerTicks) {
    SetProtocol({Blank(1000.0f), Sample(1)}, 1);
    Bind();
    op.promptAnswers = {{kPromptProceed, u"A", {}}};
    run.StartCommand();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(side.FireTimer(run, kProgressTimer));
    EXPECT_EQ(run.RunState().position.progressTicks, 3);
    EXPECT_DOUBLE_EQ(run.StepProgressFraction(), 150.0 / 1001.0);
}

}  // namespace
}  // namespace kestrion::testing
