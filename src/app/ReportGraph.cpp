/*
 * Builds the report window's graph as a scene independent of any widget. LayoutGraph fixes the
 * plot rectangle and the boxes of titles, labels and legend for an area and graph kind. CGraphZoom
 * keeps zoom factors and pan offsets that map the plot onto a larger "enlarged" canvas. CGraph2D
 * (a curve) and CGridMap (coloured cells) collect the display list's records and place them as
 * pixels on that canvas, and each model's Scene turns them into lines, cells and texts in widget
 * coordinates. CReportGraph ties these together: Rebuild collects and lays out, and every change
 * of area or zoom calls PlaceModel so pixel positions follow the canvas size. Collect must run
 * before Place, which uses the extremes and steps Collect found.
 */
#include "app/ReportGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

#include "core/Catalogues.h"
#include "core/MeasureUnit.h"
#include "platform/Text.h"
#include "report/Measurement.h"
#include "report/MeasurementStore.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// Search keys that sort before and after any real value, so lower_bound and upper_bound find the
// first or past-the-last entry of one key.
constexpr std::int64_t kNoInt = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kAllInt = std::numeric_limits<std::int64_t>::max();

// Moves the span [low, high) into [areaLow, areaHigh) as far as it fits, keeping its length.
void ShiftSpanInside(int& low, int& high, int areaLow, int areaHigh) {
    // The right end is fixed first and the left end second, so a span longer than the area ends up
    // aligned at the area's left and overflows on the right. E.g. [90,130) in [0,100) becomes
    // [60,100); a 150-wide span becomes [0,150).
    if (high > areaHigh) {
        low -= high - areaHigh;
        high = areaHigh;
    }
    if (low < areaLow) {
        high += areaLow - low;
        low = areaLow;
    }
}

// Moves a box into the area along x (as far as it fits), keeping its size.
structViewRect ShiftInsideX(structViewRect box, const structViewRect& area) {
    ShiftSpanInside(box.left, box.right, area.left, area.right);
    return box;
}

structViewRect ShiftInsideY(structViewRect box, const structViewRect& area) {
    ShiftSpanInside(box.top, box.bottom, area.top, area.bottom);
    return box;
}

