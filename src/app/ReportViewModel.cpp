/*
 * Keeps the report table's state apart from its widgets. This state is a display list of record
 * identifiers in the current order, the scroll window over it, the pointed row and shift anchor,
 * the edit box's target, and a mirror of the store's selected flags. Rows are only positions in
 * displayList_, so RebuildDisplayList maps each remembered identifier back to a row through the
 * store's DisplayIndexOf and drops any role whose record is gone. Selection changes go through
 * SetSelectedId, which updates the store flag, the mirror bit, the count and the per-group tally
 * together. ResyncSelection rebuilds the mirror from the store whenever the two may differ. State
 * changes end by asking the host to repaint, and list rebuilds also tell it the list changed.
 */
#include "app/ReportViewModel.h"

#include <algorithm>
#include <bit>

#include "core/Catalogues.h"
#include "report/Measurement.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// Identifiers are 16-bit: the mirror of the selected flags is one bit per possible id.
constexpr std::size_t kIdSpace = 65536;
// 65536 / 64 = 1024 words. Identifier u lives at word u / 64, bit u % 64, so id 130 is word 2, bit
// 2.
constexpr std::size_t kSelectionWords = kIdSpace / 64;
// The value written to the store's pointedId when nothing is pointed; the model's own pointedId_
// uses -1 instead.
constexpr std::int64_t kNoPointedId = 0xFFFF;

// Rejects zero, negatives and anything at or above 65536, so an accepted id always indexes inside
// selectedBits_. The -1 that IdAt returns for a missing row fails here.
bool ValidId(std::int64_t id) {
    return id > 0 && id < static_cast<std::int64_t>(kIdSpace);
}

}  // namespace

// The mirror starts as 1024 zero words, with nothing selected. Text settings are read at once so
// CellText works before the first update.
CReportViewModel::CReportViewModel(CKestrionDoc& document, IReportViewHost& host,
                                   std::int64_t meterKind)
    : document_(document), host_(host), meterKind_(meterKind), selectedBits_(kSelectionWords, 0) {
    RefreshTextSettings();
}

void CReportViewModel::RefreshTextSettings() {
    // Rebuilt whole from the document and meter kind. Call it again after the table settings
    // change so cells use the new mask, units and notation.
    settings_ = ReportTextSettings(document_, meterKind_);
}

// The returned pointer refers into the store's container, so treat it as stale once the store
// changes. The search costs O(log n) because it relies on the ascending order.
const CMeasurement* CReportViewModel::RecordOf(std::int64_t id) const {
    if (!ValidId(id))
        return nullptr;
    // The records are kept in ascending identifier order.
    const auto& records = document_.store.Records();
    // Finds the first entry whose id is not less than the key. With ids {3, 7, 9}, key 7 lands on
    // 7, while key 8 lands on 9 and fails the equality test below.
    const auto it =
        std::lower_bound(records.begin(), records.end(), id,
                         [](const auto& entry, std::int64_t key) { return entry.first < key; });
    if (it == records.end() || it->first != id)
        return nullptr;
    return &it->second;
}

// --- lifecycle and display list ------------------------------------------------------------

void CReportViewModel::OnInitialUpdate() {
    // Selection is not carried across opening: the store's flags are cleared here and the mirror
    // just after, so both start empty.
    CMeasurementStore& store = document_.store;
    for (const auto& [id, record] : store.Records()) {
        if (record.selected != 0)
            store.SetSelected(id, false);
    }
    ClearSelectionMirror();
    headerSortColumn_ = 0;
    // Uses the saved key unless the store is empty. headerSortColumn_ is already 0, so no header
    // is highlighted even when the saved key is a column.
    RebuildDisplayList(store.Count() > 0 ? store.SortKey() : 0);
    const std::int64_t remembered = store.pointedId;
    // The remembered record is pointed again only if it still exists and its display index lands
    // on a row that really shows it.
    if (remembered != kNoPointedId && RecordOf(remembered) != nullptr) {
        const std::int64_t row = store.DisplayIndexOf(remembered);
        if (row >= 0 && row < RowCount() &&
            displayList_[static_cast<std::size_t>(row)] == remembered)
            Point(row);
    }
}

