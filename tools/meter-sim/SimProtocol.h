// The seam between the simulator engine and the wire protocol of one meter generation:
// a protocol parses the host's bytes and schedules its answers through the context.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "meter-sim/SimReadingModel.h"
#include "meter-sim/SimTypes.h"

namespace kestrion::metersim {

// The device's settable state that outlives any single exchange.
struct SimDeviceState {
    SimDeviceTexts texts;
    char portLetter = 'C';
    std::uint32_t tq4PeriodMs = 1000;
    bool tq4Cgs = false;
    double tq4Zero = 0;              // reading subtracted after the last "ZR", SI
    std::uint32_t measureCount = 0;  // readings taken since start-up
    std::uint64_t hostAcksGood = 0;  // host acknowledgements of data packets, checksum matched
    std::uint64_t hostAcksBad = 0;   // and those that reported a checksum mismatch
};

class ISimDeviceContext;

// Produces bytes for the host once their time has come; `dueMs` is that time (a reading
// reflects the sample and the drift at the end of its measuring period).
using SimProducer =
    std::function<std::vector<std::uint8_t>(std::uint64_t dueMs, ISimDeviceContext& context)>;

// What the engine offers a protocol. Called with the engine's lock held.
class ISimDeviceContext {
public:
    virtual ~ISimDeviceContext() = default;
    virtual std::uint64_t NowMs() const = 0;
    virtual const SimTiming& Timing() const = 0;
    virtual SimDeviceState& State() = 0;
    virtual CSimReadingModel& Model() = 0;
    // The device's status flags (subsystem in the high, kind in the low four bits).
    virtual std::uint8_t StatusFlags() const = 0;
    // Queues an answer for `dueMs`.
    virtual void Send(std::uint64_t dueMs, SimProducer producer) = 0;
    // Forgets every answer not yet due.
    virtual void CancelPending() = 0;
    // Counts a complete command. False when the device is to stay silent about it.
    virtual bool BeginCommand(const std::string& description) = 0;
    // True when `fault` takes effect now; uses up one of its count.
    virtual bool TakeFault(SimFault fault) = 0;
    virtual void Log(const std::string& line) = 0;
};

class ISimProtocol {
public:
    virtual ~ISimProtocol() = default;
    // One byte from the host.
    virtual void OnByte(std::uint8_t byte, ISimDeviceContext& context) = 0;
    // The host went away: forget any half-received packet.
    virtual void Reset() = 0;
};

}  // namespace kestrion::metersim