bool Overlap(const structViewRect& a, const structViewRect& b) {
    // Half-open boxes: two boxes that only share an edge do not overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A run of the curve with every stretch of consecutive points in one pixel column reduced
// to its first, lowest, highest and last points: the line drawn covers the same pixels, and
// a screen's worth of columns is drawn however many records lie behind it.
std::vector<structPixel> ThinColumns(const std::vector<structPixel>& run) {
    // The reserve is capped at 4096 points; a run of more points still grows the vector as needed.
    std::vector<structPixel> thin;
    thin.reserve(std::min<std::size_t>(run.size(), 4096));
    for (std::size_t start = 0; start < run.size();) {
        std::size_t end = start + 1;
        while (end < run.size() && run[end].x == run[start].x) ++end;
        // Up to four points are kept as they are, since reducing them would save nothing.
        if (end - start <= 4) {
            thin.insert(thin.end(), run.begin() + static_cast<std::ptrdiff_t>(start),
                        run.begin() + static_cast<std::ptrdiff_t>(end));
        } else {
            // minmax_element gives the first lowest and the last highest point; the four points
            // are appended first, lowest, highest, last regardless of the order the two extremes
            // had, which still spans the column's whole height. E.g. ten points in one column
            // become four.
            const auto [low, high] = std::minmax_element(
                run.begin() + static_cast<std::ptrdiff_t>(start),
                run.begin() + static_cast<std::ptrdiff_t>(end),
                [](const structPixel& a, const structPixel& b) { return a.y < b.y; });
            thin.push_back(run[start]);
            thin.push_back(*low);
            thin.push_back(*high);
            thin.push_back(run[end - 1]);
        }
        start = end;
    }
    return thin;
}

// The pointed record's coordinate is written in a white box under the x axis, in the row of
// the axis title: where the box would cover the title, the title moves to the wider side of
// the plot beside the box.
void KeepAxisTitleClear(structGraphScene& scene, const structGraphLayout& l) {
    // The x axis title is recognised by its font and by still having its layout box; the last such
    // text is taken.
    structGraphText* title = nullptr;
    for (structGraphText& text : scene.texts)
        if (text.font == GraphFont::AxisTitle && text.box == l.xAxisTitle)
            title = &text;
    if (title == nullptr)
        return;
    // Only the first white box that overlaps the title moves it; the loop returns after it.
    for (const structGraphText& text : scene.texts) {
        if (!text.whiteBox || !Overlap(text.box, title->box))
            continue;
        // The title is centred in whichever side has more room, with ties going left. E.g. plot
        // 100..700 and a box 350..450 leave 250 on each side, so the title centres on 225.
        const int leftRoom = text.box.left - l.plot.left;
        const int rightRoom = l.plot.right - text.box.right;
        const int width = title->box.Width();
        const int centre =
            leftRoom >= rightRoom ? l.plot.left + leftRoom / 2 : text.box.right + rightRoom / 2;
        title->box.left = centre - width / 2;
        title->box.right = title->box.left + width;
        // Kept inside the graph area, which may let it overlap the box again on a very narrow
        // side.
        title->box = ShiftInsideX(title->box, l.area);
        return;
    }
}

structViewRect Intersection(const structViewRect& a, const structViewRect& b) {
    // A disjoint pair gives a zero-width or zero-height box at the larger left or top, never a
    // negative size.
    structViewRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

int ToInt(std::int64_t v) {
    // Clamps a 64-bit pixel into int's range instead of wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// The record with the identifier, found in the store's identifier-ordered table.
const CMeasurement* FindRecord(const CMeasurementStore& store, std::int64_t id) {
    const auto& records = store.Records();
    // A binary search on the identifier; it relies on Records() being ordered by identifier.
    const auto it = std::lower_bound(records.begin(), records.end(), id,
                                     [](const CMeasurementStore::RecordEntry& entry,
                                        std::int64_t key) { return entry.first < key; });
    return it != records.end() && it->first == id ? &it->second : nullptr;
}

// Every record by its identifier, made in one pass over the store: the display list's order
// (by depth, by position) is not the store's, and looking each record up would cost a
// search a record.
class CRecordTable {
public:
    // The table's size is the highest identifier plus one, taken from the last entry because the
    // store's table is ordered by identifier.
    explicit CRecordTable(const CMeasurementStore& store) {
        const auto& records = store.Records();
        if (!records.empty())
            table_.assign(static_cast<std::size_t>(records.back().first) + 1, nullptr);
        for (const auto& [id, record] : records) table_[static_cast<std::size_t>(id)] = &record;
    }
    // Out-of-range and negative identifiers give a null pointer, like an identifier with no
    // record.
    const CMeasurement* Find(std::int64_t id) const {
        return id >= 0 && static_cast<std::size_t>(id) < table_.size()
                   ? table_[static_cast<std::size_t>(id)]
                   : nullptr;
    }

private:
    std::vector<const CMeasurement*> table_;
};

// The index of the first entry of a record in an (identifier, index) list sorted by
// identifier; -1 when the record has none.
std::int64_t IndexOfId(const std::vector<std::pair<std::int64_t, std::int64_t>>& byId,
                       std::int64_t recordId) {
    // (recordId, kNoInt) sorts before every entry of that identifier, so the search lands on its
    // first entry.
    const auto it = std::lower_bound(byId.begin(), byId.end(), std::make_pair(recordId, kNoInt));
    return it != byId.end() && it->first == recordId ? it->second : -1;
}

template <typename Entries>
std::vector<std::pair<std::int64_t, std::int64_t>> SortedById(const Entries& entries) {
    // Returns (identifier, position) pairs ordered by identifier and, within one identifier, by
    // position; both branches below give that order.
    std::vector<std::pair<std::int64_t, std::int64_t>> byId;
    byId.reserve(entries.size());
    std::int64_t highest = -1;
    bool small = true;
    for (const auto& entry : entries) {
        highest = std::max(highest, entry.recordId);
        small = small && entry.recordId >= 0;
    }
    // Negative identifiers, or a highest identifier of 2^20 (1,048,576) or more, fall back to
    // sorting, which needs no table sized by the identifiers.
    if (!small || highest >= (std::int64_t{1} << 20)) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            byId.emplace_back(entries[i].recordId, static_cast<std::int64_t>(i));
        std::sort(byId.begin(), byId.end());
        return byId;
    }
    // Identifiers are 16-bit: counted into place, in one pass, entries of one identifier in
    // their order.
    std::vector<std::int64_t> start(static_cast<std::size_t>(highest) + 2, 0);
    // Counting sort: start[id + 1] counts each identifier, the prefix sum then makes start[id] the
    // first slot for it. E.g. identifiers [5,3,5] give (3,1),(5,0),(5,2).
    for (const auto& entry : entries) ++start[static_cast<std::size_t>(entry.recordId) + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    byId.resize(entries.size());
    // Entries are placed in their original order, so one identifier's positions stay increasing;
    // an empty list gives an empty result.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto id = entries[i].recordId;
        byId[static_cast<std::size_t>(start[static_cast<std::size_t>(id)]++)] = {
            id, static_cast<std::int64_t>(i)};
    }
    return byId;
}

std::int64_t DisplayUnit(const structDisplaySettings& display) {
    return GetDisplayUnit(display.units, display.displayedCharacteristic);
}

// Text in a white box stays readable whatever the text colour chosen for the graph.
std::uint32_t BoxTextColour(std::uint32_t axisColour) {
    // Only the low 24 bits count; a white axis colour would vanish in a white box, so such text is
    // drawn black (0).
    return (axisColour & 0xFFFFFF) == kGraphWhite ? 0u : axisColour;
}

// The parts every graph kind draws: the area, the plot's clip and the two axes.
structGraphScene BaseScene(const structGraphLayout& l,
                           const std::array<std::uint32_t, 5>& colours) {
    structGraphScene s;
    s.area = l.area;
    s.background = colours[kGraphColourBackground];
    s.plot = l.plot;
    s.curveColour = colours[kGraphColourPlot];
    const std::uint32_t axis = colours[kGraphColourAxis];
    // The y axis runs one pixel left of the plot and the x axis on plot.bottom, the first row
    // below the plot, so neither covers a plotted pixel.
    const std::int64_t ax = l.plot.left - 1;
    const std::int64_t ay = l.plot.bottom;
    const std::int64_t half = l.axisThickness / 2;
    s.axes.push_back({{ax, ay}, {ax, l.plot.top}, axis, false});
    s.axes.push_back({{ax, ay}, {l.plot.right - 1, ay}, axis, false});
    // Each arrow is a triangle whose tip lies kGraphArrowLength beyond the axis end and whose base
    // is axisThickness wide around the axis; e.g. a thickness of 6 puts the base 3 pixels either
    // side.
    s.arrows.push_back({{{{ax, l.plot.top - kGraphArrowLength},
                          {ax - half, l.plot.top},
                          {ax - half + l.axisThickness, l.plot.top}}},
                        axis});
    s.arrows.push_back({{{{l.plot.right - 1 + kGraphArrowLength, ay},
                          {l.plot.right - 1, ay - half},
                          {l.plot.right - 1, ay - half + l.axisThickness}}},
                        axis});
    return s;
}

void AddNotice(structGraphScene& s, const structGraphLayout& l, std::int64_t rows,
               std::uint32_t axisColour) {
    if (rows <= 0)
        return;
    // The count is of the display list's rows, passed as int to the format.
    s.texts.push_back({Sprintf(kGraphItemsNotice, static_cast<int>(rows)), l.notice,
                       GraphFont::Title, GraphAlign::Centre, axisColour, false});
}

void AddAxisTitles(structGraphScene& s, const structGraphLayout& l, const std::u16string& x,
                   const std::u16string& y, std::uint32_t axisColour) {
    s.texts.push_back(
        {x, l.xAxisTitle, GraphFont::AxisTitle, GraphAlign::Centre, axisColour, false});
    s.texts.push_back(
        {y, l.yAxisTitle, GraphFont::AxisTitle, GraphAlign::Centre, axisColour, false});
}

// The dotted crosshair through a widget point, each line only while it crosses the plot.
void AddCrosshair(structGraphScene& s, const structGraphLayout& l, std::int64_t x, std::int64_t y,
                  std::uint32_t axisColour) {
    // Bottom and right are exclusive, matching the plot's own bounds.
    if (y >= l.plot.top && y < l.plot.bottom)
        s.crosshair.push_back({{l.plot.left, y}, {l.plot.right - 1, y}, axisColour, true});
    if (x >= l.plot.left && x < l.plot.right)
        s.crosshair.push_back({{x, l.plot.top}, {x, l.plot.bottom - 1}, axisColour, true});
}

bool Finite(double v) {
    return std::isfinite(v);
}

// The whole pixels of a real pixel count. Steps and spans come from decimal coordinates and
// carry a rounding error of the last bits: 39.99999999993 is the 40 it stands for.
std::int64_t FloorPixel(double v) {
    // The tolerance of a millionth lets 39.9999999 count as 40 while 39.5 still gives 39.
    return static_cast<std::int64_t>(std::floor(v + 1e-6));
}

// A reading's position on a grid axis, in steps from the axis's smallest value. An axis
// with one value (step 0) has one place.
double StepIndex(double v, double minimum, double step) {
    // Step 0, NaN steps and non-finite readings all map to place 0.
    if (!(step > 0.0) || !Finite(v))
        return 0.0;
    // E.g. v 12.5, minimum 10 and step 0.5 give 5; an index within a millionth of a whole number
    // snaps to it, and a reading below the minimum clamps to 0.
    double index = (v - minimum) / step;
    const double whole = std::round(index);
    if (std::fabs(index - whole) < 1e-6)
        index = whole;
    return std::max(index, 0.0);
}

}  // namespace

// --- layout -------------------------------------------------------------------------------

structViewRect structGraphLayout::YLabelAt(std::int64_t y) const {
    // The label ends one axis thickness left of the y axis line and is centred on y.
    const int right = plot.left - 1 - axisThickness;
    const int top = ToInt(y - labelHeight / 2);
    // Both edges are clamped to the area's left, so a narrow left inset gives a narrower label,
    // down to zero width.
    structViewRect box{std::max(right - labelWidth, area.left), top, std::max(right, area.left),
                       top + labelHeight};
    return box;
}

structViewRect structGraphLayout::XLabelAt(std::int64_t x) const {
    // The label is centred on x and then moved inside the area along x.
    const int left = ToInt(x - labelWidth / 2);
    // Below the x axis; a small area's bottom inset is one pixel short of the gap, and the
    // label keeps inside the area rather than the gap.
    const int top = std::max(std::min(plot.bottom + 1 + kGraphLabelGap, area.bottom - labelHeight),
                             plot.bottom + 1);
    return ShiftInsideX({left, top, left + labelWidth, top + labelHeight}, area);
}

structViewRect structGraphLayout::IdentifierAt(std::int64_t y) const {
    // The identifier sits just inside the plot's left edge, with its bottom one pixel above the
    // row.
    const int left = plot.left + kGraphLabelGap;
    int top = ToInt(y - 1 - labelHeight);
    // Near the plot's top the identifier goes below the row.
    if (top < plot.top)
        top = ToInt(y + 2);
    return {left, top, left + axisTitleWidth, top + labelHeight};
}

structGraphLayout LayoutGraph(const structViewRect& area, std::int64_t graphKind) {
    structGraphLayout l;
    l.area = area;
    // A negative-sized area is treated as empty.
    const int w = std::max(area.Width(), 0);
    const int h = std::max(area.Height(), 0);
    // E.g. a 250 x 450 area is large because of its height, a 320 x 200 one because of its width.
    l.large = h >= 400 || w >= 300;
    // Insets appear only above a size: a large area narrower than 228 pixels, or a small one
    // narrower than 193, gets no side inset and the plot fills the width.
    const int insetX = w > (l.large ? 227 : 192) ? (l.large ? 113 : 96) : 0;
    const int insetY = h > (l.large ? 60 : 34) ? (l.large ? 30 : 17) : 0;
    // A grid's legend (its bar and the extremes written beside it) needs the whole right
    // inset and a little more: the plot gives way rather than the legend being cut.
    const int legendRoom = l.large ? 120 + 2 * kGraphArrowLength + kGraphLabelGap
                                   : 100 + 2 * kGraphArrowLength + kGraphLabelGap;
    // The widening applies only to a grid with side insets and enough width left over; otherwise
    // the plot keeps its usual right inset and the legend may be clipped.
    const int insetRight =
        graphKind == kGraphGrid && insetX > 0 && w > insetX + legendRoom + 2 * kGraphArrowLength
            ? std::max(insetX, legendRoom)
            : insetX;
    // The max keeps right not left of left and bottom not above top, so a tight area gives an
    // empty plot instead of an inverted one.
    l.plot = {area.left + insetX, area.top + insetY,
              std::max(area.right - insetRight, area.left + insetX),
              std::max(area.bottom - insetY, area.top + insetY)};
    l.titleWidth = l.large ? 480 : 400;
    l.titleHeight = l.large ? 28 : 24;
    l.axisThickness = l.large ? 6 : 5;
    l.labelWidth = l.large ? 120 : 100;
    l.labelHeight = l.large ? 18 : 15;
    l.axisTitleWidth = l.large ? 168 : 140;
    l.axisTitleHeight = l.large ? 18 : 15;
    l.legendWidth = l.large ? 120 : 100;
    l.legendHeight = l.large ? 72 : 60;
    // Font heights are five sixths of their boxes, e.g. a 28-pixel title box gives 23.33.
    l.titleFontHeight = l.titleHeight / 1.2;
    l.axisTitleFontHeight = l.axisTitleHeight / 1.2;
    l.labelFontHeight = l.labelHeight / 1.2;

    // The notice box is centred on the plot and may reach beyond it on a small plot.
    const int noticeLeft = l.plot.left + (l.plot.Width() - l.titleWidth) / 2;
    const int noticeTop = l.plot.top + (l.plot.Height() - l.titleHeight) / 2;
    l.notice = {noticeLeft, noticeTop, noticeLeft + l.titleWidth, noticeTop + l.titleHeight};

    // The y axis title sits above the axis arrow's tip, centred on the axis line, then moved
    // inside the area.
    const int yTitleBottom = l.plot.top - kGraphArrowLength - 1;
    const int yTitleLeft = l.plot.left - 1 - l.axisTitleWidth / 2;
    l.yAxisTitle = ShiftInsideY(ShiftInsideX({yTitleLeft, yTitleBottom - l.axisTitleHeight,
                                              yTitleLeft + l.axisTitleWidth, yTitleBottom},
                                             area),
                                area);
    // The x axis title is centred under the plot in the label row, the same row XLabelAt normally
    // uses; KeepAxisTitleClear moves it when a pointed label covers it.
    const int xTitleLeft = l.plot.left + (l.plot.Width() - l.axisTitleWidth) / 2;
    const int xTitleTop = l.plot.bottom + 1 + kGraphLabelGap;
    l.xAxisTitle = ShiftInsideY(ShiftInsideX({xTitleLeft, xTitleTop, xTitleLeft + l.axisTitleWidth,
                                              xTitleTop + l.axisTitleHeight},
                                             area),
                                area);

    // The legend starts right of the x axis arrow at the plot's top; when clipping to the area
    // leaves no width or height it stays an empty box, and Scene draws no legend.
    if (graphKind == kGraphGrid) {
        const int left = l.plot.right + kGraphArrowLength + kGraphLabelGap;
        const int right = std::min(left + l.legendWidth, area.right);
        const int bottom = std::min(l.plot.top + l.legendHeight, area.bottom);
        if (right > left && bottom > l.plot.top)
            l.legend = {left, l.plot.top, right, bottom};
    }
    return l;
}

structRgb SplitColour(std::uint32_t colour) {
    // The colour is read with red in the low byte, green in the next, blue in the third.
    return {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
            static_cast<int>((colour >> 16) & 0xFF)};
}

// --- zoom and pan ---------------------------------------------------------------------------

namespace {

// The enlarged side for a plot side and zoom: never below the plot, never above the cap.
std::int64_t EnlargedSide(int plotSide, double zoom) {
    // A plot side of zero or less gives an empty canvas whatever the zoom.
    if (plotSide <= 0)
        return 0;
    const double cap =
        std::max(static_cast<double>(kMaxEnlargedSide), static_cast<double>(plotSide));
    // E.g. a 500-pixel side at zoom 2.5 gives 1250 when under the cap; a non-finite zoom takes the
    // cap.
    double side = std::isfinite(zoom) ? std::floor(plotSide * zoom + 1e-6) : cap;
    side = std::clamp(side, static_cast<double>(plotSide), cap);
    return static_cast<std::int64_t>(side);
}

// The largest zoom a plot side allows.
double ZoomCap(int plotSide) {
    // An empty side allows no zoom beyond 1.
    return plotSide > 0 ? static_cast<double>(kMaxEnlargedSide) / plotSide : 1.0;
}

std::int64_t ClampPan(std::int64_t pan, std::int64_t enlarged, int plotSide) {
    // The pan keeps the plot window inside the canvas: from 0 to the canvas size less the plot
    // side, and 0 when the canvas is no larger.
    return std::clamp<std::int64_t>(pan, 0, std::max<std::int64_t>(enlarged - plotSide, 0));
}

}  // namespace

void CGraphZoom::Reset() {
    // The previous factors are reset too, so RestorePrevious right after Reset gives zoom 1.
    zoomX_ = zoomY_ = 1.0;
    previousX_ = previousY_ = 1.0;
    panX_ = panY_ = 0;
}

void CGraphZoom::RestorePrevious() {
    // A single level of undo: a second call restores the same factors again, and the pan returns
    // to the origin.
    zoomX_ = previousX_;
    zoomY_ = previousY_;
    panX_ = panY_ = 0;
}

structGraphWindow CGraphZoom::Window(const structViewRect& plot) const {
    // Stored zoom and pan are never clamped themselves; each window applies the current plot's
    // limits, so a resized plot gets valid values.
    structGraphWindow w;
    w.enlargedWidth = EnlargedSide(plot.Width(), zoomX_);
    w.enlargedHeight = EnlargedSide(plot.Height(), zoomY_);
    w.panX = ClampPan(panX_, w.enlargedWidth, plot.Width());
    w.panY = ClampPan(panY_, w.enlargedHeight, plot.Height());
    return w;
}

structViewRect CGraphZoom::RubberBandArea(const structViewRect& plot) {
    // A plot under kRubberBandSmallPlot in a direction gets a press area kRubberBandWidening wider
    // on both sides there.
    structViewRect r = plot;
    if (plot.Width() < kRubberBandSmallPlot) {
        r.left -= kRubberBandWidening;
        r.right += kRubberBandWidening;
    }
    if (plot.Height() < kRubberBandSmallPlot) {
        r.top -= kRubberBandWidening;
        r.bottom += kRubberBandWidening;
    }
    return r;
}

bool CGraphZoom::StartsRubberBand(const structViewRect& plot, int x, int y) {
    return plot.Width() > 0 && plot.Height() > 0 && RubberBandArea(plot).Contains(x, y);
}

structZoomRelease CGraphZoom::ReleaseRubberBand(const structViewRect& plot, int pressX, int pressY,
                                                int x, int y) {
    // The band is normalised so a drag in any direction gives a box with left not right of right
    // and top not below bottom.
    structZoomRelease answer;
    const structViewRect band{std::min(pressX, x), std::min(pressY, y), std::max(pressX, x),
                              std::max(pressY, y)};
    // Both sides must exceed kZoomMinimumDrag; a click or a thin drag opens the popup instead.
    if (band.Width() > kZoomMinimumDrag && band.Height() > kZoomMinimumDrag) {
        // Only the part of the band that lies on the plot can be shown larger; it is never
        // wider than the plot, so a zoom never shrinks the picture.
        const structViewRect on = Intersection(band, plot);
        // A band entirely outside the plot also falls through to the popup.
        if (on.Width() > 0 && on.Height() > 0) {
            const structGraphWindow before = Window(plot);
            // The effective zoom, since a stored zoom can exceed the cap of a plot that has
            // shrunk.
            const double currentX = std::min(zoomX_, ZoomCap(plot.Width()));
            const double currentY = std::min(zoomY_, ZoomCap(plot.Height()));
            // Saved before changing, which is what RestorePrevious returns to.
            previousX_ = zoomX_;
            previousY_ = zoomY_;
            // The new zoom fits the band's part on the plot to the whole plot. E.g. a 600-pixel
            // plot at zoom 1 with 150 pixels selected gives zoom 4, unless the cap is lower.
            zoomX_ = std::min(currentX * plot.Width() / on.Width(), ZoomCap(plot.Width()));
            zoomY_ = std::min(currentY * plot.Height() / on.Height(), ZoomCap(plot.Height()));
            const double ratioX = zoomX_ / currentX;
            const double ratioY = zoomY_ / currentY;
            const structGraphWindow after = Window(plot);
            // The band's left edge on the current canvas, scaled by the zoom ratio, becomes the
            // new pan. E.g. 200 pixels into the plot at pan 0 and ratio 4 gives pan 800, clamped
            // to the new canvas.
            panX_ = ClampPan(FloorPixel((on.left - plot.left + before.panX) * ratioX),
                             after.enlargedWidth, plot.Width());
            panY_ = ClampPan(FloorPixel((on.top - plot.top + before.panY) * ratioY),
                             after.enlargedHeight, plot.Height());
            answer.zoomed = true;
            return answer;
        }
    }
    // The popup opens at the release point shifted by the report popup offsets; the zoom is left
    // as it was.
    answer.openPopup = true;
    answer.popupX = x + kReportPopupOffsetX;
    answer.popupY = y + kReportPopupOffsetY;
    return answer;
}

void CGraphZoom::PanBy(const structViewRect& plot, std::int64_t dx, std::int64_t dy) {
    // The step is added to the clamped pan, so dragging past an end builds no overshoot that would
    // have to be dragged back.
    const structGraphWindow w = Window(plot);
    panX_ = ClampPan(w.panX + dx, w.enlargedWidth, plot.Width());
    panY_ = ClampPan(w.panY + dy, w.enlargedHeight, plot.Height());
}

structPixel CGraphZoom::ToEnlarged(const structViewRect& plot, int x, int y) const {
    const structGraphWindow w = Window(plot);
    // A widget point becomes a canvas point: its offset inside the plot plus the pan.
    return {static_cast<std::int64_t>(x) - plot.left + w.panX,
            static_cast<std::int64_t>(y) - plot.top + w.panY};
}

// --- 2D graph -----------------------------------------------------------------------------

void CGraph2D::Collect(const CKestrionDoc& document, std::span<const std::uint16_t> displayList,
                       std::int64_t sortKey, const structDisplaySettings& display) {
    // Every derived list and the pointed record are cleared first, so a Collect on an empty list
    // leaves no trace of an earlier one.
    display_ = display;
    rowCount_ = static_cast<std::int64_t>(displayList.size());
    points_.clear();
    xs_.clear();
    ys_.clear();
    pointedIndex_ = -1;
    pointedName_.clear();
    byY_ = false;
    // Any sort other than position or depth plots the table position along x, numbered from 1.
    runningIndex_ = sortKey != kFieldPosition && sortKey != kFieldDepth;

    const std::int64_t displayUnit = DisplayUnit(display);
    const std::u16string meters = GetUnitCaption(kUnitMeter);
    // The axis titles follow the sort: position or depth in meters against the measurement, or the
    // table index against the displayed characteristic.
    if (sortKey == kFieldPosition) {
        xTitle_ = u"Pos. in " + meters;
        yTitle_ = u"Meas. in " + GetUnitName(displayUnit);
    } else if (sortKey == kFieldDepth) {
        xTitle_ = u"Depth in " + meters;
        yTitle_ = u"Meas. in " + GetUnitName(displayUnit);
    } else {
        xTitle_ = u"Table " + GetUnitName(kUnitIndex);
        yTitle_ = GetUnitCaption(displayUnit);
    }

    const CMeasurementStore& store = document.store;
    // Built once per Collect, so each row's record is found by direct indexing.
    const CRecordTable records(store);
    if (sortKey == kFieldPosition) {
        // A line surveyed along Y has one X throughout: plot it by Y. A survey that merely
        // starts at X = 0 is still plotted by X.
        bool first = true;
        // The first record found sets the reference; records the store no longer holds are
        // skipped.
        bool xVaries = false;
        bool yVaries = false;
        double x0 = 0.0;
        double y0 = 0.0;
        for (const std::uint16_t id : displayList) {
            const CMeasurement* record = records.Find(id);
            if (record == nullptr)
                continue;
            const double x = record->positionX.ToDouble();
            const double y = record->positionY.ToDouble();
            if (first) {
                x0 = x;
                y0 = y;
                first = false;
            } else {
                xVaries = xVaries || x != x0;
                yVaries = yVaries || y != y0;
            }
        }
        // E.g. all X equal to 4 with Y varying plots by Y; X and Y both varying, or both constant,
        // plots by X.
        byY_ = !xVaries && yVaries;
    }

    points_.reserve(displayList.size());
    for (std::size_t row = 0; row < displayList.size(); ++row) {
        const std::int64_t id = displayList[row];
        const CMeasurement* record = records.Find(id);
        if (record == nullptr)
            continue;
        // Copies, not assignments: a CGreat assigned is normalised again, which a full
        // report would pay 130,000 times for nothing.
        const bool pointed = record->pointed != 0 && pointedIndex_ < 0;
        if (pointed) {
            pointedIndex_ = static_cast<std::int64_t>(points_.size());
            pointedName_ = record->name;
        }
        const auto place = static_cast<std::int64_t>(row);
        // x is X or Y position, depth, or row + 1; y is always the corrected value.
        if (sortKey == kFieldPosition)
            points_.push_back({byY_ ? record->positionY : record->positionX, record->correctedValue,
                               record->unitCode, pointed, id, place});
        else if (sortKey == kFieldDepth)
            points_.push_back(
                {record->depth, record->correctedValue, record->unitCode, pointed, id, place});
        else
            points_.push_back(
                {CGreat(place + 1), record->correctedValue, record->unitCode, pointed, id, place});
        // Doubles are cached once here, since Place converts every point again on each zoom.
        xs_.push_back(points_.back().x.ToDouble());
        ys_.push_back(points_.back().y.ToDouble());
    }

    // Lets SetPointed find a record's first point by binary search.
    byId_ = SortedById(points_);

    // The extremes as the records hold them, so that the axis ends read exactly.
    std::int64_t minXi = -1, maxXi = -1, minYi = -1, maxYi = -1;
    // Non-finite values are ignored and ties keep the first index; the extreme records' own CGreat
    // values are kept so the axis ends print as stored.
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const auto k = static_cast<std::int64_t>(i);
        if (Finite(xs_[i])) {
            if (minXi < 0 || xs_[i] < xs_[minXi])
                minXi = k;
            if (maxXi < 0 || xs_[i] > xs_[maxXi])
                maxXi = k;
        }
        if (Finite(ys_[i])) {
            if (minYi < 0 || ys_[i] < ys_[minYi])
                minYi = k;
            if (maxYi < 0 || ys_[i] > ys_[maxYi])
                maxYi = k;
        }
    }
    const CGreat zero(std::int64_t{0});
    minX_ = minXi >= 0 ? points_[minXi].x : zero;
    maxX_ = maxXi >= 0 ? points_[maxXi].x : zero;
    minY_ = minYi >= 0 ? points_[minYi].y : zero;
    maxY_ = maxYi >= 0 ? points_[maxYi].y : zero;
    // A report's readings share one unit; the axis labels take the lowest reading's.
    yUnit_ = minYi >= 0 ? points_[minYi].unit : (points_.empty() ? -1 : points_.front().unit);
    // Placed with the last canvas size; CReportGraph::PlaceModel places it again with the current
    // window.
    Place(enlargedWidth_, enlargedHeight_);
}

