// The constants that turn a second-generation meter's reading into a volume susceptibility,
// shared by the meter windows, the acquisition and the statistics: one copy of each.
#pragma once

namespace kestrion {

// A second-generation reading (taken against the zero reading) divided by this factor is
// the susceptibility in SI.
inline constexpr double kTq6SusceptibilityFactor = 1.5121357037e-4;

// 4 pi: an SI volume susceptibility divided by it is the cgs one.
inline constexpr double kFourPi = 12.566370616;

}  // namespace kestrion
