// The fixed names the program shows or parses: report families, sensors, meters, protocol
// command kinds, specific corrections, table columns, units and colours, keyed by the codes
// that reports store. Every lookup returns the empty text for a code it does not know.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrion {

// Report families (0 = none chosen yet).
inline constexpr std::int64_t kFamilyNone = 0;
inline constexpr std::int64_t kFamilySampleStudy = 1;
inline constexpr std::int64_t kFamilyLinearStudy = 2;
inline constexpr std::int64_t kFamilySurfaceStudy = 3;
inline constexpr std::int64_t kFamilyDriftCheck = 4;

// Graph kinds of a report.
inline constexpr std::int64_t kGraphNone = 0;
inline constexpr std::int64_t kGraph2D = 1;
inline constexpr std::int64_t kGraphGrid = 2;

// Table column bits; the same values are the field codes of the measurement store.
inline constexpr std::int64_t kColumnSampleId = 0x0001;
inline constexpr std::int64_t kColumnPosition = 0x0002;
inline constexpr std::int64_t kColumnDepth = 0x0004;
inline constexpr std::int64_t kColumnTime = 0x0008;
inline constexpr std::int64_t kColumnDate = 0x0010;
inline constexpr std::int64_t kColumnRawValue = 0x0020;
inline constexpr std::int64_t kColumnValue = 0x0040;
inline constexpr std::int64_t kColumnSampleValue = 0x0080;
inline constexpr std::int64_t kColumnFactor = 0x0100;
inline constexpr std::int64_t kColumnOffset = 0x0200;
inline constexpr std::int64_t kColumnLatitude = 0x0400;
inline constexpr std::int64_t kColumnLongitude = 0x0800;
inline constexpr std::int64_t kColumnComment = 0x1000;

// Protocol command kinds.
inline constexpr std::int64_t kCommandSusceptibility = 1;
inline constexpr std::int64_t kCommandTimePeriod = 2;
inline constexpr std::int64_t kCommandDelay = 99;
inline constexpr std::int64_t kCommandBlank = 100;
inline constexpr std::int64_t kCommandSample = 200;
inline constexpr std::int64_t kCommandSampleLF = 201;
inline constexpr std::int64_t kCommandSampleHF = 202;

// Specific correction kinds.
inline constexpr std::int64_t kCorrectionNone = 0;
inline constexpr std::int64_t kCorrectionMass = 1;
inline constexpr std::int64_t kCorrectionVolume = 2;
inline constexpr std::int64_t kCorrectionDiameter = 3;
inline constexpr std::int64_t kCorrectionHeight = 4;

// Meter kinds and connection kinds.
inline constexpr std::int64_t kMeterPC = 0;
inline constexpr std::int64_t kMeterTQ4 = 1;
inline constexpr std::int64_t kMeterTQ6 = 2;
inline constexpr std::int64_t kConnectionSerial = 0;
inline constexpr std::int64_t kConnectionUsb = 1;

// The identifier a second-generation meter reports before its own one is known.
inline constexpr std::int64_t kUnknownMeterId = 9999;

// Unit codes.
inline constexpr std::int64_t kUnitSI = 0;
inline constexpr std::int64_t kUnitCgs = 1;
inline constexpr std::int64_t kUnitSecond = 2;
inline constexpr std::int64_t kUnitMillisecond = 3;
inline constexpr std::int64_t kUnitIndex = 10;
inline constexpr std::int64_t kUnitMeter = 20;

// Graph colours: 24-bit RGB values with red in the low byte.
inline constexpr std::int64_t kColourBlack = 0x000000;
inline constexpr std::int64_t kColourWhite = 0xFFFFFF;
inline constexpr std::int64_t kColourRed = 0x0000FF;
inline constexpr std::int64_t kColourYellow = 0x00FFFF;
inline constexpr std::int64_t kColourGreen = 0x00FF00;
inline constexpr std::int64_t kColourBlue = 0xFF0000;

struct structColourChoice {
    std::u16string_view name;
    std::int64_t value;
};

// The colours the colour pickers offer, in the order they list them.
inline constexpr std::array<structColourChoice, 6> kColourChoices{{
    {u"Black", kColourBlack},
    {u"White", kColourWhite},
    {u"Red", kColourRed},
    {u"Yellow", kColourYellow},
    {u"Green", kColourGreen},
    {u"Blue", kColourBlue},
}};

// Index into kColourChoices of a colour value, -1 for a colour the pickers do not offer.
std::int64_t GetColourIndex(std::int64_t colour);

// Report families.
std::u16string GetFamilyName(std::int64_t family);
std::u16string GetFamilyShortName(std::int64_t family);
std::u16string GetFamilyGraphCaption(std::int64_t family);

// The graph kind a new report of the family starts with; -1 for a code outside 1..4.
std::int64_t GetFamilyGraphKind(std::int64_t family);
// The column mask a new report of the family starts with; 0 for a code outside 1..4.
std::int64_t GetFamilyDefaultColumns(std::int64_t family);
// The sensor indexes the family can be chosen with, in the order they are offered. Empty
// for the drift check (any sensor, stored as 0) and for unknown families.
std::span<const std::int64_t> GetFamilySensors(std::int64_t family);

// Sensors of the first-generation meter (index 0 = none).
std::u16string GetSensorCode(std::int64_t sensor);
std::u16string GetSensorDescription(std::int64_t sensor);

// The three pieces of a meter's one-line description.
std::u16string GetMeterKindName(std::int64_t meterKind);
std::u16string GetConnectionName(std::int64_t connection);
// "- COM:n" for a first-generation meter; the identifier (and port, when there is one) for a
// second-generation meter; "Port:?" for anything else.
std::u16string GetMeterPortText(std::int64_t meterKind, std::int64_t port, std::int64_t meterId);

// Protocol command kinds.
std::u16string GetCommandName(std::int64_t kind);
// Exact, case-sensitive match; "Sample measurement (LF/HF)" parses as the LF kind. -1 when
// nothing matches.
std::int64_t ParseCommandName(std::u16string_view text);

// Specific corrections. The names end in one blank, which the parser requires.
std::u16string GetCorrectionName(std::int64_t kind);
std::int64_t ParseCorrectionName(std::u16string_view text);
std::u16string GetSusceptibilityLabel(std::int64_t kind);
std::u16string GetReferenceLabel(std::int64_t kind);
std::u16string GetSampleValueLabel(std::int64_t kind);
std::u16string GetSampleEntryLabel(std::int64_t kind);
std::u16string GetSampleColumnTitle(std::int64_t kind);
std::u16string GetSameValueLabel(std::int64_t kind);
// Validation messages for a bad reference value and a bad sample value ("None" for kind 0).
std::u16string GetReferenceError(std::int64_t kind);
std::u16string GetSampleError(std::int64_t kind);

// The plain title of one column bit. The sample-variable column (0x80) has none: its title
// comes from GetSampleColumnTitle. A mask of several bits has none either.
std::u16string GetColumnTitle(std::int64_t bit);

// Units: the short name of headers and axes, and the long caption.
std::u16string GetUnitName(std::int64_t unit);
std::u16string GetUnitCaption(std::int64_t unit);

// "Yes" exactly when the flag is 1.
std::u16string GetYesNo(std::int64_t flag);

}  // namespace kestrion
