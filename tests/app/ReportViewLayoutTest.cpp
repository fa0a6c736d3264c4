// The report view's geometry and panel texts: section rectangles, visible rows, column
// slots, the fitted title, the wrapped note and the summary panel's lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ReportViewLayout.h"
#include "core/Catalogues.h"
#include "report/ReportDocument.h"

namespace kestrion {
namespace {

// Every character 10 px wide, whatever the font.
class CFixedMeasure : public ITextMeasure {
public:
    // The font is ignored, so widths in these tests are exact multiples of 10 and easy to trace.
    double TextWidth(std::u16string_view text, ReportFont) override {
        return 10.0 * static_cast<double>(text.size());
    }
};

TEST(ReportViewLayoutTest, SectionsStackTopToBottom) {
    // The last argument turns the graph section on; the noGraph case below shows that false gives
    // it zero height and no separator.
    const structReportViewLayout l = LayoutReportView(1000, 900, {}, true);
    // The title band leaves the first 240 px free and is 100 px tall.
    EXPECT_EQ(l.title, (structViewRect{240, 0, 1000, 100}));
    // The summary is half the window width and, for a 900 px window, 135 px tall, starting under
    // the title band.
    EXPECT_EQ(l.summary.Width(), 500);
    EXPECT_EQ(l.summary.Height(), 135);
    EXPECT_EQ(l.summary.top, 100);
    // Truncated, not rounded: 1000 / 1.7 = 588.2 gives 588.
    EXPECT_EQ(l.graph.Width(), 588);   // 1000 / 1.7
    EXPECT_EQ(l.graph.Height(), 225);  // 900 / 4
    EXPECT_EQ(l.graphSeparatorY, l.summary.bottom);
    EXPECT_EQ(l.tableSeparatorY, l.graph.bottom);
    // A 2 px gap separates the graph from the table.
    EXPECT_EQ(l.table.top, l.graph.bottom + 2);
    // The bottom 46 px hold the button band checked on the next line.
    EXPECT_EQ(l.table.bottom, 900 - 46);
    EXPECT_EQ(l.buttons, (structViewRect{0, 854, 1000, 900}));
    // The inner table area is inset 10 px at each side and 20 px top and bottom.
    EXPECT_EQ(l.tableInner.left, 10);
    EXPECT_EQ(l.tableInner.right, 990);
    EXPECT_EQ(l.tableInner.top, l.table.top + 20);
    EXPECT_EQ(l.tableInner.bottom, l.table.bottom - 20);
    // One 20 px line is kept for the header: an inner height of 352 gives 352 / 20 − 1 = 16 data
    // rows.
    EXPECT_EQ(l.dataRows, l.tableInner.Height() / 20 - 1);
    // There is one toggle box per section; each is checked for size and for lying in the left
    // margin.
    for (const structViewRect& box : l.toggles) {
        EXPECT_EQ(box.Width(), 11);
        EXPECT_EQ(box.Height(), 11);
        EXPECT_LT(box.right, 20) << "toggle boxes sit left of their sections";
    }
}

TEST(ReportViewLayoutTest, CollapsedSectionsGiveTheirSpaceAway) {
    structSectionState sections;
    sections.tableCollapsed = true;
    const structReportViewLayout noTable = LayoutReportView(1200, 900, sections, true);
    // With the table collapsed the graph widens to width / 1.2: 1200 / 1.2 = 1000.
    EXPECT_EQ(noTable.graph.Width(), 1000);  // 1200 / 1.2
    // A collapsed section keeps a 25 px strip, presumably for its title and toggle.
    EXPECT_EQ(noTable.table.Height(), 25);
    EXPECT_EQ(noTable.table.bottom, 900 - 46) << "the graph takes the remaining height";
    // No data rows even though the table keeps a height, so nothing is drawn in it.
    EXPECT_EQ(noTable.dataRows, 0);

    sections = {};
    sections.summaryCollapsed = true;
    sections.graphCollapsed = true;
    const structReportViewLayout l = LayoutReportView(1200, 900, sections, true);
    EXPECT_EQ(l.summary.Height(), 25);
    EXPECT_EQ(l.graph.Height(), 25);
    EXPECT_EQ(l.table.top, l.graph.bottom + 2);

    // Without a graph the table follows the summary directly, with the same 2 px gap, and
    // graphSeparatorY is −1 as a no-line marker.
    const structReportViewLayout noGraph = LayoutReportView(1200, 900, {}, false);
    EXPECT_EQ(noGraph.graph.Height(), 0);
    EXPECT_EQ(noGraph.graphSeparatorY, -1);
    EXPECT_EQ(noGraph.table.top, noGraph.summary.bottom + 2);
}

TEST(ReportViewLayoutTest, TinyWindowsGiveNoNegativeSizes) {
    // Heights from 0 up to 200 all go below the fixed bands; each size must be clamped at zero,
    // not go negative.
    for (int h : {0, 10, 100, 200}) {
        SCOPED_TRACE(h);
        const structReportViewLayout l = LayoutReportView(50, h, {}, true);
        EXPECT_GE(l.table.Height(), 0);
        EXPECT_GE(l.tableInner.Height(), 0);
        EXPECT_GE(l.graph.Height(), 0);
        EXPECT_GE(l.dataRows, 0);
    }
}

TEST(ReportViewLayoutTest, VisibleRowsAndScrollRange) {
    struct Case {
        int height;
        std::int64_t rows;
    } rowCases[] = {{0, 0}, {19, 0}, {20, 0}, {40, 1}, {59, 1}, {60, 2}, {400, 19}};
    for (const Case& c : rowCases) EXPECT_EQ(DataRowsForHeight(c.height), c.rows) << c.height;

    // All rows fit when rows × 20 + 30 ≤ height; with no rows 30 px are still needed.
    EXPECT_TRUE(AllRowsFit(130, 5));  // 5 x 20 + 30
    EXPECT_FALSE(AllRowsFit(129, 5));
    EXPECT_TRUE(AllRowsFit(30, 0));

    // ClampFirstVisibleRow keeps the first row within 0 .. max(0, count − rows): 10 records by 3
    // rows allow at most 7, so 8 and 100 clamp to 7, −3 to 0; with 0 rows the limit is 10 and 5
    // stays.
    struct Clamp {
        std::int64_t first, count, rows, expected;
    } clampCases[] = {
        {-3, 10, 3, 0}, {4, 10, 3, 4}, {8, 10, 3, 7}, {100, 10, 3, 7},
        {5, 0, 3, 0},   {5, 2, 3, 0},  {5, 10, 0, 5},
    };
    for (const Clamp& c : clampCases)
        EXPECT_EQ(ClampFirstVisibleRow(c.first, c.count, c.rows), c.expected)
            << c.first << " of " << c.count << " by " << c.rows;
}

TEST(ReportViewLayoutTest, TitleFitsItsBand) {
    CFixedMeasure m;
    struct Case {
        const char* name;
        std::u16string title;
        bool modified;
        double band;
        std::u16string expected;
    } cases[] = {
        {"fits", u"Core A", false, 200, u"Core A"},
        {"fits with the mark", u"Core A", true, 200, u"Core A *"},
        {"middle elided", u"ABCDEFGHIJ", false, 90, u"AB(...)IJ"},
        {"the mark counts in the fit", u"ABCDEFGHIJ", true, 90, u"A(...)J *"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string text = FitTitle(c.title, c.modified, c.band, m);
        EXPECT_EQ(text, c.expected);
        // Whatever the case, the fitted text must not exceed the band.
        EXPECT_LE(m.TextWidth(text, ReportFont::Title), c.band);
    }
}

TEST(ReportViewLayoutTest, NoteWrapsAtBlanks) {
    // 10 px font on a 40 px panel: 0.4 x 10 = 4 px per character, 10 characters a line.
    struct Case {
        const char* name;
        std::u16string note;
        bool printing;
        std::size_t maxLines;
        // Lines expected, in order; a line is cut at the last blank that fits and that blank is
        // dropped.
        std::vector<std::u16string> expected;
    } cases[] = {
        {"short", u"one line", false, 3, {u"one line"}},
        {"cut at blanks", u"alpha beta gamma delta", false, 3, {u"alpha beta", u"gamma", u"delta"}},
        {"cut short gets dots",
         u"alpha beta gamma delta epsilon",
         false,
         2,
         {u"alpha beta", u"gamma..."}},
        {"the first line never gets dots", u"alpha beta gamma", false, 1, {u"alpha beta"}},
        {"long words are cut", u"abcdefghijklmno", false, 3, {u"abcdefghij", u"klmno"}},
        {"printing counts 6 px a character",
         u"alpha beta gamma",
         true,
         3,
         {u"alpha", u"beta", u"gamma"}},
        {"empty", u"", false, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 40.0 is the panel width and 10.0 the font size, giving the 4 px per character of the
        // comment above.
        EXPECT_EQ(WrapNote(c.note, 40.0, 10.0, c.printing, c.maxLines), c.expected);
    }
}

TEST(ReportViewLayoutTest, ColumnSlotsRunLeftToRightInBitOrder) {
    CFixedMeasure m;
    // 1500 px wide and no graph; the layout only supplies the table's inner left edge of 10 and
    // the row height here.
    const structReportViewLayout l = LayoutReportView(1500, 900, {}, false);
    structDisplaySettings display;

    // Only the comment column: one slot ending at x = 330.
    std::vector<structColumnSlot> slots =
        LayoutColumnSlots(l, kColumnComment, display, 0.0, 0, false, m);
    // The comment column alone is 320 px wide, from 10 to 330, and one row high.
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].rect.left, 10);
    EXPECT_EQ(slots[0].rect.right, 330);
    EXPECT_EQ(slots[0].rect.Height(), 20);

    // Short headers get the 165 px minimum; each slot starts where the previous ended; the
    // horizontal offset shifts them all.
    slots = LayoutColumnSlots(l, kColumnComment | kColumnDepth | kColumnTime, display, 0.0, 25,
                              false, m);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0].bit, kColumnDepth);
    EXPECT_EQ(slots[1].bit, kColumnTime);
    EXPECT_EQ(slots[2].bit, kColumnComment);
    // The horizontal offset of 25 moves the first slot from 10 to −15; the others follow because
    // each starts at the previous right edge.
    EXPECT_EQ(slots[0].rect.left, 10 - 25);
    EXPECT_EQ(slots[1].rect.left, slots[0].rect.right);
    EXPECT_EQ(slots[2].rect.left, slots[1].rect.right);
    // ColumnsExtent spans from the first slot's left to the last slot's right, offset included.
    EXPECT_EQ(ColumnsExtent(slots), slots[2].rect.right - slots[0].rect.left);

