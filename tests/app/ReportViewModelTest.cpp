// The report view's table logic: ordering, pointing and selecting with mouse and keys, the
// in-place edit, the popup menu and the delete commands, on small reports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ReportViewModel.h"
#include "core/Catalogues.h"
#include "report/ReportDocument.h"
#include "report/StoreTestSupport.h"
#include "support/ScriptedOperator.h"

namespace kestrion {
namespace {

using test::MakeRecord;
using test::RecordSpec;

// Host double: each callback bumps a counter so tests can check how often the graph, deletions and
// redraws were signalled, while `pending` and `hasGroups` feed answers back to the model.
class CFakeReportHost : public IReportViewHost {
public:
    IOperatorMessages& Messages() override { return messages; }
    void Invalidate() override { ++invalidations; }
    void DisplayListChanged() override { ++listChanges; }
    void RecordsDeleted() override { ++deletions; }
    void AllRecordsDeleted() override { ++allDeleted; }
    // Ids listed here are treated as pending; editing or deleting them is refused, as later tests
    // show.
    std::vector<std::int64_t> PendingRecordIds() override { return pending; }
    bool HasRepeatGroups() override { return hasGroups; }

    // Scripted operator: message answers are queued in advance and shown boxes are recorded for
    // inspection.
    testing::ScriptedOperator messages;
    std::vector<std::int64_t> pending;
    bool hasGroups = false;
    int invalidations = 0;
    int listChanges = 0;
    int deletions = 0;
    int allDeleted = 0;
};

// Records named by `names`, acquired one second apart in that order (the natural order),
// so that ids 1..n are rows 0..n-1 until the table is reordered.
class ReportViewModelTest : public ::testing::Test {
protected:
    // Each record's value and acquisition second equal its index, and `groups` gives a group id
    // for the first records only.
    void Fill(const std::vector<std::u16string>& names, std::vector<std::int64_t> groups = {}) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            RecordSpec spec;
            spec.name = names[i];
            spec.value = static_cast<double>(i);
            spec.second = static_cast<std::uint16_t>(i);
            CMeasurement record = MakeRecord(spec);
            if (i < groups.size())
                record.groupId = groups[i];
            doc.AddMeasurement(record);
        }
        // Columns, then a clean modified flag, then the first display: tests that expect no
        // modification rely on this order.
        doc.columns = kColumnSampleId | kColumnComment;
        doc.SetModifiedFlag(false);
        view.OnInitialUpdate();
        // Three visible rows, so five or more records are needed before scrolling matters.
        view.SetViewport(3, false);
    }
    // Selection as the view reports it, by row.
    std::vector<std::int64_t> SelectedRows() const {
        std::vector<std::int64_t> rows;
        for (std::int64_t r = 0; r < view.RowCount(); ++r)
            if (view.IsSelectedRow(r))
                rows.push_back(r);
        return rows;
    }
    // The records' own flags, which Delete Selected and Copy read.
    std::vector<std::int64_t> StoreSelectedIds() const {
        std::vector<std::int64_t> ids;
        for (const auto& [id, record] : doc.store.Records())
            if (record.selected != 0)
                ids.push_back(id);
        return ids;
    }
    // Snapshot of the display order as record ids, for comparing against expected orders.
    std::vector<std::int64_t> ListAsIds() const {
        return {view.DisplayList().begin(), view.DisplayList().end()};
    }
    std::u16string NameOf(std::int64_t id) const {
        // The GetRecord result is not checked; a missing id yields a default record's name.
        CMeasurement r;
        doc.store.GetRecord(id, r);
        return r.name;
    }

    CKestrionDoc doc;
    CFakeReportHost host;
    CReportViewModel view{doc, host};
};

TEST_F(ReportViewModelTest, HeaderClickSortsAndSecondClickRestoresNaturalOrder) {
    // Ids 1, 2, 3 are C, A, B; by name the order is A, B, C, that is ids 2, 3, 1.
    Fill({u"C", u"A", u"B"});
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{1, 2, 3}));
    const int before = host.listChanges;

    view.ClickHeader(kColumnSampleId);
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_EQ(view.HeaderSortColumn(), kColumnSampleId);
    EXPECT_EQ(view.SortKey(), kColumnSampleId);
    EXPECT_EQ(view.CellText(0, kColumnSampleId), u"A");

    // A second click on the same header goes back to the natural order and clears the sort column
    // and key.
    view.ClickHeader(kColumnSampleId);
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(view.HeaderSortColumn(), 0);
    EXPECT_EQ(view.SortKey(), 0);
    // Each of the two clicks signals one list change to the host.
    EXPECT_EQ(host.listChanges, before + 2) << "the graph follows every reordering";
}

