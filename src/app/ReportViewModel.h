// CKestrionView without widgets: the table's display list and ordering, the scroll position,
// pointing and selecting records with mouse and keys, the in-place edit of identifiers,
// comments and the note, the popup menu's enablement and the delete commands. The Qt view
// paints what this model answers and forwards the operator's input to it.
//
// Every operator action costs what it touches (one record, the visible rows, a shift-click
// range), never the whole report: the selected flags live in the store's records (which
// Delete Selected, Copy and the statistics read) and are mirrored here in a bit set over the
// 16-bit identifiers, with a count and the number of selected records per repeat group.
// Only rebuilding the display list and the commands that act on every record walk them all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ReportViewLayout.h"
#include "core/OperatorMessages.h"
#include "report/ColumnText.h"
#include "report/MeasurementStore.h"

namespace kestrion {

class CKestrionDoc;
class CMeasurement;

// Delete command identifiers of the view's buttons.
inline constexpr int kIdDeleteSelected = 1076;
inline constexpr int kIdDeleteAll = 1077;

// Texts of the delete commands.
inline constexpr char16_t kDeleteSelectedQuestion[] =
    u"Are you sure you want to delete all selected measurements?";
inline constexpr char16_t kDeleteSelectedCaption[] = u"DELETE SELECTED:";
inline constexpr char16_t kDeletePointedQuestion[] =
    u"Are you sure you want to delete the highlighted measurement?";
inline constexpr char16_t kDeleteAllQuestion[] =
    u"Are you sure you want to delete ALL measurements?";
inline constexpr char16_t kDeleteAllCaption[] = u"DELETE ALL:";
// Records the running cycle still holds are written again when the cycle ends; deleting or
// editing them now would be undone or would leave the cycle pointing at nothing.
inline constexpr char16_t kPendingDeleteRefused[] =
    u"Some of these measurements belong to the measurement cycle in progress. "
    u"They can be deleted once the cycle has ended.";
inline constexpr char16_t kPendingEditRefused[] =
    u"This measurement belongs to the measurement cycle in progress. "
    u"It can be edited once the cycle has ended.";
inline constexpr char16_t kPendingCaption[] = u"MEASUREMENT IN PROGRESS";

// The popup menu's items, by position.
inline constexpr std::size_t kPopupItemCount = 9;
inline constexpr char16_t const* kPopupItems[kPopupItemCount] = {
    u"&More Info...",
    u"&Table Settings...",
    u"&Full Statistics...",
    u"Selection &Statistics...",
    u"Edit &Position...",
    u"&Copy Selected \tCTRL+C",
    u"C&ut Selected \tCTRL+X",
    u"Manage Repeated Measures For Pointed Group",
    u"Manage Repeated Measures For All Selected Groups",
};

// The cell backgrounds.
inline constexpr std::uint32_t RgbColour(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(b) << 16);
}
inline constexpr std::uint32_t kRowSelectedGrouped = RgbColour(159, 182, 205);
inline constexpr std::uint32_t kRowSelected = RgbColour(200, 200, 200);
inline constexpr std::uint32_t kRowGrouped = RgbColour(198, 224, 255);
inline constexpr std::uint32_t kRowPlain = RgbColour(255, 255, 255);

enum class ReportViewKey { Enter, Escape, PageUp, PageDown, Home, End, Up, Down, Delete };

struct structClickModifiers {
    bool shift = false;
    bool ctrl = false;
};

// What the in-place edit box edits (the numbers are the view's own).
enum class EditTarget { Note = 0, Cell = 1, None = 2 };

struct structPopupMenuState {
    bool opens = false;
    std::array<bool, kPopupItemCount> enabled{};
    int x = 0;  // where it opens
    int y = 0;
};