// An empty table: no rows, no order, nothing pointed, anchored or selected.
void CReportViewModel::ForgetRows() {
    displayList_.clear();
    sortKey_ = 0;
    headerSortColumn_ = 0;
    pointedRow_ = -1;
    pointedId_ = -1;
    anchorRow_ = -1;
    firstVisible_ = 0;
    // The store's flags are not touched here; both callers reach this with an empty store.
    ClearSelectionMirror();
}

void CReportViewModel::RebuildDisplayList(std::int64_t key) {
    CMeasurementStore& store = document_.store;
    if (store.Count() == 0) {
        // The empty-report path still notifies the host, so the graph and the repaint follow.
        ForgetRows();
        host_.DisplayListChanged();
        host_.Invalidate();
        return;
    }
    // The anchor is captured by id before the list is replaced, because anchorRow_ indexes the old
    // order. The pointed record is already kept by id in pointedId_.
    const std::int64_t anchorId = IdAt(anchorRow_);
    store.GetSortedIds(key, displayList_, false);
    sortKey_ = key;
    // Rows are places in the list; the records they name keep their roles wherever the new
    // order puts them, and a record that is gone loses them.
    const auto rowOf = [&](std::int64_t id) -> std::int64_t {
        // Negative ids, such as the -1 left by no anchor or no pointed record, map to no row.
        if (id < 0)
            return -1;
        const std::int64_t row = store.DisplayIndexOf(id);
        // The store's index is trusted only when the new list holds that same id at that row.
        // Being out of range or a mismatch means the record is not shown.
        if (row < 0 || row >= RowCount() || displayList_[static_cast<std::size_t>(row)] != id)
            return -1;
        return row;
    };
    pointedRow_ = rowOf(pointedId_);
    if (pointedRow_ < 0) {
        // When the pointed record has vanished, the store's remembered pointed id is also cleared,
        // but only if it still names this same record.
        if (pointedId_ >= 0 && store.pointedId == pointedId_)
            store.pointedId = kNoPointedId;
        pointedId_ = -1;
    }
    anchorRow_ = rowOf(anchorId);
    // Re-clamps the scroll position so the window fits the new length.
    ScrollTo(firstVisible_);
    // The store may have removed or re-flagged records, so the mirror is rebuilt from its flags.
    ResyncSelection();
    host_.DisplayListChanged();
    host_.Invalidate();
}

std::int64_t CReportViewModel::IdAt(std::int64_t row) const {
    if (row < 0 || row >= RowCount())
        return -1;
    return displayList_[static_cast<std::size_t>(row)];
}

void CReportViewModel::ClickHeader(std::int64_t columnBit) {
    // An open edit box is closed before any order change.
    CancelEdit();
    if (columnBit == 0)
        return;
    // A second click on the highlighted header returns to the natural order and removes the
    // highlight.
    if (columnBit == headerSortColumn_) {
        headerSortColumn_ = 0;
        RebuildDisplayList(0);
        return;
    }
    // A header always orders ascending; the natural order resets a direction left reversed.
    if (document_.store.Descending()) {
        // The scratch list receives the natural order and is discarded; displayList_ is left for
        // the rebuild below.
        CMeasurementStore::RecordIdList scratch;
        document_.store.GetSortedIds(0, scratch, false);
    }
    RebuildDisplayList(columnBit);
    // An empty report leaves no header highlighted, matching the rebuild's reset of the key to 0.
    headerSortColumn_ = RowCount() > 0 ? columnBit : 0;
}

// --- scrolling -----------------------------------------------------------------------------

void CReportViewModel::SetViewport(std::int64_t dataRows, bool allRowsFit) {
    // A negative row count becomes 0, then the current position is re-clamped to the new viewport.
    dataRows_ = std::max<std::int64_t>(dataRows, 0);
    allRowsFit_ = allRowsFit;
    ScrollTo(firstVisible_);
}

std::int64_t CReportViewModel::EndVisibleRow() const {
    // With first row 10, 20 data rows and 25 rows in all, this gives min(30, 25) = 25.
    return std::min(firstVisible_ + dataRows_, RowCount());
}