TEST_F(ReportViewModelTest, HeaderClickIsAscendingEvenAfterAReversedStoreOrder) {
    Fill({u"C", u"A", u"B"});
    CMeasurementStore::RecordIdList ids;
    // Two store sorts leave it reversed; the header click must still sort ascending regardless.
    doc.store.GetSortedIds(kFieldName, ids, false);
    doc.store.GetSortedIds(kFieldName, ids, true);  // someone left the order reversed
    // Clicking comment first makes the identifier click a fresh sort rather than a second click on
    // the same header.
    view.ClickHeader(kColumnComment);
    view.ClickHeader(kColumnSampleId);
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{2, 3, 1}));
}

TEST_F(ReportViewModelTest, ReorderingKeepsPointedRecordAndAnchorOnTheirRecords) {
    Fill({u"C", u"A", u"B"});
    // The plain click points record 1 and sets it as anchor; sorting by name then moves it from
    // row 0 to row 2.
    view.ClickRow(0, {});  // record 1 "C": pointed and anchor
    view.ClickHeader(kColumnSampleId);
    EXPECT_EQ(view.PointedId(), 1);
    EXPECT_EQ(view.PointedRow(), 2);
    EXPECT_TRUE(view.IsPointedRow(2));
    EXPECT_EQ(view.AnchorRow(), 2);
    // A shift-click now ranges from the anchor's record, wherever it moved.
    view.ClickRow(1, {true, false});
    // The range runs from the anchor's new row 2 up to row 1, so rows 1 and 2 are selected.
    EXPECT_EQ(SelectedRows(), (std::vector<std::int64_t>{1, 2}));
}

// One click: the row and whether shift and ctrl are held.
struct ClickStep {
    std::int64_t row;
    bool shift;
    bool ctrl;
};
// A click script and the selection, pointed row and anchor row expected after it; −1 means no
// anchor.
struct ClickCase {
    const char* name;
    std::vector<ClickStep> clicks;
    std::vector<std::int64_t> selectedRows;
    std::int64_t pointedRow;
    std::int64_t anchorRow;
};

TEST_F(ReportViewModelTest, ClicksPointAndSelectByModifiers) {
    const ClickCase cases[] = {
        {"plain click points and anchors, selects nothing", {{2, false, false}}, {}, 2, 2},
        {"shift-click before any plain click only anchors", {{3, true, false}}, {}, 3, 3},
        {"shift-click selects from the anchor down",
         {{1, false, false}, {4, true, false}},
         {1, 2, 3, 4},
         4,
         1},
        {"shift-click selects from the anchor up",
         {{4, false, false}, {2, true, false}},
         {2, 3, 4},
         2,
         4},
        {"shift ranges keep flags outside the range",
         {{0, false, true}, {3, false, false}, {4, true, false}},
         {0, 3, 4},
         4,
         3},
        {"ctrl-click toggles on", {{2, false, true}}, {2}, 2, -1},
        {"ctrl-click twice toggles off", {{2, false, true}, {2, false, true}}, {}, 2, -1},
        {"ctrl+shift-click only points", {{1, false, false}, {3, true, true}}, {}, 3, 1},
        {"a click beyond the rows changes nothing",
         {{1, false, false}, {9, false, false}},
         {},
         1,
         1},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh report and view per case, so no selection leaks from one case to the next.
        CKestrionDoc d;
        CFakeReportHost h;
        for (int i = 0; i < 5; ++i) {
            RecordSpec spec;
            spec.second = static_cast<std::uint16_t>(i);
            CMeasurement r = MakeRecord(spec);
            d.AddMeasurement(r);
        }
        CReportViewModel v(d, h);
        v.OnInitialUpdate();
        for (const ClickStep& s : c.clicks) v.ClickRow(s.row, {s.shift, s.ctrl});
        std::vector<std::int64_t> rows;
        std::vector<std::int64_t> flagged;
        for (std::int64_t r = 0; r < v.RowCount(); ++r) {
            if (v.IsSelectedRow(r))
                rows.push_back(r);
            CMeasurement rec;
            d.store.GetRecord(v.IdAt(r), rec);
            if (rec.selected != 0)
                flagged.push_back(r);
            // Exactly one record, the pointed one, carries the pointed flag.
            EXPECT_EQ(rec.pointed != 0, r == c.pointedRow) << "row " << r;
        }
        EXPECT_EQ(rows, c.selectedRows);
        EXPECT_EQ(flagged, c.selectedRows) << "the records' own flags follow";
        EXPECT_EQ(v.SelectedCount(), static_cast<std::int64_t>(c.selectedRows.size()));
        EXPECT_EQ(v.PointedRow(), c.pointedRow);
        EXPECT_EQ(v.AnchorRow(), c.anchorRow);
        // The store's pointed id follows the pointed row.
        EXPECT_EQ(d.store.pointedId, v.IdAt(c.pointedRow));
        // The Delete Selected button shows only while something is selected.
        EXPECT_EQ(v.DeleteSelectedShown(), !c.selectedRows.empty());
    }
}

