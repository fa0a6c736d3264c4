// The transport of a second-generation meter (serial or USB): the meter thread submits one
// packet at a time and learns of its end by WM_METER_PACKET_DONE or the packet's done event.
#pragma once

#include <cstdint>
#include <memory>

#include "meters/transport/MeterPacket.h"

namespace kestrion {

inline constexpr int kConnectionSuccess = 0;
// The general failure result; callers test only for a negative result.
inline constexpr int kConnectionFailure = -1;

// Bit that WaitIdle reports (and RestartWorkers takes) for a busy writer worker; USB also
// uses bit 0 for its reader worker.
inline constexpr int kWriterWorkerBit = 2;
inline constexpr int kReaderWorkerBit = 1;

// WaitIdle's bound when it waits: 39 rounds of 5 ms on the transport's clock, each ended the
// moment the workers turn idle.
inline constexpr std::int64_t kIdleWaitRoundMs = 5;
inline constexpr int kIdleWaitRounds = 39;

class IConnection {
public:
    virtual ~IConnection() = default;

    virtual int Start() = 0;
    // Ends the workers (bounded in time, even while a transfer is blocked) and disconnects.
    virtual int Stop() = 0;
    virtual int Connect() = 0;
    virtual int Disconnect() = 0;
    virtual int GetErrorCode() const = 0;
    virtual bool IsConnected() const = 0;
    // 0 when idle; otherwise the bits of the busy workers. With `wait`, first waits for the
    // workers to turn idle (woken as they do), at most 39 rounds of 5 ms.
    virtual int WaitIdle(bool wait) = 0;
    virtual int RestartWorkers(int mask) = 0;
    virtual bool IsIdle() const = 0;
    // Refused with error 24 while a transaction runs.
    virtual int Submit(std::shared_ptr<structMeterPacket> packet) = 0;
};

}  // namespace kestrion
