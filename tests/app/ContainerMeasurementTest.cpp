// The correction page's container measurement: blank, container, blank against a fake
// switchboard that keeps the request in flight until the test answers it, with the operator
// scripted. Every way out of the sequence must give the meter back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/FakeMeterSide.h"
#include "app/ContainerMeasurement.h"
#include "core/Susceptibility.h"
#include "meters/MeterMessages.h"
#include "meters/MeterRequest.h"
#include "platform/Text.h"
#include "report/Command.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using testing::FakeMeterSide;
using testing::ScriptedOperator;

// Gives the failure messages readable UTF-8 text, so captions and texts compare against plain
// string literals.
std::string U8(std::u16string_view text) {
    return ToUtf8(text);
}

// Every time stamp shares one fixed year and month, so a case varies only the day and the time of
// day. Day 31 and hour 25 are passed through unchecked, which the month-end and out-of-calendar
// cases rely on.
structDateTime At(int day, int hour, int minute, int second, int millisecond = 0) {
    structDateTime time;
    time.year = 2024;
    time.month = 3;
    time.day = static_cast<std::uint16_t>(day);
    time.hour = static_cast<std::uint16_t>(hour);
    time.minute = static_cast<std::uint16_t>(minute);
    time.second = static_cast<std::uint16_t>(second);
    time.millisecond = static_cast<std::uint16_t>(millisecond);
    return time;
}

// An answer of the meter side to the request in flight: one reading with its time stamp,
// or none, and the result word's code.
struct Reading {
    // A raw reading as the meter side reports it, before any conversion factor is applied.
    double value = 0.0;
    structDateTime time;
};

// The page's endpoint. Reservation, release and every request must carry it; Releases() and the
// request loop in the normal run check this.
constexpr EndpointId kPageWindow = 0x7001;
// Selects the third entry of side.meters, one of the two TQ6 meters set up by the fixture.
constexpr std::int64_t kMeterIndex = 2;

class ContainerMeasurementTest : public ::testing::Test {
protected:
    ScriptedOperator op;
    FakeMeterSide side;
    // Held in an optional so a test can destroy the page midway with reset() and check the release
    // on destruction, or re-create it with another operator or for a fresh run.
    std::optional<CContainerMeasurement> measure;

    ContainerMeasurementTest() {
        side.meters = {testing::Tq4Meter(), testing::Tq6Meter(), testing::Tq6Meter()};
        measure.emplace(side, op, kPageWindow);
    }

    // Queues Ok for the opening "METER RESET:" question. Start returns false if that question is
    // cancelled or the switchboard refuses the posts.
    bool StartConfirmed(std::int64_t model = kMeterModelTQ6) {
        op.messageAnswers.push_back(MessageAnswer::Ok);
        return measure->Start(kMeterIndex, model);
    }

    // Hands the request in flight back with `reading` (none: an empty result list).
    void Answer(std::optional<Reading> reading, std::uint16_t code = 0) {
        // Taking the request out leaves side.InFlight() null, which ExpectEndedAndReleased relies
        // on. The ASSERT only leaves this helper, not the calling test.
        std::unique_ptr<structMeterRequest> request = side.TakeInFlight();
        ASSERT_NE(request, nullptr) << "no request in flight";
        if (reading) {
            CMeasurement measured;
            measured.measuredValue = CGreat(reading->value);
            // The result takes the request's own kind, so a blank answer is a zero reading and the
            // container answer a susceptibility reading.
            measured.kind = request->kind;
            measured.time = reading->time;
            request->results.push_back(measured);
        }
        Deliver(std::move(request), code);
    }
    void Deliver(std::unique_ptr<structMeterRequest> request, std::uint16_t code) {
        // wParam carries 1 in bit 16 with the result code in the low 16 bits. Code 5 gives
        // 0x10005, for example. The page must claim every result message, even a late or stale
        // one, so the EXPECT_TRUE holds in every call.
        Message message = MakeMessage(WM_METER_RESULT, (std::uint64_t{1} << 16) | code, 0,
                                      Payload::Owned(std::move(request)));
        EXPECT_TRUE(measure->OnMeterResult(message));
    }

