// The first-generation meter's side of its ASCII protocol: "TMR" takes a reading and
// answers five characters after the measuring period, "ZR" zeroes and answers nothing.
#pragma once

#include <cstdint>
#include <string>

#include "meter-sim/SimProtocol.h"

namespace kestrion::metersim {

class CSimTq4Protocol : public ISimProtocol {
public:
    void OnByte(std::uint8_t byte, ISimDeviceContext& context) override;
    void Reset() override;

    // The five characters for `value` (SI, already zeroed): sign and four digits in units
    // of 1e-5 for the 1 s period or 1e-6 for the 10 s period, cgs when `cgs`; readings
    // beyond the four digits stay at 9999.
    static std::string FormatReading(double value, std::uint32_t periodMs, bool cgs);

private:
    void TakeReading(ISimDeviceContext& context);
    void Zero(ISimDeviceContext& context);

    std::string recent_;  // the last bytes received, to find a command in
    std::uint64_t lastByteMs_ = 0;
    std::uint64_t busyUntilMs_ = 0;
};

}  // namespace kestrion::metersim
