#include "meter-sim/SimReadingModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrion::metersim {

namespace {

std::uint64_t SplitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t Rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

}  // namespace

CSimReadingModel::CSimReadingModel(const SimReadingConfig& config, std::uint64_t startMs)
    : config_(config), driftOriginMs_(startMs) {
    Reseed(config.seed);
}

void CSimReadingModel::Place(double susceptibility, std::optional<double> fdPercent) {
    hasSample_ = true;
    sample_ = susceptibility;
    sampleFd_ = fdPercent.value_or(config_.fdPercent);
}

void CSimReadingModel::Remove() {
    hasSample_ = false;
    sample_ = 0;
}

void CSimReadingModel::SetDriftPerMinute(double drift, std::uint64_t nowMs) {
    if (nowMs > driftOriginMs_) {
        driftOffset_ +=
            config_.driftPerMinute * static_cast<double>(nowMs - driftOriginMs_) / 60000.0;
        driftOriginMs_ = nowMs;
    }
    config_.driftPerMinute = drift;
}

// The generator is spelled out (xoshiro256**, seeded through splitmix64) rather than taken
// from <random>'s distributions, whose results differ between standard libraries: a seed
// must give the same readings wherever the simulator runs.
void CSimReadingModel::Reseed(std::uint64_t seed) {
    config_.seed = seed;
    std::uint64_t s = seed;
    for (auto& word : rngState_) {
        word = SplitMix64(s);
    }
    spareGaussian_.reset();
}

std::uint64_t CSimReadingModel::NextRandom() {
    const std::uint64_t result = Rotl(rngState_[1] * 5, 7) * 9;
    const std::uint64_t t = rngState_[1] << 17;
    rngState_[2] ^= rngState_[0];
    rngState_[3] ^= rngState_[1];
    rngState_[1] ^= rngState_[2];
    rngState_[0] ^= rngState_[3];
    rngState_[2] ^= t;
    rngState_[3] = Rotl(rngState_[3], 45);
    return result;
}

double CSimReadingModel::Gaussian() {
    if (spareGaussian_) {
        const double value = *spareGaussian_;
        spareGaussian_.reset();
        return value;
    }
    // Box-Muller on two uniforms in (0, 1].
    const double u1 = (static_cast<double>(NextRandom() >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = static_cast<double>(NextRandom() >> 11) * 0x1.0p-53;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * u2;
    spareGaussian_ = radius * std::sin(angle);
    return radius * std::cos(angle);
}

double CSimReadingModel::NoiseFor(std::uint32_t measuringMs) {
    if (config_.noise == 0) {
        return 0;
    }
    // Averaging over a longer period lowers the noise with the square root of the time;
    // very short periods are treated as 100 ms so the noise stays bounded.
    const double seconds = std::max<std::uint32_t>(measuringMs, 100) / 1000.0;
    return config_.noise / std::sqrt(seconds) * Gaussian();
}

SimFrequency CSimReadingModel::FrequencyFor(std::uint32_t kind) const {
    if (config_.autoFrequency) {
        if (kind == 201) {
            return SimFrequency::LF;
        }
        if (kind == 202) {
            return SimFrequency::HF;
        }
    }
    return frequency_;
}

double CSimReadingModel::TrueSusceptibility(std::uint64_t tMs, SimFrequency frequency) const {
    double drift = driftOffset_;
    if (tMs > driftOriginMs_) {
        drift += config_.driftPerMinute * static_cast<double>(tMs - driftOriginMs_) / 60000.0;
    }
    double value = config_.baseline + drift;
    if (hasSample_) {
        value += frequency == SimFrequency::HF ? sample_ * (1.0 - sampleFd_ / 100.0) : sample_;
    }
    return value;
}

double CSimReadingModel::Susceptibility(std::uint64_t tMs, SimFrequency frequency,
                                        std::uint32_t measuringMs) {
    return TrueSusceptibility(tMs, frequency) + NoiseFor(measuringMs);
}

double CSimReadingModel::TimePeriodMs(std::uint64_t tMs, SimFrequency frequency,
                                      std::uint32_t measuringMs) {
    const double base = frequency == SimFrequency::HF ? config_.hfPeriodMs : config_.lfPeriodMs;
    // An LC oscillator's period grows with the square root of the inductance, which the
    // sample raises by a factor (1 + susceptibility); to first order that is half of it.
    return base * (1.0 + Susceptibility(tMs, frequency, measuringMs) / 2.0);
}

}  // namespace kestrion::metersim
