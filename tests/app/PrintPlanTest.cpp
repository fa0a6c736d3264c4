// Printing: the first page's layout on the virtual page, how the rows are spread over the
// pages, the page labels and drawing switches, the asked page range, and the fit of the
// virtual page into the printer's printable rectangle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/PrintPlan.h"
#include "platform/Text.h"

namespace kestrion {
namespace {

// Tests CPrintPlan, PageLabel, ScreenSwitches, PrintsPage and FitVirtualPage against hand-worked
// numbers and exhaustive loops. Each test builds its own CPrintPlan from orientation, graph flag
// and row count, so no state is shared between tests. The first-page table rectangle sets how many
// rows the first page holds. The full page less a 20 px margin sets how many rows each following
// page holds. The page-splitting tests check Page, FirstRowOfPage, RowsOnPage and PageCount
// against these two capacities. FitVirtualPage is checked on its own as a mapping from the virtual
// page into a printer rectangle with a given device pixel aspect.
TEST(PrintPlanTest, FirstPageLayoutOnTheVirtualPage) {
    // Each case holds one orientation and graph choice, the whole expected first-page layout, and
    // the two row capacities that layout gives.
    struct Case {
        const char* what;
        bool portrait;
        bool graph;
        // The last two numbers of each expected layout are the graph and table separator heights,
        // each at the middle of the band above it, rounded down. For example, (280 + 305) / 2 =
        // 292.5 gives 292. Without a graph the graph separator is -1.
        structPrintFirstPage expected;
        std::int64_t firstRows;
        std::int64_t followingRows;
    };
    // Title: 20 px down, a ninth of the page high; bands 25 high, 20 px in from both sides;
    // summary boxes 500 x 135; graph page width / 1.7 by page height / 4, centred; the table
    // 20 px below the last band down to 20 px above the bottom; rows = height / 20 - 1.
    const Case cases[] = {
        {"landscape with a graph",
         false,
         true,
         {{0, 20, 1280, 120},
          {20, 120, 1260, 145},
          {60, 145, 560, 280},
          {720, 145, 1220, 280},
          {20, 280, 1260, 305},
          {264, 305, 1016, 530},
          {20, 530, 1260, 555},
          {20, 575, 1280, 880},
          {1180, 880, 1280, 900},
          292,
          542},
         14,   // 305 / 20 - 1
         42},  // (900 - 40) / 20 - 1
        {"portrait with a graph",
         true,
         true,
         {{0, 20, 900, 162},
          {20, 162, 880, 187},
          {60, 187, 560, 322},
          {60, 332, 560, 467},
          {20, 467, 880, 492},
          {185, 492, 714, 812},
          {20, 812, 880, 837},
          {20, 857, 900, 1260},
          {800, 1260, 900, 1280},
          479,
          824},
         19,   // 403 / 20 - 1
         61},  // (1280 - 40) / 20 - 1
        {"landscape without a graph",
         false,
         false,
         {{0, 20, 1280, 120},
          {20, 120, 1260, 145},
          {60, 145, 560, 280},
          {720, 145, 1220, 280},
          {20, 280, 1260, 305},
          {20, 305, 20, 305},
          {20, 305, 20, 305},
          {20, 325, 1280, 880},
          {1180, 880, 1280, 900},
          -1,
          292},
         26,  // 555 / 20 - 1
         42},
        {"portrait without a graph",
         true,
         false,
         {{0, 20, 900, 162},
          {20, 162, 880, 187},
          {60, 187, 560, 322},
          {60, 332, 560, 467},
          {20, 467, 880, 492},
          {20, 492, 20, 492},
          {20, 492, 20, 492},
          {20, 512, 900, 1260},
          {800, 1260, 900, 1280},
          -1,
          479},
         36,  // 748 / 20 - 1
         61},
    };
    // The row count of 1000 is the same in every case, so only orientation and graph vary.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CPrintPlan plan(c.portrait, c.graph, 1000);
        // Portrait swaps the 1280 x 900 landscape page to 900 x 1280.
        EXPECT_EQ(plan.PageWidth(), c.portrait ? 900 : 1280);
        EXPECT_EQ(plan.PageHeight(), c.portrait ? 1280 : 900);
        const structPrintFirstPage& p = plan.FirstPage();
        EXPECT_EQ(p.title, c.expected.title);
        EXPECT_EQ(p.summaryBand, c.expected.summaryBand);
        EXPECT_EQ(p.summaryLeft, c.expected.summaryLeft);
        EXPECT_EQ(p.summaryRight, c.expected.summaryRight);
        EXPECT_EQ(p.middleBand, c.expected.middleBand);
        // A graph counts as present only when its rectangle has height. Without one, the graph and
        // last band collapse to empty rectangles at the middle band's bottom-left corner, so their
        // position is not compared.
        EXPECT_EQ(p.graph.Height() > 0, c.graph);
        if (c.graph) {
            EXPECT_EQ(p.graph, c.expected.graph);
            EXPECT_EQ(p.lastBand, c.expected.lastBand);
        }
        EXPECT_EQ(p.table, c.expected.table);
        EXPECT_EQ(p.pageLabel, c.expected.pageLabel);
        EXPECT_EQ(p.graphSeparatorY, c.expected.graphSeparatorY) << "no graph, no graph separator";
        EXPECT_EQ(p.tableSeparatorY, c.expected.tableSeparatorY);
        // The first page's capacity comes from its table height. Landscape with a graph has 880 -
        // 575 = 305 px, and 305 / 20 - 1 = 14 rows.
        EXPECT_EQ(plan.RowsOnFirstPage(), c.firstRows);
        EXPECT_EQ(plan.RowsPerFollowingPage(), c.followingRows);
        // Every following page has no title, summary or graph, so its table is the whole page
        // inset by 20 px on all four sides.
        EXPECT_EQ(plan.FollowingTable(),
                  (structViewRect{20, 20, plan.PageWidth() - 20, plan.PageHeight() - 20}));
    }
}

// Every row count from 0 to 700 in all four layouts, which runs to many pages in each layout, so
// both full and partial last pages are met.
TEST(PrintPlanTest, EveryRowIsPrintedExactlyOnceOnAsFewPagesAsHoldThem) {
    for (const bool portrait : {false, true}) {
        for (const bool graph : {false, true}) {
            for (std::int64_t n = 0; n <= 700; ++n) {
                SCOPED_TRACE(testing::Message()
                             << (portrait ? "portrait" : "landscape")
                             << (graph ? " with graph, " : " without graph, ") << n << " rows");
                const CPrintPlan plan(portrait, graph, n);
                const std::int64_t r1 = plan.RowsOnFirstPage();
                const std::int64_t rn = plan.RowsPerFollowingPage();
                const std::int64_t pages = plan.PageCount();
                // Even a report with no rows gets one page.
                ASSERT_GE(pages, 1);
                // Each page starts where the one before ended and none is empty (but the
                // single page of an empty report); only the last one is not full.
                std::int64_t next = 0;
                for (std::int64_t p = 1; p <= pages; ++p) {
                    const structPrintPage page = plan.Page(p);
                    ASSERT_EQ(page.firstRow, next) << "page " << p;
                    // Page(p).firstRow and FirstRowOfPage(p) must agree, so either can be used to
                    // find where a page starts.
                    ASSERT_EQ(page.firstRow, plan.FirstRowOfPage(p));
                    // Only page 1 uses the smaller first-page capacity; every later page uses the
                    // following-page capacity.
                    const std::int64_t capacity = p == 1 ? r1 : rn;
                    ASSERT_LE(page.rows, capacity);
                    if (p < pages) {
                        ASSERT_EQ(page.rows, capacity) << "page " << p << " is not the last";
                    }
                    if (n > 0) {
                        ASSERT_GT(page.rows, 0) << "page " << p << " prints nothing";
                    }
                    next += page.rows;
                }
                // The rows of all pages add up to n, so no row is skipped or printed twice.
                ASSERT_EQ(next, n);
                // Asking for one page past the last gives zero rows, not a failure.
                ASSERT_EQ(plan.RowsOnPage(pages + 1), 0);
            }
        }
    }
}

TEST(PrintPlanTest, PageCountsAndStartingRows) {
    // Landscape with a graph: 14 rows on the first page, 42 on every following one.
    EXPECT_EQ(CPrintPlan(false, true, 0).PageCount(), 1);
    EXPECT_EQ(CPrintPlan(false, true, 14).PageCount(), 1);
    // One row past the 14 of the first page opens page 2. 56 = 14 + 42 fills exactly two pages,
    // and 57 spills into a third.
    EXPECT_EQ(CPrintPlan(false, true, 15).PageCount(), 2);
    EXPECT_EQ(CPrintPlan(false, true, 56).PageCount(), 2);
    EXPECT_EQ(CPrintPlan(false, true, 57).PageCount(), 3);
    // Adding 41 before dividing by 42 rounds up. 65534 - 14 = 65520 is exactly 1560 x 42, which
    // gives 1 + 1560 = 1561 pages.
    EXPECT_EQ(CPrintPlan(false, true, 65534).PageCount(), 1 + (65534 - 14 + 41) / 42);

    const CPrintPlan plan(false, true, 200);
    EXPECT_EQ(plan.FirstRowOfPage(1), 0);
    EXPECT_EQ(plan.FirstRowOfPage(2), 14);
    EXPECT_EQ(plan.FirstRowOfPage(3), 14 + 42)
        << "page 3 starts after a first and a full second page";
    EXPECT_EQ(plan.PageCount(), 6);  // 14 + 4 x 42 = 182, 18 rows left for page 6
    EXPECT_EQ(plan.RowsOnPage(6), 18);
}

TEST(PrintPlanTest, PageLabels) {
    // The label format is "Page <number> / <count>".
    EXPECT_EQ(ToUtf8(PageLabel(2, 5)), "Page 2 / 5");
    const CPrintPlan fits(false, true, 10);
    EXPECT_EQ(ToUtf8(fits.Page(1).label), "Page 1 / 1");
    // 14 + 3 x 42 = 140 rows fill four pages, and the extra row gives page 5 a single row.
    const CPrintPlan five(false, true, 14 + 3 * 42 + 1);
    ASSERT_EQ(five.PageCount(), 5);
    EXPECT_EQ(ToUtf8(five.Page(3).label), "Page 3 / 5");
    // A following page puts its label in the same bottom-right 100 x 20 box as the first page.
    EXPECT_EQ(five.Page(3).labelBox, (structViewRect{1180, 880, 1280, 900}));
}

TEST(PrintPlanTest, DrawingSwitchesPerPage) {
    const CPrintPlan plan(false, true, 500);
    const structPrintPage first = plan.Page(1);
    // The first page draws every section and its separators. Printing always drops the button
    // space and the section toggles.
    EXPECT_EQ(first.switches, (structDrawSwitches{.titleHidden = false,
                                                  .summaryCollapsed = false,
                                                  .tableCollapsed = false,
                                                  .graphCollapsed = false,
                                                  .noButtonSpace = true,
                                                  .togglesHidden = true,
                                                  .separatorsHidden = false}));
    EXPECT_EQ(first.table, plan.FirstPage().table);
    EXPECT_EQ(first.graphSeparatorY, plan.FirstPage().graphSeparatorY);
    for (std::int64_t p : {std::int64_t{2}, std::int64_t{3}, plan.PageCount()}) {
        SCOPED_TRACE(p);
        const structPrintPage page = plan.Page(p);
        // A following page hides the title and collapses summary and graph, so only the table is
        // drawn.
        EXPECT_EQ(page.switches, (structDrawSwitches{.titleHidden = true,
                                                     .summaryCollapsed = true,
                                                     .tableCollapsed = false,
                                                     .graphCollapsed = true,
                                                     .noButtonSpace = true,
                                                     .togglesHidden = true,
                                                     .separatorsHidden = true}));
        EXPECT_EQ(page.table, plan.FollowingTable());
        // Following pages have no separators, and -1 marks each one as absent.
        EXPECT_EQ(page.graphSeparatorY, -1);
        EXPECT_EQ(page.tableSeparatorY, -1);
    }
    // The screen keeps the user's collapse flags and nothing else; after printing the view
    // goes back to every section expanded.
    structSectionState collapsed;
    collapsed.summaryCollapsed = true;
    collapsed.graphCollapsed = true;
    EXPECT_EQ(ScreenSwitches(collapsed),
              (structDrawSwitches{.summaryCollapsed = true, .graphCollapsed = true}));
    // Default section state maps to default switches, so nothing is hidden on screen.
    EXPECT_EQ(ScreenSwitches({}), structDrawSwitches{});
}

TEST(PrintPlanTest, PagesAfterTheLastAskedForAreNotPrinted) {
    const CPrintPlan plan(false, true, 14 + 3 * 42 + 1);
    ASSERT_EQ(plan.PageCount(), 5);
    // In these calls the second argument is the last page asked for. A page prints only if it is
    // within both that and the page count.
    EXPECT_TRUE(PrintsPage(1, 2, plan.PageCount()));
    EXPECT_TRUE(PrintsPage(2, 2, plan.PageCount()));
    for (std::int64_t p = 3; p <= 6; ++p) EXPECT_FALSE(PrintsPage(p, 2, plan.PageCount())) << p;
    // Asking for more pages than exist prints up to the real last page, 5, and no further.
    EXPECT_TRUE(PrintsPage(5, 9, plan.PageCount()));
    EXPECT_FALSE(PrintsPage(6, 9, plan.PageCount())) << "beyond the last page";
}

TEST(PrintPlanTest, TheVirtualPageFitsInsideThePrintableRectangle) {
    struct Case {
        const char* what;
        structViewRect printable;
        int virtualWidth;
        int virtualHeight;
        double aspectX;
        double aspectY;
        structViewRect expected;
    };
    const Case cases[] = {
        // 1280 x 900 into 4000 x 1000: the height decides, 1280 x 1000 / 900 = 1422.
        {"wide", {0, 0, 4000, 1000}, 1280, 900, 1, 1, {0, 0, 1422, 1000}},
        // Neither very wide nor tall: scaled to the full width the page would be 1265 high,
        // too high for 1000; the height decides here too.
        {"slightly wide", {0, 0, 1800, 1000}, 1280, 900, 1, 1, {0, 0, 1422, 1000}},
        {"tall", {0, 0, 1000, 4000}, 1280, 900, 1, 1, {0, 0, 1000, 703}},
        {"square", {0, 0, 2000, 2000}, 1280, 900, 1, 1, {0, 0, 2000, 1406}},
        {"portrait page, square area", {0, 0, 2000, 2000}, 900, 1280, 1, 1, {0, 0, 1406, 2000}},
        {"offset origin", {50, 60, 4050, 1060}, 1280, 900, 1, 1, {50, 60, 1472, 1060}},
        // Device pixels twice as wide as high: half as many across for the same width.
        {"wide pixels", {0, 0, 1000, 1000}, 1280, 900, 2, 1, {0, 0, 711, 1000}},
        {"high pixels", {0, 0, 1000, 1000}, 1280, 900, 1, 2, {0, 0, 1000, 351}},
        {"exact", {0, 0, 2560, 1800}, 1280, 900, 1, 1, {0, 0, 2560, 1800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const structViewRect got =
            FitVirtualPage(c.printable, c.virtualWidth, c.virtualHeight, c.aspectX, c.aspectY);
        EXPECT_EQ(got, c.expected);
        // Whatever the scale, the result never leaves the printable rectangle, offset origins
        // included.
        EXPECT_GE(got.left, c.printable.left);
        EXPECT_GE(got.top, c.printable.top);
        EXPECT_LE(got.right, c.printable.right);
        EXPECT_LE(got.bottom, c.printable.bottom);
        // One side is filled; the proportions (in physical units) are kept to a pixel.
        EXPECT_TRUE(got.Width() == c.printable.Width() || got.Height() == c.printable.Height());
        const double physical = got.Width() * c.aspectX / (got.Height() * c.aspectY);
        EXPECT_NEAR(physical, static_cast<double>(c.virtualWidth) / c.virtualHeight,
                    2.0 / std::min(got.Width(), got.Height()));
    }
}

}  // namespace
}  // namespace kestrion
