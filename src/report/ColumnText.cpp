/*
 * Turns report records and display settings into the table's column list, header texts and cell
 * texts, and computes column widths. ReportTextSettings gathers the settings from a document, and
 * VisibleColumns gives the column order. ColumnHeader and TableCellText then fill each column, and
 * the width functions size its slot. Cutting text to fit goes through FitTextToCell or
 * CutWithEllipsis, and neither ever splits a surrogate pair.
 */
#include "report/ColumnText.h"

#include <algorithm>
#include <cmath>

#include "core/Catalogues.h"
#include "core/NumberFormat.h"
#include "core/TextFormat.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

constexpr std::size_t kPrintedIdentifierLength = 20;
constexpr std::size_t kCommentLength = 30;
constexpr double kHeaderWidthFactor = 1.3;

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// Applies the display's notation kind, fixed exponent and digit count; it serves the sample value,
// factor and offset cells.
std::u16string FormatNotation(const CGreat& value, const structDisplaySettings& display) {
    return FormatValue(value, display.notation.kind, display.notation.fixedExponent,
                       display.notation.digits);
}

}  // namespace

structReportTextSettings ReportTextSettings(const CKestrionDoc& document, std::int64_t meterKind) {
    structReportTextSettings settings;
    settings.columns = document.columns;
    settings.display.units = document.units;
    settings.display.displayedCharacteristic = document.measurementType;
    settings.display.correctionKind = document.correctionKind;
    settings.display.meterKind = meterKind;
    settings.display.notation.kind = document.notationKind;
    settings.display.notation.fixedExponent = document.fixedExponent;
    settings.display.notation.digits = document.digits;
    return settings;
}

std::vector<std::int64_t> VisibleColumns(std::int64_t columnMask) {
    std::vector<std::int64_t> bits;
    // Tests each power of two from the sample-identifier bit up to the comment bit; a mask of 0
    // gives an empty list.
    for (std::int64_t bit = kColumnSampleId; bit <= kColumnComment; bit <<= 1) {
        if ((columnMask & bit) != 0)
            bits.push_back(bit);
    }
    return bits;
}

std::u16string ColumnHeader(std::int64_t bit, std::size_t width,
                            const structDisplaySettings& display) {
    std::u16string header;
    if (bit == kColumnRawValue || bit == kColumnValue) {
        const std::int64_t unit = GetDisplayUnit(display.units, display.displayedCharacteristic);
        header = GetSusceptibilityLabel(display.correctionKind) + GetColumnTitle(bit) + u" in " +
                 GetUnitName(unit);
    } else if (bit == kColumnSampleValue) {
        header = GetSampleColumnTitle(display.correctionKind);
    } else {
        header = GetColumnTitle(bit);
    }
    // A width of 0, or one shorter than the header, adds nothing.
    if (header.size() < width)
        header.append(width - header.size(), u' ');
    return header;
}

std::u16string CutWithEllipsis(std::u16string_view text, std::size_t count) {
    if (text.size() <= count)
        return std::u16string(text);
    std::size_t keep = count;
    // If the last kept unit is a high surrogate, keeping it would cut its pair, so one unit fewer
    // is kept. Example: 25 units cut to 20 give 20 + "...", or 19 + "..." when unit 20 opens a
    // pair. A count of 0 leaves just "...".
    if (keep > 0 && IsHighSurrogate(text[keep - 1]))
        --keep;
    return std::u16string(text.substr(0, keep)) + u"...";
}

std::u16string FitTextToCell(std::u16string_view text, double cellWidth, double textWidth) {
    // The negated comparison also returns the text unchanged for NaN widths. The non-positive
    // check keeps the division below from dividing by zero.
    if (!(textWidth > cellWidth) || textWidth <= 0)
        return std::u16string(text);
    // Example: a cell of 100, a text width of 200 and 20 units give 100 x 20 / 200 - 3 = 7 units
    // plus "..."; a negative result is taken as 0.
    const double fitting = cellWidth * static_cast<double>(text.size()) / textWidth - 3.0;
    const std::size_t count = fitting > 0 ? static_cast<std::size_t>(fitting) : 0;
    return CutWithEllipsis(text, count);
}

std::u16string TableCellText(const CMeasurement& record, std::int64_t bit,
                             const structDisplaySettings& display, bool printing,
                             const structNumberFormat& userFormat) {
    switch (bit) {
        case kColumnSampleId:
            return printing ? CutWithEllipsis(record.name, kPrintedIdentifierLength) : record.name;
        case kColumnPosition:
            return FormatLocaleDecimal(record.positionX, userFormat) + u" / " +
                   FormatLocaleDecimal(record.positionY, userFormat);
        case kColumnDepth:
            return FormatLocaleDecimal(record.depth, userFormat);
        case kColumnTime:
            return FormatTime(record.time);
        case kColumnDate:
            return FormatDate(record.time);
        case kColumnRawValue:
            // Measured and corrected values always use '.' as the decimal separator, whatever the
            // user's number format.
            return FormatMeasurement(record.measuredValue, record.unitCode, u'.', display);
        case kColumnValue:
            return FormatMeasurement(record.correctedValue, record.unitCode, u'.', display);
        case kColumnSampleValue:
            return FormatNotation(record.sampleValue, display);
        case kColumnFactor:
            return FormatNotation(record.correctionFactor, display);
        case kColumnOffset:
            return FormatNotation(record.correctionOffset, display);
        case kColumnLatitude:
            return FormatShortReal(record.latitude);
        case kColumnLongitude:
            return FormatShortReal(record.longitude);
        case kColumnComment:
            return CutWithEllipsis(record.comment, kCommentLength);
        // An unknown column bit gives an empty cell.
        default:
            return {};
    }
}

std::u16string TableCellText(const CMeasurement& record, std::int64_t bit,
                             const structDisplaySettings& display, bool printing) {
    // Only the position and depth cells read the user's number format.
    if (bit != kColumnPosition && bit != kColumnDepth) {
        // The other columns get a default-built format that they never read, so CNumberFormat is
        // built and initialised only for these two columns.
        return TableCellText(record, bit, display, printing, structNumberFormat{});
    }
    CNumberFormat userFormat;
    userFormat.Initialise();
    return TableCellText(record, bit, display, printing, userFormat.format);
}

double ColumnRequestedWidth(std::int64_t bit, double headerTextWidth,
                            double widestIdentifierWidth) {
    if (bit == kColumnComment)
        return kCommentColumnWidth;
    if (bit == kColumnSampleId) {
        // Example: with a header of 100 and a widest identifier of 400, the identifier is capped
        // at 330, so the column asks for 1.3 x 330 = 429.
        const double identifier = std::min(widestIdentifierWidth, kMaxIdentifierWidth);
        return kHeaderWidthFactor * std::max(headerTextWidth, identifier);
    }
    return kHeaderWidthFactor * headerTextWidth;
}

double ColumnSlotWidth(double requestedWidth, double tableInnerLeft) {
    // Example: m of 100 with an inner left of 20 gives max(100, 165) - 20 = 145; with an inner
    // left of 200 the result of -35 is lifted to 1.
    return std::max(std::max(requestedWidth, kMinColumnExtent) - tableInnerLeft, 1.0);
}

double PrintedTextWidth(std::u16string_view text) {
    // Example: a 10-character text counts as 12 x 10 + 20 = 140.
    return 12.0 * static_cast<double>(text.size()) + 20.0;
}

}  // namespace kestrion