    // Runs the three readings through; the values are raw meter readings.
    void RunThrough(const Reading& b1, const Reading& c, const Reading& b2) {
        // Aborts the test if the start is refused, since the three answers would then find no
        // request in flight.
        ASSERT_TRUE(StartConfirmed());
        Answer(b1);
        Answer(c);
        Answer(b2);
    }

    std::vector<std::uint32_t> Posted() const { return side.PostedIds(); }
    // Counts only release posts. Each one must name this meter and this page, so a release of
    // another meter or to another window fails here rather than counting.
    std::size_t Releases() const {
        std::size_t count = 0;
        for (const auto& entry : side.posted) {
            if (entry.id == WM_SB_RELEASE) {
                EXPECT_EQ(entry.wParam, static_cast<std::uint64_t>(kMeterIndex));
                EXPECT_EQ(entry.lParam, static_cast<std::int64_t>(kPageWindow));
                ++count;
            }
        }
        return count;
    }
    // The sequence is over: button back, progress gone, meter given back exactly once.
    void ExpectEndedAndReleased() {
        EXPECT_FALSE(measure->Running());
        EXPECT_EQ(U8(measure->ButtonCaption()), "Measure");
        EXPECT_TRUE(measure->ButtonEnabled());
        EXPECT_FALSE(measure->ProgressVisible());
        EXPECT_FALSE(measure->MeterReserved());
        EXPECT_EQ(Releases(), 1u);
        EXPECT_EQ(side.InFlight(), nullptr);
    }
};

// --- the value ----------------------------------------------------------------------------

struct ValueCase {
    const char* name;
    Reading b1, c, b2;
    double expectedDrift;
    bool warning;
};