void CReportViewModel::ScrollTo(std::int64_t firstRow) {
    // While every row fits, the table never scrolls and the first visible row stays 0.
    firstVisible_ = allRowsFit_ ? 0 : ClampFirstVisibleRow(firstRow, RowCount(), dataRows_);
}

void CReportViewModel::ScrollBy(std::int64_t rows) {
    ScrollTo(firstVisible_ + rows);
    // ScrollTo itself never repaints; this wrapper adds the repaint.
    host_.Invalidate();
}

// Moves the window by the least needed: a row above comes to the top and a row below goes to the
// bottom. With first row 10, 20 data rows and row 35, first becomes 16. With 0 data rows only
// upward moves happen.
void CReportViewModel::EnsureVisible(std::int64_t row) {
    if (row < 0)
        return;
    std::int64_t first = firstVisible_;
    if (row < first)
        first = row;
    else if (dataRows_ > 0 && row >= first + dataRows_)
        first = row - dataRows_ + 1;
    ScrollTo(first);
}

// --- selection -----------------------------------------------------------------------------

bool CReportViewModel::IsSelectedId(std::int64_t id) const {
    // Invalid ids, including -1 for a missing row, read as unselected.
    if (!ValidId(id))
        return false;
    const auto u = static_cast<std::size_t>(id);
    return (selectedBits_[u / 64] >> (u % 64) & 1u) != 0;
}

bool CReportViewModel::IsSelectedRow(std::int64_t row) const {
    return IsSelectedId(IdAt(row));
}

void CReportViewModel::SetSelectedId(std::int64_t id, bool selected) {
    // This early return when nothing changes keeps the count and the group tallies from moving
    // twice for one record.
    if (IsSelectedId(id) == selected)
        return;
    const CMeasurement* record = RecordOf(id);
    // Ids with no record are ignored, so the mirror only ever holds existing records.
    if (record == nullptr)
        return;
    document_.store.SetSelected(id, selected);
    const auto u = static_cast<std::size_t>(id);
    // XOR flips exactly the bit the early return proved is in the other state.
    selectedBits_[u / 64] ^= std::uint64_t{1} << (u % 64);
    selectedCount_ += selected ? 1 : -1;
    // selectedGroups_ maps a group id to its number of selected records, and -1 means no group. A
    // group leaves the map when its count reaches 0, so the map's size is the number of groups
    // with a selection.
    if (record->groupId != -1) {
        std::int64_t& n = selectedGroups_[record->groupId];
        n += selected ? 1 : -1;
        if (n <= 0)
            selectedGroups_.erase(record->groupId);
    }
}

void CReportViewModel::ClearSelectionMirror() {
    // Clears the mirror only; the store's flags stay as they are.
    std::fill(selectedBits_.begin(), selectedBits_.end(), 0);
    selectedCount_ = 0;
    selectedGroups_.clear();
}

void CReportViewModel::ClearAllSelected() {
    // Only the selected records are visited, found through the mirror's set bits.
    for (std::size_t w = 0; w < selectedBits_.size(); ++w) {
        std::uint64_t word = selectedBits_[w];
        while (word != 0) {
            // countr_zero gives the lowest set bit, and word &= word - 1 clears it. For word
            // 0b1010 this yields bits 1 then 3, giving ids w*64+1 and w*64+3.
            const int b = std::countr_zero(word);
            word &= word - 1;
            document_.store.SetSelected(
                static_cast<std::int64_t>(w * 64 + static_cast<std::size_t>(b)), false);
        }
    }
    // The store's flags are cleared one by one above, then the mirror is reset in one pass.
    ClearSelectionMirror();
}

void CReportViewModel::SelectAll() {
    // The one key that touches every record: the selected flags live in the records, where
    // Delete Selected, Copy and the statistics look for them.
    CMeasurementStore& store = document_.store;
    for (const auto& [id, record] : store.Records()) {
        // Records already selected are skipped, so the count and each group tally rise once per
        // record.
        if (IsSelectedId(id))
            continue;
        store.SetSelected(id, true);
        selectedBits_[id / 64] |= std::uint64_t{1} << (id % 64);
        ++selectedCount_;
        if (record.groupId != -1)
            ++selectedGroups_[record.groupId];
    }
}

