// Faults of the meter during a run: one transient fault (no answer, a damaged answer, an
// unusable reading) is tried once more; a second one in a row, and every other fault, stops
// the run the Stop way with a message that names the meter and the cause.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "acquisition/FakeMeterSide.h"
#include "meters/transport/ConnectionErrors.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace kestrion::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The meter as the fake switchboard lists it, named as its menu entry names it.
constexpr char16_t kMeterName[] = u"Multi-Susceptibility Meter Via USB  ID: 1";

std::u16string StoppedText(const std::u16string& cause, bool repeated) {
    return u"The run on the meter '" + std::u16string(kMeterName) + u"' has stopped.\n" + cause +
           u"\n" +
           (repeated ? u"The request had already been repeated once after a first fault.\n" : u"") +
           u"The records taken so far are kept.";
}

constexpr char16_t kNoAnswer[] =
    u"The meter has failed to respond to the last measurement request.\nMake sure that the "
    u"sensor is still connected to the PC.";
constexpr char16_t kDamaged[] =
    u"The meter's answer arrived damaged: it was incomplete, garbled or failed its checksum. "
    u"Please check the cable and its connections.";
constexpr char16_t kUnusable[] = u"The meter sent a reading that is not a usable number.";
constexpr char16_t kLost[] =
    u"Connection to the meter has been lost. Please check all connections, and repeat scan (F5)";

// How the meter side answers a request.
struct structFaultyAnswer {
    std::optional<double> reading;
    std::uint16_t code = 0;
    std::int64_t status = -1;
    std::int64_t flags = 0;
};

const structFaultyAnswer kSilent{std::nullopt, kErrorNotResponding, kErrorNotResponding};
const structFaultyAnswer kGarbled{std::nullopt, kErrorReceivedBuffer, kErrorReceivedBuffer};
const structFaultyAnswer kNotANumber{std::nullopt, 0, kStatusMeterFlagged};
const structFaultyAnswer kUnplugged{std::nullopt, kErrorDeviceLost, kErrorDeviceLost};

class MeterFaultTest : public RunFixture {
protected:
    MeterFaultTest()
        : capture_(
              [this](LogLevel level, std::string_view area, std::string_view text) {
                  if (level == LogLevel::Warning)
                      warnings_.push_back(std::string(area) + ": " + std::string(text));
              },
              LogLevel::Warning) {}

    void Answer(const structFaultyAnswer& answer) {
        side.AnswerAs(run, answer.reading, answer.code, answer.status, answer.flags);
    }

    // Ended the Stop way: nothing running, nothing pending, the meter released, and the
    // stored records under their final names.
    void ExpectStoppedKeeping(const std::vector<std::u16string>& names) {
        EXPECT_FALSE(run.RunState().acquiring);
        EXPECT_EQ(run.RunState().position.state, RUN_IDLE);
        EXPECT_TRUE(side.timers.empty());
        EXPECT_EQ(side.InFlight(), nullptr);
        EXPECT_TRUE(run.RunState().pendingGroup.empty());
        EXPECT_EQ(side.posted.back().id, WM_SB_RELEASE);
        std::vector<std::u16string> stored;
        for (const auto& entry : doc.store.Records()) stored.push_back(entry.second.name);
        EXPECT_EQ(stored, names);
    }

    CLogCapture capture_;
    std::vector<std::string> warnings_;
};