TEST_F(ReportViewModelTest, ClickOutsideTableClearsThePointedRecord) {
    Fill({u"A", u"B"});
    view.ClickRow(1, {});
    view.ClickOutsideTable();
    EXPECT_EQ(view.PointedRow(), -1);
    // 0xFFFF is the store's value for no pointed record, and the record loses its pointed flag
    // too.
    EXPECT_EQ(doc.store.pointedId, 0xFFFF);
    CMeasurement r;
    doc.store.GetRecord(2, r);
    EXPECT_EQ(r.pointed, 0);
}

// A key case sets up a pointed row (−1 for none), a first visible row and a selection, then
// presses one key.
struct KeyCase {
    const char* name;
    std::int64_t pointedBefore;  // -1: none
    std::int64_t firstBefore;
    std::vector<std::int64_t> selectedBefore;
    ReportViewKey key;
    std::int64_t pointedAfter;
    std::int64_t firstAfter;
    std::vector<std::int64_t> selectedAfter;
};

TEST_F(ReportViewModelTest, KeysMovePointerScrollAndSelect) {
    using K = ReportViewKey;
    // Ten rows, three visible.
    const KeyCase cases[] = {
        {"Down moves one row", 4, 3, {}, K::Down, 5, 3, {}},
        {"Down past the last visible row scrolls by one", 5, 3, {}, K::Down, 6, 4, {}},
        {"Up past the first visible row scrolls by one", 3, 3, {}, K::Up, 2, 2, {}},
        {"Up on the first row stays", 0, 0, {}, K::Up, 0, 0, {}},
        {"Down on the last row stays", 9, 7, {}, K::Down, 9, 7, {}},
        {"Down without pointer points the first visible row", -1, 5, {}, K::Down, 5, 5, {}},
        {"Up without pointer points the first visible row", -1, 5, {}, K::Up, 5, 5, {}},
        {"Page Up points the first row and scrolls to the top", 6, 5, {}, K::PageUp, 0, 0, {}},
        {"Page Up without pointer only scrolls", -1, 5, {}, K::PageUp, -1, 0, {}},
        {"Page Down points the last row and scrolls to the end", 1, 0, {}, K::PageDown, 9, 7, {}},
        {"Enter toggles the pointed record on", 2, 0, {}, K::Enter, 2, 0, {2}},
        {"Enter toggles the pointed record off", 2, 0, {1, 2}, K::Enter, 2, 0, {1}},
        {"Home selects every record", 2, 0, {1}, K::Home, 2, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"End clears every selection", 2, 0, {1, 5, 9}, K::End, 2, 0, {}},
        {"Esc clears selection and pointer", 2, 0, {1, 5}, K::Escape, -1, 0, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKestrionDoc d;
        CFakeReportHost h;
        for (int i = 0; i < 10; ++i) {
            RecordSpec spec;
            spec.second = static_cast<std::uint16_t>(i);
            CMeasurement r = MakeRecord(spec);
            d.AddMeasurement(r);
        }
        CReportViewModel v(d, h);
        v.OnInitialUpdate();
        v.SetViewport(3, false);
        // Ctrl-clicks build the selection first; the plain click that follows points a row without
        // clearing it.
        for (std::int64_t r : c.selectedBefore) v.ClickRow(r, {false, true});
        if (c.pointedBefore >= 0)
            v.ClickRow(c.pointedBefore, {});
        else
            v.ClickOutsideTable();
        // Scrolling comes last because the clicks above may have moved the view.
        v.ScrollTo(c.firstBefore);
        v.OnKey(c.key);
        std::vector<std::int64_t> rows;
        for (std::int64_t r = 0; r < v.RowCount(); ++r)
            if (v.IsSelectedRow(r))
                rows.push_back(r);
        EXPECT_EQ(v.PointedRow(), c.pointedAfter);
        EXPECT_EQ(v.FirstVisibleRow(), c.firstAfter);
        EXPECT_EQ(rows, c.selectedAfter);
        // The store's flag count must match the expected selection, so keys update records and not
        // just the view.
        EXPECT_EQ(d.store.CountSelected(), static_cast<std::int64_t>(c.selectedAfter.size()))
            << "the records' own flags follow";
        EXPECT_EQ(v.SelectedCount(), d.store.CountSelected());
    }
}

TEST_F(ReportViewModelTest, ScrollingStaysWithinTheRowsAndAllFittingRowsStartAtTop) {
    Fill({u"A", u"B", u"C", u"D", u"E"});
    // Five rows, three visible: the first row clamps to 5 − 3 = 2 so the last page is full.
    view.ScrollTo(100);
    EXPECT_EQ(view.FirstVisibleRow(), 2) << "the last page is full";
    // EndVisibleRow is one past the last visible row.
    EXPECT_EQ(view.EndVisibleRow(), 5);
    view.ScrollBy(-10);
    EXPECT_EQ(view.FirstVisibleRow(), 0);
    view.ScrollTo(2);
    // With ten rows of room every row fits, so the first row resets to 0 and no vertical scroll
    // bar shows.
    view.SetViewport(10, true);
    EXPECT_EQ(view.FirstVisibleRow(), 0);
    EXPECT_FALSE(view.VerticalScrollBarShown());
}

TEST_F(ReportViewModelTest, CellTextsAndRowColours) {
    // Group −1 is no group; records 2 and 3 share group 7.
    Fill({u"A", u"B", u"C"}, {-1, 7, 7});
    view.ClickRow(0, {false, true});
    view.ClickRow(1, {false, true});
    // Background colour combines selection and grouping: selected alone, selected and grouped,
    // grouped alone.
    EXPECT_EQ(view.RowBackground(0), kRowSelected);
    EXPECT_EQ(view.RowBackground(1), kRowSelectedGrouped);
    EXPECT_EQ(view.RowBackground(2), kRowGrouped);
    EXPECT_EQ(view.CellText(1, kColumnSampleId), u"B");
    EXPECT_EQ(view.CellText(5, kColumnSampleId), u"") << "no such row";
    // A record that vanished behind the view's back shows the unreadable marker.
    doc.store.Remove(3);
    EXPECT_EQ(view.CellText(2, kColumnSampleId), kUnreadableIdentifier);
    EXPECT_EQ(view.CellText(2, kColumnComment), u"");
}

TEST_F(ReportViewModelTest, IdentifierColumnWidensOnlyToTheWidestSeenUpToTheCap) {
    // NoteIdentifierWidth returns true only when the width grows past the widest seen so far; 80
    // after 120 does not.
    EXPECT_TRUE(view.NoteIdentifierWidth(120.0));
    EXPECT_FALSE(view.NoteIdentifierWidth(80.0));
    // 900 exceeds the cap, so the stored widest is the cap, not 900.
    EXPECT_TRUE(view.NoteIdentifierWidth(900.0));
    EXPECT_EQ(view.WidestIdentifier(), kMaxIdentifierWidth);
}

// --- in-place edit ---

TEST_F(ReportViewModelTest, IdentifierEditReindexesAndMarksModified) {
    Fill({u"C", u"A", u"B"});
    // Sorted by name, row 0 is record 2, "A".
    view.ClickHeader(kColumnSampleId);  // A B C: ids 2 3 1
    ASSERT_TRUE(view.BeginCellEdit(0, kColumnSampleId));
    EXPECT_EQ(view.EditText(), u"A");
    EXPECT_EQ(view.EditTargetKind(), EditTarget::Cell);
    // Renaming "A" to "Z" moves record 2 last, and the table re-sorts by name right away.
    EXPECT_TRUE(view.CommitEdit(u"Z"));
    EXPECT_EQ(NameOf(2), u"Z");
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{3, 1, 2})) << "the table re-sorts by name";
    EXPECT_EQ(view.EditTargetKind(), EditTarget::None);
    // The store's own index agrees with the new name.
    CMeasurementStore::RecordIdList ids;
    // The store's name index is queried directly to show the new name was indexed, not only
    // displayed.
    doc.store.GetSortedIds(kFieldName, ids, false);
    EXPECT_EQ(std::vector<std::int64_t>(ids.begin(), ids.end()),
              (std::vector<std::int64_t>{3, 1, 2}));
}