// The view's outside world.
class IReportViewHost {
public:
    virtual ~IReportViewHost() = default;
    virtual IOperatorMessages& Messages() = 0;
    // The model's state changed; repaint.
    virtual void Invalidate() = 0;
    // The display list was rebuilt or reordered: the graph rebuilds its point list.
    virtual void DisplayListChanged() = 0;
    // Records were deleted: the repeat groups are brought up to date.
    virtual void RecordsDeleted() = 0;
    // The report was emptied: the graph zoom goes back to 1, the repeat groups and the last
    // measurements kept for the acquisition are forgotten.
    virtual void AllRecordsDeleted() = 0;
    // The identifiers of the records a running acquisition cycle still holds (its pending
    // group); empty when no cycle runs.
    virtual std::vector<std::int64_t> PendingRecordIds() = 0;
    // Whether the report has repeat groups (the acquisition keeps them).
    virtual bool HasRepeatGroups() = 0;
};

class CReportViewModel {
public:
    // `meterKind`: the kind of the meter attached to the report (-1 none); it decides how
    // values are written.
    CReportViewModel(CKestrionDoc& document, IReportViewHost& host, std::int64_t meterKind = -1);
    CReportViewModel(const CReportViewModel&) = delete;
    CReportViewModel& operator=(const CReportViewModel&) = delete;

    // The first display: every record's selected flag is cleared and the display list is
    // built in the order the report was saved with; the pointed record the report
    // remembers is pointed again.
    void OnInitialUpdate();

    // --- display list ---
    // Orders the table by `key` (a column bit, 0 the natural order) and remembers the key;
    // an empty report clears the list and resets the key to 0. The pointed record stays
    // pointed wherever it moved to.
    void RebuildDisplayList(std::int64_t key);
    const CMeasurementStore::RecordIdList& DisplayList() const { return displayList_; }
    std::int64_t RowCount() const { return static_cast<std::int64_t>(displayList_.size()); }
    // The identifier shown in row `row`; -1 for no such row.
    std::int64_t IdAt(std::int64_t row) const;
    std::int64_t SortKey() const { return sortKey_; }
    // The highlighted header's column bit; 0 none.
    std::int64_t HeaderSortColumn() const { return headerSortColumn_; }
    // A header click orders by that column; a second click on the same header returns to
    // the natural order and removes the highlight.
    void ClickHeader(std::int64_t columnBit);

    // --- scrolling ---
    // The table shows this many data rows and whether they all fit (from the layout).
    void SetViewport(std::int64_t dataRows, bool allRowsFit);
    std::int64_t DataRows() const { return dataRows_; }
    std::int64_t FirstVisibleRow() const { return firstVisible_; }
    // One past the last visible row.
    std::int64_t EndVisibleRow() const;
    void ScrollTo(std::int64_t firstRow);
    void ScrollBy(std::int64_t rows);
    // Whether the vertical scroll bar is shown (the wheel scrolls only then).
    bool VerticalScrollBarShown() const { return !allRowsFit_; }
    int HorizontalOffset() const { return horizontalOffset_; }
    void SetHorizontalOffset(int pixels) { horizontalOffset_ = pixels < 0 ? 0 : pixels; }

    // --- pointing and selection ---
    void ClickRow(std::int64_t row, structClickModifiers modifiers);
    void ClickOutsideTable();
    // A right click on a data row points it; the answer says whether and where the popup
    // menu opens (click position in client coordinates).
    structPopupMenuState RightClickRow(std::int64_t row, int x, int y);
    structPopupMenuState PopupMenu(int x, int y) const;
    // Keys; false when the key does nothing here.
    bool OnKey(ReportViewKey key);

    std::int64_t PointedRow() const { return pointedRow_; }
    std::int64_t PointedId() const { return pointedId_; }
    std::int64_t AnchorRow() const { return anchorRow_; }
    bool IsSelectedRow(std::int64_t row) const;
    bool IsSelectedId(std::int64_t id) const;
    bool IsPointedRow(std::int64_t row) const { return row >= 0 && row == pointedRow_; }
    std::int64_t SelectedCount() const { return selectedCount_; }
    // How many repeat groups have a selected record.
    std::int64_t SelectedGroupCount() const {
        return static_cast<std::int64_t>(selectedGroups_.size());
    }
    // Reads the selected flags back from the store (after a command other than this view's
    // changed them, or the repeat groups changed).
    void ResyncSelection();

