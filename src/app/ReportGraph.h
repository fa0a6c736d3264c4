// The report's graph area without widgets: its layout, the zoom and pan of the plot, the 2D
// graph of the corrected values against the table's ordering, the grid colour map of a
// surface survey, and which record a click in them points. The widget paints the scene these
// answer (rectangles, pixel points, colours and texts in widget coordinates) and forwards the
// mouse; it takes no decision and does no arithmetic of its own.
//
// Coordinates. The plot is laid out as if drawn on an "enlarged plot" of (plot width x zoom x)
// by (plot height x zoom y) pixels, of which the plot rectangle shows a window starting at the
// pan offsets. Nothing is ever allocated at the enlarged size: points and cells are placed in
// enlarged-plot coordinates (64-bit) and the scene translates the visible ones into widget
// coordinates. The zoom is capped so that the enlarged plot never exceeds kMaxEnlargedSide
// pixels on a side, and the pan is kept so that the window stays inside the enlarged plot.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/ReportViewLayout.h"
#include "core/Great.h"
#include "core/Notation.h"

namespace kestrion {

class CKestrionDoc;
class CMeasurement;
class CMeasurementStore;

// --- layout -------------------------------------------------------------------------------
// Placement inside the graph area (all of it in the area's own widget coordinates):
// - the plot is the area less the insets; the axes run just outside it, the y axis along the
//   column left of the plot (x = plot.left - 1) and the x axis along the row below it
//   (y = plot.bottom), each ending in an arrow head kGraphArrowLength long beyond the plot
//   (up, right) whose base is the axis thickness wide;
// - value labels: the y ones right-aligned in boxes ending axis-thickness pixels left of the
//   y axis, centred on the row they label; the x ones centred under the column they label,
//   kGraphLabelGap below the x axis; both kept inside the area;
// - the y axis title centred over the y axis's arrow head, the x axis title centred under
//   the plot in the row of the x value labels;
// - the title box, centred in the plot, holds the notice shown while nothing is plotted;
// - the grid's legend starts kGraphLabelGap right of the x axis's arrow head, level with the
//   plot's top, and is cut to what the area leaves.
inline constexpr int kGraphArrowLength = 6;
inline constexpr int kGraphLabelGap = 2;
inline constexpr int kGraphLegendBarWidth = 12;

struct structGraphLayout {
    bool large = false;
    structViewRect area;
    structViewRect plot;
    int axisThickness = 0;
    int titleWidth = 0;
    int titleHeight = 0;
    int labelWidth = 0;
    int labelHeight = 0;
    int axisTitleWidth = 0;
    int axisTitleHeight = 0;
    int legendWidth = 0;
    int legendHeight = 0;
    structViewRect notice;  // the title box
    structViewRect xAxisTitle;
    structViewRect yAxisTitle;
    structViewRect legend;  // empty unless the graph is a grid
    // Font heights: the box heights divided by 1.2 (title and axis titles bold).
    double titleFontHeight = 0.0;
    double axisTitleFontHeight = 0.0;
    double labelFontHeight = 0.0;

    // A y value label's box for the widget row `y`; an x value label's for the column `x`.
    structViewRect YLabelAt(std::int64_t y) const;
    structViewRect XLabelAt(std::int64_t x) const;
    // The box of the pointed record's identifier: inside the plot beside the y axis, just
    // above the row `y`.
    structViewRect IdentifierAt(std::int64_t y) const;
};

// Large when the area is at least 400 px high, or otherwise at least 300 px wide.
structGraphLayout LayoutGraph(const structViewRect& area, std::int64_t graphKind);

// --- scene: what the widget paints ---------------------------------------------------------
struct structPixel {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const structPixel&) const = default;
};

// Colours are 24-bit RGB values with red in the low byte, as the report stores them.
struct structRgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const structRgb&) const = default;
};
structRgb SplitColour(std::uint32_t colour);
inline constexpr std::uint32_t kGraphWhite = 0xFFFFFF;

enum class GraphFont { Title, AxisTitle, Label };
enum class GraphAlign { Left, Centre, Right };

