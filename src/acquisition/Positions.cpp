// Automatic positions of new samples: the next depth of a core or down-hole survey (with the
// optional stop at a maximum depth) and the next cell of a serpentine walk over a surface
// grid; and the operator's later edit of a stored record's position.
#include "acquisition/Sequencer.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// X positions a hair below zero are what the subtractions of a walk back to the grid's
// edge leave behind.
constexpr double kZeroSlack = -9e-11;

}  // namespace

bool CAcquisitionSequencer::IsDepthLimitReached(const CGreat& depth) const {
    CGreat next = depth;
    next = next + document.depthIncrement;
    return next > document.maxDepth;
}

CGreat CAcquisitionSequencer::NextDepth() {
    if (position.depthReset || document.store.Count() == 0) {
        position.depthReset = false;
        return document.initialDepth;
    }
    CGreat depth = nextTemplate.depth;
    depth = depth + document.depthIncrement;
    return depth;
}

void CAcquisitionSequencer::AssignPosition(CMeasurement& record) {
    const bool repeat = record.groupId > 0;
    if (document.autoDepth != 0) {
        // A repeat is the same sample again, at the same depth.
        const CGreat depth = repeat ? nextTemplate.depth : NextDepth();
        record.SetDepth(depth);
        if (document.autoDepthInterruption != 0 && IsDepthLimitReached(depth))
            position.state = RUN_LIMIT_REACHED;
    }
    if (document.autoGrid != 0 && NextGridCell(record)) {
        position.state = RUN_LIMIT_REACHED;
        gridRestart = true;
    }
}

bool CAcquisitionSequencer::NextGridCell(CMeasurement& record) {
    const std::int32_t nx = document.gridCountX;
    const std::int32_t ny = document.gridCountY;
    CGreat x = gridCursorX;
    CGreat y = gridCursorY;
    std::int32_t column = cursorColumn;
    std::int32_t row = cursorRow;
    bool last = false;

    if (record.groupId > 0) {
        // A repeat takes the cell of the reading it repeats. It ends the grid only when that
        // cell is the walk's last one; with a single column the walk counts rows from 1.
        x = lastMeasurement.positionX;
        y = lastMeasurement.positionY;
        column = lastMeasurement.gridColumn;
        row = lastMeasurement.gridRow;
        const std::int32_t lastRow = nx == 1 ? ny : ny - 1;
        const std::int32_t lastColumn = (nx == 1 || lastRow % 2 != 0) ? 0 : nx - 1;
        last = row >= lastRow && column == lastColumn;
    } else if (document.store.Count() == 0 || gridRestart) {
        x = document.gridStartX;
        y = document.gridStartY;
        gridRestart = false;
        column = 0;
        row = nx == 1 ? 1 : 0;
    } else if (row % 2 == 0) {
        // Even rows run towards +X.
        if (column + 1 < nx) {
            x = x + document.gridIncrementX;
            ++column;
        } else {
            y = y + document.gridIncrementY;
            ++row;
            column = nx - 1;
        }
        last = row + 1 >= ny && column + 1 >= nx && !(row % 2 != 0 && row < ny);
    } else {
        // Odd rows run back towards -X.
        CGreat back = x;
        back = back - document.gridIncrementX;
        if (back > CGreat(kZeroSlack) && back < CGreat(0.0))
            back = CGreat(0.0);
        if (column - 1 < 0 || back.IsNegative()) {
            y = y + document.gridIncrementY;
            ++row;
            column = 0;
        } else {
            x = back;
            --column;
        }
        last = column == 0 && row + 1 >= ny && !(ny % 2 != 0 && row < ny);
    }

    record.SetPosition(x, y);
    record.gridColumn = column;
    record.gridRow = row;
    gridCursorX = x;
    gridCursorY = y;
    cursorColumn = column;
    cursorRow = row;
    return last;
}

bool CAcquisitionSequencer::EditPosition(const CMeasurement& edited) {
    const std::int64_t id = edited.recordId;
    if (id == -1)
        return false;
    // A failed update must not clear a modified mark that earlier changes set: the report
    // would then close without asking to save them.
    const bool positionDone = document.store.UpdateField(kFieldPosition, edited, id) == kStoreOk;
    if (positionDone)
        document.SetModifiedFlag(true);
    const bool depthDone = document.store.UpdateField(kFieldDepth, edited, id) == kStoreOk;
    if (depthDone)
        document.SetModifiedFlag(true);
    // The end of the cycle writes the pending copies back over the store; the copy of a
    // record of the cycle in progress must carry the edit, or the edit would be undone.
    for (CMeasurement& pending : pendingGroup) {
        if (pending.recordId == id) {
            pending.positionX = edited.positionX;
            pending.positionY = edited.positionY;
            pending.depth = edited.depth;
        }
    }
    view_.Refresh();
    return positionDone && depthDone;
}

}  // namespace kestrion