// Works on the pure computation, with no meter or operator. The first case traces as B2 - B1 =
// 2e-5, tC - t1 = 10 s, t2 - t1 = 20 s, so d = -2e-5 x 10 / 20 = -1e-5. The warning needs the
// drift to pass a blank limit and also to exceed 25 % of C - B1. In the "exactly at the limit"
// case, d is half of C - B1 yet gives no warning, because B2 - B1 = 1e-4 is not over the limit.
TEST(ContainerValueTest, DriftIsSharedOverTheBlanksIntervalAndJudgedAgainstTheContainer) {
    const ValueCase cases[] = {
        // d = -(B2 - B1) x (tC - t1) / (t2 - t1)
        {"drift below the blank limit",
         {1e-5, At(4, 10, 0, 0)},
         {5e-5, At(4, 10, 0, 10)},
         {3e-5, At(4, 10, 0, 20)},
         -1e-5,
         false},
        {"a third of the container",
         {0.0, At(4, 10, 0, 0)},
         {3e-4, At(4, 10, 0, 10)},
         {2e-4, At(4, 10, 0, 20)},
         -1e-4,
         true},
        // 25.6 %: only the whole percent counts, and 25 is not over 25.
        {"just under the share",
         {0.0, At(4, 10, 0, 0)},
         {3.9e-4, At(4, 10, 0, 10)},
         {2e-4, At(4, 10, 0, 20)},
         -1e-4,
         false},
        {"blank drift exactly at the limit",
         {0.0, At(4, 10, 0, 0)},
         {1e-4, At(4, 10, 0, 10)},
         {1e-4, At(4, 10, 0, 20)},
         -5e-5,
         false},
        {"negative drift",
         {2e-4, At(4, 10, 0, 0)},
         {4e-4, At(4, 10, 0, 15)},
         {0.0, At(4, 10, 0, 20)},
         1.5e-4,
         true},
        // Times of day would give tC - t1 = -86390 s and t2 - t1 = -86380 s here.
        {"across midnight",
         {1e-5, At(4, 23, 59, 50)},
         {5e-5, At(5, 0, 0, 0)},
         {3e-5, At(5, 0, 0, 10)},
         -1e-5,
         false},
        {"across a month end",
         {0.0, At(31, 23, 59, 55)},
         {3e-4, structDateTime{2024, 4, 1, 1, 0, 0, 0, 0}},
         {2e-4, structDateTime{2024, 4, 1, 1, 0, 0, 5, 0}},
         -1e-4,
         true},
        // No interval: no drift correction rather than a division by zero.
        {"blanks at the same moment",
         {1e-5, At(4, 10, 0, 0)},
         {5e-5, At(4, 10, 0, 0)},
         {9e-4, At(4, 10, 0, 0)},
         0.0,
         false},
        {"second blank before the first",
         {1e-5, At(4, 10, 0, 20)},
         {5e-5, At(4, 10, 0, 10)},
         {9e-4, At(4, 10, 0, 0)},
         0.0,
         false},
        {"time outside the calendar",
         {1e-5, At(4, 10, 0, 0)},
         {5e-5, At(4, 25, 0, 0)},
         {9e-4, At(4, 10, 0, 20)},
         0.0,
         false},
        // A container reading the blank has no share to judge the drift against.
        {"container equal to the blank",
         {1e-5, At(4, 10, 0, 0)},
         {1e-5, At(4, 10, 0, 10)},
         {9e-4, At(4, 10, 0, 20)},
         -4.45e-4,
         false},
    };
    // "Negative drift" traces as B2 - B1 = -2e-4 over 15 s of 20 s, giving d = +1.5e-4. That is 75
    // % of C - B1 = 2e-4, so it warns. "Container equal to the blank" gives d = -8.9e-4 x 10 / 20
    // = -4.45e-4, but C - B1 = 0 leaves no share, so there is no warning.
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const structContainerReadings readings{c.b1.value, c.b1.time,  c.c.value,
                                               c.c.time,   c.b2.value, c.b2.time};
        const structContainerResult result =
            ComputeContainerSusceptibility(readings, kTq6SusceptibilityFactor);
        EXPECT_NEAR(result.drift, c.expectedDrift, 1e-12);
        // The expected value is rebuilt from the case's own drift and the same factor that the
        // next test pins for the TQ6. A wrong drift therefore fails both this line and the one
        // above.
        EXPECT_NEAR(result.value, ((c.c.value - c.b1.value) + c.expectedDrift) / 1.5121357037e-4,
                    1e-9);
        // Guards the zero and negative interval cases and the uncomputable-time case against a
        // division by zero or NaN slipping through as a value.
        EXPECT_TRUE(std::isfinite(result.value));
        EXPECT_EQ(result.driftWarning, c.warning);
    }
}

// Dividing by 1.0 leaves TQ4 readings unchanged, so the TQ4 run below expects the raw difference
// as its value.
TEST(ContainerValueTest, FirstGenerationReadingsAreAlreadySi) {
    EXPECT_EQ(ContainerConversionFactor(kMeterModelTQ6), 1.5121357037e-4);
    EXPECT_EQ(ContainerConversionFactor(kMeterModelTQ4), 1.0);
}

// --- the sequence -------------------------------------------------------------------------