struct structGraphText {
    std::u16string text;
    structViewRect box;
    GraphFont font = GraphFont::Label;
    GraphAlign align = GraphAlign::Centre;
    std::uint32_t colour = 0;
    bool whiteBox = false;  // filled white behind the text
};

struct structGraphLine {
    structPixel from;
    structPixel to;
    std::uint32_t colour = 0;
    bool dotted = false;
};

struct structGraphFill {
    structViewRect rect;
    std::uint32_t colour = 0;
};

struct structGraphArrow {
    std::array<structPixel, 3> corners{};
    std::uint32_t colour = 0;
};

// Painting order: fill `area` with `background`; clip to `plot` and draw `cells` (filled,
// in order), the `curve` polylines (1 px, `curveColour`) and the dotted `crosshair`; remove
// the clip and draw `axes`, `arrows` (filled), `legend` (filled) and `texts`.
struct structGraphScene {
    structViewRect area;
    std::uint32_t background = kGraphWhite;
    structViewRect plot;
    std::vector<structGraphFill> cells;
    std::vector<std::vector<structPixel>> curve;
    std::uint32_t curveColour = 0;
    std::vector<structGraphLine> crosshair;
    std::vector<structGraphLine> axes;
    std::vector<structGraphArrow> arrows;
    std::vector<structGraphFill> legend;
    std::vector<structGraphText> texts;
};

// --- zoom and pan ---------------------------------------------------------------------------
// No side of the enlarged plot passes this many pixels: zooming stops there, so positions
// stay far inside 32-bit painter coordinates.
inline constexpr std::int64_t kMaxEnlargedSide = std::int64_t{1} << 20;
// A rubber band must be more than this many pixels wide and high to zoom.
inline constexpr int kZoomMinimumDrag = 10;
// A plot narrower (lower) than kRubberBandSmallPlot accepts the start of a rubber band up to
// kRubberBandWidening pixels beside it.
inline constexpr int kRubberBandSmallPlot = 400;
inline constexpr int kRubberBandWidening = 100;

// The enlarged plot and the visible window's place in it.
struct structGraphWindow {
    std::int64_t enlargedWidth = 0;
    std::int64_t enlargedHeight = 0;
    std::int64_t panX = 0;
    std::int64_t panY = 0;
    bool operator==(const structGraphWindow&) const = default;
};

struct structZoomRelease {
    bool zoomed = false;
    bool openPopup = false;
    int popupX = 0;  // widget coordinates
    int popupY = 0;
};

class CGraphZoom {
public:
    double ZoomX() const { return zoomX_; }
    double ZoomY() const { return zoomY_; }
    double PreviousZoomX() const { return previousX_; }
    double PreviousZoomY() const { return previousY_; }
    std::int64_t PanX() const { return panX_; }
    std::int64_t PanY() const { return panY_; }

    // Zoom 1 on both axes, no pan (a double-click, Delete All).
    void Reset();
    // Back to the zoom before the last rubber band, without pan.
    void RestorePrevious();

    // The enlarged plot for this plot rectangle (the zoom capped, at least the plot itself)
    // and the pan brought inside it.
    structGraphWindow Window(const structViewRect& plot) const;

    // Where a right press starts a rubber band: the plot, widened by kRubberBandWidening on
    // each side in a direction where it is smaller than kRubberBandSmallPlot.
    static structViewRect RubberBandArea(const structViewRect& plot);
    static bool StartsRubberBand(const structViewRect& plot, int x, int y);

    // The right button released at (x, y) after a press at (pressX, pressY). A band more
    // than kZoomMinimumDrag pixels wide and high zooms onto the part of it that lies on the
    // plot; anything else (and a band wholly beside the plot) answers that the popup menu
    // opens 20 px right of and 75 px below the release.
    structZoomRelease ReleaseRubberBand(const structViewRect& plot, int pressX, int pressY, int x,
                                        int y);
    // Adds a mouse movement to the pan offsets, kept inside the enlarged plot.
    void PanBy(const structViewRect& plot, std::int64_t dx, std::int64_t dy);

    // A widget point in enlarged-plot coordinates (y down).
    structPixel ToEnlarged(const structViewRect& plot, int x, int y) const;

private:
    double zoomX_ = 1.0;
    double zoomY_ = 1.0;
    double previousX_ = 1.0;
    double previousY_ = 1.0;
    std::int64_t panX_ = 0;
    std::int64_t panY_ = 0;
};

