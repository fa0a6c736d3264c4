#include "app/PrintPlan.h"

#include <algorithm>
#include <cmath>

#include "platform/Text.h"

namespace kestrion {

structDrawSwitches ScreenSwitches(const structSectionState& sections) {
    structDrawSwitches s;
    s.summaryCollapsed = sections.summaryCollapsed;
    s.tableCollapsed = sections.tableCollapsed;
    s.graphCollapsed = sections.graphCollapsed;
    return s;
}

structDrawSwitches PrintSwitches(std::int64_t page) {
    structDrawSwitches s;
    const bool following = page >= 2;
    s.titleHidden = following;
    s.summaryCollapsed = following;
    s.tableCollapsed = false;
    s.graphCollapsed = following;
    s.noButtonSpace = true;
    s.togglesHidden = true;
    s.separatorsHidden = following;
    return s;
}

std::u16string PageLabel(std::int64_t page, std::int64_t pageCount) {
    return Sprintf("%s%lld%s%lld", "Page ", static_cast<long long>(page), " / ",
                   static_cast<long long>(pageCount));
}

namespace {

// A section band directly below `top`, centred on the page.
structViewRect BandBelow(int top, int pageWidth) {
    const int width = std::max(pageWidth - 2 * kReportSectionLeft, 0);
    const int left = (pageWidth - width) / 2;
    return {left, top, left + width, top + kReportCollapsedHeight};
}

int Middle(const structViewRect& r) {
    return r.top + r.Height() / 2;
}

std::int64_t RowsFor(const structViewRect& table) {
    return DataRowsForHeight(table.Height());
}

}  // namespace

CPrintPlan::CPrintPlan(bool portrait, bool hasGraph, std::int64_t rowCount)
    : portrait_(portrait),
      rowCount_(std::max<std::int64_t>(rowCount, 0)),
      width_(portrait ? kPrintPageShort : kPrintPageLong),
      height_(portrait ? kPrintPageLong : kPrintPageShort) {
    structPrintFirstPage& p = first_;
    p.title = {0, kPrintTitleTop, width_, kPrintTitleTop + height_ / 9};
    p.summaryBand = BandBelow(p.title.bottom, width_);
    const int boxesTop = p.summaryBand.bottom;
    p.summaryLeft = {kPrintSummaryInset, boxesTop, kPrintSummaryInset + kReportSummaryWidth,
                     boxesTop + kReportSummaryHeight};
    if (portrait_) {
        const int top = p.summaryLeft.bottom + kPrintSummaryGap;
        p.summaryRight = {kPrintSummaryInset, top, kPrintSummaryInset + kReportSummaryWidth,
                          top + kReportSummaryHeight};
    } else {
        const int right = width_ - kPrintSummaryInset;
        p.summaryRight = {right - kReportSummaryWidth, boxesTop, right,
                          boxesTop + kReportSummaryHeight};
    }
    p.middleBand = BandBelow(std::max(p.summaryLeft.bottom, p.summaryRight.bottom), width_);
    int tableTop = p.middleBand.bottom + kPrintMargin;
    if (hasGraph) {
        // The screen's rule for the graph area, applied to the virtual page.
        const int graphWidth = static_cast<int>(width_ / 1.7);
        const int graphHeight = height_ / 4;
        const int left = (width_ - graphWidth) / 2;
        p.graph = {left, p.middleBand.bottom, left + graphWidth, p.middleBand.bottom + graphHeight};
        p.lastBand = BandBelow(p.graph.bottom, width_);
        p.graphSeparatorY = Middle(p.middleBand);
        p.tableSeparatorY = Middle(p.lastBand);
        tableTop = p.lastBand.bottom + kPrintMargin;
    } else {
        p.graph = {p.middleBand.left, p.middleBand.bottom, p.middleBand.left, p.middleBand.bottom};
        p.lastBand = p.graph;
        p.graphSeparatorY = -1;
        p.tableSeparatorY = Middle(p.middleBand);
    }
    p.table = {kPrintMargin, tableTop, width_, std::max(height_ - kPrintMargin, tableTop)};
    // In the margin under the table, whole: a box centred on the page's bottom edge would
    // lose the lower half of its text.
    p.pageLabel = {width_ - kPrintLabelWidth, height_ - kPrintLabelHeight, width_, height_};
    firstRows_ = RowsFor(p.table);
    followingRows_ = RowsFor(FollowingTable());
}

structViewRect CPrintPlan::FollowingTable() const {
    return {kPrintMargin, kPrintMargin, width_ - kPrintMargin, height_ - kPrintMargin};
}

std::int64_t CPrintPlan::PageCount() const {
    if (rowCount_ <= firstRows_ || followingRows_ <= 0)
        return 1;
    const std::int64_t rest = rowCount_ - firstRows_;
    return 1 + (rest + followingRows_ - 1) / followingRows_;
}

std::int64_t CPrintPlan::FirstRowOfPage(std::int64_t page) const {
    if (page <= 1)
        return 0;
    return (page - 2) * followingRows_ + firstRows_;
}

std::int64_t CPrintPlan::RowsOnPage(std::int64_t page) const {
    if (page < 1 || page > PageCount())
        return 0;
    const std::int64_t capacity = page == 1 ? firstRows_ : followingRows_;
    // The last page holds what is left; a single page with more rows than fit (no room for
    // following pages) holds what fits.
    return std::clamp<std::int64_t>(rowCount_ - FirstRowOfPage(page), 0, capacity);
}

structPrintPage CPrintPlan::Page(std::int64_t page) const {
    structPrintPage out;
    out.page = page;
    out.switches = PrintSwitches(page);
    out.table = page <= 1 ? first_.table : FollowingTable();
    out.firstRow = FirstRowOfPage(page);
    out.rows = RowsOnPage(page);
    out.label = PageLabel(page, PageCount());
    out.labelBox = first_.pageLabel;
    if (page <= 1) {
        out.graphSeparatorY = first_.graphSeparatorY;
        out.tableSeparatorY = first_.tableSeparatorY;
    }
    return out;
}

bool PrintsPage(std::int64_t page, std::int64_t lastAsked, std::int64_t pageCount) {
    return page >= 1 && page <= lastAsked && page <= pageCount;
}

structViewRect FitVirtualPage(const structViewRect& printable, int virtualWidth, int virtualHeight,
                              double aspectX, double aspectY) {
    const double dw = std::max(printable.Width(), 0);
    const double dh = std::max(printable.Height(), 0);
    if (virtualWidth <= 0 || virtualHeight <= 0 || !(aspectX > 0.0) || !(aspectY > 0.0))
        return {printable.left, printable.top, printable.left, printable.top};
    // A device pixel is aspect times as wide as it is high: the page's height in device
    // pixels when it fills the width, and its width when it fills the height.
    const double aspect = aspectX / aspectY;
    const double heightAtFullWidth = virtualHeight * (dw / virtualWidth) * aspect;
    const double widthAtFullHeight = virtualWidth * (dh / virtualHeight) / aspect;
    double w = dw;
    double h = dh;
    if (heightAtFullWidth <= dh)
        h = heightAtFullWidth;
    else
        w = widthAtFullHeight;
    // Rounding down keeps the page inside; the small allowance stops a product that should
    // be whole from losing a pixel.
    const int width = static_cast<int>(std::min(std::floor(w + 1e-9), dw));
    const int height = static_cast<int>(std::min(std::floor(h + 1e-9), dh));
    return {printable.left, printable.top, printable.left + width, printable.top + height};
}

}  // namespace kestrion