void CReportViewModel::ResyncSelection() {
    // Costs one pass over every record. The rebuild and Delete Selected use it to make the mirror
    // equal the store's flags.
    ClearSelectionMirror();
    for (const auto& [id, record] : document_.store.Records()) {
        if (record.selected == 0)
            continue;
        selectedBits_[id / 64] |= std::uint64_t{1} << (id % 64);
        ++selectedCount_;
        if (record.groupId != -1)
            ++selectedGroups_[record.groupId];
    }
}

// --- pointing ------------------------------------------------------------------------------

void CReportViewModel::SetPointedFlag(std::int64_t id, bool pointed) {
    // A flag no index depends on: set in place, without copying the record (an arrow key
    // held down points a new record each repeat).
    document_.store.SetPointed(id, pointed);
}

void CReportViewModel::Point(std::int64_t row) {
    // Rows outside the list are ignored.
    const std::int64_t id = IdAt(row);
    if (id < 0)
        return;
    // The old flag is cleared only for a different record, so pointing the same row again leaves
    // its flag set.
    if (pointedId_ >= 0 && pointedId_ != id)
        SetPointedFlag(pointedId_, false);
    SetPointedFlag(id, true);
    pointedRow_ = row;
    pointedId_ = id;
    // The store remembers the pointed record too, and OnInitialUpdate reads it back.
    document_.store.pointedId = id;
}

void CReportViewModel::ClearPointed() {
    if (pointedId_ >= 0)
        SetPointedFlag(pointedId_, false);
    pointedRow_ = -1;
    pointedId_ = -1;
    document_.store.pointedId = kNoPointedId;
}

// A plain click points and anchors without changing the selection, and Ctrl toggles the clicked
// record. Shift selects anchor-to-row inclusive, adding to the selection and keeping the anchor;
// with no valid anchor it only anchors. Shift+Ctrl only points. For example, anchor 4
// shift-clicked at row 2 selects rows 2, 3 and 4.
void CReportViewModel::ClickRow(std::int64_t row, structClickModifiers modifiers) {
    CancelEdit();
    if (IdAt(row) < 0)
        return;
    Point(row);
    if (!modifiers.shift && !modifiers.ctrl) {
        anchorRow_ = row;
    } else if (modifiers.shift && !modifiers.ctrl) {
        if (anchorRow_ < 0 || anchorRow_ >= RowCount()) {
            anchorRow_ = row;
        } else {
            const std::int64_t from = std::min(anchorRow_, row);
            const std::int64_t to = std::max(anchorRow_, row);
            for (std::int64_t r = from; r <= to; ++r) SetSelectedId(IdAt(r), true);
        }
    } else if (modifiers.ctrl && !modifiers.shift) {
        const std::int64_t id = IdAt(row);
        SetSelectedId(id, !IsSelectedId(id));
    }
    host_.Invalidate();
}

void CReportViewModel::ClickOutsideTable() {
    CancelEdit();
    if (pointedId_ < 0)
        return;
    ClearPointed();
    host_.Invalidate();
}

structPopupMenuState CReportViewModel::RightClickRow(std::int64_t row, int x, int y) {
    CancelEdit();
    // A click off the rows returns the default state, whose opens is false.
    if (IdAt(row) < 0)
        return {};
    Point(row);
    host_.Invalidate();
    return PopupMenu(x, y);
}

// With no rows the menu does not open. Otherwise every item starts enabled and only those needing
// a selection or repeat groups are narrowed; the popup offsets shift it from the click.
structPopupMenuState CReportViewModel::PopupMenu(int x, int y) const {
    structPopupMenuState menu;
    if (RowCount() == 0)
        return menu;
    menu.opens = true;
    menu.x = x + kReportPopupOffsetX;
    menu.y = y + kReportPopupOffsetY;
    menu.enabled.fill(true);
    const bool anySelected = selectedCount_ > 0;
    menu.enabled[3] = anySelected;  // Selection Statistics
    menu.enabled[5] = anySelected;  // Copy Selected
    menu.enabled[6] = anySelected;  // Cut Selected
    if (host_.HasRepeatGroups()) {
        const CMeasurement* pointed = RecordOf(pointedId_);
        menu.enabled[7] = pointed != nullptr && pointed->groupId != -1;
        // Requires selected records in at least two different groups, read from the group tally's
        // size.
        menu.enabled[8] = SelectedGroupCount() >= 2;
    } else {
        menu.enabled[7] = false;
        menu.enabled[8] = false;
    }
    return menu;
}

