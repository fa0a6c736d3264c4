// Printing the report view without widgets: the virtual page every printed page is drawn on,
// the first page's layout (title, summary, graph, start of the table) and the following pages'
// (the table only), which rows each page prints, the page label, the drawing switches of each
// page, and how the virtual page is fitted into the printer's printable rectangle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ReportViewLayout.h"

namespace kestrion {

// The virtual page: landscape 1280 x 900, portrait 900 x 1280.
inline constexpr int kPrintPageLong = 1280;
inline constexpr int kPrintPageShort = 900;
inline constexpr int kPrintTitleTop = 20;
// The table keeps this far from the page's edges (and from the band above it).
inline constexpr int kPrintMargin = 20;
inline constexpr int kPrintSummaryInset = 60;  // the summary boxes keep this far from the sides
inline constexpr int kPrintSummaryGap = 10;    // between the stacked boxes of a portrait page
inline constexpr int kPrintLabelWidth = 100;
inline constexpr int kPrintLabelHeight = 20;

// Which parts the view's drawing routine draws.
struct structDrawSwitches {
    bool titleHidden = false;
    bool summaryCollapsed = false;
    bool tableCollapsed = false;
    bool graphCollapsed = false;
    bool noButtonSpace = false;  // the table runs to the bottom
    bool togglesHidden = false;
    bool separatorsHidden = false;
    bool operator==(const structDrawSwitches&) const = default;
};

// On screen the three collapse flags are the user's; everything else is off. Ending a print
// run returns to this with every section expanded.
structDrawSwitches ScreenSwitches(const structSectionState& sections);
// Page 1 shows every part expanded; later pages only the table.
structDrawSwitches PrintSwitches(std::int64_t page);

// The first page's rectangles on the virtual page. Section bands are as high as a collapsed
// section on screen and as wide as the page less the sections' left offset on both sides,
// centred. Without a graph the graph area and the last band are empty (zero height at the
// band after the summary) and the graph's separator is not drawn (-1).
struct structPrintFirstPage {
    structViewRect title;
    structViewRect summaryBand;
    structViewRect summaryLeft;   // the summary panel's left column box
    structViewRect summaryRight;  // its right column box
    structViewRect middleBand;
    structViewRect graph;
    structViewRect lastBand;
    structViewRect table;  // header row and data rows
    structViewRect pageLabel;
    // The separator lines run through the middle of the band above the graph and of the band
    // above the table.
    int graphSeparatorY = -1;
    int tableSeparatorY = -1;
};

// One page as the drawing routine needs it.
struct structPrintPage {
    std::int64_t page = 1;
    structDrawSwitches switches;
    structViewRect table;
    std::int64_t firstRow = 0;  // display-list index of the first data row
    std::int64_t rows = 0;      // data rows printed on this page
    std::u16string label;
    structViewRect labelBox;
    int graphSeparatorY = -1;  // -1: not drawn
    int tableSeparatorY = -1;
};

// "Page %d / %d".
std::u16string PageLabel(std::int64_t page, std::int64_t pageCount);

class CPrintPlan {
public:
    // `rowCount`: the table's rows; `hasGraph`: the report has a graph kind.
    CPrintPlan(bool portrait, bool hasGraph, std::int64_t rowCount);

    bool Portrait() const { return portrait_; }
    int PageWidth() const { return width_; }
    int PageHeight() const { return height_; }
    const structPrintFirstPage& FirstPage() const { return first_; }
    // Pages 2 and later: the table 20 px in from every edge.
    structViewRect FollowingTable() const;

    // (table height / 20) - 1 on the first page and on every following page.
    std::int64_t RowsOnFirstPage() const { return firstRows_; }
    std::int64_t RowsPerFollowingPage() const { return followingRows_; }
    // One rule decides both the page count and each page's rows, so every row is printed
    // exactly once and no page is empty: 1 page while the rows fit on the first,
    // otherwise 1 + the following pages the remaining rows fill.
    std::int64_t PageCount() const;
    std::int64_t FirstRowOfPage(std::int64_t page) const;
    std::int64_t RowsOnPage(std::int64_t page) const;

    // Everything page `page` (1-based) needs.
    structPrintPage Page(std::int64_t page) const;

private:
    bool portrait_;
    std::int64_t rowCount_;
    int width_;
    int height_;
    structPrintFirstPage first_;
    std::int64_t firstRows_ = 0;
    std::int64_t followingRows_ = 0;
};

// Pages are printed from the first asked for; a page after the last one asked for (or after
// the last page) is not printed.
bool PrintsPage(std::int64_t page, std::int64_t lastAsked, std::int64_t pageCount);

// Where the virtual page goes on the printer: scaled by the smaller of the width and height
// ratios (taking the device's pixel aspect, aspectX / aspectY, into account) so that the whole
// page lies inside the printable rectangle with its proportions kept, at the printable
// rectangle's origin.
structViewRect FitVirtualPage(const structViewRect& printable, int virtualWidth, int virtualHeight,
                              double aspectX = 1.0, double aspectY = 1.0);

}  // namespace kestrion