TEST_F(MeterFaultTest, OneTransientFaultIsTriedOnceMoreAndTheRunGoesOn) {
    const struct {
        const char* what;
        structFaultyAnswer fault;
        const char* logged;
    } cases[] = {
        {"no answer", kSilent, "no answer (17)"},
        {"damaged answer", kGarbled, "a damaged answer (14)"},
        {"unusable reading", kNotANumber, "a reading that is no usable number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        warnings_.clear();
        StartAfreshWithOneSample();
        const structMeterRequest first = side.Requests().back().request;

        Answer(c.fault);
        // Quietly: the operator sees nothing, the log has one line naming meter and cause.
        EXPECT_TRUE(op.shown.empty());
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_THAT(warnings_[0], HasSubstr("acquisition: " + ToUtf8(kMeterName)));
        EXPECT_THAT(warnings_[0], HasSubstr(c.logged));
        // The same request again, with its timers running.
        ASSERT_NE(side.InFlight(), nullptr);
        EXPECT_EQ(side.Requests().size(), 4u);
        EXPECT_EQ(side.posted.back().id, WM_METER_MEASURE);
        EXPECT_EQ(side.InFlight()->kind, first.kind);
        EXPECT_EQ(side.InFlight()->duration, first.duration);
        EXPECT_EQ(side.InFlight()->count, first.count);
        EXPECT_EQ(side.timers.at(kWatchdogTimer), 5000);
        EXPECT_EQ(run.RunState().position.state, RUN_MEASURING);
        EXPECT_EQ(doc.store.Count(), 1);

        // Its good answer is the step's reading; the next step is prompted and posted.
        op.promptAnswers.push_back({});
        side.Answer(run, 0.2 + 2e-3);
        EXPECT_EQ(doc.store.Count(), 2);
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_THAT(ToUtf8(op.shown[0].text), HasSubstr("Iteration 3 of Task 1"));
        ASSERT_NE(side.InFlight(), nullptr);
        EXPECT_TRUE(run.RunState().acquiring);

        // A fault of the next step is that step's first: it is tried once more as well.
        Answer(c.fault);
        EXPECT_EQ(warnings_.size(), 2u);
        EXPECT_EQ(op.shown.size(), 1u);
        ASSERT_NE(side.InFlight(), nullptr);
        side.Answer(run, 0.2 + 3e-3);
        EXPECT_FALSE(run.RunState().acquiring);
        EXPECT_EQ(doc.store.Count(), 3);
    }
}

TEST_F(MeterFaultTest, ASecondFaultInARowStopsTheRunTheStopWay) {
    const struct {
        const char* what;
        structFaultyAnswer first;
        structFaultyAnswer second;
        std::u16string cause;
    } cases[] = {
        {"silent twice", kSilent, kSilent, kNoAnswer},
        {"damaged twice", kGarbled, kGarbled, kDamaged},
        {"no number twice", kNotANumber, kNotANumber, kUnusable},
        {"silent, then damaged", kSilent, kGarbled, kDamaged},
        {"damaged, then unplugged", kGarbled, kUnplugged, kLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfreshWithOneSample();
        Answer(c.first);
        ASSERT_NE(side.InFlight(), nullptr);
        Answer(c.second);
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].text, StoppedText(c.cause, true));
        EXPECT_EQ(op.shown[0].caption, u"HARDWARE ERROR");
        ExpectStoppedKeeping({u"Rock"});
        EXPECT_EQ(side.Requests().size(), 4u) << "no third try";
    }
}

// The meter's own error or warning, a meter that is gone and the switchboard's refusals are
// not tried again. A reading that came with an error or a warning is kept: the run then stops
// as a run with such a meter does not start ("Select Meter" instead of "Start Measurement").
TEST_F(MeterFaultTest, FaultsThatARepeatDoesNotClearStopAtOnce) {
    const struct {
        const char* what;
        structFaultyAnswer answer;
        std::u16string cause;
        std::vector<std::u16string> kept;
    } cases[] = {
        {"unplugged", kUnplugged, kLost, {u"Rock"}},
        {"write failed", {std::nullopt, kErrorTransmission, kErrorTransmission}, kLost, {u"Rock"}},
        {"meter lost", {std::nullopt, 3, 3}, kLost, {u"Rock"}},
        {"meter error with its reading",
         {0.2 + 2e-3, 0, kStatusMeterFlagged, 0x21},
         u"The meter reports an error: Sensor (hardware) error (21).",
         {u"Rock", u"Rock_0001"}},
        {"error bits without a text",
         {0.2 + 2e-3, 0, kStatusMeterFlagged, 0x03},
         u"The meter reports an error: status 3 (3).",
         {u"Rock", u"Rock_0001"}},
        {"meter warning with its reading",
         {0.2 + 2e-3, 0, -1, 0x84},
         u"The meter reports a warning: Communication (hardware) warning (84). As at the start "
         u"of a run, measuring goes on only once the meter reports no warning.",
         {u"Rock", u"Rock_0001"}},
        {"timeout setting failed",
         {std::nullopt, kErrorTimeout, kErrorTimeout},
         u"Connection Error: Failed to set the Timeout",
         {u"Rock"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        warnings_.clear();
        StartAfreshWithOneSample();
        Answer(c.answer);
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].text, StoppedText(c.cause, false));
        EXPECT_EQ(op.shown[0].caption, u"HARDWARE ERROR");
        ExpectStoppedKeeping(c.kept);
        EXPECT_EQ(side.Requests().size(), 3u);
        EXPECT_TRUE(warnings_.empty());
    }
}