TEST_F(ContainerMeasurementTest, NormalRunReservesMeasuresBlankContainerBlankAndReleases) {
    ASSERT_TRUE(StartConfirmed());
    // Only the confirmation has been shown so far. The container and blank boxes come later, as
    // the answers arrive.
    ASSERT_EQ(op.ShownOf("message").size(), 1u);
    const testing::ShownItem question = op.ShownOf("message")[0];
    EXPECT_EQ(U8(question.caption), "METER RESET:");
    EXPECT_EQ(U8(question.text),
              "Please remove any sample from the sensing range\nThis measurement will take "
              "approximatively 1 minute. Thank you for your patience.");
    EXPECT_EQ(question.icon, MessageIcon::Information);
    EXPECT_EQ(question.buttons, MessageButtons::OkCancel);

    // The reservation goes out first, and the first blank request follows at once without waiting
    // for any reply to it.
    EXPECT_EQ(Posted(), (std::vector<std::uint32_t>{WM_SB_RESERVE, WM_METER_MEASURE}));
    EXPECT_EQ(side.posted[0].wParam, static_cast<std::uint64_t>(kMeterIndex));
    EXPECT_EQ(side.posted[0].lParam, static_cast<std::int64_t>(kPageWindow));
    EXPECT_TRUE(measure->MeterReserved());
    EXPECT_EQ(U8(measure->ButtonCaption()), "Zeroing...");
    EXPECT_FALSE(measure->ButtonEnabled());
    EXPECT_TRUE(measure->ProgressVisible());
    EXPECT_EQ(measure->Progress(), 0);

    // Each answer moves the sequence to the next step. The caption alternates between zeroing for
    // the blanks and measuring for the container.
    Answer(Reading{1e-5, At(4, 10, 0, 0)});
    EXPECT_EQ(U8(measure->ButtonCaption()), "Measuring...");
    Answer(Reading{5e-5, At(4, 10, 0, 10)});
    EXPECT_EQ(U8(measure->ButtonCaption()), "Zeroing...");
    EXPECT_TRUE(measure->MeterReserved());
    Answer(Reading{3e-5, At(4, 10, 0, 20)});

    // Each request as a run builds it: zero for the blanks, a susceptibility reading for
    // the container, to the page's window.
    const std::vector<testing::PostedMessage> requests = side.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::int64_t kinds[] = {kRequestKindZero, MEAS_SUSCEPTIBILITY, kRequestKindZero};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].wParam, static_cast<std::uint64_t>(kMeterIndex));
        EXPECT_EQ(requests[i].request.kind, kinds[i]);
        EXPECT_EQ(requests[i].request.window, kPageWindow);
        EXPECT_EQ(requests[i].request.duration, kContainerPeriodMs);
        EXPECT_EQ(requests[i].request.count, 1);
        EXPECT_EQ(requests[i].request.word4, kRequestWord4Default);
        EXPECT_EQ(requests[i].request.word5, kRequestWord5Default);
        EXPECT_EQ(requests[i].request.status, -1);
    }

    // The three boxes are the start question, then placing the container before its reading, then
    // removing it before the second blank. A fourth box would be the drift warning.
    const std::vector<testing::ShownItem> boxes = op.ShownOf("message");
    ASSERT_EQ(boxes.size(), 3u) << "no drift warning below the blank limit";
    EXPECT_EQ(U8(boxes[1].caption), "CONTAINER MEASUREMENT:");
    EXPECT_EQ(U8(boxes[1].text),
              "Please place the empty container within measurement range of the sensor.");
    EXPECT_EQ(U8(boxes[2].caption), "BLANK MEASUREMENT:");
    EXPECT_EQ(U8(boxes[2].text), "Please remove the empty container from the sensing range.");

    // ((C - B1) + d) / factor with d = -(2e-5) x 10 s / 20 s.
    const double expected = ((5e-5 - 1e-5) + -1e-5) / 1.5121357037e-4;
    ASSERT_TRUE(measure->Value().has_value());
    EXPECT_NEAR(*measure->Value(), expected, 1e-12);
    // Plain decimal text, no exponent.
    EXPECT_EQ(U8(measure->ValueText()).rfind("0.198", 0), 0u) << U8(measure->ValueText());
    EXPECT_EQ(U8(measure->ValueText()).find('e'), std::string::npos);
    ExpectEndedAndReleased();
    // The release comes after the last request, so the meter stays reserved through all three
    // readings.
    EXPECT_EQ(Posted().back(), WM_SB_RELEASE);
}

