#include "acquisition/Sequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "core/Susceptibility.h"
#include "core/TextFormat.h"
#include "meters/MeterMessages.h"
#include "meters/ResultWord.h"
#include "meters/SwitchBoard.h"
#include "meters/transport/ConnectionErrors.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "report/DocumentJournal.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

constexpr char16_t kCaptionStart[] = u"Start Measurement";
constexpr char16_t kCaptionSelectMeter[] = u"Select Meter";
constexpr char16_t kCaptionManualEntry[] = u"Enter Measurement";
constexpr char16_t kCaptionHardwareError[] = u"HARDWARE ERROR";
constexpr char kLogArea[] = "acquisition";

constexpr char16_t kTextScanning[] =
    u"The connected devices are being scanned. Please try again when the scan is complete.";
constexpr char16_t kTextConnectionLost[] =
    u"Connection to the meter has been lost. Please check all connections, and repeat scan (F5)";
constexpr char16_t kTextBusy[] =
    u"The acquisition device is busy. Please take only one measurement at a time.";

// A command's period as whole milliseconds: truncated, and kept within the unsigned 32-bit
// range the meters and the progress figures work in (a damaged protocol may hold any float).
std::uint32_t WholeMilliseconds(float period) {
    if (!(period > 0.0f))
        return 0;
    if (period >= 4294967295.0f)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(period);
}

// A whole number of milliseconds for the progress figures: truncated, without the 32-bit
// cap of a request's duration (a command of many iterations may last longer than 2^32 ms),
// kept well inside 64 bits.
std::uint64_t ProgressMilliseconds(float period) {
    constexpr float kLargest = 4611686018427387904.0f;  // 2^62
    if (!(period > 0.0f))
        return 0;
    if (period >= kLargest)
        return std::uint64_t{1} << 62;
    return static_cast<std::uint64_t>(period);
}

// Sums and products of the progress figures stop at the top of the range instead of
// wrapping; only protocols of absurd length come near it.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    return a > top - b ? top : a + b;
}

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    return b != 0 && a > top / b ? top : a * b;
}

std::uint64_t NonNegative(std::int64_t value) {
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// The run's elapsed milliseconds once a command of `period` is loaded.
std::int64_t ElapsedAfter(std::int64_t elapsedMs, float period) {
    const std::uint64_t sum = SaturatingAdd(NonNegative(elapsedMs), ProgressMilliseconds(period));
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::int64_t>::max()));
}

bool HasCaption(const structRunControls& controls, std::u16string_view caption) {
    return controls.startCaption.find(caption) != std::u16string::npos;
}

}  // namespace

std::u16string MeterAnswerText(int status) {
    switch (status) {
        case 2:
            return kTextScanning;
        case 3:
            return kTextConnectionLost;
        case 5:
            return kTextBusy;
        default:
            return GetConnectionErrorText(status);
    }
}

CAcquisitionSequencer::CAcquisitionSequencer(CKestrionDoc& doc, IAcquisitionOperator& operatorUi,
                                             IMeterLink& meters, IAcquisitionView& view)
    : document(doc), operator_(operatorUi), meters_(meters), view_(view) {}

// ---- Messages and timers ---------------------------------------------------------------

bool CAcquisitionSequencer::HandleMessage(Message& message) {
    switch (message.id) {
        case WM_METER_RESULT: {
            std::unique_ptr<structMeterRequest> request =
                message.payload.Take<structMeterRequest>();
            if (tellingFault_)
                return true;
            // An answer to a request that is no longer the one in flight (it came back after
            // the watchdog gave up on it) must neither stop the current request's timers
            // nor be taken for the current step's reading.
            if (request && reinterpret_cast<std::uintptr_t>(request.get()) != requestInFlight &&
                acquiring)
                return true;
            view_.KillTimer(kWatchdogTimer);
            view_.KillTimer(kProgressTimer);
            requestInFlight = 0;
            const int status = static_cast<int>(message.wParam & 0xFFFF);
            if (request)
                OnStepResult(*request, status);
            else
                OnRequestRefused(status);
            return true;
        }
        case WM_SB_STATE:
            OnSwitchboardState(static_cast<int>(message.wParam),
                               message.payload.Get<std::vector<structMeterInfo>>());
            return true;
        case WM_SB_METER_COPY:
            if (const structMeterInfo* info = message.payload.Get<structMeterInfo>())
                OnMeterCopy(*info);
            return true;
        default:
            return false;
    }
}

