// Automatic positions of new samples: the next depth of a core or down-hole survey (with the
// optional stop at a maximum depth) and the next cell of a serpentine walk over a surface
// grid; and the operator's later edit of a stored record's position.
#include "acquisition/Sequencer.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// Coordinates a hair off zero are what the steps of a walk over decimal increments leave
// behind where the grid crosses zero (x - dx from x = dx may leave -1e-12).
constexpr double kZeroSlack = 9e-11;

// An excess of the next depth over the maximum counts only beyond this share of the
// increment: the sum of decimal figures held in binary may come out a hair above a
// maximum it equals (1.15 + 0.05 reads as 1.2000000000000002).
constexpr double kDepthTolerance = 1e-9;

CGreat Magnitude(const CGreat& value) {
    return value.IsNegative() ? -value : value;
}

// `value`, or exactly 0 when it lies within the slack of zero and a step of `increment`
// cannot mean to land there.
CGreat SnapToZero(const CGreat& value, const CGreat& increment) {
    const CGreat size = Magnitude(value);
    if (size < CGreat(kZeroSlack) && size * 2 < Magnitude(increment))
        return CGreat(0.0);
    return value;
}

}  // namespace

bool CAcquisitionSequencer::IsDepthLimitReached(const CGreat& depth) const {
    CGreat next = depth;
    next = next + document.depthIncrement;
    CGreat excess = next;
    excess = excess - document.maxDepth;
    return excess > Magnitude(document.depthIncrement) * kDepthTolerance;
}

CGreat CAcquisitionSequencer::NextDepth() {
    if (position.depthReset || document.store.Count() == 0) {
        position.depthReset = false;
        depthWalk.anchored = true;
        depthWalk.base = document.initialDepth;
        depthWalk.increment = document.depthIncrement;
        depthWalk.steps = 0;
        depthWalk.last = document.initialDepth;
        return document.initialDepth;
    }
    // The walk goes on from the previous sample. While that sample holds the walk's own
    // last depth the count goes on; a previous sample from elsewhere (a report opened with
    // records, a record put back after a merge) or a changed increment starts the count
    // again from the previous sample's depth.
    CGreat increment;
    increment = document.depthIncrement;
    if (!depthWalk.anchored || !nextTemplate.depth.SameMantissaAndExponent(depthWalk.last) ||
        !increment.SameMantissaAndExponent(depthWalk.increment)) {
        depthWalk.anchored = true;
        depthWalk.base = nextTemplate.depth;
        depthWalk.increment = increment;
        depthWalk.steps = 0;
    }
    ++depthWalk.steps;
    CGreat depth = depthWalk.base;
    depth = depth + depthWalk.increment * depthWalk.steps;
    depthWalk.last = depth;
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

    // The walk is steered by the cell counters alone; the coordinates follow them, so a
    // grid anywhere on the plane (one laid out around a reference point has negative X or
    // Y) is walked like one that starts at 0.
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
        // A grid of one cell is done with its first.
        last = nx == 1 && ny == 1;
    } else if (row % 2 == 0) {
        // Even rows run towards +X.
        if (column + 1 < nx) {
            x = SnapToZero(x + document.gridIncrementX, document.gridIncrementX);
            ++column;
        } else {
            y = SnapToZero(y + document.gridIncrementY, document.gridIncrementY);
            ++row;
            column = nx - 1;
        }
        last = row + 1 >= ny && column + 1 >= nx && !(row % 2 != 0 && row < ny);
    } else {
        // Odd rows run back towards -X, to the grid's first column.
        if (column - 1 < 0) {
            y = SnapToZero(y + document.gridIncrementY, document.gridIncrementY);
            ++row;
            column = 0;
        } else {
            x = SnapToZero(x - document.gridIncrementX, document.gridIncrementX);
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

void CAcquisitionSequencer::ResumeGridWalk() {
    const auto& records = document.store.Records();
    if (document.autoGrid == 0 || records.empty())
        return;
    const CMeasurement& latest = records.rbegin()->second;
    const bool onGrid = latest.gridColumn >= 0 && latest.gridColumn < document.gridCountX &&
                        latest.gridRow >= 0 && latest.gridRow < document.gridCountY;
    if (!onGrid) {
        gridRestart = true;
        return;
    }
    gridCursorX = latest.positionX;
    gridCursorY = latest.positionY;
    cursorColumn = latest.gridColumn;
    cursorRow = latest.gridRow;
    gridRestart = false;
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