// Cases that act fall through to one repaint and true, while cases returning false skip the
// repaint.
bool CReportViewModel::OnKey(ReportViewKey key) {
    const std::int64_t count = RowCount();
    switch (key) {
        case ReportViewKey::Enter:
            if (pointedId_ < 0)
                return false;
            // Enter toggles the pointed record's selection.
            SetSelectedId(pointedId_, !IsSelectedId(pointedId_));
            break;
        case ReportViewKey::Escape:
            ClearAllSelected();
            ClearPointed();
            break;
        case ReportViewKey::PageUp:
            // PageUp moves the pointing to row 0 only if something was pointed, but always scrolls
            // to the top.
            if (pointedId_ >= 0 && count > 0)
                Point(0);
            ScrollTo(0);
            break;
        case ReportViewKey::PageDown:
            if (count == 0)
                return false;
            Point(count - 1);
            // Asks for the row past the end and leaves it to ClampFirstVisibleRow to bring the
            // window back within the table.
            ScrollTo(count);
            break;
        case ReportViewKey::Home:
            // Home selects every record and End clears the selection.
            SelectAll();
            break;
        case ReportViewKey::End:
            ClearAllSelected();
            break;
        case ReportViewKey::Up:
        case ReportViewKey::Down: {
            if (count == 0)
                return false;
            // With nothing pointed, the first arrow press points the top visible row (or the last
            // row if the window starts past it) without stepping.
            if (pointedRow_ < 0) {
                Point(std::min(firstVisible_, count - 1));
                break;
            }
            const std::int64_t step = key == ReportViewKey::Up ? -1 : 1;
            // Steps stop at the ends: Up on row 0 stays on row 0.
            const std::int64_t row = std::clamp<std::int64_t>(pointedRow_ + step, 0, count - 1);
            Point(row);
            EnsureVisible(row);
            break;
        }
        case ReportViewKey::Delete:
            // With more than one selected record the selection is deleted; otherwise only the
            // pointed record is. Both return their own result, and RefreshAfterDelete repaints
            // when something goes.
            if (selectedCount_ > 1)
                return DeleteSelected();
            if (pointedId_ >= 0)
                return DeletePointed();
            return false;
    }
    host_.Invalidate();
    return true;
}

bool CReportViewModel::DeleteAllShown() const {
    return document_.store.Count() > 0;
}

// --- cells ---------------------------------------------------------------------------------

std::u16string CReportViewModel::CellText(std::int64_t row, std::int64_t columnBit,
                                          bool printing) const {
    const std::int64_t id = IdAt(row);
    // A row outside the list gives empty text.
    if (id < 0)
        return {};
    const CMeasurement* record = RecordOf(id);
    // A shown id that the store cannot return shows the unreadable marker in the identifier column
    // only.
    if (record == nullptr)
        return columnBit == kColumnSampleId ? std::u16string(kUnreadableIdentifier)
                                            : std::u16string();
    return TableCellText(*record, columnBit, settings_.display, printing);
}

std::uint32_t CReportViewModel::RowBackground(std::int64_t row) const {
    const std::int64_t id = IdAt(row);
    const CMeasurement* record = RecordOf(id);
    // Two facts choose among four colours: whether the record is selected and whether it is
    // grouped.
    const bool grouped = record != nullptr && record->groupId != -1;
    const bool selected = IsSelectedId(id);
    if (selected)
        return grouped ? kRowSelectedGrouped : kRowSelected;
    return grouped ? kRowGrouped : kRowPlain;
}