void CAcquisitionSequencer::OnTimer(int id) {
    if (id == kWatchdogTimer) {
        // A timer that outlived its run (the view kills it late) must not end the next one.
        if (acquiring)
            OnWatchdog();
        else
            view_.KillTimer(kWatchdogTimer);
    } else if (id == kProgressTimer) {
        ++position.progressTicks;
        view_.ControlsChanged();
    }
}

// ---- Binding to a meter and the buttons -------------------------------------------------

void CAcquisitionSequencer::OnSwitchboardState(int switchboardState,
                                               const std::vector<structMeterInfo>* list) {
    position.state = RUN_IDLE;
    selectedMeterIndex = kMeterIndexNone;
    if (document.meterDescription == u"Manual Entry") {
        selectedMeterIndex = kMeterIndexManualEntry;
    } else if (switchboardState == 1 && !document.meterDescription.empty() && list != nullptr) {
        const std::int64_t index = document.meterIndex;
        if (index >= 0 && index < static_cast<std::int64_t>(list->size())) {
            selectedMeterIndex = index;
            meterDescription = (*list)[static_cast<std::size_t>(index)];
        }
    }
    RecomputeCaptions();
}

void CAcquisitionSequencer::OnMeterCopy(const structMeterInfo& info) {
    meterDescription.state = info.state;
}

namespace {

void UpdateSingleCycle(structRunControls& controls) {
    const bool on = HasCaption(controls, kCaptionStart) && !controls.stopVisible;
    controls.singleCycleVisible = on;
    controls.singleCycleEnabled = on;
}

std::u16string IdleCaption(std::int64_t selectedMeterIndex, const structMeterInfo& description) {
    if (selectedMeterIndex == kMeterIndexManualEntry)
        return kCaptionManualEntry;
    if (selectedMeterIndex == kMeterIndexNone || description.state != 0)
        return kCaptionSelectMeter;
    return kCaptionStart;
}

}  // namespace

void CAcquisitionSequencer::RecomputeCaptions() {
    controls.startCaption = IdleCaption(selectedMeterIndex, meterDescription);
    controls.startEnabled = true;
    UpdateSingleCycle(controls);
    view_.ControlsChanged();
}

void CAcquisitionSequencer::StartCommand() {
    position.singleCycle = false;
    position.elapsedMs = 0;
    // "Select Meter" opens the meter selection and a progress caption does nothing; both are
    // the view's business.
    if (!HasCaption(controls, kCaptionStart) && !HasCaption(controls, kCaptionManualEntry))
        return;
    controls.startEnabled = false;
    controls.singleCycleEnabled = false;
    view_.ControlsChanged();
    StartRun();
}

void CAcquisitionSequencer::StartSingleCycleCommand() {
    controls.startEnabled = false;
    controls.singleCycleEnabled = false;
    view_.ControlsChanged();
    position.singleCycle = true;
    StartRun();
}

// ---- The run ---------------------------------------------------------------------------

