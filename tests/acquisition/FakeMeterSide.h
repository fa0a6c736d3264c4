// A fake meter side and view for acquisition tests: it takes the messages a run posts to the
// switchboard, keeps the request in flight until the test answers it (with chosen readings
// and status, or with a refusal that carries no request), and runs the view's timers only
// when the test fires them. Nothing sleeps and nothing runs on another thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "acquisition/AcquisitionHost.h"
#include "acquisition/RunStateTestHook.h"
#include "acquisition/Sequencer.h"
#include "meters/MeterInfo.h"
#include "meters/MeterMessages.h"
#include "meters/MeterRequest.h"
#include "platform/SystemTime.h"
#include "report/ReportDocument.h"
#include "support/ScriptedOperator.h"

namespace kestrion::testing {

// One thread message the run posted, with the request's fields as they were when posted.
struct PostedMessage {
    std::uint32_t id = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    bool hasRequest = false;
    structMeterRequest request;  // a copy; the original travels with the message
    // How many items the operator had been shown when it was posted (-1 without an operator).
    std::int64_t shownBefore = -1;
};

class FakeMeterSide : public IMeterLink, public IAcquisitionView {
public:
    // ---- the switchboard ----
    int switchboardState = 1;
    std::vector<structMeterInfo> meters;  // the descriptions list, by index
    bool refusePosts = false;             // PostToSwitchboard fails (the thread is gone)
    std::vector<PostedMessage> posted;
    std::vector<std::int64_t> waitReadyCalls;
    const ScriptedOperator* observedOperator = nullptr;  // for PostedMessage::shownBefore

    int SwitchboardState() const override { return switchboardState; }
    std::int64_t MeterCount() const override { return static_cast<std::int64_t>(meters.size()); }
    std::optional<structMeterInfo> DescriptionAt(std::int64_t index) const override {
        if (index < 0 || index >= MeterCount())
            return std::nullopt;
        return meters[static_cast<std::size_t>(index)];
    }
    bool PostToSwitchboard(Message message) override {
        if (refusePosts)
            return false;
        PostedMessage entry{message.id, message.wParam, message.lParam, false, {}, -1};
        if (const structMeterRequest* request = message.payload.Get<structMeterRequest>()) {
            entry.hasRequest = true;
            entry.request = *request;
        }
        if (observedOperator != nullptr)
            entry.shownBefore = static_cast<std::int64_t>(observedOperator->shown.size());
        posted.push_back(std::move(entry));
        if (message.id == WM_METER_MEASURE || message.id == WM_METER_DELAY) {
            EXPECT_EQ(inFlight_, nullptr) << "a second request while one is in flight";
            inFlight_ = message.payload.Take<structMeterRequest>();
        }
        return true;
    }
    bool WaitMeterReady(std::int64_t index) override {
        waitReadyCalls.push_back(index);
        return true;
    }

    // ---- the view ----
    EndpointId window = 0x5150;
    std::map<int, std::int64_t> timers;                   // running timers and their periods
    std::vector<std::pair<int, std::int64_t>> timerSets;  // every SetTimer, in order
    int refreshes = 0;
    int controlsChanges = 0;
    int manualEntries = 0;
    int positionSettingsOpened = 0;
    bool positionSettingsAnswer = false;

    EndpointId Window() const override { return window; }
    void SetTimer(int id, std::int64_t milliseconds) override {
        timers[id] = milliseconds;
        timerSets.emplace_back(id, milliseconds);
    }
    void KillTimer(int id) override { timers.erase(id); }
    void Refresh() override { ++refreshes; }
    void ControlsChanged() override { ++controlsChanges; }
    void RunManualEntry() override { ++manualEntries; }
    bool OpenPositionSettings() override {
        ++positionSettingsOpened;
        return positionSettingsAnswer;
    }

    // ---- what the test does ----
    // The request the meter side holds, if any.
    const structMeterRequest* InFlight() const { return inFlight_.get(); }
    std::unique_ptr<structMeterRequest> TakeInFlight() { return std::move(inFlight_); }

    // The posted requests (measure and delay), in order.
    std::vector<PostedMessage> Requests() const {
        std::vector<PostedMessage> requests;
        for (const auto& entry : posted)
            if (entry.id == WM_METER_MEASURE || entry.id == WM_METER_DELAY)
                requests.push_back(entry);
        return requests;
    }
    // The ids of the posted messages, in order.
    std::vector<std::uint32_t> PostedIds() const {
        std::vector<std::uint32_t> ids;
        for (const auto& entry : posted) ids.push_back(entry.id);
        return ids;
    }

    // Answers the request in flight as a meter does: one reading of the request's kind and
    // the result word (meter number 1, the given code). `requestStatus` is what the meter
    // leaves in the request (-1 fine, 50 flagged). No reading is added for a delay.
    void Answer(CAcquisitionSequencer& run, double reading, std::uint16_t code = 0,
                std::int64_t requestStatus = -1) {
        AnswerAs(run, code == 0 ? std::optional<double>(reading) : std::nullopt, code,
                 requestStatus);
    }

