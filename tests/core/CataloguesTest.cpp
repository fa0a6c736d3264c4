/*
 * Checks the catalogue lookups that turn integer codes into display texts: report families,
 * sensors, meter kinds and ports, commands, corrections, column bits, units, colours and yes/no.
 * Most tables go through ExpectTable, which checks every listed code and then checks that chosen
 * gaps and out-of-range codes give an empty string. Where a text can be parsed back, the tests
 * check the round trip and the inputs that must fail with -1. The column bit values and the family
 * default masks are pinned as well, because reports store them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/Catalogues.h"
#include "platform/Text.h"

namespace kestrion {
namespace {

using Lookup = std::function<std::u16string(std::int64_t)>;

// One expected row: a code and the exact UTF-16 text that the lookup must return for it.
struct CodeText {
    std::int64_t code;
    std::u16string text;
};

// Checks every listed code and that the codes around and outside the table give nothing.
void ExpectTable(const char* name, const Lookup& lookup, const std::vector<CodeText>& rows,
                 const std::vector<std::int64_t>& unknown) {
    // Each failure names the lookup and the code, so one call can report several rows.
    for (const auto& row : rows) {
        EXPECT_EQ(lookup(row.code), row.text) << name << "(" << row.code << ")";
    }
    for (const std::int64_t code : unknown) {
        EXPECT_EQ(lookup(code), u"") << name << "(" << code << ")";
    }
}

// -1 and both int64 limits are tried against every table.
const std::vector<std::int64_t> kOutside{-1, std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max()};

// Takes `codes` by value and appends kOutside. For example, With({5}) gives {5, -1, min, max}.
std::vector<std::int64_t> With(std::vector<std::int64_t> codes) {
    codes.insert(codes.end(), kOutside.begin(), kOutside.end());
    return codes;
}

TEST(CataloguesFamilies, NamesCaptionsAndUnknownCodes) {
    // 256 is the wizard tree's value for the first family. It gives nothing here, because these
    // lookups take the plain family number.
    ExpectTable("GetFamilyName", GetFamilyName,
                {{0, u"No family selected"},
                 {1, u"Individual sample study"},
                 {2, u"Core and down-hole survey"},
                 {3, u"Surface survey"},
                 {4, u"Drift Check"}},
                With({5, 256}));
    ExpectTable("GetFamilyShortName", GetFamilyShortName,
                {{0, u"Not Set"},
                 {1, u"Sample Study"},
                 {2, u"Linear Study"},
                 {3, u"Surface Study"},
                 {4, u"Drift Study"}},
                With({5}));
    // Code 0 has an empty caption, the same text that unknown codes get.
    ExpectTable("GetFamilyGraphCaption", GetFamilyGraphCaption,
                {{0, u""},
                 {1, u"sample study (no graph):"},
                 {2, u"Core & down-hole survey (2D graph(z)):"},
                 {3, u"Surface survey (2D grid):"},
                 {4, u"Drift Check (2D Graph(time))"}},
                With({5}));
}

TEST(CataloguesFamilies, GraphKindAndDefaultColumnsOfNewReports) {
    struct Case {
        std::int64_t family;
        std::int64_t graphKind;
        std::int64_t columns;
    };
    // Families without a graph, and unknown ones, give kind -1 and no columns. 0x10C1 is bits 0,
    // 6, 7 and 12: sample ID, value, sample value and comment.
    const Case cases[] = {
        {1, 0, 0x10C1}, {2, 1, 0x1045}, {3, 2, 0x1043}, {4, 1, 0x1049},
        {0, -1, 0},     {5, -1, 0},     {-1, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFamilyGraphKind(c.family), c.graphKind) << c.family;
        EXPECT_EQ(GetFamilyDefaultColumns(c.family), c.columns) << c.family;
    }
    // The masks are made of the named column bits.
    EXPECT_EQ(GetFamilyDefaultColumns(kFamilySampleStudy),
              kColumnSampleId | kColumnValue | kColumnSampleValue | kColumnComment);
    EXPECT_EQ(GetFamilyDefaultColumns(kFamilyDriftCheck),
              kColumnSampleId | kColumnTime | kColumnValue | kColumnComment);
}

TEST(CataloguesFamilies, SensorsOfferedPerFamily) {
    // Maps each sensor index that a family offers to its code, keeping the catalogue's order.
    auto codes = [](std::int64_t family) {
        std::vector<std::u16string> out;
        for (const std::int64_t sensor : GetFamilySensors(family)) {
            out.push_back(GetSensorCode(sensor));
        }
        return out;
    };
    using V = std::vector<std::u16string>;
    EXPECT_EQ(codes(1), (V{u"TQ4B", u"TQ4E", u"TQ4G", u"TQ4K"}));
    EXPECT_EQ(codes(2), (V{u"TQ4C", u"TQ4E", u"TQ4H", u"TQ4K"}));
    EXPECT_EQ(codes(3), (V{u"TQ4D", u"TQ4F", u"TQ4K"}));
    EXPECT_TRUE(GetFamilySensors(4).empty());
    EXPECT_TRUE(GetFamilySensors(0).empty());
    EXPECT_TRUE(GetFamilySensors(-7).empty());
}

TEST(CataloguesSensors, CodesSkipIAndJ) {
    ExpectTable("GetSensorCode", GetSensorCode,
                {{0, u"N/C"},
                 {1, u"TQ4A"},
                 {2, u"TQ4B"},
                 {3, u"TQ4C"},
                 {4, u"TQ4D"},
                 {5, u"TQ4E"},
                 {6, u"TQ4F"},
                 {7, u"TQ4G"},
                 {8, u"TQ4H"},
                 {9, u"TQ4K"}},
                With({10}));
    ExpectTable("GetSensorDescription", GetSensorDescription,
                {{0, u"No Device Selected"},
                 {1, u"TQ4A The Ancestor"},
                 {2, u"TQ4B dual Frequency sensor"},
                 {3, u"TQ4C core logging sensor"},
                 {4, u"TQ4D field survey loop"},
                 {5, u"TQ4E surface scanning sensor"},
                 {6, u"TQ4F field survey probe"},
                 {7, u"TQ4G small sample sensor"},
                 {8, u"TQ4H down hole probe"},
                 {9, u"TQ4K surface scanning sensor"}},
                With({10}));
}

TEST(CataloguesMeters, KindAndConnectionNames) {
    ExpectTable("GetMeterKindName", GetMeterKindName,
                {{0, u"PC"}, {1, u"TQ4 Meter"}, {2, u"Multi-Susceptibility Meter"}}, With({3}));
    ExpectTable("GetConnectionName", GetConnectionName, {{0, u"RS232"}, {1, u"USB"}}, With({2}));
}

// Kind 1 shows only "- COM:n" and ignores the ID. Kind 2 shows " ID:", with 9999 printed as
// "unknown!", and adds " - COM:n" only for a port above 0. Any other kind gives "Port:?".
TEST(CataloguesMeters, PortText) {
    struct Case {
        std::int64_t kind, port, id;
        std::u16string text;
    };
    const Case cases[] = {
        {1, 3, 0, u"- COM:3"},          {1, 15, 9999, u"- COM:15"},
        {2, 0, 9999, u" ID: unknown!"}, {2, 0, 17, u" ID: 17"},
        {2, 3, 17, u" ID: 17 - COM:3"}, {2, 4, 9999, u" ID: unknown! - COM:4"},
        {2, -1, 5, u" ID: 5"},          {0, 3, 17, u"Port:?"},
        {3, 3, 17, u"Port:?"},          {-1, 0, 0, u"Port:?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetMeterPortText(c.kind, c.port, c.id), c.text)
            << c.kind << " " << c.port << " " << c.id;
    }
    // The description line joins the three pieces.
    EXPECT_EQ(Sprintf("%s Via %s %s", ToUtf8(GetMeterKindName(kMeterTQ6)).c_str(),
                      ToUtf8(GetConnectionName(kConnectionUsb)).c_str(),
                      ToUtf8(GetMeterPortText(kMeterTQ6, 0, 42)).c_str()),
              u"Multi-Susceptibility Meter Via USB  ID: 42");
}

TEST(CataloguesCommands, NamesAndParsing) {
    // The codes are sparse, so the gaps beside each group (0, 3, 101, 199, 203) must give nothing.
    ExpectTable("GetCommandName", GetCommandName,
                {{1, u"Magnetic susceptibility measurement"},
                 {2, u"Time period measurement"},
                 {99, u"Delay"},
                 {100, u"Blank measurement"},
                 {200, u"Sample measurement"},
                 {201, u"Sample measurement (LF)"},
                 {202, u"Sample measurement (HF)"}},
                With({0, 3, 101, 199, 203}));
    // Every name parses back to its own code.
    for (const std::int64_t code : {1, 2, 99, 100, 200, 201, 202}) {
        EXPECT_EQ(ParseCommandName(GetCommandName(code)), code) << code;
    }
    struct Case {
        std::u16string text;
        std::int64_t code;
    };
    // Case and trailing characters count. "(LF/HF)" is listed as parsing to 201, while the cut-off
    // "(LF" and a trailing blank fail.
    const Case cases[] = {
        {u"Sample measurement (LF/HF)", 201},
        {u"sample measurement", -1},
        {u"Sample measurement ", -1},
        {u"Sample measurement (LF", -1},
        {u"Delay ", -1},
        {u"", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCommandName(c.text), c.code) << ToUtf8(c.text);
    }
}

TEST(CataloguesCorrections, NamesParseOnlyWithTheirTrailingBlank) {
    // Every name except "None" ends with a blank. Parsing needs that blank exactly, and "None"
    // must not have one.
    ExpectTable("GetCorrectionName", GetCorrectionName,
                {{0, u"None"},
                 {1, u"Mass Specific "},
                 {2, u"Volume Specific "},
                 {3, u"Diameter Specific "},
                 {4, u"Height Specific "}},
                With({5}));
    for (std::int64_t kind = 0; kind <= 4; ++kind) {
        EXPECT_EQ(ParseCorrectionName(GetCorrectionName(kind)), kind);
    }
    EXPECT_EQ(ParseCorrectionName(u"Mass Specific"), -1);
    EXPECT_EQ(ParseCorrectionName(u"mass specific "), -1);
    EXPECT_EQ(ParseCorrectionName(u"None "), -1);
    EXPECT_EQ(ParseCorrectionName(u""), -1);
}

TEST(CataloguesCorrections, LabelsPerKind) {
    // Only the mass correction (1) uses the mass label. Every other kind, including 0, shows the
    // volume label.
    ExpectTable("GetSusceptibilityLabel", GetSusceptibilityLabel,
                {{0, u"Vol. Susc."},
                 {1, u"Mass Susc."},
                 {2, u"Vol. Susc."},
                 {3, u"Vol. Susc."},
                 {4, u"Vol. Susc."}},
                With({5}));
    ExpectTable("GetReferenceLabel", GetReferenceLabel,
                {{0, u"No correction selected"},
                 {1, u"Empty container mass in g"},
                 {2, u"Reference volume for correction in ml"},
                 {3, u"Sensor's diameter in mm"},
                 {4, u"Calibration vial height in mm"}},
                With({5}));
    ExpectTable("GetSampleValueLabel", GetSampleValueLabel,
                {{0, u"No correction selected"},
                 {1, u"Full container Mass in g"},
                 {2, u"Volume of the sample in ml"},
                 {3, u"Diameter of the core in mm"},
                 {4, u"Sample fill Height in mm"}},
                With({5}));
    // The mass correction's shared entry asks for the volume, unlike its per-sample label.
    ExpectTable("GetSampleEntryLabel", GetSampleEntryLabel,
                {{0, u"No correction selected"},
                 {1, u"Volume of the sample in ml"},
                 {2, u"Volume of the sample in ml"},
                 {3, u"Diameter of the core in mm"},
                 {4, u"Sample fill Height in mm"}},
                With({5}));
    ExpectTable("GetSampleColumnTitle", GetSampleColumnTitle,
                {{0, u"No Sample Info"},
                 {1, u"Sample Weight in g"},
                 {2, u"Sample Vol. in ml"},
                 {3, u"Sample Diam. in mm"},
                 {4, u"Sample Height in mm"}},
                With({5}));
    // The mass correction has no shared value, so its label says the option does not apply.
    ExpectTable("GetSameValueLabel", GetSameValueLabel,
                {{0, u"No correction selected:"},
                 {1, u"Not relevant"},
                 {2, u"Use same volume for all samples:"},
                 {3, u"Use constant core diameter:"},
                 {4, u"Use same height for all vials:"}},
                With({5}));
}

TEST(CataloguesCorrections, ValidationMessages) {
    // The reference messages start with a newline. The sample messages for kinds 2 to 4 do not.
    ExpectTable("GetReferenceError", GetReferenceError,
                {{0, u"None"},
                 {1, u"\nThe mass set cannot be zero or negative.\nPlease set it again."},
                 {2, u"\nThe volume set cannot be zero or negative.\nPlease set it again."},
                 {3, u"\nThe diameter set cannot be zero or negative.\nPlease set it again."},
                 {4, u"\nThe height set cannot be zero or negative.\nPlease set it again."}},
                With({5}));
    ExpectTable(
        "GetSampleError", GetSampleError,
        {{0, u"None"},
         {1,
          u"\nThe mass of the sample + the container cannot be smaller\n than the mass of the "
          u"container. Please set it again."},
         {2,
          u"The volume set cannot be zero or negative.\nThe volume of the sample cannot be "
          u"greater than the volume of the container.\nPlease set it again."},
         {3,
          u"The diameter set cannot be zero or negative.\nThe diameter of the core cannot be "
          u"greater than the volume of the container.\nPlease set it again."},
         {4,
          u"The height set cannot be zero or negative.\nThe height of the sample cannot be "
          u"greater than the height of the container.\nPlease set it again."}},
        With({5}));
}

TEST(CataloguesColumns, TitlesOfSingleBits) {
    // Only a single listed bit, or 0, has a title. The sample-value bit, combined masks and bits
    // beyond the comment bit give an empty string.
    ExpectTable("GetColumnTitle", GetColumnTitle,
                {{0, u"Nothing, Nada, que tchi"},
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
                 {kColumnComment, u"Comment"}},
                // The sample-variable column has no plain title; masks of several bits and
                // bits past the comment have none either.
                With({kColumnSampleValue, 0x0003, 0x10C1, 0x2000, 0x1FFF}));
    // The bit values themselves are stored in reports and must not move.
    const std::int64_t bits[] = {
        kColumnSampleId, kColumnPosition,  kColumnDepth,       kColumnTime,   kColumnDate,
        kColumnRawValue, kColumnValue,     kColumnSampleValue, kColumnFactor, kColumnOffset,
        kColumnLatitude, kColumnLongitude, kColumnComment};
    // Entry i must be bit i, so the array order is the stored bit order, from sample ID at bit 0
    // to comment at bit 12.
    for (size_t i = 0; i < std::size(bits); ++i) {
        EXPECT_EQ(bits[i], std::int64_t{1} << i);
    }
}

TEST(CataloguesUnits, NamesAndCaptions) {
    // The unit codes are 0 to 3, 10 and 20. The neighbours of each group have no name.
    ExpectTable("GetUnitName", GetUnitName,
                {{0, u"SI"}, {1, u"cgs"}, {2, u"s"}, {3, u"ms"}, {10, u"Index"}, {20, u"m"}},
                With({4, 9, 11, 19, 21}));
    ExpectTable("GetUnitCaption", GetUnitCaption,
                {{0, u"Meas. in SI"},
                 {1, u"Meas. in cgs"},
                 {2, u"Meas. in second"},
                 {3, u"Meas. in millisecond"},
                 {10, u"Index"},
                 {20, u"meters"}},
                With({4, 9, 11, 19, 21}));
}

TEST(CataloguesColours, PickerOrderValuesAndIndex) {
    const std::u16string names[] = {u"Black", u"White", u"Red", u"Yellow", u"Green", u"Blue"};
    // The values are stored with red in the low byte, so red is 0x0000FF and blue is 0xFF0000.
    const std::int64_t values[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF0000};
    ASSERT_EQ(kColourChoices.size(), std::size(names));
    for (size_t i = 0; i < kColourChoices.size(); ++i) {
        EXPECT_EQ(kColourChoices[i].name, names[i]);
        EXPECT_EQ(kColourChoices[i].value, values[i]);
        // GetColourIndex returns the position in the picker, which is the reverse of the name and
        // value lookup.
        EXPECT_EQ(GetColourIndex(values[i]), static_cast<std::int64_t>(i));
    }
    // Red is in the low byte.
    EXPECT_EQ(GetColourIndex(0x0000FF), 2);
    // A colour not in the picker, a negative value, or a value beyond 24 bits all give -1.
    EXPECT_EQ(GetColourIndex(0x808080), -1);
    EXPECT_EQ(GetColourIndex(-1), -1);
    EXPECT_EQ(GetColourIndex(0x1000000), -1);
}

TEST(CataloguesYesNo, OnlyOneIsYes) {
    EXPECT_EQ(GetYesNo(1), u"Yes");
    // 257 has 1 as its low byte but still gives "No", so the whole value is compared.
    for (const std::int64_t flag : {0, 2, -1, 257}) {
        EXPECT_EQ(GetYesNo(flag), u"No") << flag;
    }
}

}  // namespace
}  // namespace kestrion
