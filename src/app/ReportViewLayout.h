// The report view's geometry without widgets: where the title band, the summary panel, the
// graph band, the table and the button band go for a client size, the table's column slots
// and visible rows, the fitted title, the wrapped note and the summary panel's lines. Pure
// functions; the widget measures text through ITextMeasure and paints what they answer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Notation.h"

namespace kestrion {

class CKestrionDoc;

// --- constants ----------------------------------------------------------------------------
inline constexpr int kReportRowHeight = 20;      // header and data rows
inline constexpr int kReportButtonBand = 46;     // kept below the table for the buttons
inline constexpr int kReportTableMarginX = 10;   // inner margin, left and right
inline constexpr int kReportTableMarginY = 20;   // inner margin, top and bottom
inline constexpr int kReportTitleLeft = 240;     // the title band runs from here to the edge
inline constexpr int kReportSummaryWidth = 500;  // expanded summary panel
inline constexpr int kReportSummaryHeight = 135;
inline constexpr int kReportCollapsedHeight = 25;  // any collapsed section
inline constexpr int kReportToggleSize = 11;       // the section toggle boxes
inline constexpr int kReportSectionLeft = 20;      // sections start right of their boxes
inline constexpr int kReportToggleLeft = 5;
inline constexpr int kReportSeparator = 2;       // the black lines above graph and table
inline constexpr int kReportScrollBar = 15;      // width (vertical) and height (horizontal)
inline constexpr int kReportButtonPadding = 14;  // added to a button's text size
inline constexpr double kReportSummaryLineHeight = 20.0;
inline constexpr double kReportHeaderFontHeight = 16.0;
inline constexpr int kReportMaxColumnSlots = 14;
// The popup menu opens this far right of and below the click.
inline constexpr int kReportPopupOffsetX = 20;
inline constexpr int kReportPopupOffsetY = 75;

// Texts of the title and the summary panel.
inline constexpr char16_t kTitleElision[] = u"(...)";
inline constexpr char16_t kTitleModifiedMark[] = u" *";
inline constexpr char16_t kNoteContinued[] = u"...";

struct structViewRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const structViewRect&) const = default;
};

enum class ReportSection { Summary = 0, Table = 1, Graph = 2 };

// The three collapse flags of the view's sections.
struct structSectionState {
    bool summaryCollapsed = false;
    bool tableCollapsed = false;
    bool graphCollapsed = false;
    bool Collapsed(ReportSection s) const;
    void Toggle(ReportSection s);
};

// Every rectangle of the view for one client size.
struct structReportViewLayout {
    structViewRect title;
    structViewRect summary;
    // Empty (zero height) when the report has no graph.
    structViewRect graph;
    // The whole table area, margins included; a collapsed table is its 25 px band.
    structViewRect table;
    // The table inside its margins: the header row on top, then the data rows.
    structViewRect tableInner;
    structViewRect buttons;
    // The toggle boxes, by ReportSection; the graph's is empty without a graph.
    std::array<structViewRect, 3> toggles{};
    // The y of the separator lines above the graph (-1: not drawn) and above the table.
    int graphSeparatorY = -1;
    int tableSeparatorY = -1;
    // Data rows the table shows: (table height / 20) - 1, never negative.
    std::int64_t dataRows = 0;
};

// Lays the view out for a client area of `width` x `height`. `hasGraph`: the report has a
// graph kind (a report without one has no graph band at all).
structReportViewLayout LayoutReportView(int width, int height, const structSectionState& sections,
                                        bool hasGraph);

// The data rows a table of this inner height shows below its header.
std::int64_t DataRowsForHeight(int tableInnerHeight);
// Whether every row fits, in which case the vertical scroll bar is hidden and the table
// starts at its first row.
bool AllRowsFit(int tableInnerHeight, std::int64_t rowCount);
// The first visible row brought into range: 0 when everything fits, otherwise never so far
// down that the last page would show empty rows.
std::int64_t ClampFirstVisibleRow(std::int64_t first, std::int64_t rowCount, std::int64_t dataRows);

