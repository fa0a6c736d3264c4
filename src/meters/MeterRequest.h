// structMeterRequest: one measurement or delay request. The requester allocates it and posts
// it; it belongs to whoever holds the message it travels in, and the receiver of the final
// result message frees it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Messages.h"
#include "report/Measurement.h"

namespace kestrion {

// Request kinds the meters look at; every other kind is a measurement kind that is passed
// to the meter unchanged.
inline constexpr std::int64_t kRequestKindDelay = 99;
inline constexpr std::int64_t kRequestKindZero = 100;

// The word values the acquisition puts in words 4 and 5.
inline constexpr std::int64_t kRequestWord4Default = 0;
inline constexpr std::int64_t kRequestWord5Default = 26;

struct structMeterRequest {
    EndpointId window = 0;              // receives the result
    std::vector<CMeasurement> results;  // one record per successful reading
    std::int64_t kind = 0;
    std::int64_t duration = 0;  // measuring period or delay, milliseconds
    std::int64_t count = 0;     // readings to take
    std::int64_t word4 = kRequestWord4Default;
    std::int64_t word5 = kRequestWord5Default;
    // -1 while pending or on success (50 when a second-generation meter flagged a
    // condition); otherwise a connection error code.
    std::int64_t status = -1;
    // The status flags a second-generation meter sent with its reading (its state byte:
    // error and warning bits, see GetMeterStatusText); 0 from a first-generation meter.
    std::int64_t meterFlags = 0;
};

// One reading (or one delay) of `kind` for `window`, as the acquisition asks for it.
inline std::unique_ptr<structMeterRequest> MakeMeterRequest(EndpointId window, std::int64_t kind,
                                                            std::int64_t durationMs) {
    auto request = std::make_unique<structMeterRequest>();
    request->window = window;
    request->kind = kind;
    request->duration = durationMs;
    request->count = 1;
    return request;
}

}  // namespace kestrion