void CAcquisitionSequencer::StartRun() {
    // The controls as they were before Start; the run does not begin.
    const auto refuseStart = [this] {
        controls.startCaption = kCaptionStart;
        controls.startEnabled = true;
        controls.stopVisible = false;
        controls.stopEnabled = false;
        UpdateSingleCycle(controls);
        view_.ControlsChanged();
        stopRequested = true;
    };
    if (selectedMeterIndex != kMeterIndexManualEntry) {
        bool usable = selectedMeterIndex >= 0 && selectedMeterIndex < meters_.MeterCount() &&
                      meters_.SwitchboardState() == 1;
        if (usable) {
            const std::optional<structMeterInfo> info = meters_.DescriptionAt(selectedMeterIndex);
            // The view's own reservation may still show while its release is on its way.
            usable = info && (info->owner == 0 || info->owner == view_.Window());
        }
        if (!usable) {
            operator_.ShowMessage(u"The selected acquisition device seems to be in use!",
                                  kCaptionHardwareError, MessageIcon::Information,
                                  MessageButtons::Ok);
            refuseStart();
            return;
        }
    } else {
        // Manual Entry journals its records too; a journal that cannot be made is said
        // once, and the entries are still taken.
        std::string error;
        if (!document.Journal().Begin(error))
            operator_.ShowMessage(JournalFailureText(error), kJournalCaption, MessageIcon::Warning,
                                  MessageButtons::Ok);
        view_.RunManualEntry();
        view_.Refresh();
        RecomputeCaptions();
        return;
    }

    // Every record of the run reaches the disk in the journal before the run goes on; a
    // run whose records could not be kept safe does not start.
    if (std::string error; !document.Journal().Begin(error)) {
        operator_.ShowMessage(FromUtf8(error) +
                                  u" The run was not started: save the report somewhere it can be "
                                  u"written first.",
                              kJournalCaption, MessageIcon::Error, MessageButtons::Ok);
        refuseStart();
        return;
    }

    // A position that has issued nothing since it was set back is set back again, so that
    // the start takes the cycle count of this start (single cycle or not).
    if (document.store.Count() == 0 || position.stepKind == -1)
        newGroup = true;

    if (document.autoDepthInterruption != 0 && IsDepthLimitReached(nextTemplate.depth)) {
        const MessageAnswer answer = operator_.ShowMessage(
            u"The program has reached its pre-set maximum depth limit. \r\nClick 'Yes' to reset "
            u"the depth and start a new program (e.g. when a different sample is to be used) "
            u"\r\n Or \r\nClick 'No' to increase the current depth limit, before you "
            u"continue.\r\n",
            u"MAX DEPTH REACHED", MessageIcon::Question, MessageButtons::YesNoCancel);
        if (answer == MessageAnswer::Yes) {
            nextTemplate.depth = document.initialDepth;
            position.depthReset = true;
        } else if (answer == MessageAnswer::No) {
            view_.OpenPositionSettings();
            position.depthReset = false;
        } else {
            // The start command disabled the buttons; no run follows to enable them again.
            RecomputeCaptions();
            return;
        }
    }

    if (position.state != RUN_IDLE)
        return;
    const auto& commands = document.protocol.commands;
    if (commands.empty()) {
        operator_.ShowMessage(
            u"No valid measurement protocol has been defined. Before continuing, please select "
            u"'Meas. Protocol...' in the 'Settings' menu in order to create a valid protocol.",
            u"MEASUREMENT PROTOCOL ERROR:", MessageIcon::Error, MessageButtons::Ok);
        RecomputeCaptions();
        return;
    }

    Reset();
    recordsBeforeRun = document.store.Count();
    if (selectedMeterIndex >= 0)
        meters_.PostToSwitchboard(MakeMessage(WM_SB_RESERVE,
                                              static_cast<std::uint64_t>(selectedMeterIndex),
                                              static_cast<std::int64_t>(view_.Window())));
    // Counted as a 16-bit sum that stops as soon as it passes 1.
    std::uint16_t sampleIterations = 0;
    for (const structCommand& command : commands) {
        if (sampleIterations > 1)
            break;
        if (IsSampleKind(command.kind))
            sampleIterations = static_cast<std::uint16_t>(sampleIterations + command.iterations);
    }
    multiSample = sampleIterations > 1;

    bool issued;
    if (commands.front().kind >= CMD_SAMPLE) {
        // The meter is zeroed before the first sample; the inserted blank's advance takes
        // back what is added here, so the sample keeps its full iteration count.
        extraInitialBlank = true;
        position.iterationsLeft += 1;
        position.cyclesLeft += 1;
        issued = ExecuteStep(CMD_BLANK);
    } else {
        issued = ExecuteStep(-1);
    }
    if (issued) {
        position.state = RUN_MEASURING;
        acquiring = true;
        stopRequested = false;
        controls.stopVisible = true;
        controls.stopEnabled = true;
        UpdateSingleCycle(controls);
        view_.ControlsChanged();
    } else {
        // A cancelled first prompt leaves no inserted blank behind for the next start.
        if (extraInitialBlank) {
            extraInitialBlank = false;
            if (position.iterationsLeft > 0)
                position.iterationsLeft -= 1;
            if (position.cyclesLeft > 0)
                position.cyclesLeft -= 1;
        }
        Reset();
    }
}

void CAcquisitionSequencer::Reset() {
    acquiring = false;
    driftMessagesEnabled = true;
    position.state = RUN_IDLE;
    if (newGroup) {
        pendingGroup.clear();
        recordName.clear();
        idEditEnabled = true;
        if (!document.protocol.commands.empty())
            RewindPosition();
        extraInitialBlank = false;
        // Consumed: a later stop without a completed cycle resumes where it stopped.
        newGroup = false;
    }
    controls.startCaption = IdleCaption(selectedMeterIndex, meterDescription);
    controls.startEnabled = true;
    controls.stopVisible = false;
    controls.stopEnabled = false;
    UpdateSingleCycle(controls);
    view_.ControlsChanged();
    if (selectedMeterIndex >= 0)
        meters_.PostToSwitchboard(MakeMessage(WM_SB_RELEASE,
                                              static_cast<std::uint64_t>(selectedMeterIndex),
                                              static_cast<std::int64_t>(view_.Window())));
    view_.Refresh();
}

