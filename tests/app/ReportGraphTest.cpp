// The report's graph area: its layout, the colour scale, zoom and pan, the 2D graph's points,
// axes and pointing, and the grid colour map's cells, colours, legend and pointing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ReportGraph.h"
#include "core/Catalogues.h"
#include "platform/Text.h"
#include "report/ReportDocument.h"
#include "report/StoreTestSupport.h"

namespace kestrion {
namespace {

using test::MakeRecord;
using test::RecordSpec;

// Converts every scene text to UTF-8 in scene order, so tests can compare against plain string
// literals and count repeats.
std::vector<std::string> Texts(const structGraphScene& scene) {
    std::vector<std::string> out;
    for (const structGraphText& t : scene.texts) out.push_back(ToUtf8(t.text));
    return out;
}

// Returns the first text whose whole string matches, or nullptr. The pointer points into the
// scene, so it is valid only while that scene lives.
const structGraphText* FindText(const structGraphScene& scene, const std::string& text) {
    for (const structGraphText& t : scene.texts)
        if (ToUtf8(t.text) == text)
            return &t;
    return nullptr;
}

// A text drawn in a white box (the pointed record's values).
const structGraphText* FindBoxedText(const structGraphScene& scene, const std::string& text) {
    // Plain texts with the same string are skipped, which lets a test tell the pointed record's
    // boxed value apart from an axis label that reads the same.
    for (const structGraphText& t : scene.texts)
        if (t.whiteBox && ToUtf8(t.text) == text)
            return &t;
    return nullptr;
}

// Counts whole-string matches only, so "1" does not count "11" or "0.1". A count of 0 shows a
// label was left out, and a count of 2 shows both axis ends read the same value.
std::int64_t CountText(const structGraphScene& scene, const std::string& text) {
    const std::vector<std::string> all = Texts(scene);
    return std::count(all.begin(), all.end(), text);
}

// Edges may coincide: the right and bottom edges are compared with <=, so a box that runs exactly
// to the outer edge still counts as inside.
bool Inside(const structViewRect& inner, const structViewRect& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// A graph area of the large class whose plot (insets 113 and 30) is width x height.
// The graph area whose plot is `width` x `height`: insets of 113 px left and right (a grid
// keeps 134 px on the right for its legend) and 30 px above and below.
structViewRect AreaForPlot(int width, int height, std::int64_t graphKind = kGraph2D) {
    // Worked example: AreaForPlot(101, 51) gives {0, 0, 327, 111} for a 2D graph and {0, 0, 348,
    // 111} for a grid. The layout cases below show that 300 px or more of width puts an area in
    // the large class, so these insets are the ones that actually apply.
    return {0, 0, width + 113 + (graphKind == kGraphGrid ? 134 : 113), height + 60};
}

// The scenes below expect a white background, a green 2D curve, blue to red for the grid's lowest
// and highest levels, and a black legend marker, all read from this array.
const std::array<std::uint32_t, 5> kColours{kColourWhite, kColourBlack, kColourGreen, kColourBlue,
                                            kColourRed};

// --- layout -------------------------------------------------------------------------------

TEST(ReportGraphLayoutTest, SizeClassesAndInsets) {
    // Each row gives an area, the size class it should get, and the inset that should come off
    // each side of it to leave the plot.
    struct Case {
        structViewRect area;
        bool large;
        int insetX;
        int insetY;
    };
    // The rows sit on the boundaries. Widths 299 and 300 switch the class, as do heights 399 and
    // 400. Widths 227 and 228 switch the large horizontal inset, 192 and 193 switch the small one,
    // and heights 34 and 35 switch the small vertical inset.
    const Case cases[] = {
        {{0, 0, 752, 225}, true, 113, 30},     // a 1280 x 900 window's graph band
        {{20, 300, 310, 699}, false, 96, 17},  // 290 x 399: neither rule makes it large
        {{0, 0, 299, 399}, false, 96, 17},
        {{0, 0, 300, 60}, true, 113, 0},  // large by width; not higher than 60
        {{0, 0, 200, 400}, true, 0, 30},  // large by height; not wider than 227
        {{0, 0, 227, 400}, true, 0, 30},
        {{0, 0, 228, 400}, true, 113, 30},
        {{0, 0, 192, 34}, false, 0, 0},
        {{0, 0, 193, 35}, false, 96, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.Width() << " x " << c.area.Height());
        const structGraphLayout l = LayoutGraph(c.area, kGraph2D);
        EXPECT_EQ(l.large, c.large);
        // The plot shrinks by the same inset on both sides of each axis. The second row's area
        // starts at (20, 300), which checks that the insets are added to the area's own origin
        // rather than to zero.
        EXPECT_EQ(l.plot, (structViewRect{c.area.left + c.insetX, c.area.top + c.insetY,
                                          c.area.right - c.insetX, c.area.bottom - c.insetY}));
        // Every text and box size depends only on the size class: each value is one of two
        // constants and is never scaled by the area itself.
        EXPECT_EQ(l.axisThickness, c.large ? 6 : 5);
        EXPECT_EQ(l.titleWidth, c.large ? 480 : 400);
        EXPECT_EQ(l.titleHeight, c.large ? 28 : 24);
        EXPECT_EQ(l.labelWidth, c.large ? 120 : 100);
        EXPECT_EQ(l.labelHeight, c.large ? 18 : 15);
        EXPECT_EQ(l.axisTitleWidth, c.large ? 168 : 140);
        EXPECT_EQ(l.axisTitleHeight, c.large ? 18 : 15);
        EXPECT_EQ(l.legendWidth, c.large ? 120 : 100);
        EXPECT_EQ(l.legendHeight, c.large ? 72 : 60);
        // Each font height is its box height divided by 1.2. For example, a large title is 28 /
        // 1.2, about 23.33. The check uses EXPECT_DOUBLE_EQ, so the layout must compute the same
        // quotient.
        EXPECT_DOUBLE_EQ(l.titleFontHeight, (c.large ? 28 : 24) / 1.2);
        EXPECT_DOUBLE_EQ(l.axisTitleFontHeight, (c.large ? 18 : 15) / 1.2);
        EXPECT_DOUBLE_EQ(l.labelFontHeight, (c.large ? 18 : 15) / 1.2);
    }
}

TEST(ReportGraphLayoutTest, TitlesLabelsAndLegendStayInTheAreaBesideThePlot) {
    // Three grid areas are tried: a large one, a small one of 290 x 150, and a large one at
    // another origin, so that every box is also checked for being placed relative to the area's
    // corner.
    for (const structViewRect area :
         {structViewRect{20, 262, 772, 487}, structViewRect{20, 300, 310, 450},
          structViewRect{264, 305, 1016, 530}}) {
        SCOPED_TRACE(testing::Message() << area.left << "," << area.top);
        const structGraphLayout l = LayoutGraph(area, kGraphGrid);
        EXPECT_TRUE(Inside(l.xAxisTitle, area));
        EXPECT_TRUE(Inside(l.yAxisTitle, area));
        EXPECT_LE(l.yAxisTitle.bottom, l.plot.top) << "the y title sits above the plot";
        EXPECT_GE(l.xAxisTitle.top, l.plot.bottom) << "the x title sits below the plot";
        // YLabelAt takes a pixel row. The plot's bottom edge is exclusive, so bottom - 1 is its
        // lowest row of pixels, and the same holds for right - 1 in XLabelAt.
        for (const structViewRect& box : {l.YLabelAt(l.plot.top), l.YLabelAt(l.plot.bottom - 1)}) {
            EXPECT_GE(box.left, area.left);
            // The comparison is strict against plot.left - 1, so a label may not reach the pixel
            // column just left of the plot.
            EXPECT_LT(box.right, l.plot.left - 1) << "y labels end left of the y axis";
        }
        for (const structViewRect& box : {l.XLabelAt(l.plot.left), l.XLabelAt(l.plot.right - 1)}) {
            EXPECT_TRUE(Inside(box, area));
            EXPECT_GT(box.top, l.plot.bottom) << "x labels sit below the x axis";
        }
        ASSERT_GT(l.legend.Width(), 0);
        EXPECT_TRUE(Inside(l.legend, area));
        // The x axis's arrow reaches kGraphArrowLength past the plot's right edge, and the legend
        // has to start beyond that arrow.
        EXPECT_GE(l.legend.left, l.plot.right + kGraphArrowLength)
            << "the legend leaves the plot free";
        // Comparing the sums of the two edges avoids halving. A tolerance of 1 allows for an odd
        // width whose centre falls between two pixels.
        EXPECT_LE(std::abs((l.notice.left + l.notice.right) - (l.plot.left + l.plot.right)), 1)
            << "the notice is centred in the plot";
    }
    // A 2D graph's layout keeps no legend, so the same area leaves its legend zero wide.
    EXPECT_EQ(LayoutGraph({20, 262, 772, 487}, kGraph2D).legend.Width(), 0)
        << "only a grid has one";
}

// --- colours ------------------------------------------------------------------------------

TEST(ReportGraphColourTest, SpendsTheLevelChannelByChannel) {
    // Each case turns one level between a lowest and a highest colour into a colour, and compares
    // the three channels separately.
    struct Case {
        std::uint32_t lowest;
        std::uint32_t highest;
        std::int64_t level;
        structRgb expected;
    };
    // Worked example, blue to red: the distance is 510. At level 300, red takes the first 255, and
    // the remaining 45 take blue from 255 to 210. Levels below 0 or above the distance are clamped
    // to the end colours.
    const Case cases[] = {
        // Blue to red: red rises first (blue, the first in order, falls toward red), then
        // blue falls with what is left.
        {kColourBlue, kColourRed, 0, {0, 0, 255}},
        {kColourBlue, kColourRed, 255, {255, 0, 255}},
        {kColourBlue, kColourRed, 300, {255, 0, 210}},
        {kColourBlue, kColourRed, 510, {255, 0, 0}},
        {kColourBlue, kColourRed, 900, {255, 0, 0}},
        {kColourBlue, kColourRed, -4, {0, 0, 255}},
        // Black to white: blue, then red, then green rise.
        {kColourBlack, kColourWhite, 300, {45, 0, 255}},
        {kColourBlack, kColourWhite, 600, {255, 90, 255}},
        // White to black: they fall in the same order.
        {kColourWhite, kColourBlack, 300, {210, 255, 0}},
        // Yellow to green: only red falls.
        {kColourYellow, kColourGreen, 100, {155, 255, 0}},
        // Colours outside the offered ones: a channel stops at the highest colour's value,
        // so level D is that colour and the next channel takes the rest.
        {0x000000, 0x006464, 150, {100, 50, 0}},
        {0x000000, 0x006464, 200, {100, 100, 0}},
    };
    // The colours are printed in hex so a failure names them the way the constants are written.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.lowest << " -> " << c.highest << std::dec
                                        << " level " << c.level);
        // Splitting the result makes a failure name the one channel that is off. The last two
        // cases show that 0x006464 splits into red 100, green 100 and blue 0, so red is the lowest
        // byte.
        const structRgb got = SplitColour(GridLevelColour(c.lowest, c.highest, c.level));
        EXPECT_EQ(got.red, c.expected.red);
        EXPECT_EQ(got.green, c.expected.green);
        EXPECT_EQ(got.blue, c.expected.blue);
    }
    // The distance is the sum of each channel's absolute difference: 255 + 255 = 510 for blue to
    // red, 3 x 255 = 765 for black to white, and 100 + 100 = 200 for the last pair. A level equal
    // to the distance gives the highest colour.
    EXPECT_EQ(ColourDistance(kColourBlue, kColourRed), 510);
    EXPECT_EQ(ColourDistance(kColourBlack, kColourWhite), 765);
    EXPECT_EQ(ColourDistance(0x000000, 0x006464), 200);
}

// --- zoom and pan ---------------------------------------------------------------------------

// A plot 400 x 200 whose origin is at (100, 50).
const structViewRect kZoomPlot{100, 50, 500, 250};

// A band counts as a click unless both of its sides are longer than 10 px. The cases include
// exactly 10, a zero drag, and a drag up and to the left, which zooms just like a forward drag.
TEST(ReportGraphZoomTest, ABandOfTenPixelsOrLessOpensThePopupMenu) {
    struct Case {
        int dx;
        int dy;
        bool zooms;
    };
    const Case cases[] = {{8, 50, false}, {50, 8, false}, {10, 50, false}, {50, 10, false},
                          {0, 0, false},  {11, 11, true}, {-50, -40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " x " << c.dy);
        CGraphZoom zoom;
        // The press at (300, 150) lies well inside kZoomPlot, so only the band's size decides the
        // outcome.
        const structZoomRelease r =
            zoom.ReleaseRubberBand(kZoomPlot, 300, 150, 300 + c.dx, 150 + c.dy);
        EXPECT_EQ(r.zoomed, c.zooms);
        EXPECT_EQ(r.openPopup, !c.zooms);
        if (!c.zooms) {
            // The popup opens 20 px right of and 75 px below the point where the mouse was
            // released, not where it was pressed.
            EXPECT_EQ(r.popupX, 300 + c.dx + 20);
            EXPECT_EQ(r.popupY, 150 + c.dy + 75);
            // A band that opens the popup leaves both zoom factors at exactly 1.
            EXPECT_EQ(zoom.ZoomX(), 1.0);
            EXPECT_EQ(zoom.ZoomY(), 1.0);
        } else {
            EXPECT_GT(zoom.ZoomX(), 1.0);
        }
    }
}

TEST(ReportGraphZoomTest, ABandFillsThePlotAndZoomsCompose) {
    // The window is read as enlarged width, enlarged height, pan across and pan down, in enlarged
    // pixels.
    CGraphZoom zoom;
    // 100 x 50 of the 400 x 200 plot, 100 px in from its left and 50 px down.
    ASSERT_TRUE(zoom.ReleaseRubberBand(kZoomPlot, 200, 100, 300, 150).zoomed);
    // The factor is the plot side divided by the band side: 400 / 100 and 200 / 50 both give 4.
    // The pan is the band's offset times the factor: 100 x 4 = 400 and 50 x 4 = 200.
    EXPECT_DOUBLE_EQ(zoom.ZoomX(), 4.0);
    EXPECT_DOUBLE_EQ(zoom.ZoomY(), 4.0);
    EXPECT_EQ(zoom.Window(kZoomPlot), (structGraphWindow{1600, 800, 400, 200}));
    // The band's corner is now the plot's corner.
    EXPECT_EQ(zoom.ToEnlarged(kZoomPlot, 100, 50), (structPixel{400, 200}));

    // Half the visible window, from its corner: twice as large again, the pan scaled too.
    ASSERT_TRUE(zoom.ReleaseRubberBand(kZoomPlot, 100, 50, 300, 150).zoomed);
    // The band is 200 x 100, half of each side, which doubles the factor to 8. The existing pan of
    // 400 and 200 is then doubled to 800 and 400, with nothing added, because the band starts at
    // the plot's corner.
    EXPECT_DOUBLE_EQ(zoom.ZoomX(), 8.0);
    EXPECT_EQ(zoom.Window(kZoomPlot), (structGraphWindow{3200, 1600, 800, 400}));
    EXPECT_DOUBLE_EQ(zoom.PreviousZoomX(), 4.0);

    // Restoring goes back to the previous factor but not its pan: the window returns to the
    // top-left corner of the 1600 x 800 plot.
    zoom.RestorePrevious();
    EXPECT_DOUBLE_EQ(zoom.ZoomX(), 4.0);
    EXPECT_EQ(zoom.Window(kZoomPlot), (structGraphWindow{1600, 800, 0, 0}));
    // Reset brings the factor back to 1, so the enlarged plot is the plot itself.
    zoom.Reset();
    EXPECT_EQ(zoom.Window(kZoomPlot), (structGraphWindow{400, 200, 0, 0}));
}

TEST(ReportGraphZoomTest, OnlyThePartOfABandOnThePlotIsZoomedOnto) {
    // Worked example: the band covers x 50 to 150, but the plot starts at 100, so only 50 px
    // remain across. That gives 400 / 50 = 8 across and 200 / 50 = 4 down. The pan down is (100 -
    // 50) x 4 = 200.
    CGraphZoom zoom;
    // 100 x 50, its left half beside the plot: the 50 x 50 on the plot fills it.
    ASSERT_TRUE(zoom.ReleaseRubberBand(kZoomPlot, 50, 100, 150, 150).zoomed);
    EXPECT_DOUBLE_EQ(zoom.ZoomX(), 8.0);
    EXPECT_DOUBLE_EQ(zoom.ZoomY(), 4.0);
    EXPECT_EQ(zoom.Window(kZoomPlot), (structGraphWindow{3200, 800, 0, 200}));

    CGraphZoom beside;
    // This band lies above and left of the plot, which starts at (100, 50), so nothing of it is
    // left after clipping.
    const structZoomRelease r = beside.ReleaseRubberBand(kZoomPlot, 0, 0, 60, 40);
    EXPECT_FALSE(r.zoomed) << "a band wholly beside the plot has nothing to show";
    EXPECT_TRUE(r.openPopup);
}

TEST(ReportGraphZoomTest, ZoomIsCappedAndThePanStaysInsideTheEnlargedPlot) {
    // For the 400 x 200 plot, each 20 x 20 band multiplies the factors by 20 and 10; for the 300 x
    // 100 plot, by 15 and 5. Forty zooms run far past kMaxEnlargedSide in every case.
    for (const structViewRect plot : {kZoomPlot, structViewRect{13, 7, 313, 107}}) {
        SCOPED_TRACE(plot.Width());
        CGraphZoom zoom;
        for (int i = 0; i < 40; ++i)
            zoom.ReleaseRubberBand(plot, plot.right - 21, plot.bottom - 21, plot.right - 1,
                                   plot.bottom - 1);
        const structGraphWindow w = zoom.Window(plot);
        EXPECT_LE(w.enlargedWidth, kMaxEnlargedSide);
        EXPECT_LE(w.enlargedHeight, kMaxEnlargedSide);
        // An enlarged side above the cap minus one plot width shows that zooming stopped at the
        // cap rather than before it.
        EXPECT_GT(w.enlargedWidth, kMaxEnlargedSide - plot.Width()) << "the cap was reached";
        // The factors themselves stop there, so no later zoom starts from a runaway value.
        EXPECT_LE(zoom.ZoomX() * plot.Width(), static_cast<double>(kMaxEnlargedSide) + 1e-6);
        EXPECT_LE(zoom.ZoomY() * plot.Height(), static_cast<double>(kMaxEnlargedSide) + 1e-6);
        // Zooming near the corner keeps the pan within 0 and the enlarged side minus the plot
        // side.
        EXPECT_GE(w.panX, 0);
        EXPECT_LE(w.panX + plot.Width(), w.enlargedWidth);
        EXPECT_LE(w.panY + plot.Height(), w.enlargedHeight);

        // Huge pans in either direction clamp to the far corner and then back to 0, so no pan can
        // leave the window off the enlarged plot.
        zoom.PanBy(plot, 1'000'000'000, 1'000'000'000);
        EXPECT_EQ(zoom.Window(plot).panX, w.enlargedWidth - plot.Width());
        EXPECT_EQ(zoom.Window(plot).panY, w.enlargedHeight - plot.Height());
        zoom.PanBy(plot, -5'000'000'000, -5'000'000'000);
        EXPECT_EQ(zoom.Window(plot).panX, 0);
        EXPECT_EQ(zoom.Window(plot).panY, 0);
    }
}

TEST(ReportGraphZoomTest, PanningMovesTheWindowWithTheMouse) {
    // At factor 1 the enlarged plot equals the plot, so its largest pan is 0 and the pan is
    // clamped to it.
    CGraphZoom zoom;
    zoom.PanBy(kZoomPlot, 30, 10);
    EXPECT_EQ(zoom.Window(kZoomPlot).panX, 0) << "an unzoomed plot has nowhere to pan";
    ASSERT_TRUE(zoom.ReleaseRubberBand(kZoomPlot, 200, 100, 300, 150).zoomed);
    // After the 4x zoom the pan starts at 400, 200. The mouse offsets are added one to one in
    // enlarged pixels: 430, 210, then 399, 201.
    zoom.PanBy(kZoomPlot, 30, 10);
    EXPECT_EQ(zoom.Window(kZoomPlot), (structGraphWindow{1600, 800, 430, 210}));
    zoom.PanBy(kZoomPlot, -31, -9);
    EXPECT_EQ(zoom.Window(kZoomPlot), (structGraphWindow{1600, 800, 399, 201}));
}

// Right and bottom edges are exclusive. With the 100 px widening the band may start at x 0 through
// 499, but the height of 500 gets no widening, so y must lie in 150 through 649.
TEST(ReportGraphZoomTest, ABandStartsBesideAPlotSmallerThan400Pixels) {
    // 300 wide (widened by 100 each side), 500 high (not widened).
    const structViewRect plot{100, 150, 400, 650};
    EXPECT_TRUE(CGraphZoom::StartsRubberBand(plot, 0, 200));
    EXPECT_FALSE(CGraphZoom::StartsRubberBand(plot, -1, 200));
    EXPECT_TRUE(CGraphZoom::StartsRubberBand(plot, 499, 200));
    EXPECT_FALSE(CGraphZoom::StartsRubberBand(plot, 500, 200));
    EXPECT_FALSE(CGraphZoom::StartsRubberBand(plot, 250, 149));
    EXPECT_FALSE(CGraphZoom::StartsRubberBand(plot, 250, 650));
    EXPECT_TRUE(CGraphZoom::StartsRubberBand(plot, 250, 649));
}

// --- report graphs ---------------------------------------------------------------------------

class ReportGraphTest : public ::testing::Test {
protected:
    // Every test in this fixture starts as a 2D graph drawn with kColours, and the grid fixture
    // overrides the kind.
    ReportGraphTest() {
        doc.graphKind = kGraph2D;
        doc.graphColours = kColours;
    }
    // The document's id for the record is narrowed to 16 bits, the type the record lists and hits
    // use.
    std::uint16_t Add(const RecordSpec& fields) {
        CMeasurement record = MakeRecord(fields);
        return static_cast<std::uint16_t>(doc.AddMeasurement(record));
    }
    // Records with these corrected values, in this display order.
    std::vector<std::uint16_t> AddValues(const std::vector<double>& values) {
        std::vector<std::uint16_t> ids;
        for (double v : values) ids.push_back(Add({.name = u"V", .value = v}));
        return ids;
    }
    // Rebuild collects the records in the list's order under the sort key. SetArea then lays out
    // the graph for a plot of the given size. Every test calls both before reading the scene, hits
    // or scales.
    void Build(const std::vector<std::uint16_t>& list, std::int64_t key, int plotWidth,
               int plotHeight) {
        graph.Rebuild(doc, list, key, display, groupValue);
        graph.SetArea(AreaForPlot(plotWidth, plotHeight, doc.graphKind));
    }
    // Each call builds a new scene from the graph's current state, so a test calls it again after
    // pointing another record.
    structGraphScene Scene() const { return graph.Scene(kColours); }
    const structViewRect& Plot() const { return graph.Layout().plot; }

