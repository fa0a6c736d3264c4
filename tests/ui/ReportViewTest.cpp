// The report view widget on the offscreen platform: real mouse, wheel and key events on
// positions taken from its layout, checked against the report's records and the painted
// pixels. Screenshots go to /tmp/view-shots.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "app/ReportViewLayout.h"
#include "app/ReportViewModel.h"
#include "core/Catalogues.h"
#include "report/ReportDocument.h"
#include "report/StoreTestSupport.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"

namespace kestrion::testing {
namespace {

// The column bits every test shows unless it asks for others. Slot, HeaderPoint and RowPoint find
// these columns among the view's slots by their bit.
constexpr std::int64_t kTableColumns =
    kColumnSampleId | kColumnTime | kColumnValue | kColumnComment;

// Creates the folder on each call and writes a PNG named after `name`. No assertion reads the file
// back; it is there to be looked at.
void SaveShot(const QImage& image, const char* name) {
    QDir().mkpath("/tmp/view-shots");
    image.save(QStringLiteral("/tmp/view-shots/%1.png").arg(QString::fromLatin1(name)));
}

// Maps a logical point to device pixels by scaling with the image's own ratio and truncating. At
// ratio 2, logical (10, 5) reads pixel (20, 10); a plain grab at ratio 1 reads the point
// unchanged.
QColor PixelAt(const QImage& image, QPoint logical) {
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(logical.x() * dpr),
                            static_cast<int>(logical.y() * dpr));
}

// Every test fills `doc` first and then calls Show, because the view is built over the document
// and the message recorder as they stand. `boxes` records each message box the view shows and
// answers it from its `answers` queue.
class ReportViewTest : public ::testing::Test {
protected:
    // Records named `names`, acquired in that order; `groups` puts some in repeat groups.
    void Fill(const std::vector<std::u16string>& names, std::int64_t columns = kTableColumns,
              const std::vector<std::int64_t>& groups = {}) {
        // Display row i is record i until a test sorts, because the natural order follows the
        // times set below.
        for (std::size_t i = 0; i < names.size(); ++i) {
            test::RecordSpec spec;
            spec.name = names[i];
            spec.comment = u"c" + names[i];
            // Values rise 1e-5, 2e-5, … so each record's value is distinct.
            spec.value = 1.0e-5 * static_cast<double>(i + 1);
            CMeasurement record = test::MakeRecord(spec);
            // The natural order is the acquisition time: one second apart, in list order.
            record.time.hour = static_cast<std::uint16_t>(8 + i / 3600);
            // Times count seconds from 08:00:00. For example, i = 3725 gives hour 8 + 1 = 9,
            // minute 62 % 60 = 2 and second 5, so 09:02:05. The 3000 records of the long test all
            // fall before 09:00.
            record.time.minute = static_cast<std::uint16_t>(i / 60 % 60);
            record.time.second = static_cast<std::uint16_t>(i % 60);
            // Records past the end of `groups` keep the groupId that MakeRecord gives them.
            if (i < groups.size())
                record.groupId = groups[i];
            doc.AddMeasurement(record);
        }
        // The header fields are set after the records. The modified flag is then cleared last, so
        // any later modification comes from the view alone.
        doc.columns = columns;
        doc.author = u"Ann Example";
        doc.note = u"Cores from the north trench, measured after drying for two days.";
        doc.SetTitle(u"North trench.ksr");
        doc.SetModifiedFlag(false);
    }
    // Names run S1…Sn, one-based. The group rule puts the first two of every seven records
    // together: indices 0 and 1 form group 0, 7 and 8 form group 1, and the rest get -1.
    void FillNumbered(std::size_t count, std::int64_t columns = kTableColumns) {
        std::vector<std::u16string> names;
        std::vector<std::int64_t> groups;
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back(u"S" + FromQString(QString::number(i + 1)));
            groups.push_back(i % 7 < 2 ? static_cast<std::int64_t>(i / 7) : -1);
        }
        Fill(names, columns, groups);
    }
    // Replaces any earlier view, so a loop of cases can refill the store and build a fresh view
    // each time. The wait for exposure is only EXPECTed, so a case goes on if it fails.
    CKestrionView& Show(int width = 900, int height = 700) {
        view = std::make_unique<CKestrionView>(doc, boxes);
        view->resize(width, height);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    // A linear search of the view's current slots, which move with horizontal scrolling. A missing
    // bit is reported as a failure, and the first slot is returned so callers still get a
    // rectangle.
    const structColumnSlot& Slot(std::int64_t bit) const {
        for (const structColumnSlot& slot : view->ColumnSlots())
            if (slot.bit == bit)
                return slot;
        ADD_FAILURE() << "no column " << bit;
        return view->ColumnSlots().front();
    }
    // The centre of the column's header cell, with integer division.
    QPoint HeaderPoint(std::int64_t bit) const {
        const structViewRect& r = Slot(bit).rect;
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // RowRect is taken relative to the first visible row, so `row` is a display row of the whole
    // list. A zero-height rect means the row is scrolled off; the point is still returned after
    // the failed EXPECT.
    QPoint RowPoint(std::int64_t row, std::int64_t bit = kColumnSampleId) const {
        const structViewRect& column = Slot(bit).rect;
        const structViewRect r = RowRect(view->Layout(), view->Model().FirstVisibleRow(), row);
        EXPECT_GT(r.Height(), 0) << "row " << row << " is not on screen";
        return {(column.left + column.right) / 2, r.top + kReportRowHeight / 2};
    }
    // A point of a row's cell that no text covers (its left edge, past the scroll bar).
    QPoint RowBackgroundPoint(std::int64_t row) const {
        const structViewRect r = RowRect(view->Layout(), view->Model().FirstVisibleRow(), row);
        // Inset by the scroll bar's width plus 4 from the left and 3 from the top, away from the
        // cell's text. The pixel there is the row background colour alone.
        return {Slot(kColumnSampleId).rect.left + kReportScrollBar + 4, r.top + 3};
    }
    void Click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(view.get(), Qt::LeftButton, modifiers, at);
    }
    // What a real double-click delivers: a press and release, then the double-click.
    void DoubleClick(QPoint at) {
        // The extra click before mouseDClick reproduces the press and release that precede a real
        // double-click. The view must not treat that first click as a command that cancels the
        // edit.
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // Follows the model's display order, so it shows sorting. StoredNames below follows the
    // store's own order, whatever the view does.
    std::vector<std::u16string> NamesInDisplayOrder() const {
        std::vector<std::u16string> names;
        for (std::int64_t row = 0; row < view->Model().RowCount(); ++row)
            names.push_back(view->Model().CellText(row, kColumnSampleId));
        return names;
    }
    std::vector<std::u16string> StoredNames() const {
        std::vector<std::u16string> names;
        for (const auto& [id, record] : doc.store.Records()) names.push_back(record.name);
        return names;
    }
    // Reads the `selected` flag in the store, which shows that a selection made in the view
    // reached the records themselves.
    std::vector<std::u16string> SelectedNames() const {
        std::vector<std::u16string> names;
        for (const auto& [id, record] : doc.store.Records())
            if (record.selected != 0)
                names.push_back(record.name);
        return names;
    }
    std::u16string NameOf(std::int64_t id) const {
        CMeasurement record;
        // The result is not checked; callers pass ids taken from the model.
        doc.store.GetRecord(id, record);
        return record.name;
    }

    CKestrionDoc doc;
    CRecordingMessages boxes;
    // Members are destroyed in reverse order. The view, which refers to `doc` and `boxes`,
    // therefore goes before either of them.
    std::unique_ptr<CKestrionView> view;
};

using Names = std::vector<std::u16string>;

// --- painting ------------------------------------------------------------------------------

TEST_F(ReportViewTest, PaintsTitleSummaryHeadersAndRowColours) {
    // Twelve rows fit the default 900 × 700 view. B3 and D4, rows 2 and 3, share group 4.
    Fill({u"C1", u"A2", u"B3", u"D4", u"E5", u"F6", u"G7", u"H8", u"I9", u"J10", u"K11", u"L12"},
         kTableColumns, {-1, -1, 4, 4, -1, -1, -1, -1, -1, -1, -1, -1});
    Show();
    // A plain click only points row 5. The two ctrl-clicks then select rows 2 and 0, leaving row 3
    // grouped but unselected and row 1 plain.
    Click(RowPoint(5));
    Click(RowPoint(2), Qt::ControlModifier);
    Click(RowPoint(0), Qt::ControlModifier);
    const QImage shot = view->grab().toImage();
    SaveShot(shot, "dozen");

    // Grouped and unselected, selected and grouped, selected alone, plain.
    EXPECT_EQ(PixelAt(shot, RowBackgroundPoint(3)), QColor(198, 224, 255));
    // Row 2 is both selected and grouped, and its colour differs from both row 3's group colour
    // and row 0's selection grey.
    EXPECT_EQ(PixelAt(shot, RowBackgroundPoint(2)), QColor(159, 182, 205));
    EXPECT_EQ(PixelAt(shot, RowBackgroundPoint(0)), QColor(200, 200, 200));
    EXPECT_EQ(PixelAt(shot, RowBackgroundPoint(1)), QColor(Qt::white));
    // The two black separators run across the view; this report has no graph band.
    EXPECT_EQ(view->Layout().graphSeparatorY, -1);
    // Both pixel rows from tableSeparatorY down are black: the separator is 2 px high. x = 450 is
    // the middle of the 900 px view.
    EXPECT_EQ(PixelAt(shot, QPoint(450, view->Layout().tableSeparatorY)), QColor(Qt::black));
    EXPECT_EQ(PixelAt(shot, QPoint(450, view->Layout().tableSeparatorY + 1)), QColor(Qt::black));
    // The title is drawn in its blue somewhere in its band.
    bool titleBlue = false;
    // The scan stops at the first blue pixel found. Antialiased glyph edges need only one exact
    // pixel somewhere in the band.
    const structViewRect& title = view->Layout().title;
    for (int y = title.top; y < title.bottom && !titleBlue; ++y)
        for (int x = title.left; x < title.right && !titleBlue; ++x)
            titleBlue = PixelAt(shot, QPoint(x, y)) == QColor(0, 82, 155);
    EXPECT_TRUE(titleBlue);
    // The note takes two lines of the panel: the second has ink too.
    const structViewRect note = view->NoteRect();
    bool secondLineInked = false;
    // Only the band of the second text line is searched, 3 px inside each edge and 60 px in from
    // the left.
    for (int y = note.top + kReportRowHeight + 3; y < note.top + 2 * kReportRowHeight - 3; ++y)
        for (int x = note.left + 60; x < note.right && !secondLineInked; ++x)
            secondLineInked = PixelAt(shot, QPoint(x, y)) == QColor(Qt::black);
    EXPECT_TRUE(secondLineInked);
    // Every row fits: no scroll bar, and all twelve rows were painted.
    EXPECT_FALSE(view->VerticalScrollBar()->isVisible());
    // All twelve rows fit, so the view paints all of them.
    EXPECT_EQ(view->LastPaintRowCount(), 12);
}

TEST_F(ReportViewTest, GraphBandIsPaintedInTheGraphsBackgroundBetweenTwoSeparators) {
    Fill({u"A", u"B"});
    // A nonzero graphKind gives the layout a graph band and a second separator.
    doc.graphKind = 1;
    doc.graphColours = {0xE0FFFF, 0x000000, 0xFF0000, 0xFF0000, 0x0000FF};
    Show();
    const QImage shot = view->grab().toImage();
    SaveShot(shot, "graph-band");
    const structReportViewLayout& layout = view->Layout();
    ASSERT_GT(layout.graph.Height(), 0);
    EXPECT_EQ(PixelAt(shot, QPoint(300, layout.graphSeparatorY)), QColor(Qt::black));
    // 0xE0FFFF read with red in the low byte: red = 0xFF (255), green = 0xFF (255), blue = 0xE0
    // (224). This is QColor(255, 255, 224).
    EXPECT_EQ(PixelAt(shot, QPoint(layout.graph.left + 2, layout.graph.top + 2)),
              QColor(255, 255, 224))
        << "the background colour, red in the low byte";
    EXPECT_EQ(PixelAt(shot, QPoint(300, layout.tableSeparatorY)), QColor(Qt::black));
}

TEST_F(ReportViewTest, RendersAtTwiceThePixelDensityWithoutScalingAFrameUp) {
    FillNumbered(30);
    Show();
    // Twice the widget's size at ratio 2, so one logical pixel covers a 2 × 2 block of device
    // pixels. The 1.5 render below is only saved, not checked.
    QImage sharp(view->size() * 2, QImage::Format_RGB32);
    sharp.setDevicePixelRatio(2.0);
    view->render(&sharp);
    SaveShot(sharp, "dpr2");
    QImage ratio15(view->size() * 3 / 2, QImage::Format_RGB32);
    ratio15.setDevicePixelRatio(1.5);
    view->render(&ratio15);
    SaveShot(ratio15, "dpr1.5");

    // The 2 px separator is 4 device pixels high.
    const int y = view->Layout().tableSeparatorY * 2;
    // The separator's logical row y maps to device rows 2y…2y+3. Device x 900 is logical x 450.
    for (int dy = 0; dy < 4; ++dy)
        EXPECT_EQ(sharp.pixelColor(900, y + dy), QColor(Qt::black)) << dy;
    EXPECT_NE(sharp.pixelColor(900, y + 4), QColor(Qt::black));
    // A frame painted at ratio 1 and doubled has every 2 x 2 block in one colour; glyphs
    // painted at ratio 2 do not.
    const structViewRect& inner = view->Layout().tableInner;
    int mixedBlocks = 0;
    // Walks even device coordinates over the first six table rows, one 2 × 2 block at a time. A
    // block whose four pixels differ could only come from painting at full density.
    for (int py = inner.top * 2; py < (inner.top + 6 * kReportRowHeight) * 2; py += 2)
        for (int px = inner.left * 2; px < inner.right * 2; px += 2) {
            const QRgb a = sharp.pixel(px, py);
            if (sharp.pixel(px + 1, py) != a || sharp.pixel(px, py + 1) != a ||
                sharp.pixel(px + 1, py + 1) != a)
                ++mixedBlocks;
        }
    EXPECT_GT(mixedBlocks, 50);
}

// --- sorting and selecting -----------------------------------------------------------------

TEST_F(ReportViewTest, HeaderClickSortsAndInvertsItsHeaderSecondClickRestores) {
    Fill({u"C", u"A", u"B"});
    Show();
    const QPoint header = HeaderPoint(kColumnSampleId);
    // A point just inside the header cell's top-left, past the scroll-bar inset and away from the
    // text. Its colour shows whether the header is drawn inverted.
    const QPoint corner(Slot(kColumnSampleId).rect.left + kReportScrollBar + 2,
                        Slot(kColumnSampleId).rect.top + 2);

    // The first click sorts by the column and inverts its header, so the corner reads black.
    Click(header);
    EXPECT_EQ(NamesInDisplayOrder(), (Names{u"A", u"B", u"C"}));
    EXPECT_EQ(PixelAt(view->grab().toImage(), corner), QColor(Qt::black));

    // The second click returns to acquisition order, C A B. The sort column reads 0 and the header
    // is white again.
    Click(header);
    EXPECT_EQ(NamesInDisplayOrder(), (Names{u"C", u"A", u"B"}));
    EXPECT_EQ(view->Model().HeaderSortColumn(), 0);
    EXPECT_EQ(PixelAt(view->grab().toImage(), corner), QColor(Qt::white));
}

// A click on display row `row` with the given modifier keys.
struct ClickStep {
    std::int64_t row;
    Qt::KeyboardModifiers modifiers;
};
struct SelectionCase {
    const char* name;
    std::vector<ClickStep> clicks;
    Names selected;
};

TEST_F(ReportViewTest, ClicksWithShiftAndCtrlSelectTheRecordsInTheStore) {
    // Tracing the ctrl case: row 0 anchors, shift on 2 selects A B C, ctrl on 1 drops B, and ctrl
    // on 5 adds F, giving A C F.
    const SelectionCase cases[] = {
        {"click then shift-click selects the range",
         {{1, Qt::NoModifier}, {4, Qt::ShiftModifier}},
         {u"B", u"C", u"D", u"E"}},
        {"range upwards", {{4, Qt::NoModifier}, {2, Qt::ShiftModifier}}, {u"C", u"D", u"E"}},
        {"shift-click without an anchor only anchors", {{3, Qt::ShiftModifier}}, {}},
        {"ctrl-click toggles one record",
         {{0, Qt::NoModifier},
          {2, Qt::ShiftModifier},
          {1, Qt::ControlModifier},
          {5, Qt::ControlModifier}},
         {u"A", u"C", u"F"}},
        {"plain click changes no selection",
         {{1, Qt::ControlModifier}, {3, Qt::NoModifier}},
         {u"B"}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fill adds to the store, so without this each case's six records would pile onto the last
        // case's.
        doc.store.Clear();
        Fill({u"A", u"B", u"C", u"D", u"E", u"F"});
        Show();
        for (const ClickStep& step : c.clicks) Click(RowPoint(step.row), step.modifiers);
        EXPECT_EQ(SelectedNames(), c.selected);
        // The pointed row is the last clicked row in every case, even when a shift-click without
        // an anchor selects nothing.
        EXPECT_EQ(view->Model().PointedRow(), c.clicks.back().row);
        // The delete-selected button shows only while some record is selected.
        EXPECT_EQ(view->CommandButton(kIdDeleteSelected)->isVisible(), !c.selected.empty());
    }
}

TEST_F(ReportViewTest, ClickOutsideTheTableClearsThePointedRow) {
    Fill({u"A", u"B"});
    Show();
    Click(RowPoint(1));
    EXPECT_EQ(view->Model().PointedRow(), 1);
    const structViewRect& summary = view->Layout().summary;
    // A point inside the summary panel, outside the table.
    Click(QPoint(summary.left + 5, summary.top + 5));
    EXPECT_EQ(view->Model().PointedRow(), -1);
}

TEST_F(ReportViewTest, KeysPointSelectAndScroll) {
    FillNumbered(200);
    Show();
    // The last display row: index 199 of the 200 records.
    const std::int64_t last = view->Model().RowCount() - 1;

    QTest::keyClick(view.get(), Qt::Key_Down);  // no pointed row: points the first visible
    EXPECT_EQ(view->Model().PointedRow(), 0);
    // Return selects the pointed row, which is S1 here.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(SelectedNames(), (Names{u"S1"}));
    // A single PageDown from row 0 points the last row and scrolls until it is the last one
    // visible, with the bar at its maximum.
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    EXPECT_EQ(view->Model().PointedRow(), last);
    EXPECT_EQ(view->Model().EndVisibleRow(), last + 1);
    EXPECT_EQ(view->VerticalScrollBar()->value(), view->VerticalScrollBar()->maximum());
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_EQ(view->Model().PointedRow(), last - 1);
    // Home selects all 200 records and End clears the selection; neither moves the pointed row in
    // this test.
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(view->Model().SelectedCount(), 200);
    QTest::keyClick(view.get(), Qt::Key_End);
    EXPECT_TRUE(SelectedNames().empty());
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    EXPECT_EQ(view->Model().PointedRow(), 0);
    EXPECT_EQ(view->Model().FirstVisibleRow(), 0);
    EXPECT_EQ(view->VerticalScrollBar()->value(), 0);
}

// --- deleting ------------------------------------------------------------------------------

struct DeleteCase {
    // Each case clicks, optionally presses `key`, answers the delete question with `answer`, and
    // expects the text `question` and the names in `remaining`.
    const char* name;
    std::vector<ClickStep> clicks;
    int key;  // Qt key before Delete (0 none)
    MessageAnswer answer;
    std::u16string question;
    Names remaining;
};

TEST_F(ReportViewTest, DeleteKeyAsksThenRemovesAndMarksTheReportModified) {
    // The pointed-record case asks a different question than the selection cases, though the
    // caption checked below is the same for both.
    const DeleteCase cases[] = {
        {"Home selects all", {}, Qt::Key_Home, MessageAnswer::Ok, kDeleteSelectedQuestion, {}},
        {"two ctrl-clicked records",
         {{1, Qt::ControlModifier}, {3, Qt::ControlModifier}},
         0,
         MessageAnswer::Ok,
         kDeleteSelectedQuestion,
         {u"A", u"C", u"E"}},
        {"the pointed record alone",
         {{2, Qt::NoModifier}},
         0,
         MessageAnswer::Ok,
         kDeletePointedQuestion,
         {u"A", u"B", u"D", u"E"}},
        {"cancelled",
         {},
         Qt::Key_Home,
         MessageAnswer::Cancel,
         kDeleteSelectedQuestion,
         {u"A", u"B", u"C", u"D", u"E"}},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        doc.store.Clear();
        // Cleared per case so that `shown` holds only this case's box; the check below needs
        // exactly one.
        boxes.shown.clear();
        Fill({u"A", u"B", u"C", u"D", u"E"});
        Show();
        // The spy starts after Fill and Show, so it counts only what the clicks, keys and Delete
        // cause.
        QSignalSpy modified(view.get(), &CKestrionView::modifiedChanged);
        for (const ClickStep& step : c.clicks) Click(RowPoint(step.row), step.modifiers);
        if (c.key != 0)
            QTest::keyClick(view.get(), static_cast<Qt::Key>(c.key));
        // Queued just before Delete, so the delete question is the box that takes this answer.
        boxes.answers = {c.answer};
        QTest::keyClick(view.get(), Qt::Key_Delete);

        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, kDeleteSelectedCaption);
        EXPECT_EQ(boxes.shown[0].text, c.question);
        EXPECT_EQ(StoredNames(), c.remaining);
        EXPECT_EQ(NamesInDisplayOrder(), c.remaining);
        // Only an OK answer deletes, marks the document modified and emits modifiedChanged once. A
        // cancel leaves all three untouched.
        const bool deleted = c.answer == MessageAnswer::Ok;
        EXPECT_EQ(doc.IsModified(), deleted);
        EXPECT_EQ(modified.count(), deleted ? 1 : 0);
        // Delete-all shows only while records remain, so it is hidden after the Home-and-OK case.
        EXPECT_EQ(view->CommandButton(kIdDeleteAll)->isVisible(), !c.remaining.empty());
    }
}

TEST_F(ReportViewTest, DeleteAllButtonEmptiesTheReportAndLeavesTheHeaderAlone) {
    Fill({u"A", u"B", u"C"});
    Show();
    QSignalSpy modified(view.get(), &CKestrionView::modifiedChanged);
    // allRecordsDeleted fires once, alongside the one modifiedChanged.
    QSignalSpy emptied(view.get(), &CKestrionView::allRecordsDeleted);
    boxes.answers = {MessageAnswer::Ok};
    QPushButton* deleteAll = view->CommandButton(kIdDeleteAll);
    ASSERT_TRUE(deleteAll->isVisible());
    QTest::mouseClick(deleteAll, Qt::LeftButton);

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, kDeleteAllCaption);
    EXPECT_EQ(doc.store.Count(), 0);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(emptied.count(), 1);
    EXPECT_FALSE(deleteAll->isVisible());
    EXPECT_FALSE(view->CommandButton(kIdDeleteSelected)->isVisible());
    // The grab forces a paint, so LastPaintRowCount reports the emptied table.
    view->grab();
    EXPECT_EQ(view->LastPaintRowCount(), 0);
    // With no rows the popup menu does not open.
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, RowPoint(0));
    // Even a right click over the first row's place opens no popup once the table has no rows.
    EXPECT_FALSE(view->TablePopupMenu()->isVisible());
}