bool CAcquisitionSequencer::ExecuteStep(std::int64_t forcedKind) {
    const auto& commands = document.protocol.commands;
    if (position.commandIndex < 0 ||
        position.commandIndex >= static_cast<std::int64_t>(commands.size()))
        return false;
    structCommand command = commands[static_cast<std::size_t>(position.commandIndex)];
    std::int64_t kind = forcedKind == -1 ? command.kind : forcedKind;

    int answer;
    if (document.frequencyDependent != 0) {
        const bool proceed = PromptFrequencyStep(kind, command);
        if (proceed)
            meters_.WaitMeterReady(selectedMeterIndex);
        answer = proceed ? kPromptProceed : kPromptCancel;
    } else {
        answer = PromptStep(kind, command);
    }

    bool issue = answer == kPromptProceed;
    if (answer == kPromptRepeat) {
        newGroup = true;
        position = savedPosition;
        extraInitialBlank = savedExtraInitialBlank;
        if (position.commandIndex < 0 ||
            position.commandIndex >= static_cast<std::int64_t>(commands.size()))
            return false;
        command = commands[static_cast<std::size_t>(position.commandIndex)];
        kind = extraInitialBlank ? CMD_BLANK : command.kind;
        issue = true;
    } else if (lastMeasurement.groupId > 0 && !repeatGroups.empty() &&
               document.resolveRepeatsAtEnd == 0) {
        ResolveRepeats(false);
        if (document.resolveRepeatsAtEnd == 0) {
            promptMode = kPromptModeNormal;
            newGroup = false;
            return false;
        }
    }

    if (!issue) {
        if (document.driftCorrection == 0 || document.store.Count() == 0 ||
            !IsBlankKind(commands.back().kind))
            return false;
        position.commandIndex = static_cast<std::int64_t>(commands.size()) - 1;
        position.iterationsLeft = commands.back().iterations;
        position.cyclesLeft = 0;
        const MessageAnswer closing = operator_.ShowMessage(
            u"To enable drift correction, a blank measurement will be added at the end of the "
            u"cycle \r\n Please remove any sample from the sensing range before clicking 'OK'",
            u"WARNING: NO FINAL BLANK MEASUREMENT", MessageIcon::Warning, MessageButtons::OkCancel);
        if (closing != MessageAnswer::Ok)
            return false;
        return IssueStep(commands.back().kind, commands.back());
    }
    return IssueStep(kind, command);
}

bool CAcquisitionSequencer::IssueStep(std::int64_t kind, const structCommand& command) {
    const std::int64_t type = document.measurementType;
    std::int64_t requestKind = type;
    if (kind == CMD_DELAY) {
        requestKind = kRequestKindDelay;
    } else if (IsBlankKind(kind)) {
        requestKind = position.stepKind == -1 && meterDescription.model != kMeterModelTQ4
                          ? kRequestKindZero + type
                          : kRequestKindZero;
    }
    const std::uint32_t period = WholeMilliseconds(command.period);

    position.stepKind = kind;
    if (kind == CMD_DELAY)
        controls.startCaption = u"Delay...";
    else if (IsBlankKind(kind))
        controls.startCaption = u"Zeroing...";
    else
        controls.startCaption = u"Measuring...";
    UpdateSingleCycle(controls);
    view_.ControlsChanged();

    stepRepeated = false;
    if (!PostRequest(kind == CMD_DELAY ? WM_METER_DELAY : WM_METER_MEASURE, requestKind, period)) {
        // Nothing will answer; the operator is told why the run stops.
        operator_.ShowMessage(
            MeterFaultText({MeterFault::Gone, static_cast<int>(kResultNotConnected), 0},
                           meterDescription, false),
            kCaptionHardwareError, MessageIcon::Information, MessageButtons::Ok);
        return false;
    }
    return true;
}

bool CAcquisitionSequencer::PostRequest(std::uint32_t message, std::int64_t kind,
                                        std::uint32_t period) {
    auto request = MakeMeterRequest(view_.Window(), kind, period);
    postedRequest = {message, kind, period};
    position.progressTicks = 0;
    view_.SetTimer(kProgressTimer, period < 500 ? 25 : 50);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(request.get());
    if (!meters_.PostToSwitchboard(MakeMessage(message,
                                               static_cast<std::uint64_t>(selectedMeterIndex), 0,
                                               Payload::Owned(std::move(request))))) {
        // No timer may end a run that is not waiting for anything.
        view_.KillTimer(kProgressTimer);
        requestInFlight = 0;
        return false;
    }
    requestInFlight = address;
    const auto watchdog = static_cast<std::int64_t>(1.5 * static_cast<double>(period) + 1000.0);
    view_.SetTimer(kWatchdogTimer, 2 * watchdog);
    return true;
}