    // This is the document that Add fills. The display settings stay at their defaults unless a
    // test changes units, notation or meter kind.
    CKestrionDoc doc;
    structDisplaySettings display;
    // This is passed to every Rebuild and stays default-constructed unless a grid test assigns a
    // function that supplies a cell's value.
    GroupValueFunction groupValue;
    CReportGraph graph;
};

using ReportGraph2DTest = ReportGraphTest;

// The x title follows the sort key alone. The y title follows the unit, but the same millisecond
// unit is written out in full under the time key and shortened to "ms" under the depth key.
TEST_F(ReportGraph2DTest, AxisTitlesFollowTheSortKeyAndTheDisplayUnit) {
    struct Case {
        std::int64_t key;
        std::int64_t unit;  // of the displayed characteristic
        std::string xTitle;
        std::string yTitle;
    };
    const Case cases[] = {
        {0, kUnitSI, "Table Index", "Meas. in SI"},
        {kFieldDepth, kUnitSI, "Depth in meters", "Meas. in SI"},
        {kFieldPosition, kUnitSI, "Pos. in meters", "Meas. in SI"},
        {kFieldTime, kUnitMillisecond, "Table Index", "Meas. in millisecond"},
        {kFieldDepth, kUnitMillisecond, "Depth in meters", "Meas. in ms"},
        {kFieldPosition, kUnitCgs, "Pos. in meters", "Meas. in cgs"},
        {kFieldName, kUnitCgs, "Table Index", "Meas. in cgs"},
    };
    const std::vector<std::uint16_t> ids = AddValues({1, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " unit " << c.unit);
        // The map gives characteristic 1 its unit for this case, and it is rebuilt on each pass so
        // no earlier unit carries over.
        display.units = {{1, c.unit}};
        Build(ids, c.key, 101, 51);
        EXPECT_EQ(ToUtf8(graph.Graph2D().XTitle()), c.xTitle);
        EXPECT_EQ(ToUtf8(graph.Graph2D().YTitle()), c.yTitle);
        const structGraphScene s = Scene();
        const structGraphText* x = FindText(s, c.xTitle);
        const structGraphText* y = FindText(s, c.yTitle);
        ASSERT_NE(x, nullptr);
        ASSERT_NE(y, nullptr);
        // Both titles are drawn in exactly the boxes the layout reserves for them.
        EXPECT_EQ(x->box, graph.Layout().xAxisTitle);
        EXPECT_EQ(y->box, graph.Layout().yAxisTitle);
    }
}

TEST_F(ReportGraph2DTest, SortingByDepthPutsTheDepthOnTheXAxis) {
    // The records are added deepest first, so sorting is what puts the shallow one at the front.
    const std::uint16_t deep = Add({.value = 1, .depth = 3.0});
    const std::uint16_t shallow = Add({.value = 2, .depth = 1.0});
    const std::uint16_t middle = Add({.value = 3, .depth = 2.0});
    CMeasurementStore::RecordIdList byDepth;
    doc.GetSortedMeasurements(kFieldDepth, byDepth, 0);
    ASSERT_EQ(byDepth, (CMeasurementStore::RecordIdList{shallow, middle, deep}));

    Build(byDepth, kFieldDepth, 101, 51);
    const CGraph2D& g = graph.Graph2D();
    EXPECT_EQ(ToUtf8(g.XTitle()), "Depth in meters");
    ASSERT_EQ(g.Points().size(), 3u);
    EXPECT_EQ(g.Points()[0].x.ToDouble(), 1.0);
    EXPECT_EQ(g.Points()[2].x.ToDouble(), 3.0);
    EXPECT_EQ(g.Points()[2].recordId, deep);
    // Depths 1..3 across 101 columns.
    EXPECT_EQ(g.Plotted()[0].x, 0);
    EXPECT_EQ(g.Plotted()[1].x, 50);
    EXPECT_EQ(g.Plotted()[2].x, 100);
}

TEST_F(ReportGraph2DTest, APositionGraphRunsAlongTheAxisThatVaries) {
    // Each case lists positions in table order and says whether the graph should run along Y
    // instead of X.
    struct Case {
        const char* what;
        std::vector<double> xs;
        std::vector<double> ys;
        bool byY;
    };
    const Case cases[] = {
        {"a survey along X starting at X = 0", {0, 1, 2}, {0, 0, 0}, false},
        {"starting at X = 0, Y varying too", {0, 1, 2}, {5, 6, 7}, false},
        {"a line along Y at X = 0", {0, 0, 0}, {0, 1, 2}, true},
        {"a line along Y at X = 4", {4, 4, 4}, {3, 1, 2}, true},
        {"one point measured thrice", {2, 2, 2}, {2, 2, 2}, false},
    };
    // Every case gets its own document so that record ids start again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKestrionDoc d;
        d.graphKind = kGraph2D;
        std::vector<std::uint16_t> ids;
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            CMeasurement r =
                MakeRecord({.value = 1.0 + static_cast<double>(i), .x = c.xs[i], .y = c.ys[i]});
            ids.push_back(static_cast<std::uint16_t>(d.AddMeasurement(r)));
        }
        CGraph2D g;
        // Collect is called without an area, because choosing the axis and the point values needs
        // no layout.
        g.Collect(d, ids, kFieldPosition, display);
        EXPECT_EQ(g.PlotsByY(), c.byY);
        const std::vector<double>& along = c.byY ? c.ys : c.xs;
        ASSERT_EQ(g.Points().size(), along.size());
        // The points keep the list's order and are not sorted along the axis: the fourth case
        // reads 3, 1 and 2.
        for (std::size_t i = 0; i < along.size(); ++i)
            EXPECT_EQ(g.Points()[i].x.ToDouble(), along[i]);
    }
}