bool CReportViewModel::NoteIdentifierWidth(double width) {
    // The stored width only grows, capped at kMaxIdentifierWidth. With widest 80, noting 95 under
    // a cap of 120 stores 95 and returns true; noting 90 afterwards returns false.
    const double capped = std::min(width, kMaxIdentifierWidth);
    if (capped <= widestIdentifier_)
        return false;
    widestIdentifier_ = capped;
    return true;
}

void CReportViewModel::ToggleSection(ReportSection section) {
    sections_.Toggle(section);
    host_.Invalidate();
}

// --- in-place edit -------------------------------------------------------------------------

bool CReportViewModel::BeginCellEdit(std::int64_t row, std::int64_t columnBit) {
    // Only the identifier and comment columns can be edited.
    if (columnBit != kColumnSampleId && columnBit != kColumnComment)
        return false;
    const CMeasurement* record = RecordOf(IdAt(row));
    if (record == nullptr)
        return false;
    // The box edits a record, not a row: the list may be reordered or shortened before
    // the operator presses Enter.
    editTarget_ = EditTarget::Cell;
    editId_ = IdAt(row);
    editColumn_ = columnBit;
    // The box opens with the field's current text.
    editText_ = columnBit == kColumnSampleId ? record->name : record->comment;
    return true;
}

void CReportViewModel::BeginNoteEdit() {
    editTarget_ = EditTarget::Note;
    editId_ = -1;
    editColumn_ = 0;
    // A note edit targets the document's note, so no record or column is kept.
    editText_ = document_.note;
}

std::int64_t CReportViewModel::EditRow() const {
    if (editTarget_ != EditTarget::Cell)
        return -1;
    // Recomputed from editId_ on each call, so it follows the record through reorders. The result
    // is -1 when no cell edit is open or the record is not shown.
    const std::int64_t row = document_.store.DisplayIndexOf(editId_);
    return IdAt(row) == editId_ ? row : -1;
}

void CReportViewModel::CancelEdit() {
    editTarget_ = EditTarget::None;
    editId_ = -1;
    editColumn_ = 0;
    editText_.clear();
}

bool CReportViewModel::CommitEdit(const std::u16string& text) {
    // The target is copied before CancelEdit clears it, so the box closes whether or not the write
    // succeeds.
    const EditTarget target = editTarget_;
    const std::int64_t id = editId_;
    const std::int64_t column = editColumn_;
    CancelEdit();
    if (target == EditTarget::Note) {
        if (text == document_.note)
            return false;
        document_.note = text;
        document_.SetModifiedFlag(true);
        host_.Invalidate();
        return true;
    }
    if (target != EditTarget::Cell)
        return false;
    CMeasurementStore& store = document_.store;
    CMeasurement record;
    // Works on a copy fetched from the store, so a record deleted since the box opened ends the
    // commit here.
    if (store.GetRecord(id, record) != kStoreOk)
        return false;
    // A record still held by the running cycle refuses the edit with a warning.
    if (AnyPending({id})) {
        host_.Messages().ShowMessage(kPendingEditRefused, kPendingCaption, MessageIcon::Warning,
                                     MessageButtons::Ok);
        return false;
    }
    std::u16string& field = column == kColumnSampleId ? record.name : record.comment;
    // Unchanged text writes nothing and leaves the modified flag as it is.
    if (field == text)
        return false;
    field = text;
    // Only the one edited field is written back, named by the name or comment field constant.
    store.UpdateField(column == kColumnSampleId ? kFieldName : kFieldComment, record, id);
    document_.SetModifiedFlag(true);
    // A table ordered by the edited field shows the record at its new place.
    if (sortKey_ == column)
        RebuildDisplayList(sortKey_);
    host_.Invalidate();
    return true;
}

// --- delete commands -----------------------------------------------------------------------

bool CReportViewModel::AnyPending(const std::vector<std::int64_t>& ids) {
    // The pending list is fetched once, then each pending id is searched linearly in ids.
    const std::vector<std::int64_t> pending = host_.PendingRecordIds();
    for (std::int64_t p : pending)
        if (std::find(ids.begin(), ids.end(), p) != ids.end())
            return true;
    return false;
}

