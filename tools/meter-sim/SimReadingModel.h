// What the simulated sensor "sees": the air reading with its slow drift, the sample the
// operator placed, the LF/HF difference, and reproducible noise.
#pragma once

#include <cstdint>
#include <optional>

#include "meter-sim/SimTypes.h"

namespace kestrion::metersim {

class CSimReadingModel {
public:
    // `startMs` is the clock time at which the drift starts from the baseline.
    CSimReadingModel(const SimReadingConfig& config, std::uint64_t startMs);

    // Places a sample of the given volume susceptibility (SI at LF). Its HF reading is
    // lower by `fdPercent` percent (the configured default when not given).
    void Place(double susceptibility, std::optional<double> fdPercent = std::nullopt);
    void Remove();
    bool HasSample() const { return hasSample_; }
    double SampleValue() const { return sample_; }
    double SampleFdPercent() const { return sampleFd_; }

    void SetFrequency(SimFrequency frequency) { frequency_ = frequency; }
    SimFrequency Frequency() const { return frequency_; }
    void SetAutoFrequency(bool on) { config_.autoFrequency = on; }
    bool AutoFrequency() const { return config_.autoFrequency; }

    // Changes the drift rate from `nowMs` on; the drift reached so far is kept.
    void SetDriftPerMinute(double drift, std::uint64_t nowMs);
    void SetNoise(double noise) { config_.noise = noise; }
    void SetBaseline(double baseline) { config_.baseline = baseline; }
    void Reseed(std::uint64_t seed);
    const SimReadingConfig& Config() const { return config_; }

    // The frequency a measurement of `kind` runs at.
    SimFrequency FrequencyFor(std::uint32_t kind) const;

    // The noiseless susceptibility at time `tMs` (air reading + drift + sample).
    double TrueSusceptibility(std::uint64_t tMs, SimFrequency frequency) const;

    // One reading averaged over `measuringMs`: longer measurements are quieter.
    double Susceptibility(std::uint64_t tMs, SimFrequency frequency, std::uint32_t measuringMs);

    // The sensor oscillator's period in ms; it lengthens with the susceptibility it sees.
    double TimePeriodMs(std::uint64_t tMs, SimFrequency frequency, std::uint32_t measuringMs);

private:
    double Gaussian();
    double NoiseFor(std::uint32_t measuringMs);
    std::uint64_t NextRandom();

    SimReadingConfig config_;
    std::uint64_t driftOriginMs_;
    double driftOffset_ = 0;  // drift accumulated before the last change of rate
    bool hasSample_ = false;
    double sample_ = 0;
    double sampleFd_ = 0;
    SimFrequency frequency_ = SimFrequency::LF;
    std::uint64_t rngState_[4] = {};
    std::optional<double> spareGaussian_;
};

}  // namespace kestrion::metersim