TEST_F(ReportGraph2DTest, PointsArePlacedByTheScaleAndDrawnUpwards) {
    Build(AddValues({1, 2, 3}), 0, 101, 51);
    const CGraph2D& g = graph.Graph2D();
    // Each scale is one less than the plot side, divided by the range of the data; both ranges
    // here are 2.
    EXPECT_DOUBLE_EQ(g.ScaleX(), 50.0);  // (101 - 1) / (3 - 1)
    EXPECT_DOUBLE_EQ(g.ScaleY(), 25.0);  // (51 - 1) / (3 - 1)
    const structGraphScene s = Scene();
    const structViewRect& p = Plot();
    ASSERT_EQ(s.curve.size(), 1u);
    // A point's row is bottom - 1 minus (value - lowest) x ScaleY. Value 2 gives bottom - 26, and
    // value 3 gives bottom - 51, which is top because the plot is 51 high.
    EXPECT_EQ(s.curve[0],
              (std::vector<structPixel>{
                  {p.left, p.bottom - 1}, {p.left + 50, p.bottom - 26}, {p.left + 100, p.top}}));
    EXPECT_EQ(s.curveColour, kColourGreen);
    EXPECT_EQ(s.background, kColourWhite);
}

TEST_F(ReportGraph2DTest, EqualValuesDrawAFlatLineAtTheBottom) {
    Build(AddValues({0.25, 0.25, 0.25, 0.25}), 0, 101, 51);
    // With no range to divide by, the scale is 0 rather than a division by zero, so every point
    // sits on the bottom row.
    EXPECT_EQ(graph.Graph2D().ScaleY(), 0.0);
    const structGraphScene s = Scene();
    ASSERT_EQ(s.curve.size(), 1u);
    ASSERT_EQ(s.curve[0].size(), 4u);
    for (const structPixel& p : s.curve[0]) EXPECT_EQ(p.y, Plot().bottom - 1);
    // Both ends of the y axis read the one value.
    std::int64_t status = 0;
    // The label is formatted the same way the axis formats it, so the test can compare strings.
    // The status is only an out argument of the lookup.
    const std::u16string value = FormatMeasurement(
        doc.GetMeasurement(graph.Graph2D().Points()[0].recordId, status).correctedValue, kUnitSI,
        u'.', display);
    EXPECT_EQ(CountText(s, ToUtf8(value)), 2);
}