    // Answers the request in flight with exactly these fields: the reading it carries (none:
    // an answer without a usable one), the result code, the status the meter leaves in the
    // request and the status flags a second-generation meter sent with it.
    void AnswerAs(CAcquisitionSequencer& run, std::optional<double> reading, std::uint16_t code,
                  std::int64_t requestStatus, std::int64_t meterFlags = 0) {
        std::unique_ptr<structMeterRequest> request = TakeInFlight();
        ASSERT_NE(request, nullptr) << "no request in flight";
        if (reading && request->kind != kRequestKindDelay) {
            CMeasurement measured;
            measured.measuredValue = CGreat(*reading);
            measured.kind = request->kind;
            request->results.push_back(measured);
        }
        request->status = requestStatus;
        request->meterFlags = meterFlags;
        Deliver(run, std::move(request), (std::uint64_t{1} << 16) | code);
    }

    // Hands a WM_METER_RESULT carrying `request` (which may be null) to the run.
    static void Deliver(CAcquisitionSequencer& run, std::unique_ptr<structMeterRequest> request,
                        std::uint64_t resultWord) {
        Message message =
            MakeMessage(WM_METER_RESULT, resultWord, 0, Payload::Owned(std::move(request)));
        EXPECT_TRUE(run.HandleMessage(message));
    }

    // The switchboard's refusal: the result word is its state and no request comes back
    // (the request in flight is destroyed with it).
    void Refuse(CAcquisitionSequencer& run, std::uint64_t code) {
        inFlight_.reset();
        Deliver(run, nullptr, code);
    }

    // Fires a running timer; false (and nothing happens) when it is not running.
    bool FireTimer(CAcquisitionSequencer& run, int id) {
        if (timers.count(id) == 0)
            return false;
        run.OnTimer(id);
        return true;
    }

private:
    std::unique_ptr<structMeterRequest> inFlight_;
};

// A TQ6 meter on USB in standby, as the switchboard lists it.
inline structMeterInfo Tq6Meter() {
    structMeterInfo info;
    info.model = kMeterModelTQ6;
    info.transport = kMeterTransportUsb;
    info.state = kMeterStateStandby;
    info.number = 1;
    info.texts[kMeterTextModel] = u"TQ6";
    return info;
}

inline structMeterInfo Tq4Meter() {
    structMeterInfo info = Tq6Meter();
    info.model = kMeterModelTQ4;
    info.transport = kMeterTransportSerial;
    info.port = 1;
    info.texts[kMeterTextModel] = u"TQ4";
    return info;
}

inline structCommand Blank(float period = 1000.0f) {
    return structCommand{CMD_BLANK, 1, period, 0};
}
inline structCommand Sample(std::int64_t iterations, float period = 1000.0f,
                            std::int64_t kind = CMD_SAMPLE) {
    return structCommand{kind, iterations, period, 0};
}
inline structCommand Delay(float period) {
    return structCommand{CMD_DELAY, 1, period, 0};
}

// A report bound to one TQ6 meter, a scripted operator, the fake meter side and the run,
// with a clock that stands still unless a test moves it.
struct RunFixture : public ::testing::Test {
    structDateTime now = [] {
        structDateTime time;
        time.year = 2024;
        time.month = 6;
        time.day = 11;
        time.dayOfWeek = 2;
        time.hour = 9;
        return time;
    }();
    ScopedUtcClock clock{[this] { return now; }};
    CKestrionDoc doc;
    ScriptedOperator op;
    FakeMeterSide side;
    CAcquisitionSequencer run{doc, op, side, side};

    RunFixture() {
        side.meters = {Tq6Meter()};
        side.observedOperator = &op;
        doc.meterDescription = u"TQ6 Via USB";
        doc.meterIndex = 0;
    }

    void SetProtocol(std::vector<structCommand> commands, std::int64_t cycles) {
        doc.protocol.commands = std::move(commands);
        doc.protocol.cycles = cycles;
    }
    // The switchboard reports ready with its list: the view binds to the report's meter.
    void Bind() { run.OnSwitchboardState(1, &side.meters); }

    // Blank x1, Sample x3; starts and takes the blank and the first sample ("Rock"), leaving
    // the second sample's request in flight and nothing shown.
    void StartWithOneSample() {
        SetProtocol({Blank(), Sample(3)}, 1);
        Bind();
        op.promptAnswers = {{kPromptProceed, u"Rock", {}}, {}, {}};
        run.StartCommand();
        side.Answer(run, 0.2);
        side.Answer(run, 0.2 + 1e-3);
        ASSERT_NE(side.InFlight(), nullptr);
        ASSERT_EQ(doc.store.Count(), 1);
        op.shown.clear();
    }

    // The same for the next case of a table: an empty report, nothing posted, a new group.
    void StartAfreshWithOneSample() {
        doc.store.Clear();
        side.posted.clear();
        CRunStateTestHook::Of(run).newGroup = true;
        run.Reset();
        StartWithOneSample();
    }

    // A stored sample named `name`.
    std::int64_t StoreNamed(const std::u16string& name) {
        CMeasurement record;
        record.SetValue(CGreat(1.0), 1, 0, 0);
        record.kind = MEAS_SUSCEPTIBILITY;
        record.name = name;
        return doc.AddMeasurement(record);
    }
};

}  // namespace kestrion::testing