TEST_F(ContainerMeasurementTest, FirstGenerationMeterValueIsNotConverted) {
    // Both blanks are 0.0, so the drift is zero and the value is the raw 4e-5 container reading.
    ASSERT_TRUE(StartConfirmed(kMeterModelTQ4));
    Answer(Reading{0.0, At(4, 10, 0, 0)});
    Answer(Reading{4e-5, At(4, 10, 0, 10)});
    Answer(Reading{0.0, At(4, 10, 0, 20)});
    ASSERT_TRUE(measure->Value().has_value());
    EXPECT_NEAR(*measure->Value(), 4e-5, 1e-15);
}

TEST_F(ContainerMeasurementTest, DriftBeyondTheLimitWarnsAndStillGivesTheValue) {
    // Here d = -2e-4 x 10 / 20 = -1e-4, which is a third of C - B1 = 3e-4, so the warning comes as
    // a fourth box. The value is still computed with that drift.
    RunThrough({0.0, At(4, 10, 0, 0)}, {3e-4, At(4, 10, 0, 10)}, {2e-4, At(4, 10, 0, 20)});
    const auto warnings = op.ShownOf("message");
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(U8(warnings[3].caption), "DRIFT WARNING!");
    EXPECT_EQ(U8(warnings[3].text),
              "The predefined drift limit has been exceeded.\nThe measurements might not be "
              "reliable.");
    EXPECT_EQ(warnings[3].icon, MessageIcon::Warning);
    ASSERT_TRUE(measure->Value().has_value());
    EXPECT_NEAR(*measure->Value(), (3e-4 - 1e-4) / 1.5121357037e-4, 1e-9);
    ExpectEndedAndReleased();
}

TEST_F(ContainerMeasurementTest, AcrossMidnightTheDriftFollowsTheRealInterval) {
    // The blanks are 20 s apart across the day change and the container sits 10 s after the first.
    // So d = -2e-5 x 10 / 20 = -1e-5, as on any other day.
    RunThrough({1e-5, At(4, 23, 59, 50)}, {5e-5, At(5, 0, 0, 0)}, {3e-5, At(5, 0, 0, 10)});
    ASSERT_TRUE(measure->Value().has_value());
    EXPECT_NEAR(*measure->Value(), ((5e-5 - 1e-5) - 1e-5) / 1.5121357037e-4, 1e-12);
}

TEST_F(ContainerMeasurementTest, ReadingsAtTheSameMomentGiveAFiniteValueWithoutDrift) {
    // All three stamps are equal, so the drift is zero, and C - B1 = 0 makes the value exactly
    // 0.0. The large second blank cannot raise a warning because there is no container share.
    RunThrough({1e-5, At(4, 10, 0, 0)}, {1e-5, At(4, 10, 0, 0)}, {5e-4, At(4, 10, 0, 0)});
    ASSERT_TRUE(measure->Value().has_value());
    EXPECT_EQ(*measure->Value(), 0.0);
    EXPECT_EQ(op.ShownOf("message").size(), 3u) << "no warning without a container share";
    ExpectEndedAndReleased();
}

TEST_F(ContainerMeasurementTest, OperatorCancellingTheFirstQuestionTouchesNoMeter) {
    op.messageAnswers.push_back(MessageAnswer::Cancel);
    EXPECT_FALSE(measure->Start(kMeterIndex, kMeterModelTQ6));
    EXPECT_TRUE(side.posted.empty());
    EXPECT_FALSE(measure->Running());
    EXPECT_FALSE(measure->MeterReserved());
    EXPECT_EQ(U8(measure->ButtonCaption()), "Measure");
    // Destroying the page after a cancelled start must post nothing, because no reservation was
    // made.
    measure.reset();
    EXPECT_TRUE(side.posted.empty()) << "nothing to release";
}

TEST_F(ContainerMeasurementTest, NoMeterChosenAsksNothing) {
    // A negative meter index with no model is refused before the question is asked, so the
    // operator sees no box at all.
    EXPECT_FALSE(measure->Start(-2, kMeterModelNone));
    EXPECT_TRUE(op.shown.empty());
    EXPECT_TRUE(side.posted.empty());
}

