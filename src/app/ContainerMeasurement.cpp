/*
 * Runs the three-step container measurement on one meter: a blank reading, a reading with the
 * container in place, and a second blank, turned into a drift-corrected susceptibility. Start asks
 * the operator, reserves the meter through the switchboard and posts the first request.
 * OnMeterResult matches each answer to the single request in flight, and Advance stores the
 * reading, tells the operator to place or remove the container and posts the next step. OnTick
 * counts progress and fails a step whose meter answer takes too long. Success, failure, timeout,
 * cancel and destruction all end in Finish, which returns to Idle and releases the reservation
 * once.
 */
#include "app/ContainerMeasurement.h"

#include <cmath>
#include <utility>

#include "acquisition/Sequencer.h"
#include "core/Great.h"
#include "core/Notation.h"
#include "core/Susceptibility.h"
#include "meters/MeterInfo.h"
#include "meters/MeterMessages.h"
#include "platform/Text.h"
#include "report/Command.h"

namespace kestrion {

namespace {

// Names the step in the timeout message; Idle falls to the generic word.
const char* StepName(CContainerMeasurement::Step step) {
    switch (step) {
        case CContainerMeasurement::Step::FirstBlank:
            return "first blank measurement";
        case CContainerMeasurement::Step::Container:
            return "container measurement";
        case CContainerMeasurement::Step::SecondBlank:
            return "second blank measurement";
        default:
            return "measurement";
    }
}

// Milliseconds since 1601 of a calendar record; none for a record outside the calendar.
std::optional<std::int64_t> Milliseconds(const structDateTime& time) {
    FileTime fileTime = 0;
    if (!DateTimeToFileTime(time, fileTime))
        return std::nullopt;
    // A file time counts 100-nanosecond units, so dividing by 10000 gives milliseconds.
    return static_cast<std::int64_t>(fileTime / 10000);
}

}  // namespace

structContainerResult ComputeContainerSusceptibility(const structContainerReadings& readings,
                                                     double factor) {
    structContainerResult result;
    // Both the container and the second blank are taken relative to the first blank, so that blank
    // is the zero.
    const double container = readings.container - readings.blankBefore;
    const double blanks = readings.blankAfter - readings.blankBefore;

    // Full time stamps, so that a measurement across midnight keeps its order. Two blanks
    // read at the same moment (or out of order) leave no interval to share the drift over.
    const std::optional<std::int64_t> t1 = Milliseconds(readings.blankBeforeTime);
    const std::optional<std::int64_t> tC = Milliseconds(readings.containerTime);
    const std::optional<std::int64_t> t2 = Milliseconds(readings.blankAfterTime);
    if (t1 && tC && t2 && *t2 > *t1) {
        // Drift is spread linearly over time. Take blanks 0 and 10 at 0 s and 60 s, and a
        // container read of 110 at 20 s. Then share = 1/3 and drift = -3.33, giving (110 - 3.33) /
        // factor. Missing or unordered times leave the drift at 0.
        const double share = static_cast<double>(*tC - *t1) / static_cast<double>(*t2 - *t1);
        result.drift = -blanks * share;
    }

    // A zero factor gives 0 instead of dividing.
    result.value = factor != 0.0 ? (container + result.drift) / factor : 0.0;
    // The warning is considered only when the blanks moved more than kContainerDriftLimit and the
    // container reading is not zero. The percentage is truncated toward zero before comparing:
    // -3.33 on 110 is -3.03, so 3 is compared.
    if (std::fabs(blanks) > kContainerDriftLimit && container != 0.0) {
        const double percent = std::trunc(result.drift / container * 100.0);
        result.driftWarning = std::fabs(percent) > kContainerDriftPercent;
    }
    return result;
}

double ContainerConversionFactor(std::int64_t meterModel) {
    // TQ4 readings need no conversion; every other model takes kTq6SusceptibilityFactor.
    return meterModel == kMeterModelTQ4 ? 1.0 : kTq6SusceptibilityFactor;
}

std::int64_t CContainerMeasurement::StepLimitTicks(std::int64_t periodMs) {
    // Twice (1.5 periods + 1 s), truncated to whole milliseconds, then rounded up to whole ticks.
    // For example, a 2000 ms period gives 8000 ms.
    const auto wait = 2 * static_cast<std::int64_t>(1.5 * static_cast<double>(periodMs) + 1000.0);
    return (wait + kContainerTickMs - 1) / kContainerTickMs;
}

CContainerMeasurement::CContainerMeasurement(IMeterLink& meters, IOperatorMessages& messages,
                                             EndpointId window)
    : meters_(meters), messages_(messages), window_(window) {}

CContainerMeasurement::~CContainerMeasurement() {
    // Cancelling here keeps a destroyed sequence from leaving the meter reserved.
    Cancel();
}

bool CContainerMeasurement::Start(std::int64_t meterIndex, std::int64_t meterModel,
                                  std::int64_t periodMs) {
    // A second start or a negative index is refused before the operator is asked. Declining the
    // box leaves the earlier state as it was.
    if (Running() || meterIndex < 0)
        return false;
    if (messages_.ShowMessage(kContainerResetText, kContainerResetCaption, MessageIcon::Information,
                              MessageButtons::OkCancel) != MessageAnswer::Ok)
        return false;

    meterIndex_ = meterIndex;
    meterModel_ = meterModel;
    periodMs_ = periodMs;
    progress_ = 0;
    // Readings are cleared so an earlier run's values cannot enter this one.
    readings_ = {};
    if (!meters_.PostToSwitchboard(MakeMessage(WM_SB_RESERVE,
                                               static_cast<std::uint64_t>(meterIndex_),
                                               static_cast<std::int64_t>(window_)))) {
        // The reservation never went out, so reserved_ stays false and nothing will be released.
        messages_.ShowMessage(MeterAnswerText(3), kContainerHardwareCaption,
                              MessageIcon::Information, MessageButtons::Ok);
        return false;
    }
    // Set only once the reservation was posted. If the first request then fails, Fail releases it.
    reserved_ = true;
    return Request(Step::FirstBlank);
}

bool CContainerMeasurement::Request(Step step) {
    // Built as a measurement run builds the request of a blank or sample command: a blank
    // zeroes the meter, a sample is asked for as a susceptibility reading.
    auto request = MakeMeterRequest(
        window_, step == Step::Container ? MEAS_SUSCEPTIBILITY : kRequestKindZero, periodMs_);

    step_ = step;
    caption_ = step == Step::Container ? kContainerMeasuringCaption : kContainerZeroingCaption;
    stepTicks_ = 0;
    // The address is taken before ownership moves into the message; the returned payload is later
    // compared against it.
    const auto address = reinterpret_cast<std::uintptr_t>(request.get());
    if (!meters_.PostToSwitchboard(MakeMessage(WM_METER_MEASURE,
                                               static_cast<std::uint64_t>(meterIndex_), 0,
                                               Payload::Owned(std::move(request))))) {
        Fail(MeterAnswerText(3), kContainerHardwareCaption, MessageIcon::Information);
        return false;
    }
    // Zero means no request is outstanding, which both OnMeterResult and OnTick rely on.
    inFlight_ = address;
    return true;
}

bool CContainerMeasurement::OnMeterResult(Message& message) {
    if (message.id != WM_METER_RESULT)
        return false;
    // Taking the payload first means it is destroyed on every return, including answers that are
    // ignored.
    std::unique_ptr<structMeterRequest> request = message.payload.Take<structMeterRequest>();
    if (!Running() || inFlight_ == 0)
        return true;
    // A missing payload passes this check on purpose and is treated below as a refusal.
    if (request && reinterpret_cast<std::uintptr_t>(request.get()) != inFlight_)
        return true;  // the answer to a request given up on
    inFlight_ = 0;

    // Only the low 16 bits of wParam carry the status.
    const int status = static_cast<int>(message.wParam & 0xFFFF);
    if (!request) {
        // The switchboard refused the request it was handed; the code is its state.
        Fail(MeterAnswerText(status == 2 ? 2 : 3), kContainerHardwareCaption,
             MessageIcon::Information);
        return true;
    }
    if (status != 0) {
        Fail(MeterAnswerText(status), kContainerHardwareCaption, MessageIcon::Information);
        return true;
    }
    if (request->results.empty()) {
        Fail(kContainerNoReadingText, kContainerHardwareCaption, MessageIcon::Information);
        return true;
    }
    Advance(*request);
    return true;
}

void CContainerMeasurement::Advance(const structMeterRequest& request) {
    // Only the first result is used; the request leaves results non-empty here.
    const CMeasurement& reading = request.results.front();
    const double value = reading.measuredValue.ToDouble();
    switch (step_) {
        case Step::FirstBlank:
            readings_.blankBefore = value;
            readings_.blankBeforeTime = reading.time;
            // The caption is switched before the box, so it already names the next step while the
            // operator reads.
            caption_ = kContainerMeasuringCaption;
            messages_.ShowMessage(kContainerPlaceText, kContainerPlaceCaption,
                                  MessageIcon::Information, MessageButtons::Ok);
            // The sequence may have been cancelled while the operator read the box.
            if (step_ == Step::FirstBlank)
                Request(Step::Container);
            break;
        case Step::Container:
            readings_.container = value;
            readings_.containerTime = reading.time;
            caption_ = kContainerZeroingCaption;
            messages_.ShowMessage(kContainerRemoveText, kContainerRemoveCaption,
                                  MessageIcon::Information, MessageButtons::Ok);
            if (step_ == Step::Container)
                Request(Step::SecondBlank);
            break;
        case Step::SecondBlank: {
            readings_.blankAfter = value;
            readings_.blankAfterTime = reading.time;
            const structContainerResult result =
                ComputeContainerSusceptibility(readings_, ContainerConversionFactor(meterModel_));
            value_ = result.value;
            // The value is kept both as a number and as plain decimal text; Finish clears neither.
            valueText_ = ToPlainDecimal(CGreat(result.value));
            if (result.driftWarning)
                messages_.ShowMessage(kContainerDriftText, kContainerDriftCaption,
                                      MessageIcon::Warning, MessageButtons::Ok);
            Finish();
            break;
        }
        case Step::Idle:
            break;
    }
}

void CContainerMeasurement::OnTick() {
    if (!Running())
        return;
    // Progress grows on every tick while running, including while a box is open, and stops at
    // kContainerProgressMax.
    if (progress_ < kContainerProgressMax)
        ++progress_;
    // Only a request with the meter counts against the limit, not the operator's reading
    // of a box.
    if (inFlight_ == 0)
        return;
    ++stepTicks_;
    const std::int64_t limit = StepLimitTicks(periodMs_);
    if (stepTicks_ < limit)
        return;
    // Limit ticks converted to whole seconds, rounded up, for the message.
    const std::int64_t seconds = (limit * kContainerTickMs + 999) / 1000;
    // Fail clears inFlight_, so an answer that arrives later is dropped by OnMeterResult.
    Fail(Sprintf(kContainerTimeOutFormat, StepName(step_), static_cast<int>(seconds)),
         kContainerTimeOutCaption, MessageIcon::Error);
}

void CContainerMeasurement::Cancel() {
    // Finish runs only when there is a step or a reservation to undo.
    if (Running() || reserved_)
        Finish();
}

void CContainerMeasurement::Fail(std::u16string_view text, std::u16string_view caption,
                                 MessageIcon icon) {
    // State is reset before the box, so ticks or answers arriving while it is open find nothing to
    // act on.
    Finish();
    messages_.ShowMessage(text, caption, icon, MessageButtons::Ok);
}

void CContainerMeasurement::Finish() {
    step_ = Step::Idle;
    inFlight_ = 0;
    stepTicks_ = 0;
    caption_ = kContainerMeasureCaption;
    // The flag is cleared before posting, so the release goes out at most once even if the post
    // fails.
    if (reserved_) {
        reserved_ = false;
        meters_.PostToSwitchboard(MakeMessage(WM_SB_RELEASE,
                                              static_cast<std::uint64_t>(meterIndex_),
                                              static_cast<std::int64_t>(window_)));
    }
}

}  // namespace kestrion
