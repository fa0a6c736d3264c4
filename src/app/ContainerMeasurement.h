// The correction page's "Measure" button without widgets: the empty container's own
// susceptibility, measured on the spot as blank, container, blank against one meter, with
// the drift between the two blanks taken out. The page drives it with the operator's press,
// the meter's answers (WM_METER_RESULT to the page's window) and a 100 ms timer, and shows
// its caption, progress and value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "acquisition/AcquisitionHost.h"
#include "core/OperatorMessages.h"
#include "meters/MeterRequest.h"
#include "platform/Messages.h"
#include "platform/SystemTime.h"

namespace kestrion {

inline constexpr char16_t kContainerMeasureCaption[] = u"Measure";
inline constexpr char16_t kContainerZeroingCaption[] = u"Zeroing...";
inline constexpr char16_t kContainerMeasuringCaption[] = u"Measuring...";

inline constexpr char16_t kContainerResetText[] =
    u"Please remove any sample from the sensing range\nThis measurement will take "
    u"approximatively 1 minute. Thank you for your patience.";
inline constexpr char16_t kContainerResetCaption[] = u"METER RESET:";
inline constexpr char16_t kContainerPlaceText[] =
    u"Please place the empty container within measurement range of the sensor.";
inline constexpr char16_t kContainerPlaceCaption[] = u"CONTAINER MEASUREMENT:";
inline constexpr char16_t kContainerRemoveText[] =
    u"Please remove the empty container from the sensing range.";
inline constexpr char16_t kContainerRemoveCaption[] = u"BLANK MEASUREMENT:";
inline constexpr char16_t kContainerDriftText[] =
    u"The predefined drift limit has been exceeded.\nThe measurements might not be reliable.";
inline constexpr char16_t kContainerDriftCaption[] = u"DRIFT WARNING!";
// A step the meter never answered; %s names the step, %d the seconds waited.
inline constexpr char kContainerTimeOutFormat[] =
    "The meter did not answer the %s within %d seconds.\nThe container measurement has been "
    "stopped. Make sure that the sensor is still connected to the PC.";
inline constexpr char16_t kContainerTimeOutCaption[] = u"ACQUISITION ERROR!";
// A successful answer that carries no reading.
inline constexpr char16_t kContainerNoReadingText[] =
    u"The meter did not return a reading.\nThe container measurement has been stopped.";
inline constexpr char16_t kContainerHardwareCaption[] = u"HARDWARE ERROR";

// The progress bar: 0 to 305, one step per 100 ms tick.
inline constexpr int kContainerProgressMax = 305;
inline constexpr std::int64_t kContainerTickMs = 100;
// The measuring period asked of the meter for each of the three readings: the one period
// both meter generations take for blanks and samples alike.
inline constexpr std::int64_t kContainerPeriodMs = 1000;
// A blank's reading beyond this is drift worth a warning (together with the share below).
inline constexpr double kContainerDriftLimit = 1e-4;
inline constexpr int kContainerDriftPercent = 25;

// The value of the container from its three readings: the blank before (B1), the container
// (C) and the blank after (B2), each read against the meter's own zero, with their full time
// stamps (UTC). `factor` turns a reading into a susceptibility in SI.
struct structContainerReadings {
    double blankBefore = 0.0;
    structDateTime blankBeforeTime;
    double container = 0.0;
    structDateTime containerTime;
    double blankAfter = 0.0;
    structDateTime blankAfterTime;
};

struct structContainerResult {
    // d = -(B2 - B1) x (tC - t1) / (t2 - t1); 0 when the blanks' times give no interval
    // (t2 not after t1, or a time stamp outside the calendar).
    double drift = 0.0;
    // ((C - B1) + d) / factor.
    double value = 0.0;
    // |B2 - B1| above the limit and the drift more than 25 % of C - B1 (whole percent). A
    // container that reads the same as the blank (C - B1 = 0) has no share to judge.
    bool driftWarning = false;
};
structContainerResult ComputeContainerSusceptibility(const structContainerReadings& readings,
                                                     double factor);

// What one reading of the meter's model is divided by to give SI: the second-generation
// factor, or 1 for a first-generation meter, whose readings already are SI.
double ContainerConversionFactor(std::int64_t meterModel);

class CContainerMeasurement {
public:
    enum class Step { Idle, FirstBlank, Container, SecondBlank };

    // `window` is the page's window: it owns the meter while measuring and receives the
    // answers. Both references must outlive this object.
    CContainerMeasurement(IMeterLink& meters, IOperatorMessages& messages, EndpointId window);
    // Releases the meter if it is still reserved.
    ~CContainerMeasurement();
    CContainerMeasurement(const CContainerMeasurement&) = delete;
    CContainerMeasurement& operator=(const CContainerMeasurement&) = delete;

    // "Measure" with the meter at `meterIndex` of the switchboard's list. Asks the operator
    // to clear the sensor first; false when the operator cancelled, the index names no meter,
    // a sequence is already running or the switchboard could not be reached.
    bool Start(std::int64_t meterIndex, std::int64_t meterModel,
               std::int64_t periodMs = kContainerPeriodMs);
    // WM_METER_RESULT to the page's window; false for any other message. An answer to a
    // request that is no longer awaited is dropped.
    bool OnMeterResult(Message& message);
    // The page's 100 ms timer while Running(): advances the progress and ends a step the
    // meter has not answered within its limit.
    void OnTick();
    // The page or the wizard goes away: ends the sequence without a value, meter released.
    void Cancel();

    bool Running() const { return step_ != Step::Idle; }
    Step CurrentStep() const { return step_; }
    const std::u16string& ButtonCaption() const { return caption_; }
    bool ButtonEnabled() const { return !Running(); }
    // The progress bar stands in the place of the value while measuring.
    bool ProgressVisible() const { return Running(); }
    int Progress() const { return progress_; }
    // The last value measured (plain decimal text), none before the first full sequence.
    const std::optional<double>& Value() const { return value_; }
    const std::u16string& ValueText() const { return valueText_; }
    bool MeterReserved() const { return reserved_; }

    // How many ticks a step may wait for its answer: twice (1.5 x period + 1 s), as a
    // measurement run waits for any answer, in whole ticks.
    static std::int64_t StepLimitTicks(std::int64_t periodMs);

private:
    bool Request(Step step);
    void Advance(const structMeterRequest& request);
    void Fail(std::u16string_view text, std::u16string_view caption, MessageIcon icon);
    void Finish();

    IMeterLink& meters_;
    IOperatorMessages& messages_;
    EndpointId window_;

    Step step_ = Step::Idle;
    std::int64_t meterIndex_ = -1;
    std::int64_t meterModel_ = -1;
    std::int64_t periodMs_ = kContainerPeriodMs;
    bool reserved_ = false;
    // Address of the request in flight; 0 while none is (also while the operator is asked).
    std::uintptr_t inFlight_ = 0;
    std::int64_t stepTicks_ = 0;
    int progress_ = 0;
    structContainerReadings readings_;
    std::u16string caption_ = kContainerMeasureCaption;
    std::optional<double> value_;
    std::u16string valueText_;
};

}  // namespace kestrion