    // A wide identifier widens its column.
    const auto narrow = LayoutColumnSlots(l, kColumnSampleId, display, 0.0, 0, false, m);
    // The fourth argument is the widest identifier seen; 300 px makes the identifier column wider
    // than with 0.
    const auto wide = LayoutColumnSlots(l, kColumnSampleId, display, 300.0, 0, false, m);
    EXPECT_GT(wide[0].rect.Width(), narrow[0].rect.Width());
}

TEST(ReportViewLayoutTest, HitTestFindsHeadersRowsAndToggles) {
    CFixedMeasure m;
    const structReportViewLayout l = LayoutReportView(1000, 900, {}, false);
    // Two slots: the identifier first, then the comment, by bit order.
    const auto slots = LayoutColumnSlots(l, kColumnSampleId | kColumnComment, {}, 0.0, 0, false, m);
    const structViewRect note = NoteArea(l);
    // The header line takes the first 20 px of the inner area, so +5 falls in it; +25 falls in the
    // first data row.
    const int header = l.tableInner.top + 5;
    const int row0 = l.tableInner.top + 25;

    structReportHit hit =
        HitTestReportView(l, slots, note, 0, 5, false, slots[1].rect.left + 1, header);
    EXPECT_EQ(hit.kind, ReportHitKind::Header);
    EXPECT_EQ(hit.column, kColumnComment);

    // First visible row 3; y = row0 + 20 is one row lower, so the hit is row 3 + 1 = 4, and x = 15
    // falls in the identifier slot.
    hit = HitTestReportView(l, slots, note, 3, 10, false, 15, row0 + 20);
    EXPECT_EQ(hit.kind, ReportHitKind::Row);
    EXPECT_EQ(hit.row, 4) << "rows count from the first visible row";
    EXPECT_EQ(hit.column, kColumnSampleId);
    // Row 4 with row 3 first lies one row below the first data row: inner top + 20 + 20 = row0 +
    // 15.
    EXPECT_EQ(RowRect(l, 3, 4).top, row0 + 15);

    // With only one record, the second visible line holds no row.
    hit = HitTestReportView(l, slots, note, 0, 1, false, 15, row0 + 20);
    EXPECT_EQ(hit.kind, ReportHitKind::Outside) << "below the last record";

    // Each section's toggle box is found by indexing toggles with the section number.
    const structViewRect box = l.toggles[static_cast<std::size_t>(ReportSection::Table)];
    hit = HitTestReportView(l, slots, note, 0, 1, false, box.left + 1, box.top + 1);
    EXPECT_EQ(hit.kind, ReportHitKind::Toggle);
    EXPECT_EQ(hit.section, ReportSection::Table);

    hit = HitTestReportView(l, slots, note, 0, 1, false, note.left + 5, note.top + 5);
    EXPECT_EQ(hit.kind, ReportHitKind::Note);
}

