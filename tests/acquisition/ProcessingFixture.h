// A sequencer with a report, a scripted operator and inert meter and view stand-ins, for
// the tests of what happens to records during and after a cycle: corrections, LF/HF pairs,
// positions and repeats. The run state is set up through the test hook; no run is driven.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "acquisition/RunStateTestHook.h"
#include "acquisition/Sequencer.h"
#include "platform/SystemTime.h"
#include "report/ReportDocument.h"
#include "support/ScriptedOperator.h"

namespace kestrion::testing {

class InertMeterLink : public IMeterLink {
public:
    int SwitchboardState() const override { return 1; }
    std::int64_t MeterCount() const override { return 0; }
    std::optional<structMeterInfo> DescriptionAt(std::int64_t) const override {
        return std::nullopt;
    }
    bool PostToSwitchboard(Message) override { return false; }
    bool WaitMeterReady(std::int64_t) override { return true; }
};

class RecordingView : public IAcquisitionView {
public:
    EndpointId Window() const override { return EndpointId{}; }
    void SetTimer(int, std::int64_t) override {}
    void KillTimer(int) override {}
    void Refresh() override { refreshed = true; }
    bool refreshed = false;
};

// 5 March 2024 at the given time of day (UTC).
inline structDateTime At(int hour, int minute, int second, int millisecond = 0) {
    structDateTime time;
    time.year = 2024;
    time.month = 3;
    time.day = 5;
    time.dayOfWeek = 2;
    time.hour = static_cast<std::uint16_t>(hour);
    time.minute = static_cast<std::uint16_t>(minute);
    time.second = static_cast<std::uint16_t>(second);
    time.millisecond = static_cast<std::uint16_t>(millisecond);
    return time;
}

inline CMeasurement Reading(std::int64_t kind, double value, const structDateTime& time,
                            const std::u16string& name = u" ") {
    CMeasurement record;
    record.SetValue(CGreat(value),
                    kind == MEAS_TIME_PERIOD ? MEAS_TIME_PERIOD : MEAS_SUSCEPTIBILITY,
                    kind == MEAS_TIME_PERIOD ? 3 : 0, 0);
    record.kind = kind;
    record.sensorIndex = 3;
    record.time = time;
    record.name = name;
    return record;
}

struct ProcessingFixture : public ::testing::Test {
    // The stored records' time stamps come from this clock unless a test sets them.
    ScopedUtcClock clock{[] { return At(12, 0, 0); }};
    CKestrionDoc doc;
    ScriptedOperator op;
    InertMeterLink link;
    RecordingView view;
    CAcquisitionSequencer seq{doc, op, link, view};

    // A blank of the cycle: pending only, never stored.
    CMeasurement& PendBlank(double value, const structDateTime& time) {
        ArrangeState(seq).pendingGroup.push_back(Reading(CMD_BLANK, value, time));
        return ArrangeState(seq).pendingGroup.back();
    }
    // A sample: stored, and its copy pending. Returns the pending copy.
    CMeasurement& PendSample(double value, const structDateTime& time, const std::u16string& name,
                             std::int64_t kind = MEAS_SUSCEPTIBILITY) {
        CMeasurement record = Reading(kind, value, time, name);
        doc.store.Insert(record);
        ArrangeState(seq).pendingGroup.push_back(record);
        return ArrangeState(seq).pendingGroup.back();
    }
    CMeasurement Stored(std::int64_t id) const {
        CMeasurement record;
        EXPECT_EQ(doc.store.GetRecord(id, record), kStoreOk) << "no stored record " << id;
        return record;
    }
    std::vector<ShownItem> Messages(const std::u16string& caption) const {
        std::vector<ShownItem> found;
        for (const auto& item : op.ShownOf("message"))
            if (item.caption == caption)
                found.push_back(item);
        return found;
    }
};

}  // namespace kestrion::testing