TEST_F(ReportViewModelTest, CommentEditWritesTheCommentOnly) {
    Fill({u"A", u"B"});
    ASSERT_TRUE(view.BeginCellEdit(1, kColumnComment));
    EXPECT_TRUE(view.CommitEdit(u"cracked core"));
    CMeasurement r;
    doc.store.GetRecord(2, r);
    EXPECT_EQ(r.comment, u"cracked core");
    EXPECT_EQ(r.name, u"B");
    EXPECT_EQ(view.CellText(1, kColumnComment), u"cracked core");
}

TEST_F(ReportViewModelTest, EditBoxOpensOnlyOverIdentifierAndCommentCells) {
    Fill({u"A"});
    // Only the identifier and comment columns open an edit box; depth does not, and row 3 does not
    // exist in a one-record report.
    EXPECT_FALSE(view.BeginCellEdit(0, kColumnDepth));
    EXPECT_FALSE(view.BeginCellEdit(3, kColumnSampleId));
    EXPECT_EQ(view.EditTargetKind(), EditTarget::None);
    EXPECT_FALSE(view.CommitEdit(u"X")) << "nothing is open";
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(ReportViewModelTest, UnchangedTextOrEscapeLeavesTheReportUnmodified) {
    Fill({u"A"});
    ASSERT_TRUE(view.BeginCellEdit(0, kColumnSampleId));
    // Committing the unchanged text returns false and leaves the report unmodified.
    EXPECT_FALSE(view.CommitEdit(u"A"));
    ASSERT_TRUE(view.BeginCellEdit(0, kColumnSampleId));
    // After cancel nothing is open, so the later commit is refused like one without any edit.
    view.CancelEdit();
    EXPECT_FALSE(view.CommitEdit(u"Q"));
    EXPECT_EQ(NameOf(1), u"A");
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(ReportViewModelTest, EditFollowsItsRecordWhenTheTableIsReordered) {
    Fill({u"C", u"A", u"B"});
    // The edit remembers its record, not its row.
    ASSERT_TRUE(view.BeginCellEdit(0, kColumnSampleId));  // record 1 "C"
    // Sorting by name moves record 1 "C" from row 0 to row 2, and the open edit follows it.
    view.RebuildDisplayList(kColumnSampleId);             // record 1 moves to row 2
    EXPECT_EQ(view.EditRow(), 2);
    EXPECT_TRUE(view.CommitEdit(u"D"));
    EXPECT_EQ(NameOf(1), u"D");
    EXPECT_EQ(NameOf(2), u"A") << "the record now at the edited row is untouched";
}

TEST_F(ReportViewModelTest, EditOfARecordDeletedMeanwhileWritesNothing) {
    Fill({u"A", u"B"});
    ASSERT_TRUE(view.BeginCellEdit(0, kColumnSampleId));
    // Record 1 is removed while its edit is open; the commit must then write nothing, not hit the
    // record now at row 0.
    doc.store.Remove(1);
    view.RebuildDisplayList(0);
    EXPECT_FALSE(view.CommitEdit(u"X"));
    EXPECT_EQ(NameOf(2), u"B");
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(ReportViewModelTest, EditOfAPendingRecordIsRefused) {
    Fill({u"A", u"B"});
    // Record 2 is pending, but opening the edit still succeeds; the refusal comes at commit.
    host.pending = {2};
    ASSERT_TRUE(view.BeginCellEdit(1, kColumnComment));
    EXPECT_FALSE(view.CommitEdit(u"late"));
    CMeasurement r;
    doc.store.GetRecord(2, r);
    // The comment keeps its initial value from MakeRecord, a single blank.
    EXPECT_EQ(r.comment, u" ");
    EXPECT_FALSE(doc.IsModified());
    // Exactly one message box, holding the refusal text.
    ASSERT_EQ(host.messages.ShownOf("message").size(), 1u);
    EXPECT_EQ(host.messages.ShownOf("message")[0].text, kPendingEditRefused);
}

TEST_F(ReportViewModelTest, NoteEditWritesTheReportNote) {
    doc.note = u"old";
    view.BeginNoteEdit();
    // The note edit uses the same commit path as cells, with its own target kind.
    EXPECT_EQ(view.EditTargetKind(), EditTarget::Note);
    EXPECT_EQ(view.EditText(), u"old");
    EXPECT_TRUE(view.CommitEdit(u"new note"));
    EXPECT_EQ(doc.note, u"new note");
    EXPECT_TRUE(doc.IsModified());
}

// --- popup menu ---

struct PopupCase {
    const char* name;
    bool hasGroups;
    std::vector<std::int64_t> ctrlClicks;  // rows toggled
    std::int64_t rightClickRow;
    std::array<bool, kPopupItemCount> enabled;
};

TEST_F(ReportViewModelTest, PopupMenuEnablement) {
    // Rows 0..3: groups none, 5, 5, 6.
    const PopupCase cases[] = {
        {"nothing selected, no groups", false, {}, 0, {1, 1, 1, 0, 1, 0, 0, 0, 0}},
        {"selection, no groups", false, {1, 3}, 1, {1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {"pointed in a group, one selected group", true, {1, 2}, 1, {1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"pointed outside groups, two selected groups",
         true,
         {1, 3},
         0,
         {1, 1, 1, 1, 1, 1, 1, 0, 1}},
    };
    for (const PopupCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKestrionDoc d;
        CFakeReportHost h;
        h.hasGroups = c.hasGroups;
        const std::int64_t groups[] = {-1, 5, 5, 6};
        for (int i = 0; i < 4; ++i) {
            RecordSpec spec;
            spec.second = static_cast<std::uint16_t>(i);
            CMeasurement r = MakeRecord(spec);
            r.groupId = groups[i];
            d.AddMeasurement(r);
        }
        CReportViewModel v(d, h);
        v.OnInitialUpdate();
        for (std::int64_t r : c.ctrlClicks) v.ClickRow(r, {false, true});
        // The menu appears offset from the click: (100, 200) opens at (120, 275).
        const structPopupMenuState menu = v.RightClickRow(c.rightClickRow, 100, 200);
        EXPECT_TRUE(menu.opens);
        EXPECT_EQ(menu.x, 120);
        EXPECT_EQ(menu.y, 275);
        // A right-click also points the clicked row.
        EXPECT_EQ(v.PointedRow(), c.rightClickRow);
        EXPECT_EQ(menu.enabled, c.enabled);
    }
}

TEST_F(ReportViewModelTest, EmptyReportHasNoMenuAndNoDeleteButtons) {
    view.OnInitialUpdate();
    // With no records neither the right-click nor the general popup opens, and no delete command
    // runs or asks anything.
    EXPECT_FALSE(view.RightClickRow(0, 0, 0).opens);
    EXPECT_FALSE(view.PopupMenu(0, 0).opens);
    EXPECT_FALSE(view.DeleteSelectedShown());
    EXPECT_FALSE(view.DeleteAllShown());
    EXPECT_FALSE(view.DeleteAll());
    EXPECT_FALSE(view.DeleteSelected());
    EXPECT_TRUE(host.messages.shown.empty());
}

// --- delete commands ---

TEST_F(ReportViewModelTest, DeleteSelectedAsksThenRemovesSelectedAndKeepsTheOrder) {
    // Ids 1..4 are D, B, C, A.
    Fill({u"D", u"B", u"C", u"A"});
    view.ClickHeader(kColumnSampleId);  // A B C D: ids 4 2 3 1
    view.ClickRow(1, {false, true});    // 2
    view.ClickRow(3, {false, true});    // 1, pointed
    // The first question is cancelled, the second confirmed.
    host.messages.messageAnswers = {MessageAnswer::Cancel, MessageAnswer::Ok};

    EXPECT_FALSE(view.DeleteSelected());
    EXPECT_EQ(doc.store.Count(), 4);
    EXPECT_FALSE(doc.IsModified());

    EXPECT_TRUE(view.DeleteSelected());
    // Records 2 and 1 go; the rest keep the name order A, C, i.e. ids 4 and 3.
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{4, 3}));
    EXPECT_EQ(view.HeaderSortColumn(), kColumnSampleId);
    // Record 1 was both selected and pointed, so the pointer is cleared too.
    EXPECT_EQ(view.PointedRow(), -1) << "the pointed record was deleted";
    EXPECT_EQ(doc.store.pointedId, 0xFFFF);
    EXPECT_EQ(view.SelectedCount(), 0);
    EXPECT_FALSE(view.DeleteSelectedShown());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(host.deletions, 1);
    const auto boxes = host.messages.ShownOf("message");
    // Two boxes, one per attempt; the second is the warning with Ok and Cancel.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, kDeleteSelectedQuestion);
    EXPECT_EQ(boxes[1].caption, kDeleteSelectedCaption);
    EXPECT_EQ(boxes[1].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes[1].buttons, MessageButtons::OkCancel);
}

TEST_F(ReportViewModelTest, DeleteSelectedKeepsAPointedRecordThatWasNotSelected) {
    // Record 1 is selected and record 3 pointed; deleting record 1 moves record 3 from row 2 to
    // row 1 and keeps it pointed.
    Fill({u"A", u"B", u"C"});
    view.ClickRow(0, {false, true});
    view.ClickRow(2, {});
    host.messages.messageAnswers = {MessageAnswer::Ok};
    EXPECT_TRUE(view.DeleteSelected());
    EXPECT_EQ(view.PointedId(), 3);
    EXPECT_EQ(view.PointedRow(), 1);
}

TEST_F(ReportViewModelTest, DeleteOfPendingRecordsIsRefusedBeforeAsking) {
    Fill({u"A", u"B", u"C"});
    // Record 2 is pending and lies inside the shift range 0..2.
    host.pending = {2};
    view.ClickRow(0, {});
    view.ClickRow(2, {true, false});  // 1..3 selected, 2 pending
    EXPECT_FALSE(view.DeleteSelected());
    view.ClickRow(1, {});
    // Row 1 holds the pending record 2, so deleting the pointed record is refused as well.
    EXPECT_FALSE(view.DeletePointed());
    EXPECT_FALSE(view.DeleteAll());
    EXPECT_EQ(doc.store.Count(), 3);
    EXPECT_FALSE(doc.IsModified());
    const auto boxes = host.messages.ShownOf("message");
    // Each refusal shows one Ok-only box and asks no question, so no answers need queuing.
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.text, kPendingDeleteRefused);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
    }
    EXPECT_EQ(boxes[2].caption, kDeleteAllCaption);
}

TEST_F(ReportViewModelTest, PendingIdsOfRecordsNotInvolvedDoNotBlockDeletion) {
    Fill({u"A", u"B", u"C"});
    // Record 3 is pending but not selected, so the deletion of record 1 proceeds.
    host.pending = {3};
    view.ClickRow(0, {false, true});
    host.messages.messageAnswers = {MessageAnswer::Ok};
    EXPECT_TRUE(view.DeleteSelected());
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{2, 3}));
}