TEST_F(ReportViewTest, IdleViewShowsSelectMeterDisabledAndNoCycleButtons) {
    Fill({u"A"});
    Show();
    // With no meter bound, the start button reads "Select Meter". It is visible but disabled.
    QPushButton* start = view->CommandButton(kIdStartMeasurement);
    EXPECT_EQ(start->text(), QStringLiteral("Select Meter"));
    EXPECT_TRUE(start->isVisible());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(view->CommandButton(kIdStopMeasurement)->isVisible());
    EXPECT_FALSE(view->CommandButton(kIdStartSingleCycle)->isVisible());
    // The buttons sit in the band below the table, clear of each other.
    const QRect all = view->CommandButton(kIdDeleteAll)->geometry();
    // Delete-all lies inside the buttons band, ends within the view, and does not overlap the
    // start button.
    EXPECT_GE(all.top(), view->Layout().buttons.top);
    EXPECT_LE(all.bottom(), view->height());
    EXPECT_FALSE(all.intersects(start->geometry()));
}

// --- in-place edit -------------------------------------------------------------------------

struct EditCase {
    const char* name;
    std::int64_t column;
    // Qt::Key_Tab moves the focus by keyboard; the value 0 ends the edit by clicking row 2
    // instead.
    int endKey;  // Qt key that ends the edit; 0: a click on another row
    // Whether the typed text reaches the record and marks the report modified.
    bool written;
};