// --- point and cell records ---------------------------------------------------------------
// One entry of the 2D point list: a row of the display list with a readable record.
struct structGreatPoint {
    CGreat x;                // position, depth or running index
    CGreat y;                // corrected value
    std::int64_t unit = -1;  // the unit the value was recorded in
    bool pointed = false;
    std::int64_t recordId = -1;
    std::int64_t row = -1;  // display-list index
};

// A plotted point: pixels of the enlarged plot, y upwards from its bottom.
struct structGraphPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool pointed = false;
};

// One grid cell: a record's colour level (-1 empty) and its rectangle in enlarged-plot
// coordinates (y down).
struct struct3DGraph {
    std::int64_t level = -1;
    std::int64_t recordId = -1;
    structViewRect cell;
    bool pointed = false;
    std::int64_t row = -1;  // display-list index
};

// What a click in the plot points: a display-list row and its record (-1 none).
struct structGraphHit {
    std::int64_t row = -1;
    std::int64_t recordId = -1;
    bool operator==(const structGraphHit&) const = default;
};

// The value a grid cell is coloured by (the desktop passes the sequencer's group value:
// the mean of the record's repeat group, or its own corrected value).
using GroupValueFunction = std::function<CGreat(const CMeasurement&)>;

// The group values of a report read from its file, without a run: the mean corrected value
// of the stored records sharing a repeat-group number, as the run's own groups give it once
// rebuilt from the store. Reads the document once; the function keeps its own copy.
GroupValueFunction StoredGroupValues(const CKestrionDoc& document);

// --- 2D graph -----------------------------------------------------------------------------
inline constexpr char kGraphItemsNotice[] = "Number of items: %d";
// Fewer rows than this plot nothing.
inline constexpr std::int64_t kGraphMinimumRows = 3;

class CGraph2D {
public:
    // Reads the display list's records: x by the sort key (position: the X position, or the
    // Y position when every X is the same and Y varies; depth: the depth; any other key: the
    // running row number from 1), y the corrected value; the axis titles; the extremes.
    void Collect(const CKestrionDoc& document, std::span<const std::uint16_t> displayList,
                 std::int64_t sortKey, const structDisplaySettings& display);
    // Places the points on an enlarged plot of this size.
    void Place(std::int64_t enlargedWidth, std::int64_t enlargedHeight);
    // Moves the pointed mark to the record (-1: none) and reads its identifier.
    void SetPointed(const CKestrionDoc& document, std::int64_t recordId);

    bool Plots() const { return rowCount_ >= kGraphMinimumRows; }
    std::int64_t RowCount() const { return rowCount_; }
    bool PlotsByY() const { return byY_; }
    const std::u16string& XTitle() const { return xTitle_; }
    const std::u16string& YTitle() const { return yTitle_; }
    const std::vector<structGreatPoint>& Points() const { return points_; }
    const std::vector<structGraphPoint>& Plotted() const { return plotted_; }
    const CGreat& MinX() const { return minX_; }
    const CGreat& MaxX() const { return maxX_; }
    const CGreat& MinY() const { return minY_; }
    const CGreat& MaxY() const { return maxY_; }
    // Pixels per unit: (enlarged width - 1) / (max x - min x), 0 for a zero range; same for y.
    double ScaleX() const { return scaleX_; }
    double ScaleY() const { return scaleY_; }

    // The row whose point is horizontally nearest to an enlarged-plot column (between two
    // neighbours the midpoint of their columns decides; of points in the same column the
    // first row); none while nothing is plotted.
    structGraphHit HitAt(std::int64_t enlargedX) const;

    structGraphScene Scene(const structGraphLayout& layout, const structGraphWindow& window,
                           const std::array<std::uint32_t, 5>& colours) const;

private:
    std::int64_t XPixel(double x) const;
    std::int64_t YPixel(double y) const;
    std::u16string XText(const CGreat& value) const;
    std::u16string YText(const CGreat& value) const;