TEST_F(ContainerMeasurementTest, CancelMidwayReleasesTheMeterAndDropsTheLateAnswer) {
    ASSERT_TRUE(StartConfirmed());
    Answer(Reading{1e-5, At(4, 10, 0, 0)});
    // Pulling the container request out keeps it unanswered, so it can be delivered after the
    // cancel as a late answer.
    std::unique_ptr<structMeterRequest> late = side.TakeInFlight();
    ASSERT_NE(late, nullptr);

    measure->Cancel();
    ExpectEndedAndReleased();
    EXPECT_FALSE(measure->Value().has_value());

    const std::size_t shown = op.shown.size();
    const std::size_t posted = side.posted.size();
    // Even a late answer carrying a reading must show no box, post no request and leave no value.
    late->results.emplace_back();
    Deliver(std::move(late), 0);
    EXPECT_EQ(op.shown.size(), shown);
    EXPECT_EQ(side.posted.size(), posted);
    EXPECT_FALSE(measure->Value().has_value());

    measure.reset();
    // Destruction after an ended sequence must not post a second release.
    EXPECT_EQ(Releases(), 1u) << "released once, not again on destruction";
}

TEST_F(ContainerMeasurementTest, DestroyingThePageMidwayReleasesTheMeter) {
    ASSERT_TRUE(StartConfirmed());
    Answer(Reading{1e-5, At(4, 10, 0, 0)});
    measure.reset();
    EXPECT_EQ(Releases(), 1u);
    EXPECT_EQ(side.posted.back().id, WM_SB_RELEASE);
}

// The cancel runs inside the box, after the scripted answer is recorded but before ShowMessage
// returns. The page must therefore check that it is still running before posting the container
// request.
TEST_F(ContainerMeasurementTest, CancelWhileTheOperatorReadsABoxRequestsNothingMore) {
    // The wizard goes away while "CONTAINER MEASUREMENT:" is open.
    struct CancellingOperator : ScriptedOperator {
        std::function<void()> onBox;
        MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                                  MessageIcon icon, MessageButtons buttons) override {
            const MessageAnswer answer =
                ScriptedOperator::ShowMessage(text, caption, icon, buttons);
            if (caption == kContainerPlaceCaption && onBox)
                onBox();
            return answer;
        }
    } cancelling;
    cancelling.onBox = [this] { measure->Cancel(); };
    measure.emplace(side, cancelling, kPageWindow);
    cancelling.messageAnswers.push_back(MessageAnswer::Ok);
    ASSERT_TRUE(measure->Start(kMeterIndex, kMeterModelTQ6));
    Answer(Reading{1e-5, At(4, 10, 0, 0)});
    EXPECT_EQ(side.Requests().size(), 1u);
    ExpectEndedAndReleased();
}

// Each case is run at all three steps by the test below.
struct FailureCase {
    const char* name;
    std::optional<std::uint16_t> code;  // none: the switchboard refused, no request back
    bool reading;
    std::u16string text;
};