TEST_F(ReportViewTest, DoubleClickEditsTheCellInPlace) {
    const EditCase cases[] = {
        {"Enter writes the identifier", kColumnSampleId, Qt::Key_Return, true},
        {"Enter writes the comment", kColumnComment, Qt::Key_Enter, true},
        {"Esc drops the text", kColumnSampleId, Qt::Key_Escape, false},
        {"a click elsewhere drops the text", kColumnComment, 0, false},
        {"moving the focus on by keyboard keeps the text", kColumnSampleId, Qt::Key_Tab, true},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh store and view, so the edited row is always B with comment
        // cB.
        doc.store.Clear();
        Fill({u"A", u"B", u"C"});
        Show();
        QSignalSpy modified(view.get(), &CKestrionView::modifiedChanged);
        DoubleClick(RowPoint(1, c.column));
        QLineEdit* box = view->EditBox();
        ASSERT_TRUE(box->isVisible());
        EXPECT_TRUE(box->hasFocus());
        const QString before = box->text();
        // The box opens holding the field's current text: the name, or the comment Fill built as
        // "c" plus the name.
        EXPECT_EQ(before, c.column == kColumnSampleId ? QStringLiteral("B") : QStringLiteral("cB"));
        // The box lies over the edited cell.
        EXPECT_TRUE(box->geometry().contains(RowPoint(1, c.column)));
        if (c.name == std::string("Esc drops the text"))
            SaveShot(view->grab().toImage(), "editing");
        // An expected u"xyz" means the typed text replaces the box's opening text rather than
        // adding to it.
        QTest::keyClicks(box, "xyz");
        if (c.endKey != 0)
            QTest::keyClick(box, static_cast<Qt::Key>(c.endKey));
        else
            Click(RowPoint(2));

        EXPECT_FALSE(box->isVisible());
        CMeasurement record;
        // No case sorts, so display row 1 is still B's record.
        ASSERT_EQ(doc.store.GetRecord(view->Model().IdAt(1), record), kStoreOk);
        const std::u16string& field = c.column == kColumnSampleId ? record.name : record.comment;
        EXPECT_EQ(field, c.written ? u"xyz" : FromQString(before));
        EXPECT_EQ(doc.IsModified(), c.written);
        EXPECT_EQ(modified.count(), c.written ? 1 : 0);
        // The keys ended the edit, not a row command: nothing got selected or cleared.
        EXPECT_TRUE(SelectedNames().empty());
    }
}