    structDisplaySettings display_;
    std::int64_t rowCount_ = 0;
    bool byY_ = false;
    bool runningIndex_ = true;  // x is the row number, not a depth or a position
    std::u16string xTitle_;
    std::u16string yTitle_;
    std::vector<structGreatPoint> points_;
    std::vector<double> xs_;  // the points' x and y as reals
    std::vector<double> ys_;
    CGreat minX_;
    CGreat maxX_;
    CGreat minY_;
    CGreat maxY_;
    std::int64_t yUnit_ = -1;  // the unit the axis labels are converted from
    std::int64_t enlargedWidth_ = 0;
    std::int64_t enlargedHeight_ = 0;
    double scaleX_ = 0.0;
    double scaleY_ = 0.0;
    std::vector<structGraphPoint> plotted_;
    // (pixel x, point index) ordered by pixel x, then index: the hit test's search array.
    std::vector<std::pair<std::int64_t, std::int64_t>> byColumn_;
    // (record identifier, point index) ordered: finds the pointed record's point.
    std::vector<std::pair<std::int64_t, std::int64_t>> byId_;
    std::int64_t pointedIndex_ = -1;
    std::u16string pointedName_;
};

// --- grid colour map ----------------------------------------------------------------------
// The colour of a level between the lowest (level 0) and highest (level D) colours: the
// level is spent channel by channel, first raising the channels that grow toward the highest
// colour in the order blue, red, green, then lowering those that shrink, in the same order.
std::uint32_t GridLevelColour(std::uint32_t lowest, std::uint32_t highest, std::int64_t level);
// D: the sum of the channel differences of the two colours.
std::int64_t ColourDistance(std::uint32_t lowest, std::uint32_t highest);

// The identifier the grid shows for a record: a repeated measurement (group number above 0)
// shows the part of its name before "*" followed by "[~R]".
std::u16string GridIdentifier(const CMeasurement& record);

inline constexpr char16_t kRepeatMark[] = u"[~R]";

class CGridMap {
public:
    // Reads the display list's records: longitude and latitude when the table is sorted by
    // either (both in degrees, so one common step: the smaller one found), X and Y positions
    // otherwise; refreshes the store's distinct coordinate values and steps (which the
    // statistics show); colour levels from `groupValue` (null: the corrected value) between
    // the report's lowest and highest colours.
    void Collect(CKestrionDoc& document, std::span<const std::uint16_t> displayList,
                 std::int64_t sortKey, const structDisplaySettings& display,
                 const GroupValueFunction& groupValue);
    // Places the cells on an enlarged plot of this size.
    void Place(std::int64_t enlargedWidth, std::int64_t enlargedHeight);
    void SetPointed(const CKestrionDoc& document, std::int64_t recordId);

    bool Draws() const { return draws_; }
    std::int64_t RowCount() const { return rowCount_; }
    bool UsesGps() const { return gps_; }
    const std::u16string& XTitle() const { return xTitle_; }
    const std::u16string& YTitle() const { return yTitle_; }
    std::int64_t DistinctX() const { return distinctX_; }
    std::int64_t DistinctY() const { return distinctY_; }
    // The steps the cells are sized by (a Y step of 0 is half the X step).
    double StepX() const { return stepX_; }
    double StepY() const { return stepY_; }
    std::int64_t Distance() const { return distance_; }
    double LevelScale() const { return levelScale_; }
    const CGreat& MinValue() const { return minValue_; }
    const CGreat& MaxValue() const { return maxValue_; }
    std::int64_t CellWidth() const { return cellWidth_; }
    std::int64_t CellHeight() const { return cellHeight_; }
    const std::vector<struct3DGraph>& Cells() const { return cells_; }
    // (plot width - 10) / (distinct horizontal values + 1), the same vertically.
    double AxisCellScaleX(int plotWidth) const;
    double AxisCellScaleY(int plotHeight) const;

    // The record whose cell holds an enlarged-plot point; where cells overlap, the one drawn
    // last (the latest row).
    structGraphHit HitAt(std::int64_t enlargedX, std::int64_t enlargedY) const;

    // The cells take the lowest and highest colours read by Collect; `colours` gives the
    // background, axis and text colours.
    structGraphScene Scene(const structGraphLayout& layout, const structGraphWindow& window,
                           const std::array<std::uint32_t, 5>& colours) const;

private:
    std::u16string ValueText(const CGreat& value, std::int64_t unit) const;