TEST_F(ReportGraph2DTest, DepthLabelsKeepTheirDecimalsAndRowNumbersAreWhole) {
    std::vector<std::uint16_t> ids;
    // Depths are 0.02 x (i + 5), so 0.10 to 0.24, and the values cycle through 1, 2 and 3. The
    // third record sits at depth 0.14.
    for (int i = 0; i < 8; ++i)
        ids.push_back(Add({.name = u"D", .value = 1.0 + (i % 3), .depth = 0.02 * (i + 5)}));
    // By depth: the ends of the axis and the pointed record's depth read in metres.
    Build(ids, kFieldDepth, 701, 51);
    graph.SetPointed(doc, ids[2]);
    structGraphScene s = Scene();
    EXPECT_EQ(CountText(s, "0.1"), 1) << "the first depth";
    EXPECT_EQ(CountText(s, "0.24"), 1) << "the last depth";
    EXPECT_EQ(CountText(s, "0.14"), 1) << "the pointed record's depth";
    // No axis end reads 0: the depth axis starts at the first depth, 0.1, and not at the origin.
    EXPECT_EQ(CountText(s, "0"), 0);
    // In table order the axis counts rows.
    Build(ids, 0, 701, 51);
    graph.SetPointed(doc, ids[2]);
    s = Scene();
    // Rows are numbered from 1, so the third record is row 3.
    EXPECT_EQ(CountText(s, "1"), 1);
    EXPECT_EQ(CountText(s, "8"), 1);
    EXPECT_EQ(CountText(s, "3"), 1) << "the pointed record's row";
}

