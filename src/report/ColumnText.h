// The report table's columns as text: which columns a report shows, their headers, the
// texts of the on-screen (and printed) cells and the pixel widths of the column slots. The
// view, the printout, the clipboard copy and the exports all build on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Notation.h"
#include "platform/Locale.h"
#include "report/Measurement.h"

namespace kestrion {

class CKestrionDoc;

// What the column texts need to know about a report, passed in explicitly so that the view,
// the command line and the tests can all call the builders.
struct structReportTextSettings {
    std::int64_t columns = 0;       // the visible column mask (column bits)
    structDisplaySettings display;  // correction kind, units, notation, meter kind
};

// The settings of a document, with the process-wide displayed characteristic and the kind of
// the meter attached to the report's view (-1 none).
structReportTextSettings ReportTextSettings(const CKestrionDoc& document, std::int64_t meterKind);

// The identifier drawn for a display-list entry whose record cannot be read.
inline constexpr char16_t kUnreadableIdentifier[] = u" --- ";

// The column bits of the mask that are on, in increasing bit order (the order the table
// shows them left to right). Bits beyond the comment column name no column and are ignored.
std::vector<std::int64_t> VisibleColumns(std::int64_t columnMask);

// The header of a column: the measurement columns (raw, corrected) read
// "<susceptibility label><title> in <display unit>" (e.g. "Vol. Susc.Meas. in SI"), the
// sample-variable column takes the correction kind's sample title, the others their plain
// title. With a width, blanks are added at the end up to that many characters; a longer
// header stays whole.
std::u16string ColumnHeader(std::int64_t bit, std::size_t width,
                            const structDisplaySettings& display);

// The text of one table cell as the screen and the printout show it. Positions and depths
// are written in the user's number format (read from the locale, or given). The identifier
// is returned whole on screen (the view fits it to the cell with FitTextToCell once it has
// measured it); when printing, an identifier longer than 20 characters is cut to 20 and
// "..." added. A comment longer than 30 characters is cut to 30 and "..." added.
std::u16string TableCellText(const CMeasurement& record, std::int64_t bit,
                             const structDisplaySettings& display, bool printing);
std::u16string TableCellText(const CMeasurement& record, std::int64_t bit,
                             const structDisplaySettings& display, bool printing,
                             const structNumberFormat& userFormat);

// Cuts a text to `count` characters and adds "..."; a text of at most `count` characters is
// returned unchanged. A cut never splits a surrogate pair.
std::u16string CutWithEllipsis(std::u16string_view text, std::size_t count);

// An identifier that is wider than its cell (both in pixels) is cut to
// (cell width x length / text width) - 3 characters and "..." is added; one that fits is
// returned unchanged.
std::u16string FitTextToCell(std::u16string_view text, double cellWidth, double textWidth);

// The widest identifier width the identifier column takes into account.
inline constexpr double kMaxIdentifierWidth = 330.0;
// The width the comment column asks for, and the narrowest any column slot is laid out to.
inline constexpr double kCommentColumnWidth = 330.0;
inline constexpr double kMinColumnExtent = 165.0;

// The width a column asks for (m): 1.3 x its header's text width; the comment column 330;
// the identifier column 1.3 x the wider of its header and the widest identifier seen, the
// latter taken up to kMaxIdentifierWidth.
double ColumnRequestedWidth(std::int64_t bit, double headerTextWidth, double widestIdentifierWidth);

// The width of a column slot: the slot runs from its left edge over max(m, 165) less the
// table's left inner edge. Never below one pixel, whatever the inner edge.
double ColumnSlotWidth(double requestedWidth, double tableInnerLeft);

// Text widths on the printed page are counted, not measured: 12 px per character plus 20.
double PrintedTextWidth(std::u16string_view text);

}  // namespace kestrion