// "Meter busy" carries a reading, yet it must still fail, so a failing result code wins over a
// returned reading. "Empty answer" has code 0 but no reading, and it fails for the missing reading
// alone.
TEST_F(ContainerMeasurementTest, FailedAnswerAtAnyStepEndsTheSequenceAndReleases) {
    const FailureCase cases[] = {
        {"meter busy", 5, true,
         u"The acquisition device is busy. Please take only one measurement at a time."},
        {"meter lost", 3, false,
         u"Connection to the meter has been lost. Please check all connections, and repeat "
         u"scan (F5)"},
        {"switchboard scanning", std::nullopt, false,
         u"The connected devices are being scanned. Please try again when the scan is "
         u"complete."},
        {"empty answer", 0, false,
         u"The meter did not return a reading.\nThe container measurement has been stopped."},
    };
    for (const FailureCase& c : cases) {
        for (int failingStep = 0; failingStep < 3; ++failingStep) {
            SCOPED_TRACE(::testing::Message() << c.name << " at step " << failingStep);
            // Each run starts from empty records. Clearing before re-emplacing relies on an ended
            // page not releasing again when it is destroyed.
            side.posted.clear();
            side.TakeInFlight();
            op.shown.clear();
            measure.emplace(side, op, kPageWindow);
            ASSERT_TRUE(StartConfirmed());
            for (int step = 0; step < failingStep; ++step)
                Answer(Reading{1e-5, At(4, 10, 0, step)});
            // The refused case drops the request in flight and delivers a result with no request,
            // which gives code 2.
            if (!c.code) {
                side.TakeInFlight();
                Deliver(nullptr, 2);
            } else if (c.reading) {
                Answer(Reading{1e-5, At(4, 10, 0, 9)}, *c.code);
            } else {
                Answer(std::nullopt, *c.code);
            }
            ExpectEndedAndReleased();
            EXPECT_FALSE(measure->Value().has_value());
            const auto boxes = op.ShownOf("message");
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(U8(boxes.back().caption), "HARDWARE ERROR");
            EXPECT_EQ(U8(boxes.back().text), U8(c.text));
        }
    }
}

TEST_F(ContainerMeasurementTest, UnreachableSwitchboardEndsWithoutAReservationLeft) {
    // With every post refused, the reservation itself fails. Start must then return false and
    // leave no reservation to undo.
    side.refusePosts = true;
    EXPECT_FALSE(StartConfirmed());
    EXPECT_FALSE(measure->Running());
    EXPECT_FALSE(measure->MeterReserved());
    EXPECT_TRUE(op.WasShown(u"Connection to the meter has been lost."));
}

// --- time-out and progress ----------------------------------------------------------------

TEST_F(ContainerMeasurementTest, UnansweredStepTimesOutNamingTheStep) {
    struct Case {
        int answered;
        const char* stepName;
    };
    const Case cases[] = {{0, "first blank measurement"},
                          {1, "container measurement"},
                          {2, "second blank measurement"}};
    // Twice (1.5 x 1000 ms + 1000 ms), in 100 ms ticks.
    ASSERT_EQ(CContainerMeasurement::StepLimitTicks(kContainerPeriodMs), 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepName);
        side.posted.clear();
        side.TakeInFlight();
        op.shown.clear();
        measure.emplace(side, op, kPageWindow);
        ASSERT_TRUE(StartConfirmed());
        for (int step = 0; step < c.answered; ++step) Answer(Reading{1e-5, At(4, 10, 0, step)});
        // Taken out before the ticks, so it can come back after the timeout as a stale answer.
        std::unique_ptr<structMeterRequest> stale = side.TakeInFlight();

        // Forty-nine ticks stay within the limit. The fiftieth must end the sequence on that very
        // tick.
        for (int tick = 0; tick < 49; ++tick) measure->OnTick();
        EXPECT_TRUE(measure->Running()) << "not before its limit";
        EXPECT_TRUE(measure->MeterReserved());
        measure->OnTick();
        ExpectEndedAndReleased();
        const auto boxes = op.ShownOf("message");
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(U8(boxes.back().caption), "ACQUISITION ERROR!");
        EXPECT_EQ(boxes.back().icon, MessageIcon::Error);
        EXPECT_EQ(U8(boxes.back().text),
                  std::string("The meter did not answer the ") + c.stepName +
                      " within 5 seconds.\nThe container measurement has been stopped. Make "
                      "sure that the sensor is still connected to the PC.");

        // The answer that comes after all is not taken for anything.
        const std::size_t shown = op.shown.size();
        stale->results.emplace_back();
        Deliver(std::move(stale), 0);
        EXPECT_EQ(op.shown.size(), shown);
        EXPECT_EQ(Releases(), 1u);
        EXPECT_FALSE(measure->Value().has_value());
    }
}