std::int64_t CGraph2D::XPixel(double x) const {
    // A zero range (all x equal), a non-finite x or a canvas of one pixel puts the point in column
    // 0.
    const double range = maxX_.ToDouble() - minX_.ToDouble();
    if (!(range > 0.0) || !Finite(x) || enlargedWidth_ <= 1)
        return 0;
    // E.g. x range 0..10 on a 101-pixel canvas puts x 2.5 at t 0.25 and column 25; values outside
    // the extremes clamp to an edge.
    const double t = std::clamp((x - minX_.ToDouble()) / range, 0.0, 1.0);
    return FloorPixel(t * static_cast<double>(enlargedWidth_ - 1));
}

std::int64_t CGraph2D::YPixel(double y) const {
    // Rows count up from the canvas's bottom; Scene flips them into widget rows.
    const double range = maxY_.ToDouble() - minY_.ToDouble();
    if (!(range > 0.0) || !Finite(y) || enlargedHeight_ <= 1)
        return 0;
    const double t = std::clamp((y - minY_.ToDouble()) / range, 0.0, 1.0);
    return FloorPixel(t * static_cast<double>(enlargedHeight_ - 1));
}

void CGraph2D::Place(std::int64_t enlargedWidth, std::int64_t enlargedHeight) {
    // Negative sizes are treated as zero.
    enlargedWidth_ = std::max<std::int64_t>(enlargedWidth, 0);
    enlargedHeight_ = std::max<std::int64_t>(enlargedHeight, 0);
    const double rangeX = maxX_.ToDouble() - minX_.ToDouble();
    const double rangeY = maxY_.ToDouble() - minY_.ToDouble();
    // Pixels per unit, the inverse of what XPixel and YPixel apply; Scene uses it to read values
    // back at the window's edges, and 0 means there is no scale.
    scaleX_ = rangeX > 0.0 && enlargedWidth_ > 0 ? (enlargedWidth_ - 1) / rangeX : 0.0;
    scaleY_ = rangeY > 0.0 && enlargedHeight_ > 0 ? (enlargedHeight_ - 1) / rangeY : 0.0;
    plotted_.clear();
    byColumn_.clear();
    plotted_.reserve(points_.size());
    byColumn_.reserve(points_.size());
    // byColumn_ pairs each point's column with its index so HitAt can search by column.
    for (std::size_t i = 0; i < points_.size(); ++i) {
        plotted_.push_back({XPixel(xs_[i]), YPixel(ys_[i]), points_[i].pointed});
        byColumn_.emplace_back(plotted_.back().x, static_cast<std::int64_t>(i));
    }
    // The table is usually ordered by the field plotted along x: its columns then come in
    // order already, or in reverse.
    const auto byX = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Built in index order, an already increasing list also has increasing indices inside each
    // column, as HitAt expects.
    if (std::is_sorted(byColumn_.begin(), byColumn_.end(), byX))
        return;  // equal columns keep their rows in order
    // A decreasing list is reversed, which leaves each column's indices decreasing; the loop below
    // reverses each column's run back. E.g. columns [5,5,3] give (3,2),(5,0),(5,1).
    if (std::is_sorted(byColumn_.rbegin(), byColumn_.rend(), byX)) {
        std::reverse(byColumn_.begin(), byColumn_.end());
        // Within one column the rows go back to increasing order.
        for (auto run = byColumn_.begin(); run != byColumn_.end();) {
            // The run ends at the first entry of a different column.
            const auto end = std::find_if(run, byColumn_.end(),
                                          [&](const auto& e) { return e.first != run->first; });
            std::reverse(run, end);
            run = end;
        }
        return;
    }
    // Any other order: pairs sort by column, then by index.
    std::sort(byColumn_.begin(), byColumn_.end());
}