TEST_F(ReportGraph2DTest, ThePointedRecordsBoxNeverCoversTheAxisTitle) {
    std::vector<std::uint16_t> ids;
    // Twenty-one depths run from 0 to 2.0 across 601 columns. The pointed records at rows 4, 10
    // and 17 put their boxes left of, under and right of the title's centre.
    for (int i = 0; i < 21; ++i)
        ids.push_back(Add({.name = u"D", .value = 1.0 + (i % 4), .depth = 0.1 * i}));
    Build(ids, kFieldDepth, 601, 101);
    for (const std::size_t pointed : {std::size_t{10}, std::size_t{4}, std::size_t{17}}) {
        SCOPED_TRACE(pointed);
        graph.SetPointed(doc, ids[pointed]);
        const structGraphScene s = Scene();
        const structGraphText* title = FindText(s, "Depth in meters");
        ASSERT_NE(title, nullptr);
        EXPECT_GE(title->box.left, graph.Layout().area.left);
        EXPECT_LE(title->box.right, graph.Layout().area.right);
        for (const structGraphText& t : s.texts) {
            if (!t.whiteBox)
                continue;
            // The overlap test uses strict inequalities, so boxes that only touch along an edge do
            // not count as overlapping.
            const bool overlap = t.box.left < title->box.right && title->box.left < t.box.right &&
                                 t.box.top < title->box.bottom && title->box.top < t.box.bottom;
            EXPECT_FALSE(overlap) << ToUtf8(t.text);
        }
    }
}

TEST_F(ReportGraph2DTest, ACurveOfManyMoreRowsThanColumnsKeepsItsExtremesInFewerPoints) {
    std::vector<double> values;
    // There are 5000 values for 101 columns. The spike of +5 at row 2501 is the only value near
    // the top, so it survives only if every column keeps its extremes.
    for (int i = 0; i < 5000; ++i) values.push_back(std::sin(i * 0.37) + (i == 2501 ? 5.0 : 0.0));
    Build(AddValues(values), 0, 101, 51);
    const structGraphScene s = Scene();
    ASSERT_EQ(s.curve.size(), 1u);
    const std::vector<structPixel>& curve = s.curve[0];
    // The limit is 404 points for the 101 columns.
    EXPECT_LE(curve.size(), 4u * 101u) << "at most four points a pixel column";
    // The spike and the lowest value are still drawn, and the line runs across the plot.
    const auto [low, high] =
        std::minmax_element(curve.begin(), curve.end(),
                            [](const structPixel& a, const structPixel& b) { return a.y < b.y; });
    EXPECT_EQ(low->y, Plot().top) << "the spike at the top";
    EXPECT_EQ(high->y, Plot().bottom - 1) << "the lowest value at the bottom";
    // The thinned curve still starts at the first column and ends at the last one, right - 1.
    EXPECT_EQ(curve.front().x, Plot().left);
    EXPECT_EQ(curve.back().x, Plot().right - 1);
}

TEST_F(ReportGraph2DTest, FewerThanThreeRowsShowOnlyTheAxesAndTheCount) {
    // With 0, 1 or 2 rows there is too little to scale, and the graph draws only its bare axes.
    for (int rows : {0, 1, 2}) {
        SCOPED_TRACE(rows);
        CKestrionDoc d;
        d.graphKind = kGraph2D;
        std::vector<std::uint16_t> ids;
        for (int i = 0; i < rows; ++i) {
            CMeasurement r = MakeRecord({.value = 1.0 + i});
            ids.push_back(static_cast<std::uint16_t>(d.AddMeasurement(r)));
        }
        // The same widget is rebuilt from a fresh document on each pass, which also shows that a
        // rebuild drops the previous records' curve and hits.
        graph.Rebuild(d, ids, 0, display, nullptr);
        graph.SetArea(AreaForPlot(101, 51));
        const structGraphScene s = graph.Scene(kColours);
        EXPECT_TRUE(s.curve.empty());
        EXPECT_TRUE(s.crosshair.empty());
        EXPECT_EQ(s.axes.size(), 2u);
        EXPECT_EQ(s.arrows.size(), 2u);
        if (rows == 0) {
            EXPECT_TRUE(s.texts.empty());
        } else {
            ASSERT_EQ(s.texts.size(), 1u) << "no titles, no labels";
            EXPECT_EQ(ToUtf8(s.texts[0].text), "Number of items: " + std::to_string(rows));
            EXPECT_EQ(s.texts[0].box, graph.Layout().notice);
        }
        // A default-constructed hit is what every click returns when nothing is plotted.
        EXPECT_EQ(graph.HitAt(Plot().left + 1, Plot().top + 1), structGraphHit{});
    }
}

TEST_F(ReportGraph2DTest, AClickPointsTheHorizontallyNearestPoint) {
    // Four points 100 columns apart, at columns 0, 100, 200 and 300 of a 301-wide plot: in
    // table order by running index, and by X position in descending order (X 30, 20, 10, 0).
    const std::vector<std::uint16_t> ascending = AddValues({1, 2, 3, 4});
    std::vector<std::uint16_t> descending;
    // By X, the largest position, 30, takes the rightmost column, so list row 0 is drawn at column
    // 300 and row 3 at column 0.
    for (double x : {30.0, 20.0, 10.0, 0.0}) descending.push_back(Add({.value = 1, .x = x}));
    struct Case {
        std::int64_t column;
        std::int64_t ascendingRow;
        std::int64_t descendingRow;
    };
    // The boundaries fall at 50, 150 and 250, halfway between the points. A click exactly halfway
    // picks the point to its right. Clicks before the first column or after the last pick the end
    // points.
    const Case cases[] = {{-5, 0, 3},  {0, 0, 3},   {49, 0, 3},  {50, 1, 2},
                          {51, 1, 2},  {149, 1, 2}, {150, 2, 1}, {249, 2, 1},
                          {250, 3, 0}, {300, 3, 0}, {900, 3, 0}};

    Build(ascending, 0, 301, 51);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const structGraphHit hit = graph.Graph2D().HitAt(c.column);
        // The hit reports the row in the list as given, not the order of the points across the
        // plot.
        EXPECT_EQ(hit.row, c.ascendingRow);
        EXPECT_EQ(hit.recordId, ascending[c.ascendingRow]);
    }
    // The same through the widget: a click 50 px into the plot.
    EXPECT_EQ(graph.HitAt(Plot().left + 50, Plot().top + 3).row, 1);

    // In the descending list the row numbers run the other way, but the column boundaries stay
    // where they are.
    Build(descending, kFieldPosition, 301, 51);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const structGraphHit hit = graph.Graph2D().HitAt(c.column);
        EXPECT_EQ(hit.row, c.descendingRow);
        EXPECT_EQ(hit.recordId, descending[c.descendingRow]);
    }
}

TEST_F(ReportGraph2DTest, OfPointsInOneColumnAClickPointsTheFirstRow) {
    std::vector<std::uint16_t> ids;
    for (double x : {5.0, 5.0, 10.0}) ids.push_back(Add({.value = 1, .x = x}));
    // The scale is 100 / (10 - 5) = 20 columns per unit, so two points share column 0 and the
    // third sits at column 100.
    Build(ids, kFieldPosition, 101, 51);
    EXPECT_EQ(graph.Graph2D().HitAt(0).row, 0);
    EXPECT_EQ(graph.Graph2D().HitAt(49).row, 0);
    // Column 50 lies halfway between columns 0 and 100, so, as before, the point to its right
    // wins.
    EXPECT_EQ(graph.Graph2D().HitAt(50).row, 2);
}

