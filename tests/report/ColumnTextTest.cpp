/*
 * Checks the functions that turn report settings and measurement records into column headings,
 * cell text and column widths. Display builds a display-settings value for a given correction kind
 * and susceptibility unit, and CommaLocale builds a number format with comma decimals and dot
 * thousands, so each test varies only what it checks. The expected strings pin down how headings
 * combine correction kind and unit, which values get unit conversion, and where identifiers and
 * comments are cut with an ellipsis. They also check that ReportTextSettings takes its values from
 * the document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Catalogues.h"
#include "core/DisplayedCharacteristic.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"
#include "report/ReportTestSupport.h"

namespace kestrion {
namespace {

using test::MakeTime;

// Both characteristics get a unit pair, so the heading unit depends on which one is displayed; the
// defaults give an uncorrected reading in SI.
structDisplaySettings Display(std::int64_t correctionKind = kCorrectionNone,
                              std::int64_t susceptibilityUnit = kUnitSI) {
    structDisplaySettings display;
    display.units = {{kCommandSusceptibility, susceptibilityUnit},
                     {kCommandTimePeriod, kUnitMillisecond}};
    display.displayedCharacteristic = kCommandSusceptibility;
    display.correctionKind = correctionKind;
    display.meterKind = kMeterTQ6;
    display.notation = {1, -4, 4};  // scientific, four digits
    return display;
}

// The number format of a locale that writes "1.234,5".
structNumberFormat CommaLocale() {
    structNumberFormat format;
    format.decimalSeparator = u",";
    format.thousandsSeparator = u".";
    format.grouping = 3;
    return format;
}

TEST(VisibleColumns, FollowTheMaskInBitOrderAndIgnoreUnknownBits) {
    // 0x10C1 is 0x1000 + 0x80 + 0x40 + 0x1, and the columns come back lowest bit first.
    EXPECT_EQ(VisibleColumns(0x10C1), (std::vector<std::int64_t>{0x1, 0x40, 0x80, 0x1000}));
    // 0x1FFF sets the thirteen low bits, each of them a known column.
    EXPECT_EQ(VisibleColumns(0x1FFF).size(), 13u);
    // 0x2000 and bit 40 are outside the known columns and are dropped, leaving only 0x4.
    EXPECT_EQ(VisibleColumns(0x2000 | 0x4 | (std::int64_t{1} << 40)),
              (std::vector<std::int64_t>{0x4}));
    EXPECT_TRUE(VisibleColumns(0).empty());
}

TEST(ColumnHeader, BuildsMeasurementSampleAndPlainTitles) {
    struct Case {
        std::int64_t bit;
        std::int64_t correctionKind;
        std::int64_t unit;
        std::u16string header;
    };
    const Case cases[] = {
        {kColumnValue, kCorrectionNone, kUnitSI, u"Vol. Susc.Meas. in SI"},
        {kColumnRawValue, kCorrectionNone, kUnitSI, u"Vol. Susc.Raw Meas. in SI"},
        {kColumnValue, kCorrectionMass, kUnitSI, u"Mass Susc.Meas. in SI"},
        {kColumnRawValue, kCorrectionMass, kUnitSI, u"Mass Susc.Raw Meas. in SI"},
        {kColumnValue, kCorrectionVolume, kUnitCgs, u"Vol. Susc.Meas. in cgs"},
        {kColumnSampleValue, kCorrectionNone, kUnitSI, u"No Sample Info"},
        {kColumnSampleValue, kCorrectionDiameter, kUnitSI, u"Sample Diam. in mm"},
        {kColumnSampleId, kCorrectionMass, kUnitCgs, u"Sample ID"},
        {kColumnFactor, kCorrectionNone, kUnitSI, u"Correct. Factor"},
        {kColumnComment, kCorrectionNone, kUnitSI, u"Comment"},
    };
    for (const Case& c : cases) {
        // With width 0 the heading is expected with no trailing blanks, so it is compared exactly.
        EXPECT_EQ(ColumnHeader(c.bit, 0, Display(c.correctionKind, c.unit)), c.header)
            << "bit " << c.bit << " kind " << c.correctionKind;
    }
}

TEST(ColumnHeader, UnitFollowsTheDisplayedCharacteristic) {
    structDisplaySettings display = Display(kCorrectionNone, kUnitCgs);
    display.displayedCharacteristic = kCommandTimePeriod;
    // The displayed characteristic is now the time period, whose unit pair says milliseconds, so
    // the cgs susceptibility unit does not show.
    EXPECT_EQ(ColumnHeader(kColumnValue, 0, display), u"Vol. Susc.Meas. in ms");
    // A characteristic without a pair in the unit list shows SI.
    display.units = {{kCommandSusceptibility, kUnitCgs}};
    EXPECT_EQ(ColumnHeader(kColumnValue, 0, display), u"Vol. Susc.Meas. in SI");
}

TEST(ColumnHeader, WidthFillsWithTrailingBlanksButNeverCuts) {
    // "Sample ID" is nine characters, so six blanks pad it to fifteen; the longer headings come
    // back whole.
    EXPECT_EQ(ColumnHeader(kColumnSampleId, 15, Display()), u"Sample ID      ");
    EXPECT_EQ(ColumnHeader(kColumnValue, 15, Display()), u"Vol. Susc.Meas. in SI");
    EXPECT_EQ(ColumnHeader(kColumnComment, 7, Display()), u"Comment");
}

TEST(TableCellText, PositionAndDepthUseTheUserNumberFormat) {
    CMeasurement record;
    record.positionX = CGreat(1234.5);
    record.positionY = CGreat(std::int64_t{2});
    record.depth = CGreat(0.125);
    const structDisplaySettings display = Display();
    // The position column joins X and Y with " / "; 1234.5 is grouped with the locale's
    // separators, while the integer Y shows no decimals.
    EXPECT_EQ(TableCellText(record, kColumnPosition, display, false, CommaLocale()),
              u"1.234,5 / 2");
    EXPECT_EQ(TableCellText(record, kColumnDepth, display, false, CommaLocale()), u"0,125");
    // A default-constructed format is expected to give dot decimals and comma thousands.
    EXPECT_EQ(TableCellText(record, kColumnPosition, display, false, structNumberFormat{}),
              u"1,234.5 / 2");
}

TEST(TableCellText, MeasurementsAreConvertedOtherValuesAreNot) {
    CMeasurement record;
    record.unitCode = kUnitSI;
    record.measuredValue = CGreat(4e-3);
    record.correctedValue = CGreat(1e-3);
    record.correctionFactor = CGreat(2.5);
    record.correctionOffset = CGreat(-2e-4);
    record.sampleValue = CGreat(12.0);
    structDisplaySettings display = Display(kCorrectionNone, kUnitCgs);

    // SI readings shown in cgs: divided by 12.566370616.
    EXPECT_EQ(TableCellText(record, kColumnRawValue, display, false), u"3.1831e-4");
    EXPECT_EQ(TableCellText(record, kColumnValue, display, false), u"7.9577e-5");
    // Factor, offset and sample value keep their stored numbers; the factor is expected in plain
    // notation and the others in scientific notation.
    EXPECT_EQ(TableCellText(record, kColumnFactor, display, false), u"2.5000");
    EXPECT_EQ(TableCellText(record, kColumnOffset, display, false), u"-2.0000e-4");
    EXPECT_EQ(TableCellText(record, kColumnSampleValue, display, false), u"1.2000e1");

    // A first-generation meter's readings are shown as delivered.
    display.meterKind = kMeterTQ4;
    // With the TQ4 meter kind, the corrected 1e-3 is expected unconverted despite the cgs display
    // unit.
    EXPECT_EQ(TableCellText(record, kColumnValue, display, false), u"1.0000e-3");
}

TEST(TableCellText, TimeDateAndGpsColumns) {
    CMeasurement record;
    record.time = MakeTime(2024, 3, 5, 14, 3, 7, 5);
    record.latitude = 12.0;
    record.longitude = -3.25;
    const structDisplaySettings display = Display();
    EXPECT_EQ(TableCellText(record, kColumnTime, display, false), u"14:03:07.5");
    // The date comes day first, and the last MakeTime argument, 5, shows as ".5" after the
    // seconds.
    EXPECT_EQ(TableCellText(record, kColumnDate, display, false), u"05/03/2024");
    EXPECT_EQ(TableCellText(record, kColumnLatitude, display, false), u"12.0");
    EXPECT_EQ(TableCellText(record, kColumnLongitude, display, false), u"-3.25");
    // A bit with no column, 0x2000, gives empty text rather than failing.
    EXPECT_EQ(TableCellText(record, 0x2000, display, false), u"");
}

TEST(TableCellText, IdentifierIsCutOnlyWhenPrintedAndCommentAfterThirtyCharacters) {
    const std::u16string twenty = u"ABCDEFGHIJKLMNOPQRST";
    const std::u16string thirty = u"abcdefghijklmnopqrstuvwxyz0123";
    CMeasurement record;
    record.name = twenty + u"UVWXY";
    record.comment = thirty;
    const structDisplaySettings display = Display();

    // The printed identifier keeps twenty characters and adds "...", while on screen all
    // twenty-five stay.
    EXPECT_EQ(TableCellText(record, kColumnSampleId, display, true), twenty + u"...");
    EXPECT_EQ(TableCellText(record, kColumnSampleId, display, false), twenty + u"UVWXY");
    EXPECT_EQ(TableCellText(record, kColumnComment, display, false), thirty);

    record.name = twenty;
    record.comment = thirty + u"!";
    // An identifier of exactly twenty characters is not cut; a comment of thirty characters is not
    // cut either, but one of thirty-one is, whether printed or not.
    EXPECT_EQ(TableCellText(record, kColumnSampleId, display, true), twenty);
    EXPECT_EQ(TableCellText(record, kColumnComment, display, false), thirty + u"...");
    EXPECT_EQ(TableCellText(record, kColumnComment, display, true), thirty + u"...");
}

TEST(CutWithEllipsis, NeverSplitsASurrogatePair) {
    // U+1F600 sits at positions 29 and 30: cutting at 30 would keep half of it.
    const std::u16string text = std::u16string(29, u'x') + u"\U0001F600" + u"yz";
    // At 30 the pair would be split, so the cut falls back to the 29 characters before it.
    EXPECT_EQ(CutWithEllipsis(text, 30), std::u16string(29, u'x') + u"...");
    EXPECT_EQ(CutWithEllipsis(text, 31), std::u16string(29, u'x') + u"\U0001F600" + u"...");
}

TEST(FitTextToCell, CutsInProportionToTheOverflow) {
    const std::u16string id = u"0123456789";
    // 60 px of a 100 px text: 60 x 10 / 100 - 3 = 3 characters.
    EXPECT_EQ(FitTextToCell(id, 60, 100), u"012...");
    // When the text fits, even with room to spare, it comes back unchanged.
    EXPECT_EQ(FitTextToCell(id, 100, 100), id);
    EXPECT_EQ(FitTextToCell(id, 120, 100), id);
    // 20 x 10 / 100 - 3 is below zero, so only the ellipsis is expected.
    EXPECT_EQ(FitTextToCell(id, 20, 100), u"...");
    EXPECT_EQ(FitTextToCell(u"", 0, 0), u"");
}

TEST(ColumnWidths, RequestedAndSlotWidths) {
    EXPECT_DOUBLE_EQ(ColumnRequestedWidth(kColumnDepth, 100, 500), 130);
    EXPECT_DOUBLE_EQ(ColumnRequestedWidth(kColumnComment, 40, 0), 330);
    EXPECT_DOUBLE_EQ(ColumnRequestedWidth(kColumnSampleId, 50, 20), 65);
    EXPECT_DOUBLE_EQ(ColumnRequestedWidth(kColumnSampleId, 50, 200), 260);
    // The identifier width counts up to 330 px only.
    EXPECT_DOUBLE_EQ(ColumnRequestedWidth(kColumnSampleId, 50, 1000), 429);

    EXPECT_DOUBLE_EQ(ColumnSlotWidth(65, 10), 155);   // at least 165 less the inner edge
    EXPECT_DOUBLE_EQ(ColumnSlotWidth(330, 10), 320);  // the comment-only table
    EXPECT_DOUBLE_EQ(ColumnSlotWidth(100, 500), 1);

    // "Sample ID" has nine characters: twelve pixels each, plus twenty.
    EXPECT_DOUBLE_EQ(PrintedTextWidth(u"Sample ID"), 12 * 9 + 20);
}

TEST(ReportTextSettings, TakesTheDocumentSettingsAndTheDisplayedCharacteristic) {
    CKestrionDoc document;
    document.columns = 0x1045;
    document.correctionKind = kCorrectionMass;
    document.units = {{kCommandSusceptibility, kUnitCgs}, {kCommandTimePeriod, kUnitMillisecond}};
    document.notationKind = 2;
    document.fixedExponent = -6;
    document.digits = 3;
    document.measurementType = kCommandTimePeriod;
    // The report's own type counts, not the one last set for the process.
    SetDisplayedCharacteristic(kCommandSusceptibility);
    // The document's measurement type wins over the process-wide characteristic just set, and the
    // meter kind comes from the argument.
    const structReportTextSettings settings = ReportTextSettings(document, kMeterTQ4);

    EXPECT_EQ(settings.columns, 0x1045);
    EXPECT_EQ(settings.display.correctionKind, kCorrectionMass);
    EXPECT_EQ(settings.display.units.size(), 2u);
    EXPECT_EQ(settings.display.units[0].unit, kUnitCgs);
    EXPECT_EQ(settings.display.displayedCharacteristic, kCommandTimePeriod);
    EXPECT_EQ(settings.display.meterKind, kMeterTQ4);
    EXPECT_EQ(settings.display.notation.kind, 2);
    EXPECT_EQ(settings.display.notation.fixedExponent, -6);
    EXPECT_EQ(settings.display.notation.digits, 3);
}

}  // namespace
}  // namespace kestrion