// --- text measuring -----------------------------------------------------------------------
enum class ReportFont { Title, Label, Value, Italic, Header, Plain };

// The widget measures texts in the fonts it made for the current layout.
class ITextMeasure {
public:
    virtual ~ITextMeasure() = default;
    virtual double TextWidth(std::u16string_view text, ReportFont font) = 0;
};

// Font heights for a layout: the title's is the title band's height / 1.2.
double TitleFontHeight(const structReportViewLayout& layout);
double SummaryFontHeight();  // label, value and italic fonts: 20 / 1.2

// --- title --------------------------------------------------------------------------------
// The title as drawn: the document title without its extension, its middle replaced by
// "(...)" when it is wider than the band, and " *" when the report has unsaved changes.
// The mark is counted in the fit so that it never falls off the band.
std::u16string FitTitle(std::u16string_view titleWithoutExtension, bool modified, double bandWidth,
                        ITextMeasure& measure);

// --- summary panel ------------------------------------------------------------------------
struct structSummaryLine {
    std::u16string label;
    std::u16string value;
    bool operator==(const structSummaryLine&) const = default;
};

struct structSummaryLines {
    std::vector<structSummaryLine> left;   // author, creation, last modification, path
    std::vector<structSummaryLine> right;  // type, measurement, sensor, corrections [, reference]
    std::u16string noteLabel = u"Note:";
};
structSummaryLines SummaryLines(const CKestrionDoc& document);

// The note cut at blanks into lines of about `panelWidth`: a character is counted as 0.4 x
// the font height on screen, 6 px when printing. At most `maxLines` lines are kept; when the
// note goes on beyond them the last kept line (if it is not the first) ends in "...". A
// word longer than a line is cut where the line ends.
std::vector<std::u16string> WrapNote(std::u16string_view note, double panelWidth, double fontHeight,
                                     bool printing, std::size_t maxLines);

// --- table columns ------------------------------------------------------------------------
struct structColumnSlot {
    std::int64_t bit = 0;
    structViewRect rect;
    bool operator==(const structColumnSlot&) const = default;
};

// The column slots of the report's visible columns, left to right in increasing bit order,
// shifted left by the horizontal offset. Header widths are measured in the header font (or
// counted, when printing); `widestIdentifier` is the widest identifier seen so far.
std::vector<structColumnSlot> LayoutColumnSlots(const structReportViewLayout& layout,
                                                std::int64_t columnMask,
                                                const structDisplaySettings& display,
                                                double widestIdentifier, int horizontalOffset,
                                                bool printing, ITextMeasure& measure);
// The width all slots take together (for the horizontal scroll bar's range).
int ColumnsExtent(const std::vector<structColumnSlot>& slots);

// --- hit testing --------------------------------------------------------------------------
enum class ReportHitKind { Outside, Toggle, Header, Row, Note, Title, Summary, Graph };

struct structReportHit {
    ReportHitKind kind = ReportHitKind::Outside;
    ReportSection section = ReportSection::Summary;  // Toggle
    std::int64_t row = -1;                           // Row: display-list index
    std::int64_t column = 0;                         // Header, Row: column bit (0 none)
};

// What lies under a point. `noteArea` is where the summary panel draws its note.
structReportHit HitTestReportView(const structReportViewLayout& layout,
                                  const std::vector<structColumnSlot>& slots,
                                  const structViewRect& noteArea, std::int64_t firstVisibleRow,
                                  std::int64_t rowCount, bool hasGraph, int x, int y);

// The rectangle of data row `row` (a display-list index) when it is visible; empty
// otherwise.
structViewRect RowRect(const structReportViewLayout& layout, std::int64_t firstVisibleRow,
                       std::int64_t row);

// Where the summary panel draws the note, for the in-place edit box over it.
structViewRect NoteArea(const structReportViewLayout& layout);

}  // namespace kestrion