bool CReportViewModel::AnySelectedPending() {
    // Reads the mirror, so the selection must be current; DeleteSelected resyncs just before
    // calling this.
    for (std::int64_t p : host_.PendingRecordIds())
        if (IsSelectedId(p))
            return true;
    return false;
}

void CReportViewModel::RefreshAfterDelete() {
    document_.SetModifiedFlag(true);
    // Rows shift after removal, so the anchor is dropped; the callers deal with the pointed record
    // themselves.
    anchorRow_ = -1;
    RebuildDisplayList(sortKey_);
    if (RowCount() == 0)
        headerSortColumn_ = 0;
    host_.RecordsDeleted();
    host_.Invalidate();
}

bool CReportViewModel::DeleteSelected() {
    // The store's flags are what RemoveSelected removes: look at exactly those.
    ResyncSelection();
    // With nothing selected, no question is asked.
    if (selectedCount_ == 0)
        return false;
    IOperatorMessages& messages = host_.Messages();
    // One selected record held by the cycle refuses the whole delete.
    if (AnySelectedPending()) {
        messages.ShowMessage(kPendingDeleteRefused, kDeleteSelectedCaption, MessageIcon::Warning,
                             MessageButtons::Ok);
        return false;
    }
    if (messages.ShowMessage(kDeleteSelectedQuestion, kDeleteSelectedCaption, MessageIcon::Warning,
                             MessageButtons::OkCancel) != MessageAnswer::Ok)
        return false;
    // Pointing is dropped first when the pointed record is about to go, so the rebuild does not
    // look for it.
    if (pointedId_ >= 0 && IsSelectedId(pointedId_)) {
        pointedRow_ = -1;
        pointedId_ = -1;
        document_.store.pointedId = kNoPointedId;
    }
    const std::int64_t removed = document_.store.RemoveSelected();
    // The mirror is emptied here, and the rebuild inside RefreshAfterDelete refills it from the
    // store's remaining flags.
    ClearSelectionMirror();
    RefreshAfterDelete();
    // True only when at least one record was actually removed.
    return removed > 0;
}

bool CReportViewModel::DeletePointed() {
    const std::int64_t id = pointedId_;
    if (id < 0 || RecordOf(id) == nullptr)
        return false;
    IOperatorMessages& messages = host_.Messages();
    if (AnyPending({id})) {
        messages.ShowMessage(kPendingDeleteRefused, kDeleteSelectedCaption, MessageIcon::Warning,
                             MessageButtons::Ok);
        return false;
    }
    if (messages.ShowMessage(kDeletePointedQuestion, kDeleteSelectedCaption, MessageIcon::Warning,
                             MessageButtons::OkCancel) != MessageAnswer::Ok)
        return false;
    // Unselects the record first so the count and the group tally drop it before it is removed.
    SetSelectedId(id, false);
    pointedRow_ = -1;
    pointedId_ = -1;
    document_.store.pointedId = kNoPointedId;
    document_.store.Remove(id);
    RefreshAfterDelete();
    return true;
}

bool CReportViewModel::DeleteAll() {
    CMeasurementStore& store = document_.store;
    if (store.Count() == 0)
        return false;
    IOperatorMessages& messages = host_.Messages();
    for (std::int64_t p : host_.PendingRecordIds()) {
        // Only pending ids that name an existing record refuse the delete; any others are ignored.
        if (RecordOf(p) != nullptr) {
            messages.ShowMessage(kPendingDeleteRefused, kDeleteAllCaption, MessageIcon::Warning,
                                 MessageButtons::Ok);
            return false;
        }
    }
    if (messages.ShowMessage(kDeleteAllQuestion, kDeleteAllCaption, MessageIcon::Warning,
                             MessageButtons::OkCancel) != MessageAnswer::Ok)
        return false;
    // After clearing, the store's pointed id is reset, any edit is cancelled and the rows are
    // forgotten. The host hears AllRecordsDeleted before DisplayListChanged.
    store.Clear();
    store.pointedId = kNoPointedId;
    document_.SetModifiedFlag(true);
    CancelEdit();
    ForgetRows();
    host_.AllRecordsDeleted();
    host_.DisplayListChanged();
    host_.Invalidate();
    return true;
}

}  // namespace kestrion