bool CAcquisitionSequencer::RepeatRequest(const std::string& cause) {
    // An unplugged meter leaves its index to the meter listed after it: the request goes
    // again only to the meter the run was bound to, while it is free or the run's own.
    const std::optional<structMeterInfo> meter = meters_.DescriptionAt(selectedMeterIndex);
    if (!meter || meter->identity != meterDescription.identity ||
        (meter->owner != 0 && meter->owner != view_.Window()))
        return false;
    KESTRION_LOG(LogLevel::Warning, kLogArea,
                 ToUtf8(FormatMeterDescription(meterDescription)) + ": " + cause +
                     "; the request goes to the meter once more");
    if (!PostRequest(postedRequest.message, postedRequest.kind, postedRequest.period))
        return false;
    stepRepeated = true;
    return true;
}

void CAcquisitionSequencer::TellMeterFault(const structMeterFault& fault) {
    // A message box runs the event loop: an answer or a notice that comes while it is open
    // (the meter's failure and the switchboard's word that it is gone come together) must
    // not be taken for a second fault of the run being ended.
    tellingFault_ = true;
    operator_.ShowMessage(MeterFaultText(fault, meterDescription, stepRepeated),
                          kCaptionHardwareError, MessageIcon::Information, MessageButtons::Ok);
    tellingFault_ = false;
}

void CAcquisitionSequencer::StopForFault(const structMeterFault& fault) {
    TellMeterFault(fault);
    stopRequested = true;
    position.state = RUN_STOPPING;
    // The cycle's records are processed as for a stop, so none keeps a temporary state.
    StopNow();
}

void CAcquisitionSequencer::OnStepResult(structMeterRequest& request, int status) {
    if (position.state != RUN_MEASURING && position.state != RUN_STOPPING) {
        // The run was cut off (a switchboard state message): this answer makes no record, but
        // the records already taken in the cycle are processed like those of a stopped run.
        if (acquiring)
            StopNow();
        else
            Reset();
        return;
    }

    const structMeterFault fault = ClassifyMeterAnswer(status, &request);
    if (fault.kind != MeterFault::None && !KeepsReading(fault.kind)) {
        // One transient fault of a step is tried again, unless a stop is waiting for this
        // answer; a second fault in a row, or any other, ends the run.
        if (IsTransientFault(fault.kind) && !stepRepeated && acquiring &&
            position.state == RUN_MEASURING) {
            if (RepeatRequest(MeterFaultSummary(fault)))
                return;
            StopForFault({MeterFault::Gone, static_cast<int>(kResultNotConnected), 0});
            return;
        }
        StopForFault(fault);
        return;
    }

    if (!acquiring) {
        Reset();
        return;
    }

    // The records before this one reached the disk while the meter measured; this one is
    // written at once and flushed while the next reading is taken.
    document.Journal().Settle();
    BuildRecord(request);
    view_.Refresh();

    if (document.Journal().Failed()) {
        // What follows could not be recovered after a crash: the run stops here, the Stop
        // way, and the operator is told to save.
        operator_.ShowMessage(JournalFailureText(document.Journal().Error()), kJournalCaption,
                              MessageIcon::Error, MessageButtons::Ok);
        stopRequested = true;
        position.state = RUN_STOPPING;
        StopNow();
        return;
    }

    savedPosition = position;
    savedExtraInitialBlank = extraInitialBlank;
    const bool insertedBlank = extraInitialBlank;
    const std::int64_t cyclesBefore = position.cyclesLeft;
    const int advance = Advance();

    // The inserted initial blank's advance takes back its extra cycle; that begins nothing.
    if (!insertedBlank && position.cyclesLeft != cyclesBefore && position.cyclesLeft != 0) {
        if (document.autoDepthInterruption != 0) {
            nextTemplate.depth = document.initialDepth;
            position.depthReset = true;
        } else if (document.autoGrid != 0) {
            nextTemplate.positionX = document.gridStartX;
            nextTemplate.positionY = document.gridStartY;
        }
    }

    if (position.state == RUN_LIMIT_REACHED) {
        const auto& commands = document.protocol.commands;
        if (document.driftCorrection != 0 && !IsBlankKind(lastMeasurement.kind)) {
            if (!commands.empty() && IsBlankKind(commands.back().kind)) {
                multiSample = false;
                position.state = RUN_MEASURING;
                position.commandIndex = static_cast<std::int64_t>(commands.size()) - 1;
                position.iterationsLeft = commands.back().iterations;
                position.elapsedMs = ElapsedAfter(position.elapsedMs, commands.back().period);
            }
        } else if (position.cyclesLeft > 1 && position.iterationsLeft > 1) {
            position.cyclesLeft -= 1;
            position.state = RUN_MEASURING;
            multiSample = true;
            if (document.autoDepthInterruption != 0) {
                nextTemplate.depth = document.initialDepth;
                position.depthReset = true;
            }
        }
    }

    // The meter's error or warning came with a reading, which is kept; a run does not go
    // on with such a meter, as it does not start with one.
    if (!stopRequested && fault.kind != MeterFault::None) {
        TellMeterFault(fault);
        position.state = RUN_STOPPING;
    }
    stopRequested = position.state == RUN_STOPPING;

    switch (position.state) {
        case RUN_STOPPING:
        case RUN_LIMIT_REACHED:
            if (!repeatGroups.empty())
                ResolveRepeats(true);
            if (!pendingGroup.empty())
                ProcessGroup();
            Reset();
            if (document.autoGrid != 0)
                gridRestart = true;
            view_.Refresh();
            break;
        case RUN_MEASURING: {
            const bool runEnded = (advance & kAdvanceRunEnded) != 0;
            if ((advance & (kAdvanceCycleEnded | kAdvanceRunEnded)) != 0) {
                newGroup = true;
                // Every end of a run asks for the repeats to be resolved, not only a stop.
                if (runEnded && !repeatGroups.empty())
                    ResolveRepeats(true);
                if (!pendingGroup.empty())
                    ProcessGroup();
                if (runEnded)
                    Reset();
                view_.Refresh();
            }
            if (runEnded)
                break;
            position.state = RUN_ISSUING;
            if (!ExecuteStep(-1)) {
                if (pendingGroup.size() > 1 && newGroup)
                    ProcessGroup();
                Reset();
            } else {
                position.state = RUN_MEASURING;
                if ((promptMode & kPromptModeRepeat) != 0 && IsSampleKind(lastMeasurement.kind))
                    OpenRepeatGroupForLast();
            }
            break;
        }
        default:
            Reset();
            break;
    }
}

