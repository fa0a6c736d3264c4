/*
 * Lays the report view out from top to bottom for one client size: the title band, the summary
 * panel, the graph band with its separator when there is a graph, the table with its separator,
 * and the button band pinned to the bottom. The other functions take that layout as input. Column
 * slots sit in tableInner's header row. RowRect and HitTestReportView convert between rows and
 * pixels using dataRows and the first visible row, and NoteArea finds the note inside the summary.
 * Text widths come from the caller's ITextMeasure, so none of this code needs fonts.
 */
#include "app/ReportViewLayout.h"

#include <algorithm>
#include <cmath>

#include "core/Catalogues.h"
#include "core/TextFormat.h"
#include "report/ColumnText.h"
#include "report/ReportDocument.h"

namespace kestrion {

bool structSectionState::Collapsed(ReportSection s) const {
    switch (s) {
        case ReportSection::Summary:
            return summaryCollapsed;
        case ReportSection::Table:
            return tableCollapsed;
        case ReportSection::Graph:
            return graphCollapsed;
    }
    // Reached only for a ReportSection value outside the three enumerators.
    return false;
}

void structSectionState::Toggle(ReportSection s) {
    switch (s) {
        case ReportSection::Summary:
            summaryCollapsed = !summaryCollapsed;
            break;
        case ReportSection::Table:
            tableCollapsed = !tableCollapsed;
            break;
        case ReportSection::Graph:
            graphCollapsed = !graphCollapsed;
            break;
    }
}

namespace {

// The toggle box sits left of its section, a few pixels below the section's top.
structViewRect ToggleFor(const structViewRect& section) {
    const int top = section.top + 7;
    return {kReportToggleLeft, top, kReportToggleLeft + kReportToggleSize, top + kReportToggleSize};
}

}  // namespace

structReportViewLayout LayoutReportView(int width, int height, const structSectionState& sections,
                                        bool hasGraph) {
    // Negative client sizes become zero before any band is derived from them.
    width = std::max(width, 0);
    height = std::max(height, 0);
    structReportViewLayout l;
    // The title band is a ninth of the height; for example, a height of 450 gives 50 px, so
    // TitleFontHeight is about 41.7.
    const int titleHeight = height / 9;
    // The min keeps the band's left edge from passing its right edge on a window narrower than 240
    // px.
    l.title = {std::min(kReportTitleLeft, width), 0, width, titleHeight};

    int y = titleHeight;
    const int summaryHeight =
        sections.summaryCollapsed ? kReportCollapsedHeight : kReportSummaryHeight;
    l.summary = {kReportSectionLeft, y, kReportSectionLeft + kReportSummaryWidth,
                 y + summaryHeight};
    l.toggles[static_cast<std::size_t>(ReportSection::Summary)] = ToggleFor(l.summary);
    y = l.summary.bottom;

    // The button band takes the last 46 px but never starts above the summary's bottom. For
    // example, at height 300 the summary ends at 33 + 135 = 168, so buttonsTop is max(254, 168) =
    // 254.
    const int buttonsTop = std::max(height - kReportButtonBand, y);
    l.buttons = {0, buttonsTop, width, std::max(height, buttonsTop)};

    if (hasGraph) {
        // The graph separator is set only here; without a graph it stays -1 and is not drawn.
        l.graphSeparatorY = y;
        y += kReportSeparator;
        int graphWidth = 0;
        int graphHeight = 0;
        if (sections.graphCollapsed) {
            graphWidth = width - kReportSectionLeft - kReportTableMarginX;
            graphHeight = kReportCollapsedHeight;
        } else if (sections.tableCollapsed) {
            // The graph takes what the collapsed table's band and its separator leave.
            graphWidth = static_cast<int>(width / 1.2);
            graphHeight = buttonsTop - kReportCollapsedHeight - kReportSeparator - y;
        } else {
            // With both sections expanded, an 850 x 600 client gives a 500 x 150 graph.
            graphWidth = static_cast<int>(width / 1.7);
            graphHeight = height / 4;
        }
        // Small windows can make these widths and heights negative; clamping keeps every rectangle
        // ordered.
        graphWidth = std::max(graphWidth, 0);
        graphHeight = std::max(graphHeight, 0);
        l.graph = {kReportSectionLeft, y, kReportSectionLeft + graphWidth, y + graphHeight};
        l.toggles[static_cast<std::size_t>(ReportSection::Graph)] = ToggleFor(l.graph);
        y = l.graph.bottom;
    } else {
        // A zero-size graph at the current y takes no height and contains no point, and the
        // graph's toggle stays empty.
        l.graph = {kReportSectionLeft, y, kReportSectionLeft, y};
    }

    l.tableSeparatorY = y;
    y += kReportSeparator;
    if (sections.tableCollapsed) {
        // A collapsed table's inner area has zero height; dataRows is also forced to 0 below.
        l.table = {0, y, width, y + kReportCollapsedHeight};
        l.tableInner = {kReportTableMarginX, y,
                        std::max(width - kReportTableMarginX, kReportTableMarginX), y};
    } else {
        // The expanded table runs down to the button band, and the max keeps its height from going
        // negative.
        l.table = {0, y, width, std::max(buttonsTop, y)};
        // The inner area sits 20 px inside the table at top and bottom. When the table is shorter
        // than 40 px, innerBottom equals the inner top, so the inner height is 0.
        const int innerBottom =
            std::max(l.table.bottom - kReportTableMarginY, y + kReportTableMarginY);
        l.tableInner = {kReportTableMarginX, y + kReportTableMarginY,
                        std::max(width - kReportTableMarginX, kReportTableMarginX), innerBottom};
    }
    l.toggles[static_cast<std::size_t>(ReportSection::Table)] = ToggleFor(l.table);
    l.dataRows = sections.tableCollapsed ? 0 : DataRowsForHeight(l.tableInner.Height());
    return l;
}

std::int64_t DataRowsForHeight(int tableInnerHeight) {
    // One row height goes to the header. An inner height of 130 gives 130 / 20 - 1 = 5 data rows,
    // and anything under 40 px gives none.
    return std::max<std::int64_t>(tableInnerHeight / kReportRowHeight - 1, 0);
}

bool AllRowsFit(int tableInnerHeight, std::int64_t rowCount) {
    // Each row needs 20 px plus 30 px to spare, so 10 rows fit only from 230 px.
    return tableInnerHeight >= rowCount * kReportRowHeight + 30;
}

std::int64_t ClampFirstVisibleRow(std::int64_t first, std::int64_t rowCount,
                                  std::int64_t dataRows) {
    // With 50 rows and 12 visible, first is limited to 38 so the last page is full. A dataRows of
    // 0 counts as 1, so the last row stays reachable.
    const std::int64_t last =
        std::max<std::int64_t>(rowCount - std::max<std::int64_t>(dataRows, 1), 0);
    return std::clamp<std::int64_t>(first, 0, last);
}

double TitleFontHeight(const structReportViewLayout& layout) {
    return layout.title.Height() / 1.2;
}

double SummaryFontHeight() {
    return kReportSummaryLineHeight / 1.2;
}

std::u16string FitTitle(std::u16string_view titleWithoutExtension, bool modified, double bandWidth,
                        ITextMeasure& measure) {
    const std::u16string mark = modified ? std::u16string(kTitleModifiedMark) : std::u16string();
    std::u16string whole = std::u16string(titleWithoutExtension) + mark;
    if (measure.TextWidth(whole, ReportFont::Title) <= bandWidth)
        return whole;
    // Keep as much of both ends as fits; the left end gets the odd character.
    const std::size_t length = titleWithoutExtension.size();
    // Each pass keeps one title character fewer, split between both ends. For "ABCDEFG", kept 6
    // gives "ABC(...)EFG" and kept 5 gives "ABC(...)FG". At kept 0 the result is "(...)" plus the
    // mark, whether or not it fits.
    for (std::size_t kept = length; kept-- > 0;) {
        const std::size_t leftCount = (kept + 1) / 2;
        const std::size_t rightCount = kept - leftCount;
        std::u16string text =
            std::u16string(titleWithoutExtension.substr(0, leftCount)) + kTitleElision +
            std::u16string(titleWithoutExtension.substr(length - rightCount)) + mark;
        if (measure.TextWidth(text, ReportFont::Title) <= bandWidth || kept == 0)
            return text;
    }
    // Reached only for an empty title whose mark alone is wider than the band, because the loop
    // body never runs when the length is 0.
    return std::u16string(kTitleElision) + mark;
}

structSummaryLines SummaryLines(const CKestrionDoc& document) {
    structSummaryLines s;
    // NoteArea places the note below four lines, which matches the length of this list.
    s.left = {
        {u"Report author:", document.GetAuthor()},
        {u"Report creation:", FormatLongDate(document.created)},
        {u"Report last modification:", FormatLongDate(document.modified)},
        {u"Report file path:", document.GetFolderText()},
    };
    s.right = {
        {u"Report type:", GetFamilyName(document.reportFamily)},
        {u"Measurement type:", GetCommandName(document.measurementType)},
        {u"Sensor used:", GetSensorDescription(document.sensorIndex)},
        {u"Specific correction:", GetCorrectionName(document.correctionKind)},
        {u"Drift correction:", GetYesNo(document.driftCorrection)},
    };
    // The reference line appears only for a nonzero correction kind. Its value is formatted with
    // the document's notation, exponent and digit settings.
    if (document.correctionKind != 0) {
        s.right.push_back({GetReferenceLabel(document.correctionKind) + u":",
                           FormatValue(document.correctionReference, document.notationKind,
                                       document.fixedExponent, document.digits)});
    }
    return s;
}

std::vector<std::u16string> WrapNote(std::u16string_view note, double panelWidth, double fontHeight,
                                     bool printing, std::size_t maxLines) {
    std::vector<std::u16string> lines;
    if (maxLines == 0 || note.empty())
        return lines;
    // When printing, a 500 px panel holds 500 / 6 = 83 characters per line.
    const double charWidth = printing ? 6.0 : 0.4 * fontHeight;
    // A zero or negative character width still yields one character per line, so the loop always
    // advances.
    const std::size_t perLine =
        charWidth > 0.0 ? std::max<std::size_t>(static_cast<std::size_t>(panelWidth / charWidth), 1)
                        : 1;
    std::size_t pos = 0;
    while (pos < note.size()) {
        while (pos < note.size() && note[pos] == u' ') ++pos;
        if (pos >= note.size())
            break;
        std::size_t end = pos + perLine;
        if (end >= note.size()) {
            end = note.size();
        } else {
            // Break at the last blank inside the line; a word wider than the line is cut.
            const std::size_t blank = note.substr(pos, perLine + 1).find_last_of(u' ');
            if (blank != std::u16string_view::npos && blank > 0)
                end = pos + blank;
        }
        std::u16string_view piece = note.substr(pos, end - pos);
        while (!piece.empty() && piece.back() == u' ') piece.remove_suffix(1);
        lines.emplace_back(piece);
        pos = end;
        // At the limit, the "..." mark is added only when more text follows and more than one line
        // was kept, so a single kept line never gets it.
        if (lines.size() == maxLines) {
            while (pos < note.size() && note[pos] == u' ') ++pos;
            if (pos < note.size() && lines.size() > 1)
                lines.back() += kNoteContinued;
            break;
        }
    }
    return lines;
}

std::vector<structColumnSlot> LayoutColumnSlots(const structReportViewLayout& layout,
                                                std::int64_t columnMask,
                                                const structDisplaySettings& display,
                                                double widestIdentifier, int horizontalOffset,
                                                bool printing, ITextMeasure& measure) {
    std::vector<structColumnSlot> slots;
    const double innerLeft = layout.tableInner.left;
    // Starting left of the inner edge by the scroll offset shifts every slot, so scrolled-away
    // columns get negative or clipped positions.
    double left = innerLeft - horizontalOffset;
    for (std::int64_t bit : VisibleColumns(columnMask)) {
        // At most 14 slots are made; further visible columns are dropped.
        if (slots.size() == static_cast<std::size_t>(kReportMaxColumnSlots))
            break;
        const std::u16string header = ColumnHeader(bit, 0, display);
        const double headerWidth =
            printing ? PrintedTextWidth(header) : measure.TextWidth(header, ReportFont::Header);
        const double requested = ColumnRequestedWidth(bit, headerWidth, widestIdentifier);
        const double width = ColumnSlotWidth(requested, innerLeft);
        // Both edges are rounded from the running double total, so adjacent slots share an edge
        // and rounding errors do not add up.
        const int l = static_cast<int>(std::lround(left));
        const int r = static_cast<int>(std::lround(left + width));
        // Each slot covers only the header row's height.
        slots.push_back(
            {bit, {l, layout.tableInner.top, r, layout.tableInner.top + kReportRowHeight}});
        left += width;
    }
    return slots;
}

int ColumnsExtent(const std::vector<structColumnSlot>& slots) {
    if (slots.empty())
        return 0;
    return slots.back().rect.right - slots.front().rect.left;
}

structViewRect RowRect(const structReportViewLayout& layout, std::int64_t firstVisibleRow,
                       std::int64_t row) {
    // Rows above the first visible one, or past the rows that fit, get an empty rectangle.
    if (row < firstVisibleRow || row >= firstVisibleRow + layout.dataRows)
        return {};
    // The + 1 skips the header row: with first 10, row 12 starts 60 px below the inner top.
    const int top =
        layout.tableInner.top + static_cast<int>((row - firstVisibleRow + 1) * kReportRowHeight);
    return {layout.tableInner.left, top, layout.tableInner.right, top + kReportRowHeight};
}

structViewRect NoteArea(const structReportViewLayout& layout) {
    // A collapsed (25 px) summary has no note area.
    if (layout.summary.Height() <= kReportCollapsedHeight)
        return {};
    // Below the four left-column lines, across the panel, down to its bottom.
    const int top = layout.summary.top + 4 * static_cast<int>(kReportSummaryLineHeight) + 5;
    return {layout.summary.left, top, layout.summary.right, layout.summary.bottom};
}

structReportHit HitTestReportView(const structReportViewLayout& layout,
                                  const std::vector<structColumnSlot>& slots,
                                  const structViewRect& noteArea, std::int64_t firstVisibleRow,
                                  std::int64_t rowCount, bool hasGraph, int x, int y) {
    structReportHit hit;
    // Toggles are tested first, so a toggle box wins over any area under it. The graph's toggle is
    // skipped when there is no graph.
    for (ReportSection s : {ReportSection::Summary, ReportSection::Table, ReportSection::Graph}) {
        if (s == ReportSection::Graph && !hasGraph)
            continue;
        if (layout.toggles[static_cast<std::size_t>(s)].Contains(x, y)) {
            hit.kind = ReportHitKind::Toggle;
            hit.section = s;
            return hit;
        }
    }
    // Returns 0 when px lies in no slot.
    const auto columnAt = [&](int px) -> std::int64_t {
        for (const structColumnSlot& slot : slots)
            if (px >= slot.rect.left && px < slot.rect.right)
                return slot.bit;
        return 0;
    };
    // A collapsed table has dataRows 0, so points over it fall through to the other areas.
    if (layout.dataRows > 0 && layout.tableInner.Contains(x, y)) {
        const int offset = y - layout.tableInner.top;
        // In the header row, a point outside every slot is reported as Outside rather than Header.
        if (offset < kReportRowHeight) {
            hit.column = columnAt(x);
            hit.kind = hit.column != 0 ? ReportHitKind::Header : ReportHitKind::Outside;
            return hit;
        }
        // Offsets 20 to 39 are visible row 0, and an offset of 45 is visible row 1.
        const std::int64_t visible = offset / kReportRowHeight - 1;
        const std::int64_t row = firstVisibleRow + visible;
        // A point in the table below the last row stays Outside with row -1 and is not tested
        // against any other area.
        if (visible < layout.dataRows && row < rowCount) {
            hit.kind = ReportHitKind::Row;
            hit.row = row;
            hit.column = columnAt(x);
        }
        return hit;
    }
    // The note is tested before the summary because the note area lies inside the summary panel.
    if (noteArea.Contains(x, y))
        hit.kind = ReportHitKind::Note;
    else if (layout.title.Contains(x, y))
        hit.kind = ReportHitKind::Title;
    else if (layout.summary.Contains(x, y))
        hit.kind = ReportHitKind::Summary;
    else if (hasGraph && layout.graph.Contains(x, y))
        hit.kind = ReportHitKind::Graph;
    return hit;
}

}  // namespace kestrion