TEST_F(ReportViewModelTest, DeleteKeyRoutesBySelectionCount) {
    Fill({u"A", u"B", u"C", u"D"});
    // One selected record and a pointed row: the pointed record goes.
    view.ClickRow(0, {false, true});
    view.ClickRow(2, {});
    host.messages.messageAnswers = {MessageAnswer::Ok};
    EXPECT_TRUE(view.OnKey(ReportViewKey::Delete));
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{1, 2, 4}));
    EXPECT_EQ(host.messages.ShownOf("message").back().text, kDeletePointedQuestion);
    // The pointed-delete question is asked under the Delete Selected caption.
    EXPECT_EQ(host.messages.ShownOf("message").back().caption, kDeleteSelectedCaption);
    // Record 1 was not the pointed one and stays selected.
    EXPECT_EQ(view.SelectedCount(), 1);

    // Two selected: Delete Selected.
    view.ClickRow(2, {false, true});
    host.messages.messageAnswers = {MessageAnswer::Ok};
    EXPECT_TRUE(view.OnKey(ReportViewKey::Delete));
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(host.messages.ShownOf("message").back().text, kDeleteSelectedQuestion);

    // Nothing selected, nothing pointed: nothing asked.
    const std::size_t shown = host.messages.shown.size();
    view.ClickOutsideTable();
    // Delete returns false without showing anything when there is neither a selection nor a
    // pointer.
    EXPECT_FALSE(view.OnKey(ReportViewKey::Delete));
    EXPECT_EQ(host.messages.shown.size(), shown);
}