    structDisplaySettings display_;
    std::int64_t rowCount_ = 0;
    bool gps_ = false;
    bool draws_ = false;
    std::u16string xTitle_;
    std::u16string yTitle_;
    std::int64_t distinctX_ = 0;
    std::int64_t distinctY_ = 0;
    double stepX_ = 0.0;
    double stepY_ = 0.0;
    double minH_ = 0.0;
    double maxH_ = 0.0;
    double minV_ = 0.0;
    double maxV_ = 0.0;
    std::int64_t distance_ = 0;
    double levelScale_ = 0.0;
    CGreat minValue_;
    CGreat maxValue_;
    std::int64_t minUnit_ = -1;
    std::int64_t maxUnit_ = -1;
    std::vector<struct3DGraph> cells_;
    std::vector<double> hs_;  // each cell's coordinates
    std::vector<double> vs_;
    std::vector<CGreat> values_;
    std::vector<std::int64_t> units_;
    std::int64_t enlargedWidth_ = 0;
    std::int64_t enlargedHeight_ = 0;
    std::int64_t cellWidth_ = 0;
    std::int64_t cellHeight_ = 0;
    // (left, top, cell index) ordered: the hit test's search array.
    struct structCellKey {
        std::int64_t left = 0;
        std::int64_t top = 0;
        std::int64_t index = 0;
    };
    std::vector<structCellKey> byPlace_;
    std::vector<std::pair<std::int64_t, std::int64_t>> byId_;
    std::int64_t pointedIndex_ = -1;
    std::u16string pointedName_;
    std::array<std::uint32_t, 2> levelColours_{};
};

// --- the graph area as a whole -----------------------------------------------------------
inline constexpr std::size_t kGraphPopupItemCount = 4;
inline constexpr char16_t const* kGraphPopupItems[kGraphPopupItemCount] = {
    u"&More Info...",
    u"&Graph Settings...",
    u"&Full Statistics...",
    u"&Copy Graph",
};
// Which popup items are enabled: "&More Info..." needs a pointed record.
std::array<bool, kGraphPopupItemCount> GraphPopupEnabled(bool recordPointed);

// The graph of one report view: its layout, zoom and the model of its kind, kept placed.
class CReportGraph {
public:
    // The data changed (display list, sort key, records, graph kind or display settings).
    void Rebuild(CKestrionDoc& document, std::span<const std::uint16_t> displayList,
                 std::int64_t sortKey, const structDisplaySettings& display,
                 const GroupValueFunction& groupValue);
    // The graph area moved or changed size.
    void SetArea(const structViewRect& area);
    void SetPointed(const CKestrionDoc& document, std::int64_t recordId);

    std::int64_t GraphKind() const { return graphKind_; }
    const structGraphLayout& Layout() const { return layout_; }
    const CGraphZoom& Zoom() const { return zoom_; }
    structGraphWindow Window() const { return zoom_.Window(layout_.plot); }
    const CGraph2D& Graph2D() const { return graph2D_; }
    const CGridMap& Grid() const { return grid_; }

    // Mouse, in widget coordinates.
    bool StartsRubberBand(int x, int y) const;
    structZoomRelease ReleaseRubberBand(int pressX, int pressY, int x, int y);
    // A left drag pans when it starts on the plot and more than two rows are shown.
    bool StartsPan(int x, int y) const;
    void PanBy(std::int64_t dx, std::int64_t dy);
    // A double-click on the plot resets the zoom; false elsewhere.
    bool DoubleClick(int x, int y);
    void ResetZoom();
    // The record a left click on the plot points; none off the plot or when nothing is
    // plotted.
    structGraphHit HitAt(int x, int y) const;

    structGraphScene Scene(const std::array<std::uint32_t, 5>& colours) const;

private:
    void PlaceModel();

    std::int64_t graphKind_ = 0;
    structViewRect area_;
    structGraphLayout layout_;
    CGraphZoom zoom_;
    CGraph2D graph2D_;
    CGridMap grid_;
};

}  // namespace kestrion