TEST_F(ReportGraph2DTest, AxisLabelsShowTheVisibleWindow) {
    std::vector<double> values;
    for (int i = 1; i <= 11; ++i) values.push_back(i);
    const std::vector<std::uint16_t> ids = AddValues(values);
    // This uses the bare 2D graph with a layout computed alone, to drive placement and the window
    // by hand.
    const structGraphLayout layout = LayoutGraph(AreaForPlot(101, 51), kGraph2D);
    CGraph2D g;
    g.Collect(doc, ids, 0, display);

    // Place sets the enlarged plot's size. Scene then takes the window as enlarged size and pan.
    g.Place(101, 51);
    structGraphScene s = g.Scene(layout, {101, 51, 0, 0}, kColours);
    EXPECT_EQ(CountText(s, "1"), 1);
    EXPECT_EQ(CountText(s, "11"), 1);

    // Twice as wide, showing its right half: running index 1..11 over 201 columns is 20
    // columns a step, so the window's left edge (column 100) is at index 6.
    g.Place(201, 51);
    s = g.Scene(layout, {201, 51, 100, 0}, kColours);
    EXPECT_EQ(CountText(s, "6"), 1);
    EXPECT_EQ(CountText(s, "11"), 1);
    EXPECT_EQ(CountText(s, "1"), 0);
    // The curve starts with the segment that enters the window (index 5 to 6).
    ASSERT_FALSE(s.curve.empty());
    // Index 5 sits at column 80, so the curve starts 20 px left of the plot. Index 11 sits at
    // column 200, which is plot column 100, the last one.
    EXPECT_EQ(s.curve.front().front().x, layout.plot.left + 80 - 100);
    EXPECT_EQ(s.curve.back().back().x, layout.plot.left + 100);
}

TEST_F(ReportGraph2DTest, ValueLabelsAreConvertedForDisplayExceptForAFirstGenerationMeter) {
    // 4 pi and 8 pi in SI read 1 and 2 in cgs.
    const std::vector<std::uint16_t> ids = AddValues({12.566370616, 25.132741232, 18.849555924});
    display.units = {{1, kUnitCgs}};
    display.notation = {1, 0, 4};  // scientific, 4 digits
    struct Case {
        std::int64_t meterKind;
        std::string top;
        std::string bottom;
    };
    for (const Case& c :
         {Case{kMeterTQ6, "2.0000", "1.0000"}, Case{kMeterTQ4, "2.5133e1", "1.2566e1"}}) {
        SCOPED_TRACE(c.meterKind);
        // The meter kind in the display settings alone decides whether the SI values are converted
        // to the display unit.
        display.meterKind = c.meterKind;
        Build(ids, 0, 101, 51);
        const structGraphScene s = Scene();
        const structGraphText* top = FindText(s, c.top);
        const structGraphText* bottom = FindText(s, c.bottom);
        ASSERT_NE(top, nullptr);
        ASSERT_NE(bottom, nullptr);
        // The highest value labels the top row and the lowest labels the bottom row, each in the
        // layout's label box for that row.
        EXPECT_EQ(top->box, graph.Layout().YLabelAt(Plot().top));
        EXPECT_EQ(bottom->box, graph.Layout().YLabelAt(Plot().bottom - 1));
    }
}

TEST_F(ReportGraph2DTest, ThePointedRecordGetsACrosshairAndItsTexts) {
    std::vector<std::uint16_t> ids;
    for (const char16_t* name : {u"Alpha", u"Beta", u"Gamma", u"Delta"})
        ids.push_back(Add({.name = name, .value = static_cast<double>(ids.size() + 1)}));
    // The flag is set in the store before the build, so Rebuild has to pick it up from the record
    // itself.
    doc.store.SetPointed(ids[0], true);
    Build(ids, 0, 301, 51);
    EXPECT_TRUE(graph.Graph2D().Points()[0].pointed) << "the record's own flag is read";

    structGraphScene s = Scene();
    const structViewRect& p = Plot();
    // The first point is the lowest value at the first column: the plot's bottom-left corner.
    ASSERT_EQ(s.crosshair.size(), 2u);
    // The first crosshair line is the horizontal one through the point's row, and the second is
    // the vertical one from the plot's top, through the point's column.
    EXPECT_EQ(s.crosshair[0].from, (structPixel{p.left, p.bottom - 1}));
    EXPECT_EQ(s.crosshair[1].from, (structPixel{p.left, p.top}));
    EXPECT_TRUE(s.crosshair[0].dotted);
    ASSERT_NE(FindText(s, "Alpha"), nullptr);
    // Its x value in a white box under the axis; the window's left label, which would sit
    // on the same place, is left out; the right one ("4") stays.
    EXPECT_NE(FindBoxedText(s, "1"), nullptr);
    EXPECT_EQ(CountText(s, "1"), 1);
    EXPECT_EQ(CountText(s, "4"), 1);

    // Pointing the third record moves everything there; the left label comes back.
    graph.SetPointed(doc, ids[2]);
    s = Scene();
    ASSERT_EQ(s.crosshair.size(), 2u);
    // The scale is 300 / 3 = 100 columns per row, so the third record's vertical line is 200 px
    // into the plot.
    EXPECT_EQ(s.crosshair[1].from.x, p.left + 200);
    EXPECT_NE(FindText(s, "Gamma"), nullptr);
    EXPECT_EQ(FindText(s, "Alpha"), nullptr);
    EXPECT_EQ(CountText(s, "1"), 1);
    EXPECT_NE(FindBoxedText(s, "3"), nullptr);

    // An id of -1 clears the pointing, and the crosshair goes with it.
    graph.SetPointed(doc, -1);
    EXPECT_TRUE(Scene().crosshair.empty());
}

TEST_F(ReportGraph2DTest, ClicksAfterAZoomLandOnTheEnlargedPlot) {
    std::vector<double> values;
    for (int i = 1; i <= 11; ++i) values.push_back(i);
    // Eleven points across a 100 px plot are 9.9 columns apart. Zoomed twice, they are 19.8 apart,
    // so index 6 is at column 99 and index 7 at about 119.
    Build(AddValues(values), 0, 100, 100);
    const structViewRect p = Plot();
    EXPECT_TRUE(graph.StartsPan(p.left + 1, p.top + 1));

    // Zoom onto the right half (50 x 50): twice as large, the window starting at column 100
    // of 200, where the points of indexes 6 and 7 sit at columns 99 and 119.
    ASSERT_TRUE(graph.ReleaseRubberBand(p.left + 50, p.top, p.left + 100, p.top + 50).zoomed);
    EXPECT_EQ(graph.Window(), (structGraphWindow{200, 200, 100, 0}));
    // The plot's left edge is enlarged column 100. Column 100 and 108 are nearer 99. Column 109 is
    // 10 from both points, and the tie goes right, to row 6.
    EXPECT_EQ(graph.HitAt(p.left, p.top + 10).row, 5);
    EXPECT_EQ(graph.HitAt(p.left + 8, p.top + 10).row, 5);
    EXPECT_EQ(graph.HitAt(p.left + 9, p.top + 10).row, 6);
    EXPECT_EQ(graph.HitAt(p.left - 1, p.top + 10), structGraphHit{}) << "off the plot";

    // A double click counts only on the plot. There it undoes every zoom, back to the plain 100 x
    // 100 window.
    EXPECT_FALSE(graph.DoubleClick(p.left - 1, p.top));
    EXPECT_TRUE(graph.DoubleClick(p.left + 1, p.top + 1));
    EXPECT_EQ(graph.Window(), (structGraphWindow{100, 100, 0, 0}));
    EXPECT_EQ(graph.HitAt(p.left, p.top + 10).row, 0);
}

TEST_F(ReportGraph2DTest, PanningNeedsMoreThanTwoRows) {
    // Two rows draw no curve, so there is nothing to pan even on the plot.
    Build(AddValues({1, 2}), 0, 101, 51);
    EXPECT_FALSE(graph.StartsPan(Plot().left + 1, Plot().top + 1));
}

// --- grid colour map ----------------------------------------------------------------------

class ReportGraphGridTest : public ReportGraphTest {
protected:
    // The grid fixture reuses the 2D fixture's document, colours and Build, changing only the
    // graph kind.
    ReportGraphGridTest() { doc.graphKind = kGraphGrid; }
    std::uint16_t AddAt(double x, double y, double value) {
        return Add({.name = u"G", .value = value, .x = x, .y = y});
    }
    // Searches the grid's cells for the record. If none is found, the test fails and the first
    // cell is returned so the caller can carry on.
    const struct3DGraph& CellOf(std::uint16_t id) const {
        for (const struct3DGraph& c : graph.Grid().Cells())
            if (c.recordId == id)
                return c;
        ADD_FAILURE() << "no cell for record " << id;
        return graph.Grid().Cells().front();
    }
    // The colours of the records' cells in a scene (after the grid's white backdrop).
    static std::vector<std::uint32_t> CellColours(const structGraphScene& s) {
        // Index 0 is skipped because the scene puts the white backdrop first.
        std::vector<std::uint32_t> out;
        for (std::size_t i = 1; i < s.cells.size(); ++i) out.push_back(s.cells[i].colour);
        return out;
    }
};