void CGraph2D::SetPointed(const CKestrionDoc& document, std::int64_t recordId) {
    // The old pointed point is cleared in both lists; plotted_ is checked because it may lag
    // behind points_ until Place runs.
    if (pointedIndex_ >= 0) {
        points_[pointedIndex_].pointed = false;
        if (pointedIndex_ < static_cast<std::int64_t>(plotted_.size()))
            plotted_[pointedIndex_].pointed = false;
    }
    pointedIndex_ = -1;
    pointedName_.clear();
    // The record's first point is used; a record not plotted leaves nothing pointed.
    const std::int64_t i = IndexOfId(byId_, recordId);
    if (i < 0)
        return;
    pointedIndex_ = i;
    points_[i].pointed = true;
    if (i < static_cast<std::int64_t>(plotted_.size()))
        plotted_[i].pointed = true;
    // The name is looked up in the store again, so a record gone from it shows an empty name.
    const CMeasurement* record = FindRecord(document.store, recordId);
    pointedName_ = record != nullptr ? record->name : std::u16string();
}

structGraphHit CGraph2D::HitAt(std::int64_t enlargedX) const {
    // A graph that does not plot, or has no points, reports no hit.
    if (!Plots() || byColumn_.empty())
        return {};
    // The first entry of the first column at or right of the given one.
    const auto first = [&](std::int64_t column) {
        return std::lower_bound(byColumn_.begin(), byColumn_.end(), std::make_pair(column, kNoInt));
    };
    // The nearest column wins: past the last column the last column is taken, before the first the
    // first.
    auto right = first(enlargedX);
    std::int64_t index = -1;
    if (right == byColumn_.end()) {
        index = first(byColumn_.back().first)->second;
    } else if (right == byColumn_.begin()) {
        index = right->second;
    } else {
        // E.g. columns 10 and 20: x 15 gives 30 >= 30 and the right column, x 14 the left one.
        const std::int64_t leftColumn = std::prev(right)->first;
        // From the midpoint between the two columns on, the right-hand point is nearer.
        if (2 * enlargedX >= leftColumn + right->first)
            index = right->second;
        else
            index = first(leftColumn)->second;
    }
    // A column's first entry is its lowest index, so among points in one column the earliest row
    // is reported.
    return {points_[index].row, points_[index].recordId};
}