TEST_F(ReportViewModelTest, DeleteSelectedTakesFlagsSetBehindTheViewsBack) {
    Fill({u"A", u"B", u"C"});
    // The flag is set in the store directly, bypassing the view; Delete Selected still finds it.
    doc.store.SetSelected(2, true);  // e.g. a command of the repeat manager
    host.messages.messageAnswers = {MessageAnswer::Ok};
    EXPECT_TRUE(view.DeleteSelected());
    EXPECT_EQ(ListAsIds(), (std::vector<std::int64_t>{1, 3}));
}

TEST_F(ReportViewModelTest, DeleteAllEmptiesTheReport) {
    Fill({u"A", u"B", u"C"});
    view.ClickHeader(kColumnSampleId);
    view.ClickRow(1, {false, true});
    view.ScrollTo(1);
    // Cancel first, so the first DeleteAll must change nothing.
    host.messages.messageAnswers = {MessageAnswer::Cancel, MessageAnswer::Ok};
    EXPECT_FALSE(view.DeleteAll());
    EXPECT_EQ(doc.store.Count(), 3);
    EXPECT_TRUE(view.DeleteAll());
    EXPECT_EQ(doc.store.Count(), 0);
    EXPECT_EQ(view.RowCount(), 0);
    EXPECT_EQ(view.PointedRow(), -1);
    // Pointer, scroll and selection all reset along with the empty table.
    EXPECT_EQ(view.FirstVisibleRow(), 0);
    EXPECT_EQ(view.SelectedCount(), 0);
    EXPECT_FALSE(view.DeleteAllShown());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(host.allDeleted, 1);
    const auto boxes = host.messages.ShownOf("message");
    EXPECT_EQ(boxes.back().text, kDeleteAllQuestion);
    EXPECT_EQ(boxes.back().caption, kDeleteAllCaption);
    // A record that arrives afterwards is not selected.
    CMeasurement r = MakeRecord({});
    doc.AddMeasurement(r);
    // Rebuilding with the current sort key brings the new record in as row 0, and it must not
    // inherit the old selection.
    view.RebuildDisplayList(view.SortKey());
    EXPECT_FALSE(view.IsSelectedRow(0));
}

TEST_F(ReportViewModelTest, FirstDisplayClearsSelectionAndRestoresThePointedRecord) {
    for (int i = 0; i < 3; ++i) {
        RecordSpec spec;
        spec.second = static_cast<std::uint16_t>(i);
        CMeasurement r = MakeRecord(spec);
        doc.AddMeasurement(r);
    }
    // A stored selection flag and a pointed id exist before the view is first shown.
    doc.store.SetSelected(1, true);
    doc.store.pointedId = 3;
    // The first display clears every selection flag but keeps the pointed record, id 3 at row 2.
    view.OnInitialUpdate();
    EXPECT_EQ(doc.store.CountSelected(), 0);
    EXPECT_EQ(view.PointedRow(), 2);
    EXPECT_TRUE(view.DeleteAllShown());
}

}  // namespace
}  // namespace kestrion