// The summary has two columns: report facts on the left, correction settings on the right.
TEST(ReportViewLayoutTest, SummaryLinesComeFromTheReport) {
    CKestrionDoc doc;
    doc.author = u"J. Doe";
    doc.reportFamily = 1;
    doc.driftCorrection = 1;
    doc.correctionKind = kCorrectionNone;
    structSummaryLines s = SummaryLines(doc);
    ASSERT_EQ(s.left.size(), 4u);
    EXPECT_EQ(s.left[0], (structSummaryLine{u"Report author:", u"J. Doe"}));
    EXPECT_EQ(s.left[1].label, u"Report creation:");
    EXPECT_EQ(s.left[2].label, u"Report last modification:");
    EXPECT_EQ(s.left[3], (structSummaryLine{u"Report file path:", doc.GetFolderText()}));
    // Five right-hand lines without a correction kind; a specific kind adds the reference line as
    // the sixth.
    ASSERT_EQ(s.right.size(), 5u) << "no reference line without a specific correction";
    EXPECT_EQ(s.right[0], (structSummaryLine{u"Report type:", GetFamilyName(1)}));
    EXPECT_EQ(s.right[4], (structSummaryLine{u"Drift correction:", u"Yes"}));

    doc.correctionKind = kCorrectionMass;
    // The reference value is set so that the sixth line has a non-empty value.
    doc.correctionReference = CGreat(2.5);
    s = SummaryLines(doc);
    ASSERT_EQ(s.right.size(), 6u);
    // The label is the catalogue's reference label for the kind with a colon appended.
    EXPECT_EQ(s.right[5].label, GetReferenceLabel(kCorrectionMass) + u":");
    EXPECT_FALSE(s.right[5].value.empty());
}

}  // namespace
}  // namespace kestrion