// The busy bit alone (a subsystem without an error or warning bit) is no condition.
TEST_F(MeterFaultTest, StatusFlagsWithoutAnErrorOrWarningBitLetTheRunGoOn) {
    StartWithOneSample();
    op.promptAnswers.push_back({});
    Answer({0.2 + 2e-3, 0, -1, 0x20});
    EXPECT_TRUE(op.shown.size() == 1u && op.shown[0].kind == "promptRepeat");
    EXPECT_TRUE(run.RunState().acquiring);
    EXPECT_EQ(doc.store.Count(), 2);
}

// The run's watchdog: the first time it runs out the request goes once more, an answer that
// still comes to the first one is stale, and a second time ends the run.
TEST_F(MeterFaultTest, TheWatchdogRepeatsTheRequestOnceThenStopsTheRun) {
    StartWithOneSample();
    std::unique_ptr<structMeterRequest> late = side.TakeInFlight();
    ASSERT_TRUE(side.FireTimer(run, kWatchdogTimer));
    EXPECT_TRUE(op.shown.empty());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_THAT(warnings_[0], HasSubstr("no answer before the run's watchdog ran out"));
    ASSERT_NE(side.InFlight(), nullptr);
    EXPECT_EQ(side.Requests().size(), 4u);

    CMeasurement reading;
    reading.measuredValue = CGreat(9.0);
    late->results.push_back(reading);
    FakeMeterSide::Deliver(run, std::move(late), 1u << 16);
    EXPECT_EQ(doc.store.Count(), 1) << "the late answer is no reading of the step";
    EXPECT_EQ(side.timers.count(kWatchdogTimer), 1u);

    side.TakeInFlight();
    ASSERT_TRUE(side.FireTimer(run, kWatchdogTimer));
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(
        op.shown[0].text,
        StoppedText(std::u16string(kNoAnswer) + u" Last reported status:  Standby (0)", true));
    EXPECT_EQ(op.shown[0].caption, u"ACQUISITION ERROR!");
    ExpectStoppedKeeping({u"Rock"});
}

// A meter unplugged during the run leaves its index to the meter listed after it; the
// request does not go to that one, and the operator is told the run's meter is gone.
TEST_F(MeterFaultTest, NoRepeatGoesToAnotherMeterAtTheRunsIndex) {
    const struct {
        const char* what;
        std::uint64_t identity;
        std::uint64_t owner;
        bool listed;
    } cases[] = {
        {"another meter", 0x99, 0, true},
        {"reserved by another window", 0, 0x777, true},
        {"no meter left", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        side.meters = {Tq6Meter()};
        StartAfreshWithOneSample();
        side.meters[0].identity = c.identity;
        side.meters[0].owner = c.owner;
        if (!c.listed)
            side.meters.clear();
        Answer(kGarbled);
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].text, StoppedText(kLost, false));
        ExpectStoppedKeeping({u"Rock"});
        EXPECT_EQ(side.Requests().size(), 3u);
    }
}

// The meter's failure and the switchboard's word that the meter is gone come together. What
// arrives while the operator reads of the first fault (a message box runs the event loop) is
// no second fault of the run being ended.
TEST_F(MeterFaultTest, WhatArrivesWhileAFaultIsShownIsNoSecondFault) {
    const struct {
        const char* what;
        structFaultyAnswer answer;
        std::vector<std::u16string> kept;
    } cases[] = {
        {"unplugged", kUnplugged, {u"Rock"}},
        {"meter error with its reading",
         {0.2 + 2e-3, 0, kStatusMeterFlagged, 0x21},
         {u"Rock", u"Rock_0001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfreshWithOneSample();
        bool delivered = false;
        op.whileMessageOpen = [&] {
            if (delivered)
                return;
            delivered = true;
            FakeMeterSide::Deliver(run, nullptr, (std::uint64_t{1} << 16) | 3);
        };
        Answer(c.answer);
        op.whileMessageOpen = nullptr;
        EXPECT_TRUE(delivered);
        ASSERT_EQ(op.shown.size(), 1u);
        ExpectStoppedKeeping(c.kept);
    }
}

// A stop the operator asked for is waiting for this answer: a fault ends the run, untried.
TEST_F(MeterFaultTest, AFaultWhileStoppingIsNotTriedAgain) {
    StartWithOneSample();
    run.StopRun();
    Answer(kGarbled);
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text, StoppedText(kDamaged, false));
    ExpectStoppedKeeping({u"Rock"});
    EXPECT_EQ(side.Requests().size(), 3u);
}

}  // namespace
}  // namespace kestrion::testing