void CAcquisitionSequencer::BuildRecord(const structMeterRequest& request) {
    if (request.kind == kRequestKindDelay || request.results.empty())
        return;
    CMeasurement record = request.results.front();
    // The reading is of the kind that was asked for, whatever the meter wrote into it.
    record.kind = request.kind;

    const std::int64_t type = document.measurementType;
    CGreat factor(std::int64_t{1});
    std::int64_t unit = -1;
    if (meterDescription.model == kMeterModelTQ4) {
        unit = 0;
    } else if (type == MEAS_SUSCEPTIBILITY) {
        factor = CGreat(kTq6SusceptibilityFactor);
        unit = 0;
    } else if (type == MEAS_TIME_PERIOD) {
        unit = 3;
    }

    const CGreat reading = record.measuredValue;
    CGreat value = CGreat(reading) - position.zeroReference;
    value = value / factor;
    switch (document.sensorIndex) {
        case 1:
            value.lowestExponent = -4;
            break;
        case 2:
        case 7:
            value.lowestExponent = -8;
            break;
        case 5:
            value.lowestExponent = -6;
            break;
        case 3:
        case 4:
        case 6:
        case 8:
        case 9:
            value.lowestExponent = -5;
            break;
        default:
            break;
    }
    record.SetValue(value, type, unit, 0);
    record.sensorIndex = document.sensorIndex;
    record.validRecord = record.IsValidRecord() ? 1 : 0;

    const bool repeating = (promptMode & (kPromptModeRepeat | kPromptModeRepeatAgain)) != 0;
    if (record.kind < kRequestKindZero) {
        if (document.frequencyDependent != 0) {
            record.recordId = document.store.NextId();
            if (!PairFrequencyRecord(record)) {
                lastMeasurement = record;
                return;
            }
        } else {
            record.name = BuildRecordName();
            if (repeating)
                record.groupId = PreviousRecord().groupId;
        }
        AssignPosition(record);
        const std::int64_t id = document.AddMeasurement(record);
        if (id == 0) {
            // A full report cannot take the reading: the run ends instead of dropping every
            // further reading unseen.
            operator_.ShowMessage(
                u"The report is full. No further measurement can be stored in it.",
                u"ACQUISITION ERROR!", MessageIcon::Error, MessageButtons::Ok);
            position.state = RUN_STOPPING;
            lastMeasurement = record;
            return;
        }
        if (document.frequencyDependent == 0 && repeating && record.groupId > 0 &&
            IsSampleKind(lastMeasurement.kind)) {
            const std::size_t size = AddToGroup(record.groupId, id);
            if (record.name.find(u'*') == std::u16string::npos) {
                record.name +=
                    u"*" + PadWithZeros(FormatInteger(static_cast<std::int64_t>(size)), 2);
                document.ReplaceMeasurement(record, id);
            }
        }
        nextTemplate = record;
    }

    pendingGroup.push_back(record);
    lastMeasurement = record;
    if (IsBlankKind(record.kind) && type != MEAS_TIME_PERIOD)
        position.zeroReference = reading;
}