TEST_F(ReportViewTest, DoubleClickOnOtherColumnsOpensNoBox) {
    Fill({u"A", u"B"});
    Show();
    // Only the sample-ID and comment columns open an editor; the time column leaves the edit
    // target at None.
    DoubleClick(RowPoint(0, kColumnTime));
    EXPECT_FALSE(view->EditBox()->isVisible());
    EXPECT_EQ(view->Model().EditTargetKind(), EditTarget::None);
}

TEST_F(ReportViewTest, DoubleClickOnTheNoteEditsTheNote) {
    Fill({u"A"});
    Show();
    const structViewRect note = view->NoteRect();
    const QPoint at(note.left + 100, note.top + 10);
    DoubleClick(at);
    QLineEdit* box = view->EditBox();
    ASSERT_TRUE(box->isVisible());
    // The note's box covers the whole note rectangle, not one line of it.
    EXPECT_EQ(box->geometry(), QRect(note.left, note.top, note.Width(), note.Height()));
    // Selected first, so the typed text replaces the note rather than adding to it.
    box->selectAll();
    QTest::keyClicks(box, "Dried cores");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(doc.note, u"Dried cores");
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(ReportViewTest, EditOfARecordTheCycleHoldsIsRefused) {
    Fill({u"A", u"B"});
    Show();
    const std::int64_t held = view->Model().IdAt(0);
    // The provider names record A as held by the running cycle. The view asks it for held ids
    // before it writes an edit.
    view->SetPendingProvider([held] { return std::vector<std::int64_t>{held}; });
    DoubleClick(RowPoint(0));
    QTest::keyClicks(view->EditBox(), "Z");
    QTest::keyClick(view->EditBox(), Qt::Key_Return);
    EXPECT_EQ(NameOf(held), u"A");
    // The refusal is told in one box with the pending caption. The name and the modified flag stay
    // as they were.
    EXPECT_EQ(boxes.CountCaption(kPendingCaption), 1u);
    EXPECT_FALSE(doc.IsModified());
}

// --- scrolling -----------------------------------------------------------------------------

TEST_F(ReportViewTest, LongReportScrollsWithBarWheelAndPaintsOnlyVisibleRows) {
    FillNumbered(3000);
    Show();
    QScrollBar* bar = view->VerticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // DataRows is how many rows the table shows at once. It sets both the bar's page step and its
    // maximum of 3000 − DataRows.
    const std::int64_t rows = view->Model().DataRows();
    ASSERT_GT(rows, 5);
    EXPECT_EQ(bar->maximum(), 3000 - rows);
    EXPECT_EQ(bar->pageStep(), rows);

    // Moving the bar scrolls the model, and the next paint starts at row 1500 and paints only
    // DataRows rows.
    bar->setValue(1500);
    EXPECT_EQ(view->Model().FirstVisibleRow(), 1500);
    const QImage middle = view->grab().toImage();
    SaveShot(middle, "long-middle");
    EXPECT_EQ(view->LastPaintFirstRow(), 1500);
    EXPECT_EQ(view->LastPaintRowCount(), rows);

    // One notch down is three rows; up again returns.
    const QPoint over = RowPoint(1502);
    // A wheel delta of −120 is one notch down, which scrolls three rows: 1500 to 1503. The point
    // is row 1502, third on screen.
    QWheelEvent down(over, view->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &down);
    EXPECT_EQ(view->Model().FirstVisibleRow(), 1503);
    EXPECT_EQ(bar->value(), 1503);
    // +240 is two notches up, six rows: 1503 to 1497.
    QWheelEvent up(over, view->mapToGlobal(over), QPoint(), QPoint(0, 240), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &up);
    EXPECT_EQ(view->Model().FirstVisibleRow(), 1497);

    // Clicking a row of the scrolled table points the record shown there.
    Click(RowPoint(1500));
    // RowPoint measures from the current first row, 1497, so row 1500 is the fourth on screen.
    // Names are one-based, so it holds S1501.
    EXPECT_EQ(view->Model().PointedRow(), 1500);
    EXPECT_EQ(view->Model().CellText(1500, kColumnSampleId), u"S1501");
}

TEST_F(ReportViewTest, WheelDoesNothingWhenEveryRowFits) {
    FillNumbered(5);
    Show();
    EXPECT_FALSE(view->VerticalScrollBar()->isVisible());
    const QPoint over = RowPoint(2);
    // Three notches down do nothing while every row fits.
    QWheelEvent down(over, view->mapToGlobal(over), QPoint(), QPoint(0, -360), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &down);
    EXPECT_EQ(view->Model().FirstVisibleRow(), 0);
}

TEST_F(ReportViewTest, WideTableScrollsSidewaysAndHeadersFollow) {
    // 0x1FFF sets the low thirteen column bits, more than fit in 900 px.
    FillNumbered(12, 0x1FFF);
    Show();
    QScrollBar* bar = view->HorizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const int extent = ColumnsExtent(view->ColumnSlots());
    // The bar scrolls by pixels: its maximum is the columns' full width less the table's inner
    // width.
    EXPECT_EQ(bar->maximum(), extent - view->Layout().tableInner.Width());
    bar->setValue(bar->maximum());
    SaveShot(view->grab().toImage(), "wide-scrolled");
    // The comment column's right edge is now the table's.
    EXPECT_EQ(Slot(kColumnComment).rect.right, view->Layout().tableInner.right);
    // The header is hit at the scrolled position, so sorting uses the slots as they have moved.
    Click(HeaderPoint(kColumnComment));
    EXPECT_EQ(view->Model().HeaderSortColumn(), kColumnComment);

    // Wide enough for every column: the bar goes and the table starts at its left edge.
    view->resize(extent + 2 * kReportTableMarginX + 40, 700);
    // The extra 40 px beyond both margins make every column fit, so the bar hides and the offset
    // returns to 0.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(view->Model().HorizontalOffset(), 0);
    EXPECT_EQ(view->ColumnSlots().front().rect.left, view->Layout().tableInner.left);
}

TEST_F(ReportViewTest, ToggleBoxCollapsesTheSummaryAndTheTableGainsRows) {
    FillNumbered(100);
    Show();
    const std::int64_t before = view->Model().DataRows();
    const structViewRect& toggle =
        view->Layout().toggles[static_cast<std::size_t>(ReportSection::Summary)];
    // A click inside the summary's toggle box collapses that section.
    Click(QPoint(toggle.left + 5, toggle.top + 5));
    EXPECT_TRUE(view->Model().Sections().summaryCollapsed);
    EXPECT_GT(view->Model().DataRows(), before);
    // The view's row count equals the layout function's own result for the 900 × 700 size and the
    // current sections.
    EXPECT_EQ(view->Model().DataRows(),
              LayoutReportView(900, 700, view->Model().Sections(), false).dataRows);
    SaveShot(view->grab().toImage(), "summary-collapsed");

    const structViewRect& tableToggle =
        view->Layout().toggles[static_cast<std::size_t>(ReportSection::Table)];
    Click(QPoint(tableToggle.left + 5, tableToggle.top + 5));
    EXPECT_TRUE(view->Model().Sections().tableCollapsed);
    EXPECT_FALSE(view->VerticalScrollBar()->isVisible());
}

// --- popup menu ----------------------------------------------------------------------------

TEST_F(ReportViewTest, RightClickPointsTheRowAndOpensThePopupMenu) {
    Fill({u"A", u"B", u"C"});
    Show();
    // The spy records the index of each popup item chosen.
    QSignalSpy commands(view.get(), &CKestrionView::popupCommand);
    const QPoint at = RowPoint(2);
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, at);
    QMenu* menu = view->TablePopupMenu();
    // Polled, with up to 5 s to show the menu.
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }, 5000));
    EXPECT_EQ(view->Model().PointedRow(), 2);

    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(static_cast<std::size_t>(actions.size()), kPopupItemCount);
    // The model's PopupMenu state is the reference for each item's enabled flag.
    const structPopupMenuState expected = view->Model().PopupMenu(0, 0);
    for (std::size_t i = 0; i < kPopupItemCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[static_cast<qsizetype>(i)]->text(), ToQString(kPopupItems[i]));
        EXPECT_EQ(actions[static_cast<qsizetype>(i)]->isEnabled(), expected.enabled[i]);
    }
    // Nothing selected: the selection commands are off.
    EXPECT_FALSE(actions[3]->isEnabled());
    // With nothing selected, items 3 and 5 are disabled while item 0 stays enabled.
    EXPECT_FALSE(actions[5]->isEnabled());
    EXPECT_TRUE(actions[0]->isEnabled());

    // Triggering item 1 emits popupCommand once, carrying index 1.
    actions[1]->trigger();
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toInt(), 1);
    menu->close();

    // With a modifier held the right click does nothing.
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::ShiftModifier, RowPoint(0));
    // A shift-held right click neither moves the pointed row off 2 nor opens the menu.
    EXPECT_EQ(view->Model().PointedRow(), 2);
    EXPECT_FALSE(menu->isVisible());
}

}  // namespace
}  // namespace kestrion::testing