std::u16string CGraph2D::XText(const CGreat& value) const {
    // The running index is a whole number; a depth or a position keeps its decimals (written
    // as integers, 0.14 m would read "0").
    if (runningIndex_)
        return FormatValue(value, 3, 0, 0);
    // Positions and depths are written as axis reals so their decimals show.
    return FormatAxisReal(value.ToDouble());
}

std::u16string CGraph2D::YText(const CGreat& value) const {
    return FormatMeasurement(value, yUnit_, u'.', display_);
}

structGraphScene CGraph2D::Scene(const structGraphLayout& l, const structGraphWindow& w,
                                 const std::array<std::uint32_t, 5>& colours) const {
    // The axes are drawn even when the curve is not.
    structGraphScene s = BaseScene(l, colours);
    const std::uint32_t axis = colours[kGraphColourAxis];
    // A graph that does not plot shows only the row-count notice, which AddNotice omits when there
    // are no rows.
    if (!Plots()) {
        AddNotice(s, l, rowCount_, axis);
        return s;
    }
    AddAxisTitles(s, l, xTitle_, yTitle_, axis);
    const std::int64_t plotW = l.plot.Width();
    const std::int64_t plotH = l.plot.Height();
    // Canvas column to widget x: subtract the pan, add the plot's left.
    const auto wx = [&](std::int64_t px) { return l.plot.left + px - w.panX; };
    // Canvas rows count up from the bottom, so row 0 lands at the canvas's last row; e.g. on a
    // 400-row canvas at pan 0 row 0 becomes plot.top + 399.
    const auto wy = [&](std::int64_t py) {
        return l.plot.top + (w.enlargedHeight - 1 - py) - w.panY;
    };

    // The curve: only the runs of segments that cross the visible columns.
    const std::int64_t lo = w.panX;
    // Visible canvas columns run from lo to hi inclusive.
    const std::int64_t hi = w.panX + plotW - 1;
    std::vector<structPixel> run;
    // Each run is thinned before it is stored, so a column holding thousands of points adds at
    // most four.
    const auto flush = [&] {
        if (!run.empty())
            s.curve.push_back(ThinColumns(run));
        run.clear();
    };
    // A segment joins its run when its column span meets the visible columns; a segment wholly
    // outside breaks the run, so no line joins two visible stretches across the hidden part.
    for (std::size_t i = 0; i + 1 < plotted_.size(); ++i) {
        const structGraphPoint& a = plotted_[i];
        const structGraphPoint& b = plotted_[i + 1];
        if (std::max(a.x, b.x) >= lo && std::min(a.x, b.x) <= hi) {
            if (run.empty())
                run.push_back({wx(a.x), wy(a.y)});
            run.push_back({wx(b.x), wy(b.y)});
        } else {
            flush();
        }
    }
    flush();

    // Values at the window's edges, read back from the scale; the ends of the enlarged plot
    // are the extremes themselves.
    const auto yValueAt = [&](std::int64_t py) {
        // The canvas's bottom and top rows give the stored extremes exactly, so a window at an end
        // prints the same text as the table.
        if (scaleY_ <= 0.0 || py <= 0)
            return minY_;
        if (py >= w.enlargedHeight - 1)
            return maxY_;
        // An intermediate value takes the minimum's digit count and lowest exponent, so it prints
        // with the same precision as the extremes.
        CGreat v(minY_.ToDouble() + static_cast<double>(py) / scaleY_);
        v.maxDigits = minY_.maxDigits;
        v.lowestExponent = minY_.lowestExponent;
        return v;
    };
    // Unlike y, an intermediate x value keeps CGreat's default digits.
    const auto xValueAt = [&](std::int64_t px) {
        if (scaleX_ <= 0.0 || px <= 0)
            return minX_;
        if (px >= w.enlargedWidth - 1)
            return maxX_;
        return CGreat(minX_.ToDouble() + static_cast<double>(px) / scaleX_);
    };
    // The canvas rows shown at the plot's top and bottom. E.g. a 1000-row canvas, a 400-row plot
    // and pan 0 show rows 999 to 600.
    const std::int64_t topRow = w.enlargedHeight - 1 - w.panY;
    const std::int64_t bottomRow = w.enlargedHeight - w.panY - plotH;
    // The values at the window's top and bottom edge are written beside the y axis.
    s.texts.push_back({YText(yValueAt(topRow)), l.YLabelAt(l.plot.top), GraphFont::Label,
                       GraphAlign::Right, axis, false});
    s.texts.push_back({YText(yValueAt(bottomRow)), l.YLabelAt(l.plot.bottom - 1), GraphFont::Label,
                       GraphAlign::Right, axis, false});

    structViewRect pointedXBox;
    bool pointedXShown = false;
    // The index is checked against plotted_ as in SetPointed.
    if (pointedIndex_ >= 0 && pointedIndex_ < static_cast<std::int64_t>(plotted_.size())) {
        const structGraphPoint& p = plotted_[pointedIndex_];
        const std::int64_t x = wx(p.x);
        const std::int64_t y = wy(p.y);
        AddCrosshair(s, l, x, y, axis);
        // The pointed value and coordinate go in white boxes; the identifier next to the row is
        // drawn without a box.
        const std::uint32_t boxText = BoxTextColour(axis);
        if (y >= l.plot.top && y < l.plot.bottom) {
            s.texts.push_back({YText(points_[pointedIndex_].y), l.YLabelAt(y), GraphFont::Label,
                               GraphAlign::Right, boxText, true});
            s.texts.push_back(
                {pointedName_, l.IdentifierAt(y), GraphFont::Label, GraphAlign::Left, axis, false});
        }
        if (x >= l.plot.left && x < l.plot.right) {
            pointedXBox = l.XLabelAt(x);
            pointedXShown = true;
            s.texts.push_back({XText(points_[pointedIndex_].x), pointedXBox, GraphFont::Label,
                               GraphAlign::Centre, boxText, true});
        }
    }
    // The x values at the window's left and right edge; one that would overlap the pointed
    // coordinate's box is left out.
    for (const std::int64_t column : {w.panX, w.panX + plotW - 1}) {
        const structViewRect box = l.XLabelAt(wx(column));
        if (pointedXShown && Overlap(box, pointedXBox))
            continue;
        s.texts.push_back(
            {XText(xValueAt(column)), box, GraphFont::Label, GraphAlign::Centre, axis, false});
    }
    // Must run after every text is added, so the white boxes it looks for are present.
    KeepAxisTitleClear(s, l);
    return s;
}

// --- grid colour map ----------------------------------------------------------------------