int CAcquisitionSequencer::Advance() {
    const auto& commands = document.protocol.commands;
    if (extraInitialBlank) {
        extraInitialBlank = false;
        if (position.cyclesLeft > 0)
            position.cyclesLeft -= 1;
        if (position.iterationsLeft > 0)
            position.iterationsLeft -= 1;
        return 0;
    }
    if (commands.empty())
        return 0;

    const auto count = static_cast<std::int64_t>(commands.size());
    int result = 0;
    if (position.commandIndex >= 0 && position.commandIndex < count) {
        if (position.iterationsLeft > 0)
            position.iterationsLeft -= 1;
        if (position.iterationsLeft == 0) {
            position.commandIndex += 1;
            result = kAdvanceNextCommand;
            if (position.commandIndex >= count) {
                position.commandIndex = 0;
                if (position.cyclesLeft > 0)
                    position.cyclesLeft -= 1;
                result = kAdvanceNextCommand | kAdvanceCycleEnded;
            }
        }
    } else {
        position.commandIndex = 0;
        result = kAdvanceCycleEnded;
    }
    if (position.cyclesLeft == 0)
        return result + kAdvanceRunEnded;
    if (result != 0) {
        const structCommand& next = commands[static_cast<std::size_t>(position.commandIndex)];
        position.iterationsLeft = next.iterations;
        position.elapsedMs = ElapsedAfter(position.elapsedMs, next.period);
    }
    return result;
}

void CAcquisitionSequencer::ProcessGroup() {
    controls.startCaption = u"Processing...";
    UpdateSingleCycle(controls);
    view_.ControlsChanged();
    const CMeasurement closing =
        document.frequencyDependent != 0 ? ProcessGroupFrequency() : ProcessGroupDrift();
    pendingGroup.clear();
    if (IsBlankKind(closing.kind))
        pendingGroup.push_back(closing);
}

void CAcquisitionSequencer::StopRun() {
    controls.stopEnabled = false;
    const std::int64_t oldState = position.state;
    position.state = RUN_STOPPING;
    controls.startCaption = u"Stopping...";
    UpdateSingleCycle(controls);
    view_.ControlsChanged();
    if (oldState == RUN_MEASURING)
        return;  // the answer in flight ends the run
    stopRequested = true;
    StopNow();
}

namespace {

// The processing of a stopped cycle leaves its last sample (and anything after it) as it
// was measured. Nothing processes them later, so a temporary name given for the cycle's
// sake is replaced by the name the record would have received; a drift check numbers them
// on from `driftCounter` under `recordName`.
void GiveFinalNames(CKestrionDoc& document, const std::u16string& recordName,
                    std::int64_t& driftCounter, const std::vector<CMeasurement>& group) {
    for (const CMeasurement& pending : group) {
        if (!IsSampleKind(pending.kind) || pending.recordId <= 0)
            continue;
        CMeasurement stored;
        if (document.store.GetRecord(pending.recordId, stored) != kStoreOk ||
            stored.name.rfind(u"Temp~", 0) != 0)
            continue;
        if (document.reportFamily == 4) {
            driftCounter += 1;
            stored.name = recordName + u"_" + PadWithZeros(FormatInteger(driftCounter), 4);
        } else {
            stored.name = FinalRecordName(stored.name);
        }
        document.store.UpdateField(kFieldName, stored, pending.recordId);
        document.SetModifiedFlag();
    }
}

}  // namespace