TEST_F(ReportGraphGridTest, AFiveByFourGridPlacesAndFindsEveryCell) {
    // X 0, 2, .. 8 and Y 0, 3, 6, 9, value ix + 5 iy; the top-right place (8, 9) is empty.
    std::vector<std::uint16_t> ids;
    // Nineteen records fill twenty places, leaving one empty. Values run from 0 to 18, the highest
    // being ix 3, iy 3.
    for (int iy = 0; iy < 4; ++iy)
        for (int ix = 0; ix < 5; ++ix)
            if (!(ix == 4 && iy == 3))
                ids.push_back(AddAt(2.0 * ix, 3.0 * iy, ix + 5.0 * iy));
    // The build must overwrite this value with the grid's own step.
    doc.store.xStep = -1.0;  // stale, from before
    // 5 columns and 4 rows of 20 px in a 102 x 82 enlarged plot (2 px kept free).
    Build(ids, 0, 102, 82);
    const CGridMap& g = graph.Grid();
    ASSERT_TRUE(g.Draws());
    EXPECT_EQ(g.DistinctX(), 5);
    EXPECT_EQ(g.DistinctY(), 4);
    EXPECT_DOUBLE_EQ(g.StepX(), 2.0);
    EXPECT_DOUBLE_EQ(g.StepY(), 3.0);
    EXPECT_DOUBLE_EQ(doc.store.xStep, 2.0) << "the statistics read the store's steps";
    EXPECT_DOUBLE_EQ(doc.store.yStep, 3.0);
    // (102 - 2) / 5 = 20 and (82 - 2) / 4 = 20 px a place. Each cell reaches one pixel further, to
    // 21, so neighbours overlap on one shared line.
    EXPECT_EQ(g.CellWidth(), 21);
    EXPECT_EQ(g.CellHeight(), 21);

    std::size_t k = 0;
    for (int iy = 0; iy < 4; ++iy) {
        for (int ix = 0; ix < 5; ++ix) {
            if (ix == 4 && iy == 3)
                continue;
            SCOPED_TRACE(testing::Message() << ix << "," << iy);
            const struct3DGraph& c = CellOf(ids[k]);
            // Row 0 is at the bottom: iy 0 spans rows 60 to 81 of the plot, and each step in Y
            // moves a cell up by 20.
            EXPECT_EQ(c.cell, (structViewRect{20 * ix, 60 - 20 * iy, 20 * ix + 21, 81 - 20 * iy}));
            const structGraphHit hit = g.HitAt(20 * ix + 10, 70 - 20 * iy);
            EXPECT_EQ(hit.row, static_cast<std::int64_t>(k));
            EXPECT_EQ(hit.recordId, ids[k]);
            // The same click through the widget.
            EXPECT_EQ(graph.HitAt(Plot().left + 20 * ix + 10, Plot().top + 70 - 20 * iy).recordId,
                      ids[k]);
            ++k;
        }
    }
    EXPECT_EQ(g.HitAt(90, 5), structGraphHit{}) << "the empty place";
    // Neighbouring cells share their border column: the later one is drawn over it.
    EXPECT_EQ(g.HitAt(20, 70).recordId, ids[1]);
    // Levels: 0..18 over D = 510.
    EXPECT_EQ(CellOf(ids[0]).level, 0);
    EXPECT_EQ(CellOf(ids[18]).level, 510);
    EXPECT_EQ(CellOf(ids[9]).level, 255);  // value 9 (ix 4, iy 1)
    EXPECT_DOUBLE_EQ(g.LevelScale(), 510.0 / 18.0);
    // Both values read as the plot side minus 10, divided by one more than the number of distinct
    // positions: 92 / 6 and 72 / 5.
    EXPECT_DOUBLE_EQ(g.AxisCellScaleX(102), 92.0 / 6.0);
    EXPECT_DOUBLE_EQ(g.AxisCellScaleY(82), 72.0 / 5.0);

    const structGraphScene s = Scene();
    ASSERT_EQ(s.cells.size(), ids.size() + 1);
    EXPECT_EQ(s.cells[0].colour, kGraphWhite) << "places without a reading are white";
    // The backdrop spans exactly the places' extent, 5 x 20 + 1 by 4 x 20 + 1, from the plot's
    // corner.
    EXPECT_EQ(s.cells[0].rect,
              (structViewRect{Plot().left, Plot().top, Plot().left + 101, Plot().top + 81}));
    // The first record has the lowest value, so it takes the lowest colour unchanged.
    EXPECT_EQ(s.cells[1].colour, kColourBlue);
    EXPECT_EQ(s.cells.back().colour,
              GridLevelColour(kColourBlue, kColourRed, CellOf(ids.back()).level));
    EXPECT_NE(FindText(s, "X coord. in meters"), nullptr);
    EXPECT_NE(FindText(s, "Y coord. in meters"), nullptr);
}

TEST_F(ReportGraphGridTest, RecordsSharingOneXValueFillOneColumn) {
    std::vector<std::uint16_t> ids;
    // Four records at X 5 and Y 0 to 3 share one position across, which leaves no step to measure
    // in X.
    for (int iy = 0; iy < 4; ++iy) ids.push_back(AddAt(5.0, iy, iy));
    Build(ids, 0, 102, 82);
    const CGridMap& g = graph.Grid();
    ASSERT_TRUE(g.Draws());
    EXPECT_EQ(g.DistinctX(), 1);
    EXPECT_EQ(g.StepX(), 0.0);
    // The four rows each get (82 - 2) / 4 = 20 px, and every cell spans the whole width.
    EXPECT_EQ(g.CellWidth(), 101);  // (102 - 2) / 1, plus one
    for (int iy = 0; iy < 4; ++iy) {
        SCOPED_TRACE(iy);
        EXPECT_EQ(CellOf(ids[iy]).cell, (structViewRect{0, 60 - 20 * iy, 101, 81 - 20 * iy}));
        EXPECT_EQ(g.HitAt(50, 70 - 20 * iy).recordId, ids[iy]);
    }
    // Four cells plus the white backdrop.
    EXPECT_EQ(Scene().cells.size(), 5u);
}

TEST_F(ReportGraphGridTest, AYStepOfZeroIsHalfTheXStep) {
    std::vector<std::uint16_t> ids;
    // The records step by 2 in X, but all sit at Y 7, so there is no spacing to measure in Y.
    for (int ix = 0; ix < 3; ++ix) ids.push_back(AddAt(2.0 * ix, 7.0, ix));
    Build(ids, 0, 102, 82);
    const CGridMap& g = graph.Grid();
    ASSERT_TRUE(g.Draws());
    EXPECT_DOUBLE_EQ(g.StepX(), 2.0);
    EXPECT_DOUBLE_EQ(g.StepY(), 1.0);
    // One row over the whole height; three columns of 33 px.
    for (int ix = 0; ix < 3; ++ix) {
        // (102 - 2) / 3 = 33, truncated, so the cells start at 0, 33 and 66. Each is 34 wide to
        // share its border, and the single row spans the full 81 rows.
        EXPECT_EQ(CellOf(ids[ix]).cell, (structViewRect{33 * ix, 0, 33 * ix + 34, 81}));
    }
}

TEST_F(ReportGraphGridTest, EqualValuesColourEveryCellWithTheLowestColour) {
    std::vector<std::uint16_t> ids;
    for (int ix = 0; ix < 3; ++ix)
        for (int iy = 0; iy < 2; ++iy) ids.push_back(AddAt(ix, iy, 0.5));
    Build(ids, 0, 102, 82);
    // With no range between the lowest and highest value, every level is 0 rather than a division
    // by zero.
    for (const struct3DGraph& c : graph.Grid().Cells()) EXPECT_EQ(c.level, 0);
    const std::vector<std::uint32_t> colours = CellColours(Scene());
    ASSERT_EQ(colours.size(), ids.size());
    for (std::uint32_t c : colours) EXPECT_EQ(c, kColourBlue);
}

