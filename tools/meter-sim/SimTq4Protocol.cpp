/*
 * Answers the first-generation meter's ASCII commands from a short window of received bytes.
 * OnByte spots "TMR" or "ZR" at the window's end. TakeReading schedules a five-character reply
 * after the measuring period, and Zero stores a reading that later replies subtract. busyUntilMs_
 * ignores a new TMR while one is still being counted.
 */
#include "meter-sim/SimTq4Protocol.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace kestrion::metersim {

// Worked case: 1.234e-4 SI at the 1 s period is 12.34 counts of 1e-5, rounded to 12 and sent as
// "+0012"; at the 10 s period it is 123.4, sent as "+0123".
std::string CSimTq4Protocol::FormatReading(double value, std::uint32_t periodMs, bool cgs) {
    // The 10 s period gives one more digit; the host knows this from its own request
    // duration and puts the decimal point back in.
    const double unit = periodMs >= 5000 ? 1e-6 : 1e-5;
    const double shown = cgs ? value / (4.0 * std::numbers::pi) : value;
    double counts = std::round(shown / unit);
    // NaN fails every comparison, so it lands here and, not being below zero, comes out as
    // "+9999".
    if (!(counts <= 9999)) {  // also catches NaN
        counts = counts < 0 ? -9999 : 9999;
    }
    if (counts < -9999) {
        counts = -9999;
    }
    const long long whole = static_cast<long long>(counts);
    char text[32];
    std::snprintf(text, sizeof text, "%c%04lld", whole < 0 ? '-' : '+', whole < 0 ? -whole : whole);
    return text;
}

void CSimTq4Protocol::OnByte(std::uint8_t byte, ISimDeviceContext& context) {
    const std::uint64_t now = context.NowMs();
    // Bytes left from before a pause longer than the inter-byte timeout can't join a new command.
    if (!recent_.empty() && now - lastByteMs_ > context.Timing().interByteTimeoutMs) {
        recent_.clear();
    }
    lastByteMs_ = now;
    recent_.push_back(static_cast<char>(byte));
    if (recent_.size() >= 3 && recent_.compare(recent_.size() - 3, 3, "TMR") == 0) {
        recent_.clear();
        TakeReading(context);
    } else if (recent_.size() >= 2 && recent_.compare(recent_.size() - 2, 2, "ZR") == 0) {
        recent_.clear();
        Zero(context);
    } else if (recent_.size() > 2) {
        recent_.erase(0, recent_.size() - 2);
    }
}

void CSimTq4Protocol::Reset() {
    recent_.clear();
    busyUntilMs_ = 0;
}

void CSimTq4Protocol::TakeReading(ISimDeviceContext& context) {
    if (!context.BeginCommand("TMR")) {
        return;
    }
    const std::uint64_t now = context.NowMs();
    if (now < busyUntilMs_) {
        // A real meter is deaf while it counts; the answer already on its way still comes.
        context.Log("TMR ignored: a reading is still being taken");
        return;
    }
    const std::uint32_t period = context.State().tq4PeriodMs;
    const std::uint64_t due = now + period;
    busyUntilMs_ = due;
    // Faults are drawn when the command arrives and travel by copy into the producer.
    const bool garbled = context.TakeFault(SimFault::WrongAck);
    const bool cut = context.TakeFault(SimFault::ShortReply);
    const bool notNumber = context.TakeFault(SimFault::BadReading);
    const SimFrequency frequency = context.Model().Frequency();
    context.Send(due, [=](std::uint64_t at, ISimDeviceContext& ctx) {
        SimDeviceState& state = ctx.State();
        // tq4Zero is read when the reply is produced, so a ZR received during the measuring period
        // already applies to this reading.
        const double value = ctx.Model().Susceptibility(at, frequency, period) - state.tq4Zero;
        ++state.measureCount;
        std::string text = FormatReading(value, period, state.tq4Cgs);
        if (notNumber) {
            text = "+-+-0";  // passes a check for number characters, but is no number
        }
        if (garbled) {
            text[2] = '?';
        }
        if (cut) {
            text.pop_back();
        }
        ctx.Log("TMR -> \"" + text + "\"");
        return std::vector<std::uint8_t>(text.begin(), text.end());
    });
}

void CSimTq4Protocol::Zero(ISimDeviceContext& context) {
    if (!context.BeginCommand("ZR")) {
        return;
    }
    SimDeviceState& state = context.State();
    CSimReadingModel& model = context.Model();
    // The zero is one noisy reading at the current period and frequency, taken at once rather than
    // after the period.
    state.tq4Zero = model.Susceptibility(context.NowMs(), model.Frequency(), state.tq4PeriodMs);
    context.Log("ZR: zeroed");
}

}  // namespace kestrion::metersim