void CAcquisitionSequencer::StopNow() {
    acquiring = false;
    stopRequested = true;
    view_.KillTimer(kProgressTimer);
    view_.KillTimer(kWatchdogTimer);
    requestInFlight = 0;
    bool holdsSample = false;
    for (const CMeasurement& record : pendingGroup)
        holdsSample = holdsSample || IsSampleKind(record.kind);
    // A group of blanks alone has nothing to process; kept, its last blank still opens the
    // drift bracket of the run's next sample when the run is resumed.
    if (holdsSample) {
        const std::vector<CMeasurement> group = pendingGroup;
        pendingGroup.back().completeFlag = -1;
        ProcessGroup();
        GiveFinalNames(document, recordName, driftCounter, group);
    }
    Reset();
}

void CAcquisitionSequencer::OnWatchdog() {
    // A request the meter left unanswered goes to it once more; an answer that still comes
    // to the first one is stale then.
    if (!stepRepeated && position.state == RUN_MEASURING &&
        RepeatRequest("no answer before the run's watchdog ran out"))
        return;
    const bool repeated = stepRepeated;
    StopNow();
    operator_.ShowMessage(MeterSilenceText(meterDescription, repeated), u"ACQUISITION ERROR!",
                          MessageIcon::Error, MessageButtons::Ok);
}

void CAcquisitionSequencer::OnRequestRefused(int code) {
    // The switchboard hands a refused request back without the request. A view has one
    // request in flight, so it was that one: the run ends as after an error answer rather
    // than waiting for an answer that never comes.
    if (!acquiring)
        return;
    StopForFault(ClassifyMeterAnswer(code, nullptr));
}

// ---- Settings applied between runs -----------------------------------------------------

void CAcquisitionSequencer::SelectMeter(std::int64_t index, const structMeterInfo& meter) {
    selectedMeterIndex = index;
    meterDescription = meter;
}

void CAcquisitionSequencer::RewindPosition() {
    const structMeasurementProtocol& protocol = document.protocol;
    position.zeroReference = CGreat(std::int64_t{0});
    position.stepKind = -1;
    position.commandIndex = 0;
    position.iterationsLeft = protocol.commands.empty() ? 0 : protocol.commands.front().iterations;
    position.progressTicks = 0;
    position.cyclesLeft = position.singleCycle ? 1 : protocol.cycles;
}

void CAcquisitionSequencer::RestartRunPosition() {
    RewindPosition();
    extraInitialBlank = false;
    savedPosition = position;
    savedExtraInitialBlank = false;
    newGroup = true;
}

void CAcquisitionSequencer::SetGridCursor(const CGreat& x, const CGreat& y) {
    gridCursorX = x;
    gridCursorY = y;
    // Compared as stored: assigning a CGreat normalises it.
    gridRestart = CGreatPoint(gridCursorX, gridCursorY) == document.GetGridStart();
}

// ---- Progress figures ------------------------------------------------------------------

std::uint32_t CAcquisitionSequencer::RunProgressPercent() const {
    if (stopRequested)
        return 0;
    std::uint64_t numerator;
    std::uint64_t denominator;
    if (document.autoGrid != 0) {
        // The walk began at the grid's start with this run; records the report held before
        // are no cells of it.
        const std::uint64_t added =
            NonNegative(document.store.Count() - std::max<std::int64_t>(recordsBeforeRun, 0));
        numerator = (added + 1) * 100;
        denominator = NonNegative(document.gridCountX) * NonNegative(document.gridCountY) + 1;
    } else {
        std::uint64_t cycleMs = 0;
        for (const structCommand& command : document.protocol.commands)
            cycleMs = SaturatingAdd(
                cycleMs,
                ProgressMilliseconds(static_cast<float>(command.iterations) * command.period));
        numerator = SaturatingMultiply(SaturatingAdd(NonNegative(position.elapsedMs), 1), 100);
        denominator =
            SaturatingAdd(SaturatingMultiply(cycleMs, NonNegative(document.protocol.cycles)), 1);
    }
    const std::uint64_t percent = numerator / denominator;
    return percent > 100 ? 0 : static_cast<std::uint32_t>(percent);
}

double CAcquisitionSequencer::StepProgressFraction() const {
    const auto& commands = document.protocol.commands;
    if (position.commandIndex < 0 ||
        position.commandIndex >= static_cast<std::int64_t>(commands.size()))
        return 1.0;
    const std::uint32_t period =
        WholeMilliseconds(commands[static_cast<std::size_t>(position.commandIndex)].period);
    const double tick = period < 500 ? 25.0 : 50.0;
    const double fraction =
        static_cast<double>(position.progressTicks) * tick / (static_cast<double>(period) + 1.0);
    if (fraction < 0.0)
        return 0.0;
    return fraction > 1.0 ? 1.0 : fraction;
}

}  // namespace kestrion