TEST_F(ReportGraphGridTest, TheColourScaleFollowsTheValuesNotTheStoresKeptExtremes) {
    const std::uint16_t a = AddAt(0, 0, 1);
    const std::uint16_t b = AddAt(1, 0, 2);
    const std::uint16_t c = AddAt(2, 0, 3);
    // Replacing a record's value leaves the store's extreme records as they were.
    std::int64_t status = 0;
    CMeasurement changed = doc.GetMeasurement(c, status);
    changed.SetValue(CGreat(10.0), 1, 0, 1);
    doc.ReplaceMeasurement(changed, c);
    // The store keeps record 3 as its maximum even though the value is now 10, so the grid must
    // not scale by it.
    ASSERT_EQ(doc.store.MaxRecord().correctedValue.ToDouble(), 3.0) << "the kept extreme is stale";

    Build({a, b, c}, 0, 102, 82);
    EXPECT_EQ(graph.Grid().MaxValue().ToDouble(), 10.0);
    EXPECT_EQ(CellOf(a).level, 0);
    // Values 1, 2 and 10 give 510 x 1 / 9 = 56.67 for the middle record. The level is truncated to
    // 56, not rounded.
    EXPECT_EQ(CellOf(b).level, 56);  // 1/9 of 510
    EXPECT_EQ(CellOf(c).level, 510);
}

TEST_F(ReportGraphGridTest, CellsTakeTheGroupValueAndTheLegendShowsThePointedOne) {
    const std::uint16_t a = AddAt(0, 0, 0);
    const std::uint16_t b = AddAt(1, 0, 1);
    const std::uint16_t c = AddAt(2, 0, 2);
    // b stands for a group whose mean is 4.
    groupValue = [b](const CMeasurement& r) {
        return r.recordId == b ? CGreat(4.0) : r.correctedValue;
    };
    doc.store.SetPointed(b, true);
    Build({a, b, c}, 0, 102, 82);
    EXPECT_EQ(CellOf(a).level, 0);
    EXPECT_EQ(CellOf(b).level, 510);
    EXPECT_EQ(CellOf(c).level, 255);

    const structGraphScene s = Scene();
    const structViewRect& legend = graph.Layout().legend;
    ASSERT_FALSE(s.legend.empty());
    // The bar runs from the highest colour at its top to the lowest at its bottom; the
    // pointed record's marker sits at its top (level D), with its value and unit beside.
    EXPECT_EQ(s.legend.front().colour, kColourRed);
    const structGraphFill& marker = s.legend.back();
    const auto stripes = s.legend.size() - 1;
    EXPECT_EQ(s.legend[stripes - 1].colour, kColourBlue);
    EXPECT_EQ(marker.colour, kColourBlack);
    // The marker reaches one pixel above the bar's top stripe, because the pointed level is the
    // highest one.
    EXPECT_EQ(marker.rect.top + 1, s.legend.front().rect.top);
    const std::string four = ToUtf8(FormatMeasurement(CGreat(4.0), kUnitSI, u'.', display));
    const structGraphText* value = FindText(s, four + " SI");
    ASSERT_NE(value, nullptr);
    // Beside the bar, free to run on to the graph area's edge.
    EXPECT_TRUE(Inside(
        value->box, {legend.left, legend.top - 20, graph.Layout().area.right, legend.bottom + 20}));
    // The scale's ends are labelled with the group value, 4, and the lowest corrected value, not
    // with b's own reading.
    EXPECT_NE(FindText(s, four), nullptr) << "the top of the scale";
    std::int64_t status = 0;
    const CGreat lowest = doc.GetMeasurement(a, status).correctedValue;
    EXPECT_NE(FindText(s, ToUtf8(FormatMeasurement(lowest, kUnitSI, u'.', display))), nullptr)
        << "the bottom of the scale";
    // The crosshair through the centre of b's cell and its coordinates.
    const structViewRect cell = CellOf(b).cell;
    ASSERT_EQ(s.crosshair.size(), 2u);
    // Each crosshair line passes through the cell's centre: the midpoint of its edges, rounded
    // down, in plot coordinates.
    EXPECT_EQ(s.crosshair[0].from.y, Plot().top + (cell.top + cell.bottom) / 2);
    EXPECT_EQ(s.crosshair[1].from.x, Plot().left + (cell.left + cell.right) / 2);
    // The pointed record sits at X 1, Y 0, and both coordinates are boxed beside the axes.
    EXPECT_NE(FindBoxedText(s, "1"), nullptr);  // X
    EXPECT_NE(FindBoxedText(s, "0"), nullptr);  // Y
}

TEST(ReportGraphIdentifierTest, ARepeatedMeasurementShowsItsBaseNameAndTheRepeatMark) {
    struct Case {
        std::u16string name;
        std::int64_t group;
        std::string expected;
    };
    // A positive group cuts the name at '*' and adds the repeat mark. A name without '*' keeps all
    // of it before the mark. Groups 0 and -1 leave the name as it is.
    const Case cases[] = {{u"S12*02", 3, "S12[~R]"},
                          {u"S12*02", 0, "S12*02"},
                          {u"S12*02", -1, "S12*02"},
                          {u"Plain", 2, "Plain[~R]"}};
    for (const Case& c : cases) {
        CMeasurement r;
        r.name = c.name;
        r.groupId = c.group;
        EXPECT_EQ(ToUtf8(GridIdentifier(r)), c.expected);
    }
}

TEST_F(ReportGraphGridTest, SortedByLatitudeTheCellsUseTheGpsCoordinates) {
    // Longitudes step by 0.002, and latitudes differ only by 0.001.
    const double lons[] = {10.000, 10.002, 10.004};
    const double lats[] = {50.000, 50.001, 50.000};
    std::vector<std::uint16_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(Add({.name = u"P",
                           .value = static_cast<double>(i),
                           .latitude = lats[i],
                           .longitude = lons[i]}));
    doc.store.SetPointed(ids[1], true);
    Build(ids, kFieldLatitude, 102, 82);
    const CGridMap& g = graph.Grid();
    ASSERT_TRUE(g.UsesGps());
    EXPECT_EQ(ToUtf8(g.XTitle()), "Longitude in degrees");
    EXPECT_EQ(ToUtf8(g.YTitle()), "Latitude in degrees");
    // One step for both axes: the smaller of 0.002 and 0.001.
    EXPECT_NEAR(g.StepX(), 0.001, 1e-9);
    EXPECT_NEAR(g.StepY(), 0.001, 1e-9);
    // Five columns (0.004 / 0.001 + 1) of 20 px, two rows of 40 px.
    EXPECT_EQ(CellOf(ids[0]).cell.left, 0);
    // Cell lefts are 0, 40 and 80, because longitude 10.002 is two steps of 0.001 from the first.
    EXPECT_EQ(CellOf(ids[1]).cell.left, 40);
    EXPECT_EQ(CellOf(ids[2]).cell.left, 80);
    EXPECT_LT(CellOf(ids[1]).cell.top, CellOf(ids[0]).cell.top) << "north is up";
    const structGraphScene s = Scene();
    // The pointed record's longitude and latitude are the boxed coordinates.
    EXPECT_NE(FindText(s, "10.002"), nullptr);
    EXPECT_NE(FindText(s, "50.001"), nullptr);
}

TEST_F(ReportGraphGridTest, FewerThanThreeRowsDrawNoCells) {
    const std::uint16_t a = AddAt(0, 0, 1);
    const std::uint16_t b = AddAt(1, 1, 2);
    Build({a, b}, 0, 102, 82);
    // Two records are too few for a colour map, just as they are for the 2D curve.
    EXPECT_FALSE(graph.Grid().Draws());
    const structGraphScene s = Scene();
    EXPECT_TRUE(s.cells.empty());
    EXPECT_TRUE(s.legend.empty());
    // The notice is the only text, so even the axis titles are left out.
    EXPECT_EQ(Texts(s), std::vector<std::string>{"Number of items: 2"});
    EXPECT_EQ(graph.HitAt(Plot().left + 5, Plot().top + 5), structGraphHit{});
}

TEST(ReportGraphPopupTest, MoreInfoNeedsAPointedRecord) {
    // Four items: only the first depends on a pointed record, and the other three are always
    // enabled.
    EXPECT_EQ(GraphPopupEnabled(false), (std::array<bool, 4>{false, true, true, true}));
    EXPECT_EQ(GraphPopupEnabled(true), (std::array<bool, 4>{true, true, true, true}));
}

}  // namespace
}  // namespace kestrion
