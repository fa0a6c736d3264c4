/*
 * Holds the constant tables behind the catalogue lookups and answers each lookup by indexing or
 * scanning them. Families, sensors, corrections, meter kinds and connections are numbered from 0
 * and read by position after a range check. Command kinds, column bits and units have sparse codes
 * and are found by a linear scan of their rows. Each getter copies the matched text into a new
 * string, and gives the empty text, -1 or 0 when the code is out of range or absent.
 */
#include "core/Catalogues.h"

#include "platform/Text.h"

namespace kestrion {

namespace {

// One row of a sparse table: a stored code and its text. The text views a string literal, so a row
// needs no allocation.
struct structCodedText {
    std::int64_t code;
    std::u16string_view text;
};

// Looks a code up in a table of {code, text} rows.
template <size_t N>
std::u16string FindText(const std::array<structCodedText, N>& table, std::int64_t code) {
    // Linear scan where the first match wins, so a code listed twice answers with its earlier row.
    for (const auto& row : table) {
        if (row.code == code)
            return std::u16string(row.text);
    }
    // An unknown code gives the empty text, as every text lookup here does.
    return {};
}

// Looks a text up in a table of {code, text} rows: whole text, case-sensitive.
template <size_t N>
std::int64_t FindCode(const std::array<structCodedText, N>& table, std::u16string_view text) {
    // Whole-text comparison with no trimming or case folding, so "delay" does not match "Delay".
    // The first matching row wins.
    for (const auto& row : table) {
        if (row.text == text)
            return row.code;
    }
    // -1 marks no match; no code in kCommandTexts is negative, so the caller can test for it.
    return -1;
}

// A table indexed directly by a small code 0..N-1.
template <size_t N>
std::u16string TextAt(const std::array<std::u16string_view, N>& table, std::int64_t index) {
    // The unsigned comparison after the sign test rejects a too-large index. For kMeterKinds (N =
    // 3), index 3 or -1 gives the empty text.
    if (index < 0 || static_cast<std::uint64_t>(index) >= N)
        return {};
    return std::u16string(table[static_cast<size_t>(index)]);
}

// One family's texts, plus the graph kind and column mask that a new report of that family starts
// with.
struct structFamilyRow {
    std::u16string_view name;
    std::u16string_view shortName;
    std::u16string_view graphCaption;
    std::int64_t graphKind;
    std::int64_t defaultColumns;
};

// Indexed by family code, so the row order must follow kFamilyNone..kFamilyDriftCheck (0..4). For
// example, the linear study's default mask is 0x0001 | 0x0004 | 0x0040 | 0x1000 = 0x1045.
constexpr std::array<structFamilyRow, 5> kFamilies{{
    {u"No family selected", u"Not Set", u"", -1, 0},
    {u"Individual sample study", u"Sample Study", u"sample study (no graph):", kGraphNone,
     kColumnSampleId | kColumnValue | kColumnSampleValue | kColumnComment},
    {u"Core and down-hole survey", u"Linear Study", u"Core & down-hole survey (2D graph(z)):",
     kGraph2D, kColumnSampleId | kColumnDepth | kColumnValue | kColumnComment},
    {u"Surface survey", u"Surface Study", u"Surface survey (2D grid):", kGraphGrid,
     kColumnSampleId | kColumnPosition | kColumnValue | kColumnComment},
    {u"Drift Check", u"Drift Study", u"Drift Check (2D Graph(time))", kGraph2D,
     kColumnSampleId | kColumnTime | kColumnValue | kColumnComment},
}};

// Null for a code outside 0..4, which each family getter turns into its own empty answer.
const structFamilyRow* FamilyRow(std::int64_t family) {
    if (family < 0 || static_cast<std::uint64_t>(family) >= kFamilies.size())
        return nullptr;
    return &kFamilies[static_cast<size_t>(family)];
}

// Indexes into kSensors, in the order they are offered: the sample study offers TQ4B, TQ4E, TQ4G
// and TQ4K.
constexpr std::array<std::int64_t, 4> kSampleStudySensors{2, 5, 7, 9};
constexpr std::array<std::int64_t, 4> kLinearStudySensors{3, 5, 8, 9};
constexpr std::array<std::int64_t, 3> kSurfaceStudySensors{4, 6, 9};

struct structSensorRow {
    std::u16string_view code;
    std::u16string_view description;
};

// The letters I and J are not used for sensors.
constexpr std::array<structSensorRow, 10> kSensors{{
    {u"N/C", u"No Device Selected"},
    {u"TQ4A", u"TQ4A The Ancestor"},
    {u"TQ4B", u"TQ4B dual Frequency sensor"},
    {u"TQ4C", u"TQ4C core logging sensor"},
    {u"TQ4D", u"TQ4D field survey loop"},
    {u"TQ4E", u"TQ4E surface scanning sensor"},
    {u"TQ4F", u"TQ4F field survey probe"},
    {u"TQ4G", u"TQ4G small sample sensor"},
    {u"TQ4H", u"TQ4H down hole probe"},
    {u"TQ4K", u"TQ4K surface scanning sensor"},
}};

// A row's position is the sensor index that reports store, so inserting a row would shift every
// stored sensor.
const structSensorRow* SensorRow(std::int64_t sensor) {
    if (sensor < 0 || static_cast<std::uint64_t>(sensor) >= kSensors.size())
        return nullptr;
    return &kSensors[static_cast<size_t>(sensor)];
}

// Indexed through TextAt by meter kind (kMeterPC, kMeterTQ4, kMeterTQ6 = 0..2) and by connection
// kind (0 serial, 1 USB).
constexpr std::array<std::u16string_view, 3> kMeterKinds{u"PC", u"TQ4 Meter",
                                                         u"Multi-Susceptibility Meter"};
constexpr std::array<std::u16string_view, 2> kConnections{u"RS232", u"USB"};

// Display names by code; the row order does not matter here because FindText matches on the code.
constexpr std::array<structCodedText, 7> kCommandNames{{
    {kCommandSusceptibility, u"Magnetic susceptibility measurement"},
    {kCommandTimePeriod, u"Time period measurement"},
    {kCommandDelay, u"Delay"},
    {kCommandBlank, u"Blank measurement"},
    {kCommandSample, u"Sample measurement"},
    {kCommandSampleLF, u"Sample measurement (LF)"},
    {kCommandSampleHF, u"Sample measurement (HF)"},
}};

// The protocol lists offer a combined LF/HF entry; it stands for the LF command, which the
// sequencer pairs with an HF reading.
constexpr std::array<structCodedText, 8> kCommandTexts{{
    {kCommandBlank, u"Blank measurement"},
    {kCommandSample, u"Sample measurement"},
    {kCommandSusceptibility, u"Magnetic susceptibility measurement"},
    {kCommandTimePeriod, u"Time period measurement"},
    {kCommandSampleLF, u"Sample measurement (LF/HF)"},
    {kCommandSampleHF, u"Sample measurement (HF)"},
    {kCommandSampleLF, u"Sample measurement (LF)"},
    {kCommandDelay, u"Delay"},
}};

// All the texts one correction kind needs in the forms: the field labels, the sample column title,
// the same-value label and two validation messages.
struct structCorrectionRow {
    std::u16string_view name;
    std::u16string_view susceptibilityLabel;
    std::u16string_view referenceLabel;
    std::u16string_view sampleValueLabel;
    std::u16string_view sampleEntryLabel;
    std::u16string_view sampleColumnTitle;
    std::u16string_view sameValueLabel;
    std::u16string_view referenceError;
    std::u16string_view sampleError;
};

// Indexed by correction kind 0..4. The names keep their trailing blank because ParseCorrectionName
// compares whole texts, so "Mass Specific" without it gives -1.
constexpr std::array<structCorrectionRow, 5> kCorrections{{
    {u"None", u"Vol. Susc.", u"No correction selected", u"No correction selected",
     u"No correction selected", u"No Sample Info", u"No correction selected:", u"None", u"None"},
    {u"Mass Specific ", u"Mass Susc.", u"Empty container mass in g", u"Full container Mass in g",
     u"Volume of the sample in ml", u"Sample Weight in g", u"Not relevant",
     u"\nThe mass set cannot be zero or negative.\nPlease set it again.",
     u"\nThe mass of the sample + the container cannot be smaller\n than the mass of the "
     u"container. Please set it again."},
    {u"Volume Specific ", u"Vol. Susc.", u"Reference volume for correction in ml",
     u"Volume of the sample in ml", u"Volume of the sample in ml", u"Sample Vol. in ml",
     u"Use same volume for all samples:",
     u"\nThe volume set cannot be zero or negative.\nPlease set it again.",
     u"The volume set cannot be zero or negative.\nThe volume of the sample cannot be greater "
     u"than the volume of the container.\nPlease set it again."},
    {u"Diameter Specific ", u"Vol. Susc.", u"Sensor's diameter in mm",
     u"Diameter of the core in mm", u"Diameter of the core in mm", u"Sample Diam. in mm",
     u"Use constant core diameter:",
     u"\nThe diameter set cannot be zero or negative.\nPlease set it again.",
     u"The diameter set cannot be zero or negative.\nThe diameter of the core cannot be greater "
     u"than the volume of the container.\nPlease set it again."},
    {u"Height Specific ", u"Vol. Susc.", u"Calibration vial height in mm",
     u"Sample fill Height in mm", u"Sample fill Height in mm", u"Sample Height in mm",
     u"Use same height for all vials:",
     u"\nThe height set cannot be zero or negative.\nPlease set it again.",
     u"The height set cannot be zero or negative.\nThe height of the sample cannot be greater "
     u"than the height of the container.\nPlease set it again."},
}};

// field is a pointer to member that picks one column of the row, so one range check serves every
// correction getter. For example, kind 2 with &structCorrectionRow::sampleColumnTitle gives
// "Sample Vol. in ml".
std::u16string CorrectionText(std::int64_t kind, std::u16string_view structCorrectionRow::*field) {
    if (kind < 0 || static_cast<std::uint64_t>(kind) >= kCorrections.size())
        return {};
    return std::u16string(kCorrections[static_cast<size_t>(kind)].*field);
}

// Keyed by single column bits. kColumnSampleValue (0x0080) has no row, and a mask such as 0x0041
// matches no row, so both give the empty title.
constexpr std::array<structCodedText, 13> kColumnTitles{{
    {0, u"Nothing, Nada, que tchi"},
    {kColumnSampleId, u"Sample ID"},
    {kColumnPosition, u"Position (x/y)"},
    {kColumnDepth, u"Depth (z)"},
    {kColumnTime, u"Time (h:min:s)"},
    {kColumnDate, u"Date (D/M/Y)"},
    {kColumnRawValue, u"Raw Meas."},
    {kColumnValue, u"Meas."},
    {kColumnFactor, u"Correct. Factor"},
    {kColumnOffset, u"Correct. Offset"},
    {kColumnLatitude, u"Latitude"},
    {kColumnLongitude, u"Longitude"},
    {kColumnComment, u"Comment"},
}};

struct structUnitRow {
    std::int64_t code;
    std::u16string_view name;
    std::u16string_view caption;
};

// Unit codes are sparse (0 to 3, 10, 20), so UnitRow scans the rows instead of indexing.
constexpr std::array<structUnitRow, 6> kUnits{{
    {kUnitSI, u"SI", u"Meas. in SI"},
    {kUnitCgs, u"cgs", u"Meas. in cgs"},
    {kUnitSecond, u"s", u"Meas. in second"},
    {kUnitMillisecond, u"ms", u"Meas. in millisecond"},
    {kUnitIndex, u"Index", u"Index"},
    {kUnitMeter, u"m", u"meters"},
}};

// Returns a pointer into the static table, which lives for the whole run; null for an unknown
// code.
const structUnitRow* UnitRow(std::int64_t unit) {
    for (const auto& row : kUnits) {
        if (row.code == unit)
            return &row;
    }
    return nullptr;
}

}  // namespace

// Position in kColourChoices, which is the order the pickers list. kColourRed (0x0000FF) gives 2;
// matching is exact, so 0x0000FE gives -1.
std::int64_t GetColourIndex(std::int64_t colour) {
    for (size_t i = 0; i < kColourChoices.size(); ++i) {
        if (kColourChoices[i].value == colour)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

std::u16string GetFamilyName(std::int64_t family) {
    const auto* row = FamilyRow(family);
    return row ? std::u16string(row->name) : std::u16string();
}

std::u16string GetFamilyShortName(std::int64_t family) {
    const auto* row = FamilyRow(family);
    return row ? std::u16string(row->shortName) : std::u16string();
}

std::u16string GetFamilyGraphCaption(std::int64_t family) {
    const auto* row = FamilyRow(family);
    return row ? std::u16string(row->graphCaption) : std::u16string();
}

// Row 0 also holds kind -1, so "none chosen" and an unknown code both answer -1.
std::int64_t GetFamilyGraphKind(std::int64_t family) {
    const auto* row = FamilyRow(family);
    return row ? row->graphKind : -1;
}

// Family 0 and unknown codes both give the mask 0.
std::int64_t GetFamilyDefaultColumns(std::int64_t family) {
    const auto* row = FamilyRow(family);
    return row ? row->defaultColumns : 0;
}

// The lists differ in length, so a switch picks among them. kFamilyDriftCheck, kFamilyNone and
// unknown codes fall to the empty span. The spans view static arrays, so they stay valid after the
// call.
std::span<const std::int64_t> GetFamilySensors(std::int64_t family) {
    switch (family) {
        case kFamilySampleStudy:
            return kSampleStudySensors;
        case kFamilyLinearStudy:
            return kLinearStudySensors;
        case kFamilySurfaceStudy:
            return kSurfaceStudySensors;
        default:
            return {};
    }
}

std::u16string GetSensorCode(std::int64_t sensor) {
    const auto* row = SensorRow(sensor);
    return row ? std::u16string(row->code) : std::u16string();
}

std::u16string GetSensorDescription(std::int64_t sensor) {
    const auto* row = SensorRow(sensor);
    return row ? std::u16string(row->description) : std::u16string();
}

std::u16string GetMeterKindName(std::int64_t meterKind) {
    return TextAt(kMeterKinds, meterKind);
}

std::u16string GetConnectionName(std::int64_t connection) {
    return TextAt(kConnections, connection);
}

// Worked cases: kind 1 with port 3 gives "- COM:3". Kind 2 with port 3 and id 12 gives " ID: 12 -
// COM:3". Kind 2 with port 0 and id 9999 gives " ID: unknown!". Kind 0 gives "Port:?".
std::u16string GetMeterPortText(std::int64_t meterKind, std::int64_t port, std::int64_t meterId) {
    // long long matches %lld on every platform, whatever type std::int64_t is.
    const auto portNumber = static_cast<long long>(port);
    if (meterKind == kMeterTQ4)
        return Sprintf("- COM:%lld", portNumber);
    if (meterKind != kMeterTQ6)
        return u"Port:?";
    const std::string id = meterId == kUnknownMeterId
                               ? std::string(" ID: unknown!")
                               : " ID: " + std::to_string(static_cast<long long>(meterId));
    // A port of 0 or below means there is no COM port, so only the identifier is shown.
    if (port > 0)
        return Sprintf("%s - COM:%lld", id.c_str(), portNumber);
    return FromUtf8(id);
}

std::u16string GetCommandName(std::int64_t kind) {
    return FindText(kCommandNames, kind);
}

// Searches kCommandTexts, not kCommandNames, so the protocol list's combined "(LF/HF)" entry
// parses as kCommandSampleLF.
std::int64_t ParseCommandName(std::u16string_view text) {
    return FindCode(kCommandTexts, text);
}

std::u16string GetCorrectionName(std::int64_t kind) {
    return CorrectionText(kind, &structCorrectionRow::name);
}

// Index of the row whose name equals text exactly, trailing blank included; -1 otherwise.
std::int64_t ParseCorrectionName(std::u16string_view text) {
    for (size_t i = 0; i < kCorrections.size(); ++i) {
        if (kCorrections[i].name == text)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

std::u16string GetSusceptibilityLabel(std::int64_t kind) {
    return CorrectionText(kind, &structCorrectionRow::susceptibilityLabel);
}

std::u16string GetReferenceLabel(std::int64_t kind) {
    return CorrectionText(kind, &structCorrectionRow::referenceLabel);
}

std::u16string GetSampleValueLabel(std::int64_t kind) {
    return CorrectionText(kind, &structCorrectionRow::sampleValueLabel);
}

std::u16string GetSampleEntryLabel(std::int64_t kind) {
    return CorrectionText(kind, &structCorrectionRow::sampleEntryLabel);
}

std::u16string GetSampleColumnTitle(std::int64_t kind) {
    return CorrectionText(kind, &structCorrectionRow::sampleColumnTitle);
}

std::u16string GetSameValueLabel(std::int64_t kind) {
    return CorrectionText(kind, &structCorrectionRow::sameValueLabel);
}

std::u16string GetReferenceError(std::int64_t kind) {
    return CorrectionText(kind, &structCorrectionRow::referenceError);
}

std::u16string GetSampleError(std::int64_t kind) {
    return CorrectionText(kind, &structCorrectionRow::sampleError);
}

// bit must be a single column bit; see kColumnTitles for the codes that have a title.
std::u16string GetColumnTitle(std::int64_t bit) {
    return FindText(kColumnTitles, bit);
}

std::u16string GetUnitName(std::int64_t unit) {
    const auto* row = UnitRow(unit);
    return row ? std::u16string(row->name) : std::u16string();
}

std::u16string GetUnitCaption(std::int64_t unit) {
    const auto* row = UnitRow(unit);
    return row ? std::u16string(row->caption) : std::u16string();
}

// The test is exact, so 2 or -1 gives "No".
std::u16string GetYesNo(std::int64_t flag) {
    return flag == 1 ? u"Yes" : u"No";
}

}  // namespace kestrion
