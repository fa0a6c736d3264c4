// Shared pieces of the app-layer tests: a meter-window view that records what the model
// asks of it, a loop pump with a real-time limit, a serial port map without ports, and
// UTF-8 forms of the models' texts for readable failure messages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/HeadlessFrame.h"
#include "app/MeterWindowModel.h"
#include "meters/MeterInfo.h"
#include "platform/Text.h"
#include "support/ScopedSerialPorts.h"
#include "support/ScriptedOperator.h"

namespace kestrion::apptest {

// A meter window's widgets as the model sees them: timers are recorded, not run.
class CFakeMeterView : public IMeterWindowView {
public:
    void Refresh() override { ++refreshes; }
    void SetTimer(int id, std::int64_t milliseconds) override { timers[id] = milliseconds; }
    void KillTimer(int id) override {
        timers.erase(id);
        kills.push_back(id);
    }
    IOperatorMessages& Messages() override { return messages; }

    int refreshes = 0;
    std::map<int, std::int64_t> timers;  // running timers and their periods
    std::vector<int> kills;
    testing::ScriptedOperator messages;
};

// Pumps `loop` until `condition` holds or `realMs` of real time have passed; the condition
// is looked at after every event and at least every 50 ms.
inline bool PumpUntil(CHeadlessLoop& loop, const std::function<bool()>& condition,
                      std::int64_t realMs = 20000) {
    const std::int64_t deadline = CHeadlessLoop::NowMs() + realMs;
    while (!condition()) {
        const std::int64_t now = CHeadlessLoop::NowMs();
        if (now >= deadline)
            return false;
        loop.PumpOnce(std::min(deadline, now + 50));
    }
    return true;
}

// Pumps `loop` for `realMs` of real time, handling whatever comes meanwhile (used to give
// a message that must not come the time to come).
inline void PumpFor(CHeadlessLoop& loop, std::int64_t realMs) {
    const std::int64_t deadline = CHeadlessLoop::NowMs() + realMs;
    while (CHeadlessLoop::NowMs() < deadline) loop.PumpOnce(deadline);
}

using test::CScopedSerialPorts;

inline std::string U8(const std::u16string& text) {
    return ToUtf8(text);
}

inline std::vector<std::string> U8(const std::vector<std::u16string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(ToUtf8(line));
    return out;
}

// The message boxes of one caption that `messages` was shown.
inline std::vector<testing::ShownItem> BoxesWithCaption(const testing::ScriptedOperator& messages,
                                                        std::u16string_view caption) {
    std::vector<testing::ShownItem> boxes;
    for (const auto& item : messages.ShownOf("message"))
        if (item.caption == caption)
            boxes.push_back(item);
    return boxes;
}

// A switchboard meter record with the fields a meter list shows.
inline structMeterInfo MeterRecord(std::int64_t model, std::int64_t transport, std::int64_t port,
                                   std::int64_t number, std::uint64_t identity,
                                   std::int64_t state = 0, std::uint64_t owner = 0) {
    structMeterInfo meter;
    meter.model = model;
    meter.transport = transport;
    meter.port = port;
    meter.number = number;
    meter.identity = identity;
    meter.state = state;
    meter.owner = owner;
    return meter;
}

}  // namespace kestrion::apptest
