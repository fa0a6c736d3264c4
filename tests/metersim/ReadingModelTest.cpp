/*
 * Tests for CSimReadingModel, which builds a susceptibility from a baseline, a linear drift from a
 * start time and an optional sample, and lowers the sample's share at HF by its frequency
 * dependence. It also picks the frequency for each measurement kind, adds seeded noise that
 * shrinks with the measuring time, and gives an oscillator time period. Each test starts from
 * Still() and changes only what it checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "meter-sim/SimReadingModel.h"

namespace kestrion::metersim {
namespace {

// A baseline of 2.0e-6 with no drift and no noise, so every expected value below is that baseline
// plus what the test itself adds.
SimReadingConfig Still() {
    SimReadingConfig config;
    config.baseline = 2.0e-6;
    config.driftPerMinute = 0;
    config.noise = 0;
    return config;
}

TEST(ReadingModel, AirReadingDriftsLinearlyAndKeepsItsCourseWhenTheRateChanges) {
    SimReadingConfig config = Still();
    config.driftPerMinute = 6.0e-7;
    // The model starts at 1000 ms, and drift counts from that time. One minute later, at 61000,
    // the reading is 2.0e-6 + 6.0e-7 = 2.6e-6. Half a minute later it is 2.3e-6, at HF as at LF,
    // because no sample is placed.
    CSimReadingModel model(config, 1000);
    EXPECT_DOUBLE_EQ(model.TrueSusceptibility(1000, SimFrequency::LF), 2.0e-6);
    EXPECT_DOUBLE_EQ(model.TrueSusceptibility(1000 + 60000, SimFrequency::LF), 2.6e-6);
    EXPECT_DOUBLE_EQ(model.TrueSusceptibility(1000 + 30000, SimFrequency::HF), 2.3e-6);

    // The new rate takes over from the value reached at 61000 ms. So 30 s at -1.2e-6 per minute
    // takes 2.6e-6 down by 0.6e-6 to 2.0e-6.
    model.SetDriftPerMinute(-1.2e-6, 1000 + 60000);
    EXPECT_DOUBLE_EQ(model.TrueSusceptibility(1000 + 60000, SimFrequency::LF), 2.6e-6)
        << "no jump when the rate changes";
    EXPECT_NEAR(model.TrueSusceptibility(1000 + 90000, SimFrequency::LF), 2.0e-6, 1e-18);
}

TEST(ReadingModel, SampleReadsLowerAtHighFrequencyByItsFrequencyDependence) {
    CSimReadingModel model(Still(), 0);
    // With 8 % frequency dependence, HF keeps 92 % of the sample: 1.0e-3 gives 0.92e-3 on top of
    // the baseline.
    model.Place(1.0e-3, 8.0);
    EXPECT_DOUBLE_EQ(model.TrueSusceptibility(0, SimFrequency::LF), 2.0e-6 + 1.0e-3);
    EXPECT_DOUBLE_EQ(model.TrueSusceptibility(0, SimFrequency::HF), 2.0e-6 + 0.92e-3);
    model.Place(1.0e-3);  // the configured default of 4 %
    EXPECT_DOUBLE_EQ(model.TrueSusceptibility(0, SimFrequency::HF), 2.0e-6 + 0.96e-3);
    model.Remove();
    EXPECT_DOUBLE_EQ(model.TrueSusceptibility(0, SimFrequency::HF), 2.0e-6);
}

TEST(ReadingModel, FrequencyForKindFollowsTheSwitchUnlessAutoModeIsOn) {
    CSimReadingModel model(Still(), 0);
    model.SetFrequency(SimFrequency::HF);
    EXPECT_EQ(model.FrequencyFor(201), SimFrequency::HF);
    model.SetAutoFrequency(true);
    // In auto mode, kind 201 reads at LF and 202 at HF, whatever the switch says.
    EXPECT_EQ(model.FrequencyFor(201), SimFrequency::LF);
    EXPECT_EQ(model.FrequencyFor(202), SimFrequency::HF);
    EXPECT_EQ(model.FrequencyFor(100), SimFrequency::HF) << "other kinds keep the switch";
}

// Draws `count` readings from a fresh model with noise 1.0e-7 and the given seed, all at time 0.
// Any spread in the values comes only from the noise generator.
std::vector<double> Readings(std::uint64_t seed, int count, std::uint32_t measuringMs) {
    SimReadingConfig config = Still();
    config.noise = 1.0e-7;
    config.seed = seed;
    CSimReadingModel model(config, 0);
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(model.Susceptibility(0, SimFrequency::LF, measuringMs));
    }
    return values;
}

TEST(ReadingModel, NoiseIsReproducibleFromItsSeed) {
    EXPECT_EQ(Readings(7, 50, 1000), Readings(7, 50, 1000));
    EXPECT_NE(Readings(7, 50, 1000), Readings(8, 50, 1000));

    CSimReadingModel model(Still(), 0);
    model.SetNoise(1e-7);
    model.Reseed(7);
    const double first = model.Susceptibility(0, SimFrequency::LF, 1000);
    model.Reseed(7);
    EXPECT_EQ(model.Susceptibility(0, SimFrequency::LF, 1000), first);
}

TEST(ReadingModel, NoiseIsCentredAndShrinksWithTheMeasuringTime) {
    // Gives the standard deviation of 20000 readings about the baseline as sqrt(mean of squares -
    // mean²), and hands back their mean through `mean`.
    const auto spread = [](std::uint32_t measuringMs, double& mean) {
        const std::vector<double> values = Readings(3, 20000, measuringMs);
        double sum = 0;
        double squares = 0;
        for (const double v : values) {
            sum += v - 2.0e-6;
            squares += (v - 2.0e-6) * (v - 2.0e-6);
        }
        mean = sum / values.size();
        return std::sqrt(squares / values.size() - mean * mean);
    };
    double mean = 0;
    const double oneSecond = spread(1000, mean);
    EXPECT_NEAR(oneSecond, 1.0e-7, 0.05e-7);
    EXPECT_NEAR(mean, 0, 0.03e-7);
    const double tenSeconds = spread(10000, mean);
    // Ten times the measuring time should shrink the spread by sqrt(10): 1.0e-7 becomes about
    // 3.16e-8.
    EXPECT_NEAR(tenSeconds, 1.0e-7 / std::sqrt(10.0), 0.05e-7 / std::sqrt(10.0));
}

TEST(ReadingModel, TimePeriodDependsOnFrequencyAndSample) {
    CSimReadingModel model(Still(), 0);
    // The expected period is the base period times 1 + half the susceptibility. At LF the base
    // period is 1.2 ms and at HF 0.12 ms, so the 2.0e-6 baseline gives a factor of 1 + 1.0e-6.
    EXPECT_NEAR(model.TimePeriodMs(0, SimFrequency::LF, 1000), 1.2 * (1 + 1.0e-6), 1e-15);
    EXPECT_NEAR(model.TimePeriodMs(0, SimFrequency::HF, 1000), 0.12 * (1 + 1.0e-6), 1e-15);
    // A 2.0e-2 sample gives a factor of at least 1 + 1.0e-2, so the LF period must come out above
    // 1.2 × 1.01.
    model.Place(2.0e-2);
    EXPECT_GT(model.TimePeriodMs(0, SimFrequency::LF, 1000), 1.2 * 1.01);
}

}  // namespace
}  // namespace kestrion::metersim