    // --- buttons ---
    bool DeleteSelectedShown() const { return selectedCount_ > 0; }
    bool DeleteAllShown() const;

    // --- cells ---
    // The text of a visible cell; " --- " as the identifier (other cells empty) for a
    // record the store cannot return. The identifier is whole: the widget fits it to its
    // cell with FitTextToCell, and reports its measured width with NoteIdentifierWidth.
    std::u16string CellText(std::int64_t row, std::int64_t columnBit, bool printing = false) const;
    std::uint32_t RowBackground(std::int64_t row) const;
    // The widest identifier drawn so far widens the identifier column; true when the
    // column slots must be laid out again.
    bool NoteIdentifierWidth(double width);
    double WidestIdentifier() const { return widestIdentifier_; }
    const structReportTextSettings& TextSettings() const { return settings_; }
    // Re-reads the report's column mask, units and notation (after the table settings).
    void RefreshTextSettings();

    // --- sections ---
    const structSectionState& Sections() const { return sections_; }
    void ToggleSection(ReportSection section);

    // --- in-place edit ---
    // Opens the box over an identifier or comment cell; false for other columns or rows.
    bool BeginCellEdit(std::int64_t row, std::int64_t columnBit);
    void BeginNoteEdit();
    EditTarget EditTargetKind() const { return editTarget_; }
    std::int64_t EditRow() const;
    std::int64_t EditColumn() const { return editColumn_; }
    // The text the box opens with.
    const std::u16string& EditText() const { return editText_; }
    // Enter: writes the text back. False when nothing was written (no box open, the record
    // is gone, it belongs to the cycle in progress, or the text is unchanged).
    bool CommitEdit(const std::u16string& text);
    // Esc or a click elsewhere: the box goes without writing.
    void CancelEdit();

    // --- delete commands ---
    // Each asks first; true when records were deleted.
    bool DeleteSelected();
    bool DeleteAll();
    bool DeletePointed();

private:
    const CMeasurement* RecordOf(std::int64_t id) const;
    void SetSelectedId(std::int64_t id, bool selected);
    void ClearAllSelected();
    void SelectAll();
    void ClearSelectionMirror();
    void ForgetRows();
    void Point(std::int64_t row);
    void ClearPointed();
    void SetPointedFlag(std::int64_t id, bool pointed);
    void EnsureVisible(std::int64_t row);
    // Whether a running cycle still holds one of `ids`.
    bool AnyPending(const std::vector<std::int64_t>& ids);
    bool AnySelectedPending();
    void RefreshAfterDelete();

    CKestrionDoc& document_;
    IReportViewHost& host_;
    std::int64_t meterKind_;
    structReportTextSettings settings_;

    CMeasurementStore::RecordIdList displayList_;
    std::int64_t sortKey_ = 0;
    std::int64_t headerSortColumn_ = 0;
    std::int64_t firstVisible_ = 0;
    std::int64_t dataRows_ = 0;
    bool allRowsFit_ = true;
    int horizontalOffset_ = 0;
    std::int64_t pointedRow_ = -1;
    std::int64_t pointedId_ = -1;
    std::int64_t anchorRow_ = -1;

    std::vector<std::uint64_t> selectedBits_;
    std::int64_t selectedCount_ = 0;
    std::unordered_map<std::int64_t, std::int64_t> selectedGroups_;

    double widestIdentifier_ = 0.0;
    structSectionState sections_;

    EditTarget editTarget_ = EditTarget::None;
    std::int64_t editId_ = -1;
    std::int64_t editColumn_ = 0;
    std::u16string editText_;
};

}  // namespace kestrion