TEST_F(ContainerMeasurementTest, TimeTheOperatorTakesCountsForProgressButNotForTheTimeOut) {
    // The page's timer keeps running while a box is open.
    struct TickingOperator : ScriptedOperator {
        std::function<void()> onBox;
        MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                                  MessageIcon icon, MessageButtons buttons) override {
            if (caption == kContainerPlaceCaption && onBox)
                onBox();
            return ScriptedOperator::ShowMessage(text, caption, icon, buttons);
        }
    } ticking;
    // Four hundred ticks pass while the container box is open, far more than one step's limit of
    // 50.
    ticking.onBox = [this] {
        for (int tick = 0; tick < 400; ++tick) measure->OnTick();
    };
    measure.emplace(side, ticking, kPageWindow);
    ticking.messageAnswers.push_back(MessageAnswer::Ok);
    ASSERT_TRUE(measure->Start(kMeterIndex, kMeterModelTQ6));
    // Before the first answer, progress counts one per tick.
    for (int tick = 0; tick < 30; ++tick) measure->OnTick();
    EXPECT_EQ(measure->Progress(), 30);

    Answer(Reading{1e-5, At(4, 10, 0, 0)});
    EXPECT_TRUE(measure->Running()) << "the operator's reading time is no meter time-out";
    // The box's ticks still move the bar, but it stays at its maximum. The timeout count starts
    // again only when the container request is posted, so the box time is not counted.
    EXPECT_EQ(measure->Progress(), kContainerProgressMax) << "the bar stops at its end";
    EXPECT_EQ(side.Requests().size(), 2u);
    // Forty-nine ticks after the container request stay under the limit, which shows the count
    // restarted after the box.
    for (int tick = 0; tick < 49; ++tick) measure->OnTick();
    EXPECT_TRUE(measure->Running());
    EXPECT_EQ(measure->Progress(), kContainerProgressMax);

    Answer(Reading{5e-5, At(4, 10, 0, 10)});
    Answer(Reading{1e-5, At(4, 10, 0, 20)});
    EXPECT_TRUE(measure->Value().has_value());
    EXPECT_FALSE(measure->Running());
}

TEST_F(ContainerMeasurementTest, NothingRunsWhileIdle) {
    // A tick while idle must not move the progress.
    measure->OnTick();
    EXPECT_EQ(measure->Progress(), 0);
    Message other = MakeMessage(WM_SB_STATE, 1);
    // Messages other than meter results are not claimed.
    EXPECT_FALSE(measure->OnMeterResult(other));
    // A result arriving while idle is still claimed, but it must show nothing and post nothing.
    Deliver(std::make_unique<structMeterRequest>(), 0);
    EXPECT_TRUE(op.shown.empty());
    EXPECT_TRUE(side.posted.empty());
}

TEST_F(ContainerMeasurementTest, ASecondSequenceStartsFromAFreshProgress) {
    RunThrough({1e-5, At(4, 10, 0, 0)}, {5e-5, At(4, 10, 0, 10)}, {3e-5, At(4, 10, 0, 20)});
    const double first = *measure->Value();
    op.messageAnswers.push_back(MessageAnswer::Ok);
    ASSERT_TRUE(measure->Start(kMeterIndex, kMeterModelTQ6));
    EXPECT_EQ(measure->Progress(), 0);
    // Starting anew resets the progress, but the last value stays until the new sequence produces
    // one.
    EXPECT_EQ(*measure->Value(), first) << "the last value stays until a new one is measured";
    Answer(Reading{0.0, At(4, 11, 0, 0)});
    Answer(Reading{1e-4, At(4, 11, 0, 10)});
    Answer(Reading{0.0, At(4, 11, 0, 20)});
    // Both blanks are 0.0, so there is no drift and the value is 1e-4 / 1.5121357037e-4. Each
    // sequence releases once, giving 2 in all.
    EXPECT_NEAR(*measure->Value(), 1e-4 / 1.5121357037e-4, 1e-12);
    EXPECT_EQ(Releases(), 2u);
}

}  // namespace
}  // namespace kestrion