std::int64_t ColourDistance(std::uint32_t lowest, std::uint32_t highest) {
    // The sum of the channel differences: black to white is 765, black to red 255.
    const structRgb a = SplitColour(lowest);
    const structRgb b = SplitColour(highest);
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

std::uint32_t GridLevelColour(std::uint32_t lowest, std::uint32_t highest, std::int64_t level) {
    // Walks from the lowest colour to the highest, one channel unit per level, so the colour bar's
    // steps follow the distance.
    const structRgb low = SplitColour(lowest);
    const structRgb high = SplitColour(highest);
    // Channels are spent blue, red, green: rises first, then falls. E.g. from blue (B 255) to red
    // (R 255) the distance is 510; level 300 raises red to 255 and lowers blue by the remaining
    // 45, to 210.
    std::array<int, 3> c{low.blue, low.red, low.green};  // the order the level is spent in
    const std::array<int, 3> target{high.blue, high.red, high.green};
    std::int64_t rest = std::max<std::int64_t>(level, 0);
    // A channel stops at the highest colour's value, so level D is exactly the highest
    // colour; with channels of 0 and 255 (the colours offered) that is the 0..255 range.
    for (std::size_t k = 0; k < 3 && rest > 0; ++k) {
        // A channel rises no further than the highest colour's value.
        if (target[k] > c[k]) {
            const int by = static_cast<int>(std::min<std::int64_t>(rest, target[k] - c[k]));
            c[k] += by;
            rest -= by;
        }
    }
    // Falls are spent only after every rise, again in blue, red, green order.
    for (std::size_t k = 0; k < 3 && rest > 0; ++k) {
        if (target[k] < c[k]) {
            const int by = static_cast<int>(std::min<std::int64_t>(rest, c[k] - target[k]));
            c[k] -= by;
            rest -= by;
        }
    }
    // Packed back with red in the low byte, green in the next, blue in the third, the layout
    // SplitColour reads.
    return static_cast<std::uint32_t>(c[1]) | (static_cast<std::uint32_t>(c[2]) << 8) |
           (static_cast<std::uint32_t>(c[0]) << 16);
}

std::u16string GridIdentifier(const CMeasurement& record) {
    // A repeated measurement shows its name up to the first '*' (the whole name when there is
    // none) followed by the repeat mark.
    if (record.groupId > 0)
        return record.name.substr(0, record.name.find(u'*')) + kRepeatMark;
    return record.name;
}

void CGridMap::Collect(CKestrionDoc& document, std::span<const std::uint16_t> displayList,
                       std::int64_t sortKey, const structDisplaySettings& display,
                       const GroupValueFunction& groupValue) {
    // Every derived list is cleared and refilled; the colour extremes are read from the report
    // each time.
    display_ = display;
    rowCount_ = static_cast<std::int64_t>(displayList.size());
    // Sorting by latitude or longitude plots GPS coordinates; any other sort plots X and Y
    // positions.
    gps_ = sortKey == kFieldLatitude || sortKey == kFieldLongitude;
    cells_.clear();
    hs_.clear();
    vs_.clear();
    values_.clear();
    units_.clear();
    pointedIndex_ = -1;
    pointedName_.clear();
    // The report's current lowest and highest colours are taken on every Collect.
    levelColours_ = {document.graphColours[kGraphColourLowest],
                     document.graphColours[kGraphColourHighest]};

    CMeasurementStore& store = document.store;
    const CRecordTable records(store);
    if (gps_) {
        xTitle_ = u"Longitude in degrees";
        yTitle_ = u"Latitude in degrees";
        // Collect refreshes the store's distinct values and steps, which is why the report is
        // taken without const.
        store.DistinctValues(StoreAxis::Longitude);
        store.DistinctValues(StoreAxis::Latitude);
        // A list of one reading has no step (the store leaves the old one in place).
        if (store.LongitudeIndex().Count() <= 1)
            store.longitudeStep = 0.0;
        if (store.LatitudeIndex().Count() <= 1)
            store.latitudeStep = 0.0;
        // The distinct value counts feed draws_ and the axis cell scales.
        distinctX_ = static_cast<std::int64_t>(store.longitudeValues.size());
        distinctY_ = static_cast<std::int64_t>(store.latitudeValues.size());
        // Both axes are in degrees: one common step, the smaller one that exists.
        const double a = store.longitudeStep;
        // E.g. a longitude step of 0.001 and a latitude step of 0.0005 give 0.0005 for both axes.
        const double b = store.latitudeStep;
        double common = 0.0;
        if (a > 0.0 && b > 0.0)
            common = std::min(a, b);
        else if (a > 0.0)
            common = a;
        else if (b > 0.0)
            common = b;
        stepX_ = stepY_ = common;
    } else {
        // Positions keep each axis's own step, since X and Y are surveyed separately.
        const std::u16string meters = GetUnitCaption(kUnitMeter);
        xTitle_ = u"X coord. in " + meters;
        yTitle_ = u"Y coord. in " + meters;
        store.DistinctValues(StoreAxis::X);
        store.DistinctValues(StoreAxis::Y);
        if (store.XIndex().Count() <= 1)
            store.xStep = 0.0;
        if (store.YIndex().Count() <= 1)
            store.yStep = 0.0;
        distinctX_ = static_cast<std::int64_t>(store.xValues.size());
        distinctY_ = static_cast<std::int64_t>(store.yValues.size());
        stepX_ = store.xStep;
        stepY_ = store.yStep;
    }
    // A missing, negative or NaN step becomes 0, which Place treats as one cell across.
    if (!(stepX_ > 0.0))
        stepX_ = 0.0;
    // Without a Y step, Y takes half the X step; that is 0 when X has none either.
    if (!(stepY_ > 0.0))
        stepY_ = stepX_ / 2.0;

    // Records the store no longer holds are skipped, so cells_ can be shorter than the display
    // list while each cell keeps its table row.
    cells_.reserve(displayList.size());
    for (std::size_t row = 0; row < displayList.size(); ++row) {
        const std::int64_t id = displayList[row];
        const CMeasurement* record = records.Find(id);
        if (record == nullptr)
            continue;
        struct3DGraph cell;
        cell.recordId = id;
        cell.row = static_cast<std::int64_t>(row);
        // As in the 2D graph, only the first pointed record counts.
        if (record->pointed != 0 && pointedIndex_ < 0) {
            cell.pointed = true;
            pointedIndex_ = static_cast<std::int64_t>(cells_.size());
            pointedName_ = GridIdentifier(*record);
        }
        cells_.push_back(cell);
        // hs_ and vs_ hold each cell's horizontal and vertical coordinate as doubles for Place.
        hs_.push_back(gps_ ? record->longitude : record->positionX.ToDouble());
        vs_.push_back(gps_ ? record->latitude : record->positionY.ToDouble());
        // A group value function, such as the means from StoredGroupValues, colours a repeated
        // measurement by its group's value.
        values_.push_back(groupValue ? groupValue(*record) : record->correctedValue);
        units_.push_back(record->unitCode);
    }

    // Lets SetPointed find a record's cell by binary search.
    byId_ = SortedById(cells_);

    // Coordinate extremes and, for the colours, the extremes of the very values the cells
    // are coloured by: every level then lies in 0..D, and no stale extreme of the store
    // can push a cell outside the colour scale.
    bool anyH = false, anyV = false;
    // Non-finite coordinates and values take no part in the extremes.
    std::int64_t minI = -1, maxI = -1;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (Finite(hs_[i])) {
            minH_ = anyH ? std::min(minH_, hs_[i]) : hs_[i];
            maxH_ = anyH ? std::max(maxH_, hs_[i]) : hs_[i];
            anyH = true;
        }
        if (Finite(vs_[i])) {
            minV_ = anyV ? std::min(minV_, vs_[i]) : vs_[i];
            maxV_ = anyV ? std::max(maxV_, vs_[i]) : vs_[i];
            anyV = true;
        }
        const double v = values_[i].ToDouble();
        if (Finite(v)) {
            const auto k = static_cast<std::int64_t>(i);
            if (minI < 0 || v < values_[minI].ToDouble())
                minI = k;
            if (maxI < 0 || v > values_[maxI].ToDouble())
                maxI = k;
        }
    }
    // Without a finite coordinate the axis spans 0..0.
    if (!anyH)
        minH_ = maxH_ = 0.0;
    if (!anyV)
        minV_ = maxV_ = 0.0;
    // Without a finite value the colour extremes are zero and their units -1.
    const CGreat zero(std::int64_t{0});
    minValue_ = minI >= 0 ? values_[minI] : zero;
    maxValue_ = maxI >= 0 ? values_[maxI] : zero;
    minUnit_ = minI >= 0 ? units_[minI] : -1;
    maxUnit_ = maxI >= 0 ? units_[maxI] : -1;

    // The colour distance D is also the number of levels above 0.
    distance_ = ColourDistance(levelColours_[0], levelColours_[1]);
    // A zero range becomes 1, so equal values all get level 0, the lowest colour.
    double range = maxValue_.ToDouble() - minValue_.ToDouble();
    if (!(range > 0.0))
        range = 1.0;
    levelScale_ = static_cast<double>(distance_) / range;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const double v = values_[i].ToDouble();
        if (!Finite(v)) {
            cells_[i].level = -1;
            continue;
        }
        // E.g. D 510, values 10..20 and v 15 give t 0.5 and level 255; a non-finite value above
        // gets level -1 and is drawn white.
        const double t = (v - minValue_.ToDouble()) / range;
        cells_[i].level =
            std::clamp<std::int64_t>(FloorPixel(t * static_cast<double>(distance_)), 0, distance_);
    }
    // Needs kGraphMinimumRows rows, at least one cell, and at least two distinct values over both
    // axes together.
    draws_ = rowCount_ >= kGraphMinimumRows && distinctX_ + distinctY_ >= 2 && !cells_.empty();
    // Collect runs Place itself because cell rectangles depend on the steps and extremes just
    // found.
    Place(enlargedWidth_, enlargedHeight_);
}

