// The simulated meter itself, independent of how its bytes travel: host bytes go in with
// Write, the meter's answers come out of Read once their time has come. The pseudo-terminal
// server feeds it serial bytes; a simulated USB backend feeds it bulk-out transfers and
// serves bulk-in reads from it. Every call is thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meter-sim/SimProtocol.h"
#include "meter-sim/SimReadingModel.h"
#include "meter-sim/SimTypes.h"

namespace kestrion::metersim {

class CSimEngine : private ISimDeviceContext {
public:
    // Without a clock the steady system clock is used.
    explicit CSimEngine(const SimConfig& config, SimClock clock = {});
    ~CSimEngine() override;
    CSimEngine(const CSimEngine&) = delete;
    CSimEngine& operator=(const CSimEngine&) = delete;

    SimMeterModel MeterModel() const { return model_; }
    std::uint64_t NowMs() const override;

    // Bytes from the host (serial input, or a bulk-out transfer). Ignored while unplugged.
    void Write(std::span<const std::uint8_t> bytes);
    // The meter's bytes that are due by now, at most `maxBytes` of them; the rest stay
    // queued for the next call (a bulk-in transfer reads what its buffer holds).
    std::vector<std::uint8_t> Read(std::size_t maxBytes = SIZE_MAX);
    // Clock time at which Read will next have something new; nothing when idle. A time
    // in the past means "now".
    std::optional<std::uint64_t> NextOutputDueMs() const;
    // The host closed the line: half-received commands and unsent answers are dropped.
    void HangUp();

    // Reading model, as the operator handles the sensor.
    void PlaceSample(double susceptibility, std::optional<double> fdPercent = std::nullopt);
    void RemoveSample();
    void SetFrequency(SimFrequency frequency);
    void SetAutoFrequency(bool on);
    void SetDriftPerMinute(double drift);
    void SetNoise(double noise);
    void Reseed(std::uint64_t seed);
    SimReadingConfig ReadingConfig() const;
    SimFrequency Frequency() const;
    std::optional<double> Sample() const;

    // Device settings.
    SimDeviceTexts DeviceTexts() const;
    void SetDeviceTexts(const SimDeviceTexts& texts);
    char PortLetter() const;
    void SetPortLetter(char letter);
    void SetTq4Period(std::uint32_t periodMs);  // 1000 or 10000
    std::uint32_t Tq4Period() const;
    void SetTq4Cgs(bool cgs);
    bool Tq4Cgs() const;
    std::uint64_t HostAcksGood() const;
    std::uint64_t HostAcksBad() const;
    std::uint64_t CommandsReceived() const;

    // Faults. `count`: 0 off, -1 always, n > 0 the next n occasions.
    void SetFault(SimFault fault, int count);
    int FaultCount(SimFault fault) const;
    // Status flags carried by every acknowledgement (0 = standby, no condition).
    void SetStatusFlags(std::uint8_t flags);
    std::uint8_t GetStatusFlags() const;
    // After `commands` more commands have been answered the meter is unplugged; 0 unplugs
    // at once, -1 never.
    void SetDisconnectAfter(int commands);
    void ClearFaults();
    void Unplug();
    // Plugs the meter back in: no pending work, no disconnect armed.
    void Plug();
    bool IsUnplugged();

    // Receives one line per exchange (for a verbose terminal). Called with the engine's
    // lock held: the callback must not call back into the engine.
    void SetLog(std::function<void(const std::string&)> log);

private:
    // ISimDeviceContext, used by the protocol with the lock held.
    const SimTiming& Timing() const override { return timing_; }
    SimDeviceState& State() override { return state_; }
    CSimReadingModel& Model() override { return reading_; }
    std::uint8_t StatusFlags() const override { return statusFlags_; }
    void Send(std::uint64_t dueMs, SimProducer producer) override;
    void CancelPending() override;
    bool BeginCommand(const std::string& description) override;
    bool TakeFault(SimFault fault) override;
    void Log(const std::string& line) override;

    void AdvanceLocked();
    void UnplugLocked();

    mutable std::mutex mutex_;
    SimMeterModel model_;
    SimClock clock_;
    SimTiming timing_;
    SimDeviceState state_;
    CSimReadingModel reading_;
    std::unique_ptr<ISimProtocol> protocol_;
    std::multimap<std::uint64_t, SimProducer> pending_;  // equal times keep their order
    std::vector<std::uint8_t> ready_;
    std::array<int, kSimFaultCount> faults_{};
    std::uint8_t statusFlags_ = 0;
    int commandsBeforeUnplug_ = -1;  // -1: no disconnect armed
    std::uint64_t commands_ = 0;
    bool unplugPending_ = false;
    bool unplugged_ = false;
    std::function<void(const std::string&)> log_;
};

}  // namespace kestrion::metersim