void CGridMap::Place(std::int64_t enlargedWidth, std::int64_t enlargedHeight) {
    enlargedWidth_ = std::max<std::int64_t>(enlargedWidth, 0);
    enlargedHeight_ = std::max<std::int64_t>(enlargedHeight, 0);
    // Cells across: the span in steps, plus one. An axis whose readings share one value
    // (step 0) has a single cell across the whole plot.
    const double columns = (stepX_ > 0.0 ? (maxH_ - minH_) / stepX_ : 0.0) + 1.0;
    // Rows are counted from the bottom, the same way as columns from the left.
    const double rows = (stepY_ > 0.0 ? (maxV_ - minV_) / stepY_ : 0.0) + 1.0;
    // Pixels per step, two pixels narrower than the canvas. E.g. a 602-wide canvas and X 0..30
    // with step 1 give 31 columns, kx about 19.35 and cells 20 wide.
    const double kx = std::max(static_cast<double>(enlargedWidth_ - 2), 0.0) / columns;
    const double ky = std::max(static_cast<double>(enlargedHeight_ - 2), 0.0) / rows;
    // One pixel wider than a step, so neighbouring cells overlap by a pixel instead of leaving
    // gaps; at least 3 pixels on a very dense grid.
    cellWidth_ = std::max<std::int64_t>(3, FloorPixel(kx) + 1);
    cellHeight_ = std::max<std::int64_t>(3, FloorPixel(ky) + 1);
    byPlace_.clear();
    byPlace_.reserve(cells_.size());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const double ix = StepIndex(hs_[i], minH_, stepX_);
        const double iy = StepIndex(vs_[i], minV_, stepY_);
        // E.g. step index 3 at kx 19.35 gives left 58.
        const std::int64_t left = FloorPixel(ix * kx);
        // The top edge is measured down from the canvas's bottom, so the lowest coordinate sits at
        // the bottom; e.g. ky 20 on a 402-row canvas puts row 0 at 380.
        const std::int64_t top = (enlargedHeight_ - 2) - FloorPixel((iy + 1.0) * ky);
        cells_[i].cell = {ToInt(left), ToInt(top), ToInt(left + cellWidth_),
                          ToInt(top + cellHeight_)};
        byPlace_.push_back({left, top, static_cast<std::int64_t>(i)});
    }
    // Sorted by left edge, then top edge, then index, the order HitAt's searches assume.
    std::sort(byPlace_.begin(), byPlace_.end(), [](const structCellKey& a, const structCellKey& b) {
        if (a.left != b.left)
            return a.left < b.left;
        if (a.top != b.top)
            return a.top < b.top;
        return a.index < b.index;
    });
}

void CGridMap::SetPointed(const CKestrionDoc& document, std::int64_t recordId) {
    // The old pointed cell is unmarked before the new record is looked up.
    if (pointedIndex_ >= 0)
        cells_[pointedIndex_].pointed = false;
    pointedIndex_ = -1;
    pointedName_.clear();
    // The record's first cell is used; a record without a cell leaves nothing pointed.
    const std::int64_t i = IndexOfId(byId_, recordId);
    if (i < 0)
        return;
    pointedIndex_ = i;
    cells_[i].pointed = true;
    // The identifier shown is read from the store again.
    const CMeasurement* record = FindRecord(document.store, recordId);
    pointedName_ = record != nullptr ? GridIdentifier(*record) : std::u16string();
}

double CGridMap::AxisCellScaleX(int plotWidth) const {
    // Ten pixels less than the plot, shared over one more than the distinct value count; e.g. 510
    // pixels and 4 values give 100.
    return static_cast<double>(plotWidth - 10) / static_cast<double>(distinctX_ + 1);
}

double CGridMap::AxisCellScaleY(int plotHeight) const {
    return static_cast<double>(plotHeight - 10) / static_cast<double>(distinctY_ + 1);
}

structGraphHit CGridMap::HitAt(std::int64_t enlargedX, std::int64_t enlargedY) const {
    // A grid that does not draw, or has no cells, reports no hit.
    if (!draws_ || byPlace_.empty())
        return {};
    // The same order as the sort in Place, needed for the binary searches below.
    const auto before = [](const structCellKey& a, const structCellKey& b) {
        if (a.left != b.left)
            return a.left < b.left;
        if (a.top != b.top)
            return a.top < b.top;
        return a.index < b.index;
    };
    // Every cell is cellWidth_ x cellHeight_: a cell holds the point when its left edge lies
    // in (x - width, x] and its top in (y - height, y].
    auto it = std::lower_bound(byPlace_.begin(), byPlace_.end(),
                               structCellKey{enlargedX - cellWidth_ + 1, kNoInt, kNoInt}, before);
    // The candidates lie between the first cell with left at least x - width + 1 and the last with
    // left at most x.
    const auto end = std::upper_bound(byPlace_.begin(), byPlace_.end(),
                                      structCellKey{enlargedX, kAllInt, kAllInt}, before);
    std::int64_t best = -1;
    // Each pass handles one left edge; columnEnd closes its run.
    while (it < end) {
        const std::int64_t left = it->left;
        const auto columnEnd =
            std::upper_bound(it, end, structCellKey{left, kAllInt, kAllInt}, before);
        // Within one column, cells whose top lies in (y - height, y] hold the point.
        auto cell = std::lower_bound(
            it, columnEnd, structCellKey{left, enlargedY - cellHeight_ + 1, kNoInt}, before);
        const auto cellsEnd =
            std::upper_bound(it, columnEnd, structCellKey{left, enlargedY, kAllInt}, before);
        // Of the cells at one place the last one is drawn on top.
        while (cell < cellsEnd) {
            // placeEnd closes the cells sharing this left and top edge; the last of them has the
            // highest index.
            const auto placeEnd =
                std::upper_bound(cell, cellsEnd, structCellKey{left, cell->top, kAllInt}, before);
            // Over every place holding the point, the highest index wins: cells are drawn in index
            // order, so that is the visible one.
            best = std::max(best, std::prev(placeEnd)->index);
            cell = placeEnd;
        }
        it = columnEnd;
    }
    if (best < 0)
        return {};
    // The cell's table row and record identifier.
    return {cells_[best].row, cells_[best].recordId};
}

std::u16string CGridMap::ValueText(const CGreat& value, std::int64_t unit) const {
    // The unit given is the reading's own, so each extreme can carry the unit of its record.
    return FormatMeasurement(value, unit, u'.', display_);
}

structGraphScene CGridMap::Scene(const structGraphLayout& l, const structGraphWindow& w,
                                 const std::array<std::uint32_t, 5>& colours) const {
    // The axes are drawn even when the grid is not.
    structGraphScene s = BaseScene(l, colours);
    const std::uint32_t axis = colours[kGraphColourAxis];
    // With too few rows the notice is shown; a grid that does not draw for another reason shows
    // only the axes.
    if (!draws_) {
        if (rowCount_ < kGraphMinimumRows)
            AddNotice(s, l, rowCount_, axis);
        return s;
    }
    AddAxisTitles(s, l, xTitle_, yTitle_, axis);
    // dx and dy move a canvas point into the widget, taking the pan into account.
    const std::int64_t dx = l.plot.left - w.panX;
    const std::int64_t dy = l.plot.top - w.panY;
    // Canvas to widget for a whole box, clamped to int.
    const auto toWidget = [&](const structViewRect& r) {
        return structViewRect{ToInt(r.left + dx), ToInt(r.top + dy), ToInt(r.right + dx),
                              ToInt(r.bottom + dy)};
    };
    // The grid's whole extent first: places without a reading show as empty (white) cells.
    const structViewRect extent =
        Intersection(toWidget({0, 0, ToInt(std::max<std::int64_t>(enlargedWidth_ - 1, 0)),
                               ToInt(std::max<std::int64_t>(enlargedHeight_ - 1, 0))}),
                     l.plot);
    // Drawn first, so each cell drawn after it covers its own place.
    if (extent.Width() > 0 && extent.Height() > 0)
        s.cells.push_back({extent, kGraphWhite});
    // Cells are drawn in index order, which HitAt mirrors; cells entirely off the plot are left
    // out.
    for (const struct3DGraph& cell : cells_) {
        const structViewRect r = toWidget(cell.cell);
        if (!Overlap(r, l.plot))
            continue;
        // A cell without a finite value stays white, the same as an empty place.
        const std::uint32_t colour =
            cell.level < 0 ? kGraphWhite
                           : GridLevelColour(levelColours_[0], levelColours_[1], cell.level);
        s.cells.push_back({r, colour});
    }

    // Legend: the colour bar (lowest at the bottom), the extremes beside its ends.
    std::int64_t markerY = -1;
    // An empty legend box, left by a tight layout, draws no colour bar and no extremes.
    if (l.legend.Width() > 0 && l.legend.Height() > 0) {
        const int barLeft = l.legend.left;
        const int barRight = std::min(l.legend.left + kGraphLegendBarWidth, l.legend.right);
        // The bar is inset half a label height at each end, so the extreme texts centre on its
        // ends, and it is at least one row high.
        const int barTop = l.legend.top + l.labelHeight / 2;
        const int barBottom = std::max(l.legend.bottom - l.labelHeight / 2, barTop + 1);
        const int span = barBottom - 1 - barTop;
        // One 1-pixel row per level step: the bottom row gets level 0 and the top row level D.
        for (int y = barTop; y < barBottom; ++y) {
            const double t = span > 0 ? static_cast<double>(barBottom - 1 - y) / span : 0.0;
            const auto level =
                static_cast<std::int64_t>(std::llround(t * static_cast<double>(distance_)));
            s.legend.push_back({{barLeft, y, barRight, y + 1},
                                GridLevelColour(levelColours_[0], levelColours_[1], level)});
        }
        // Extremes are written right of the bar, up to the area's right edge: the maximum at the
        // top, the minimum at the bottom.
        const int textLeft = barRight + kGraphLabelGap;
        s.texts.push_back({ValueText(maxValue_, maxUnit_),
                           {textLeft, l.legend.top, l.area.right, l.legend.top + l.labelHeight},
                           GraphFont::Label,
                           GraphAlign::Left,
                           axis,
                           false});
        s.texts.push_back(
            {ValueText(minValue_, minUnit_),
             {textLeft, l.legend.bottom - l.labelHeight, l.area.right, l.legend.bottom},
             GraphFont::Label,
             GraphAlign::Left,
             axis,
             false});
        // A pointed cell without a finite value gets no marker on the bar.
        if (pointedIndex_ >= 0 && cells_[pointedIndex_].level >= 0) {
            const double t = distance_ > 0 ? static_cast<double>(cells_[pointedIndex_].level) /
                                                 static_cast<double>(distance_)
                                           : 0.0;
            // The level's row on the bar: e.g. half of D on a 100-row span lands 50 rows above the
            // bottom.
            markerY = barBottom - 1 - std::llround(t * span);
            s.legend.push_back(
                {{barLeft, ToInt(markerY - 1), barRight + 3, ToInt(markerY + 2)}, axis});
            // The pointed reading is written in a white box at the marker's height, followed by
            // the name of the report's display unit.
            const std::u16string value = ValueText(values_[pointedIndex_], units_[pointedIndex_]);
            const std::u16string unit = GetUnitName(DisplayUnit(display_));
            const int top = ToInt(markerY - l.labelHeight / 2);
            s.texts.push_back({Sprintf("%s %s", ToUtf8(value).c_str(), ToUtf8(unit).c_str()),
                               {textLeft, top, l.area.right, top + l.labelHeight},
                               GraphFont::Label,
                               GraphAlign::Left,
                               BoxTextColour(axis),
                               true});
        }
    }

    // The crosshair passes through the pointed cell's centre, in widget coordinates.
    if (pointedIndex_ >= 0) {
        const structViewRect r = toWidget(cells_[pointedIndex_].cell);
        // Summed in 64 bits before halving, so large coordinates cannot overflow int.
        const std::int64_t cx = (static_cast<std::int64_t>(r.left) + r.right) / 2;
        const std::int64_t cy = (static_cast<std::int64_t>(r.top) + r.bottom) / 2;
        AddCrosshair(s, l, cx, cy, axis);
        const std::uint32_t boxText = BoxTextColour(axis);
        // The labels beside the axes give the reading's raw coordinates, and are drawn only where
        // the centre lies on the plot.
        if (cy >= l.plot.top && cy < l.plot.bottom) {
            s.texts.push_back({FormatAxisReal(vs_[pointedIndex_]), l.YLabelAt(cy), GraphFont::Label,
                               GraphAlign::Right, boxText, true});
            s.texts.push_back({pointedName_, l.IdentifierAt(cy), GraphFont::Label, GraphAlign::Left,
                               axis, false});
        }
        if (cx >= l.plot.left && cx < l.plot.right) {
            s.texts.push_back({FormatAxisReal(hs_[pointedIndex_]), l.XLabelAt(cx), GraphFont::Label,
                               GraphAlign::Centre, boxText, true});
        }
    }
    KeepAxisTitleClear(s, l);
    return s;
}

// --- the graph area as a whole -----------------------------------------------------------

std::array<bool, kGraphPopupItemCount> GraphPopupEnabled(bool recordPointed) {
    // Only the first popup item depends on a pointed record; the other three are always enabled.
    return {recordPointed, true, true, true};
}

void CReportGraph::Rebuild(CKestrionDoc& document, std::span<const std::uint16_t> displayList,
                           std::int64_t sortKey, const structDisplaySettings& display,
                           const GroupValueFunction& groupValue) {
    // The graph kind is read from the report on every rebuild; the layout is redone because a grid
    // needs legend room.
    graphKind_ = document.graphKind;
    layout_ = LayoutGraph(area_, graphKind_);
    // Only the model of the current kind collects; any other kind leaves both models as they were.
    if (graphKind_ == kGraph2D)
        graph2D_.Collect(document, displayList, sortKey, display);
    else if (graphKind_ == kGraphGrid)
        grid_.Collect(document, displayList, sortKey, display, groupValue);
    // Places the collected data on the canvas for the current zoom.
    PlaceModel();
}

void CReportGraph::SetArea(const structViewRect& area) {
    // A resized area changes the plot and thus the canvas, so the model is placed again.
    area_ = area;
    layout_ = LayoutGraph(area_, graphKind_);
    PlaceModel();
}

void CReportGraph::SetPointed(const CKestrionDoc& document, std::int64_t recordId) {
    // Kinds other than 2D and grid have nothing to point at.
    if (graphKind_ == kGraph2D)
        graph2D_.SetPointed(document, recordId);
    else if (graphKind_ == kGraphGrid)
        grid_.SetPointed(document, recordId);
}

void CReportGraph::PlaceModel() {
    // Needed after every change of layout or zoom: the models' pixel positions depend on the
    // canvas size.
    const structGraphWindow w = Window();
    if (graphKind_ == kGraph2D)
        graph2D_.Place(w.enlargedWidth, w.enlargedHeight);
    else if (graphKind_ == kGraphGrid)
        grid_.Place(w.enlargedWidth, w.enlargedHeight);
}

bool CReportGraph::StartsRubberBand(int x, int y) const {
    // The rubber band is offered only for the two kinds that draw a plot.
    return (graphKind_ == kGraph2D || graphKind_ == kGraphGrid) &&
           CGraphZoom::StartsRubberBand(layout_.plot, x, y);
}

structZoomRelease CReportGraph::ReleaseRubberBand(int pressX, int pressY, int x, int y) {
    // The model is placed again only when the zoom changed; opening the popup changes nothing.
    const structZoomRelease answer = zoom_.ReleaseRubberBand(layout_.plot, pressX, pressY, x, y);
    if (answer.zoomed)
        PlaceModel();
    return answer;
}

bool CReportGraph::StartsPan(int x, int y) const {
    // Panning needs more than two rows in the current model and a press inside the plot.
    const std::int64_t rows = graphKind_ == kGraph2D     ? graph2D_.RowCount()
                              : graphKind_ == kGraphGrid ? grid_.RowCount()
                                                         : 0;
    return rows > 2 && layout_.plot.Contains(x, y);
}

void CReportGraph::PanBy(std::int64_t dx, std::int64_t dy) {
    // Panning leaves the canvas size unchanged, so no new placement is needed.
    zoom_.PanBy(layout_.plot, dx, dy);
}

bool CReportGraph::DoubleClick(int x, int y) {
    // Only a double click on the plot resets the zoom; anywhere else it is left to the caller.
    if (!layout_.plot.Contains(x, y))
        return false;
    ResetZoom();
    return true;
}

void CReportGraph::ResetZoom() {
    // After a reset the canvas is the plot's size again, so the model is placed anew.
    zoom_.Reset();
    PlaceModel();
}

structGraphHit CReportGraph::HitAt(int x, int y) const {
    // A point outside the plot is no hit, even over the legend or the labels.
    if (!layout_.plot.Contains(x, y))
        return {};
    // The 2D graph searches by column only; the grid needs both coordinates.
    const structPixel e = zoom_.ToEnlarged(layout_.plot, x, y);
    if (graphKind_ == kGraph2D)
        return graph2D_.HitAt(e.x);
    if (graphKind_ == kGraphGrid)
        return grid_.HitAt(e.x, e.y);
    return {};
}

structGraphScene CReportGraph::Scene(const std::array<std::uint32_t, 5>& colours) const {
    // The window is computed from the current plot, so a scene always matches the last placement.
    const structGraphWindow w = Window();
    if (graphKind_ == kGraph2D)
        return graph2D_.Scene(layout_, w, colours);
    if (graphKind_ == kGraphGrid)
        return grid_.Scene(layout_, w, colours);
    // Other kinds get just the area and its background, without axes.
    structGraphScene s;
    s.area = layout_.area;
    s.background = colours[kGraphColourBackground];
    s.plot = layout_.plot;
    return s;
}

GroupValueFunction StoredGroupValues(const CKestrionDoc& document) {
    // Summed in identifier order, as the run sums a group rebuilt from the store.
    std::map<std::int64_t, std::pair<CGreat, std::int64_t>> sums;
    // Every record of the store counts, not only those in the display list.
    for (const auto& [id, record] : document.store.Records()) {
        if (record.groupId <= 0)
            continue;
        // The first record of a group starts the sum with a count of 1.
        auto [entry, added] = sums.try_emplace(record.groupId, record.correctedValue, 1);
        if (!added) {
            entry->second.first = entry->second.first + record.correctedValue;
            ++entry->second.second;
        }
    }
    // Held by a shared pointer, so every copy of the returned function shares one map that lives
    // as long as the function.
    auto means = std::make_shared<std::map<std::int64_t, CGreat>>();
    // E.g. a group with 10, 20 and 30 gets the mean 20.
    for (auto& [group, sum] : sums) means->emplace(group, sum.first / CGreat(sum.second));
    return [means](const CMeasurement& record) {
        // A record outside any group, or of a group absent from the map, keeps its own corrected
        // value.
        if (record.groupId > 0)
            if (const auto found = means->find(record.groupId); found != means->end())
                return found->second;
        return record.correctedValue;
    };
}

}  // namespace kestrion
