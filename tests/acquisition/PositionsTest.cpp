// Automatic positions: the depth walk with its maximum, the serpentine grid walk, repeats
// that keep their sample's place, and the operator's edit of a stored position.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "ProcessingFixture.h"

namespace kestrion::testing {
namespace {

class PositionTest : public ProcessingFixture {
protected:
    // One new sample as the sequencer builds it: positioned, stored, and the template of
    // the next. Returns the stored copy.
    CMeasurement Next(std::int64_t groupId = -1) {
        CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, 1e-4, At(10, 0, 0), u"S");
        record.groupId = groupId;
        ArrangeState(seq).position.state = RUN_MEASURING;
        seq.AssignPosition(record);
        doc.store.Insert(record);
        ArrangeState(seq).nextTemplate = record;
        ArrangeState(seq).lastMeasurement = record;
        return record;
    }
    void Grid(std::int32_t nx, std::int32_t ny) {
        doc.autoGrid = 1;
        doc.gridCountX = nx;
        doc.gridCountY = ny;
        doc.gridStartX = CGreat(1.0);
        doc.gridStartY = CGreat(2.0);
        doc.gridIncrementX = CGreat(0.5);
        doc.gridIncrementY = CGreat(0.25);
    }
};

TEST_F(PositionTest, TheDepthLimitIsPassedOnlyWhenTheNextDepthWouldExceedIt) {
    struct Case {
        double depth, increment, maximum;
        bool reached;
    };
    const Case cases[] = {
        {0.15, 0.05, 0.2, false},  // 0.2 is not beyond 0.2
        {0.2, 0.05, 0.2, true},
        {0.0, 0.05, 0.0, true},  // a maximum of 0 stops any positive step
        {0.0, 0.0, 0.0, false},
        {1.0, 0.5, 10.0, false},
        {9.6, 0.5, 10.0, true},
        // Round settings whose sum comes out a hair above the maximum in binary
        // (1.15 + 0.05 reads as 1.2000000000000002; 0.7 + 0.1 + 0.1 + 0.1 as 0.99999...).
        {1.15, 0.05, 1.2, false},
        {1.1500000000000001, 0.05, 1.2, false},
        {0.9999999999999999, 0.1, 1.0, true},
        {0.48, 0.02, 0.5, false},
        // The tolerance is far below the increment: a real excess still counts.
        {1.150001, 0.05, 1.2, true},
        {1.2, 0.05, 1.2, true},
    };
    for (const Case& c : cases) {
        doc.depthIncrement = CGreat(c.increment);
        doc.maxDepth = CGreat(c.maximum);
        EXPECT_EQ(seq.IsDepthLimitReached(CGreat(c.depth)), c.reached)
            << c.depth << " + " << c.increment << " > " << c.maximum;
    }
}

// The n-th depth is the initial depth + n increments; the sample AT the maximum is taken
// and reaches the limit, and no sample beyond it is asked for.
TEST_F(PositionTest, TheDepthWalkStopsAtItsMaximum) {
    struct Case {
        double initial, increment, maximum;
        std::size_t samples;
    };
    const Case cases[] = {
        {0.0, 0.05, 0.2, 5},  {1.0, 0.05, 1.2, 5},   {0.0, 0.1, 1.0, 11},
        {0.0, 0.02, 0.5, 26}, {2.5, 0.25, 10.0, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.initial << " by " << c.increment << " to " << c.maximum);
        doc.store.Clear();
        doc.autoDepth = 1;
        doc.autoDepthInterruption = 1;
        doc.initialDepth = CGreat(c.initial);
        doc.depthIncrement = CGreat(c.increment);
        doc.maxDepth = CGreat(c.maximum);
        std::size_t taken = 0;
        double lastDepth = -1.0;
        // Twice the expected number at most, so that a walk that misses its end still stops.
        while (taken < 2 * c.samples) {
            const CMeasurement record = Next();
            EXPECT_NEAR(record.depth.ToDouble(),
                        c.initial + static_cast<double>(taken) * c.increment, 1e-12)
                << "sample " << taken;
            lastDepth = record.depth.ToDouble();
            ++taken;
            if (seq.RunState().position.state == RUN_LIMIT_REACHED)
                break;
        }
        EXPECT_EQ(taken, c.samples);
        // The last sample lies on the maximum itself, not a binary hair off it.
        EXPECT_EQ(lastDepth, c.maximum);
        // The limit holds at the start of the next run too.
        EXPECT_TRUE(seq.IsDepthLimitReached(seq.RunState().nextTemplate.depth));
    }
}

// The count of increments goes on from the walk's own last depth; a previous sample the
// walk did not give (a report opened with records, a record put back after a merge) or a
// new increment starts it again from that sample's depth.
TEST_F(PositionTest, TheDepthCountStartsAgainFromAForeignPreviousSample) {
    doc.autoDepth = 1;
    doc.initialDepth = CGreat(0.0);
    doc.depthIncrement = CGreat(0.1);
    doc.maxDepth = CGreat(100.0);
    Next();
    Next();
    EXPECT_NEAR(Next().depth.ToDouble(), 0.2, 1e-12);

    ArrangeState(seq).nextTemplate.depth = CGreat(5.0);
    EXPECT_NEAR(Next().depth.ToDouble(), 5.1, 1e-12);
    EXPECT_NEAR(Next().depth.ToDouble(), 5.2, 1e-12);

    doc.depthIncrement = CGreat(0.5);
    EXPECT_NEAR(Next().depth.ToDouble(), 5.7, 1e-12);
    EXPECT_NEAR(Next().depth.ToDouble(), 6.2, 1e-12);

    // A walk counted from a reset ignores where the last one stood.
    ArrangeState(seq).position.depthReset = true;
    EXPECT_NEAR(Next().depth.ToDouble(), 0.0, 1e-12);
    EXPECT_NEAR(Next().depth.ToDouble(), 0.5, 1e-12);
}

TEST_F(PositionTest, WithoutTheAutoStopTheWalkGoesOn) {
    doc.autoDepth = 1;
    doc.initialDepth = CGreat(1.0);
    doc.depthIncrement = CGreat(0.5);
    doc.maxDepth = CGreat(0.2);
    Next();
    const CMeasurement second = Next();
    EXPECT_NEAR(second.depth.ToDouble(), 1.5, 1e-12);
    EXPECT_EQ(seq.RunState().position.state, RUN_MEASURING);
}

TEST_F(PositionTest, TheInitialDepthStartsAReportAndFollowsAReset) {
    doc.autoDepth = 1;
    doc.initialDepth = CGreat(2.0);
    doc.depthIncrement = CGreat(0.1);
    doc.maxDepth = CGreat(100.0);
    ArrangeState(seq).nextTemplate.depth = CGreat(7.0);
    EXPECT_NEAR(Next().depth.ToDouble(), 2.0, 1e-12);  // empty report, no reset asked
    EXPECT_NEAR(Next().depth.ToDouble(), 2.1, 1e-12);
    ArrangeState(seq).position.depthReset = true;
    EXPECT_NEAR(Next().depth.ToDouble(), 2.0, 1e-12);
    EXPECT_FALSE(seq.RunState().position.depthReset);
    EXPECT_NEAR(Next().depth.ToDouble(), 2.1, 1e-12);
}

TEST_F(PositionTest, ARepeatKeepsTheDepthOfTheRepeatedSample) {
    doc.autoDepth = 1;
    doc.initialDepth = CGreat(0.0);
    doc.depthIncrement = CGreat(0.05);
    doc.maxDepth = CGreat(10.0);
    Next();
    const CMeasurement repeated = Next();
    const CMeasurement repeat = Next(repeated.recordId);
    EXPECT_NEAR(repeat.depth.ToDouble(), 0.05, 1e-12);
    EXPECT_NEAR(Next().depth.ToDouble(), 0.1, 1e-12);
}

struct Cell {
    double x, y;
    std::int32_t column, row;
    bool last;
};

TEST_F(PositionTest, TheGridIsWalkedInASerpentine) {
    struct Case {
        const char* label;
        std::int32_t nx, ny;
        std::vector<Cell> walk;
    };
    const Case cases[] = {
        {"3 x 2",
         3,
         2,
         {{1.0, 2.0, 0, 0, false},
          {1.5, 2.0, 1, 0, false},
          {2.0, 2.0, 2, 0, false},
          {2.0, 2.25, 2, 1, false},
          {1.5, 2.25, 1, 1, false},
          {1.0, 2.25, 0, 1, true},
          // The end of the grid restarts the walk.
          {1.0, 2.0, 0, 0, false}}},
        // A single column moves one row each time; its rows count from 1.
        {"1 x 3",
         1,
         3,
         {{1.0, 2.0, 0, 1, false},
          {1.0, 2.25, 0, 2, false},
          {1.0, 2.5, 0, 3, true},
          {1.0, 2.0, 0, 1, false}}},
        {"2 x 3",
         2,
         3,
         {{1.0, 2.0, 0, 0, false},
          {1.5, 2.0, 1, 0, false},
          {1.5, 2.25, 1, 1, false},
          {1.0, 2.25, 0, 1, false},
          {1.0, 2.5, 0, 2, false},
          {1.5, 2.5, 1, 2, true}}},
    };
    for (const Case& c : cases) {
        doc.store.Clear();
        Grid(c.nx, c.ny);
        for (std::size_t i = 0; i < c.walk.size(); ++i) {
            const Cell& want = c.walk[i];
            const CMeasurement record = Next();
            EXPECT_NEAR(record.positionX.ToDouble(), want.x, 1e-12) << c.label << " #" << i;
            EXPECT_NEAR(record.positionY.ToDouble(), want.y, 1e-12) << c.label << " #" << i;
            EXPECT_EQ(record.gridColumn, want.column) << c.label << " #" << i;
            EXPECT_EQ(record.gridRow, want.row) << c.label << " #" << i;
            EXPECT_EQ(seq.RunState().position.state == RUN_LIMIT_REACHED, want.last)
                << c.label << " #" << i;
            EXPECT_EQ(seq.RunState().gridRestart, want.last) << c.label << " #" << i;
            EXPECT_EQ(seq.RunState().cursorColumn, want.column) << c.label << " #" << i;
            EXPECT_EQ(seq.RunState().cursorRow, want.row) << c.label << " #" << i;
        }
    }
}

// Every grid, wherever it lies on the plane, is walked cell by cell in serpentine order:
// each cell once, none outside the grid, the end reached on the last cell, and the walk
// after it starting again at the grid's start.
TEST_F(PositionTest, EveryCellOfAnyGridIsVisitedOnceInSerpentineOrder) {
    struct Case {
        std::int32_t nx, ny;
        double x0, y0, dx, dy;
    };
    const Case cases[] = {
        {3, 2, -1.5, 1.0, 0.5, 0.25},  // the grid of the reported fault
        {3, 2, 0.0, 0.0, 0.5, 0.25},     {3, 2, 1.0, 2.0, 0.5, 0.25},
        {4, 3, -2.0, -1.5, 1.0, 0.5},     // both axes negative, odd row count
        {4, 3, -1.05, -0.7, 0.35, 0.35},  // crosses zero on decimal increments
        {4, 3, 0.0, 0.0, 0.1, 0.1},      {5, 4, -0.3, -0.2, 0.1, 0.1},
        {1, 4, -3.0, -1.0, 0.5, 0.5},  // one column
        {1, 1, -3.0, -1.0, 0.5, 0.5},  // one cell
        {4, 1, -1.0, 5.0, 0.5, 0.5},   // one row
        {2, 5, 2.0, -0.5, 0.25, 0.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.nx << " x " << c.ny << " from (" << c.x0 << ", " << c.y0 << ")");
        doc.store.Clear();
        ArrangeState(seq).gridRestart = false;
        doc.autoGrid = 1;
        doc.gridCountX = c.nx;
        doc.gridCountY = c.ny;
        doc.gridStartX = CGreat(c.x0);
        doc.gridStartY = CGreat(c.y0);
        doc.gridIncrementX = CGreat(c.dx);
        doc.gridIncrementY = CGreat(c.dy);
        // Rows run alternately towards +X and back; a single column counts its rows from 1.
        std::vector<std::pair<std::int32_t, std::int32_t>> order;
        for (std::int32_t row = 0; row < c.ny; ++row)
            for (std::int32_t k = 0; k < c.nx; ++k)
                order.emplace_back(row % 2 == 0 ? k : c.nx - 1 - k, row);
        std::set<std::pair<std::int32_t, std::int32_t>> visited;
        for (std::size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(i);
            const auto [column, row] = order[i];
            const CMeasurement record = Next();
            const double x = record.positionX.ToDouble();
            const double y = record.positionY.ToDouble();
            EXPECT_NEAR(x, c.x0 + column * c.dx, 1e-9);
            EXPECT_NEAR(y, c.y0 + row * c.dy, 1e-9);
            // A coordinate meant to be zero is zero, not the rounding left of the steps.
            if (std::fabs(c.x0 + column * c.dx) < 1e-9) {
                EXPECT_EQ(x, 0.0);
            }
            if (std::fabs(c.y0 + row * c.dy) < 1e-9) {
                EXPECT_EQ(y, 0.0);
            }
            EXPECT_EQ(record.gridColumn, column);
            EXPECT_EQ(record.gridRow, c.nx == 1 ? row + 1 : row);
            visited.insert({record.gridColumn, record.gridRow});
            const bool last = i + 1 == order.size();
            EXPECT_EQ(seq.RunState().position.state == RUN_LIMIT_REACHED, last);
            EXPECT_EQ(seq.RunState().gridRestart, last);
        }
        EXPECT_EQ(visited.size(), order.size());
        const CMeasurement again = Next();
        EXPECT_NEAR(again.positionX.ToDouble(), c.x0, 1e-12);
        EXPECT_NEAR(again.positionY.ToDouble(), c.y0, 1e-12);
        EXPECT_EQ(again.gridColumn, 0);
        EXPECT_EQ(seq.RunState().position.state == RUN_LIMIT_REACHED, c.nx == 1 && c.ny == 1);
    }
}

// On a grid left of zero a repeat still takes its reading's cell, and the walk goes on
// from there to the grid's last cell.
TEST_F(PositionTest, ARepeatOnAGridLeftOfZeroTakesItsReadingsCell) {
    Grid(3, 2);
    doc.gridStartX = CGreat(-1.5);
    for (int i = 0; i < 4; ++i) Next();
    const CMeasurement fifth = Next();
    EXPECT_NEAR(fifth.positionX.ToDouble(), -1.0, 1e-12);
    EXPECT_NEAR(fifth.positionY.ToDouble(), 2.25, 1e-12);
    const CMeasurement repeat = Next(fifth.recordId);
    EXPECT_NEAR(repeat.positionX.ToDouble(), -1.0, 1e-12);
    EXPECT_NEAR(repeat.positionY.ToDouble(), 2.25, 1e-12);
    EXPECT_EQ(repeat.gridColumn, 1);
    EXPECT_EQ(repeat.gridRow, 1);
    EXPECT_EQ(seq.RunState().position.state, RUN_MEASURING);
    const CMeasurement sixth = Next();
    EXPECT_NEAR(sixth.positionX.ToDouble(), -1.5, 1e-12);
    EXPECT_NEAR(sixth.positionY.ToDouble(), 2.25, 1e-12);
    EXPECT_EQ(sixth.gridColumn, 0);
    EXPECT_EQ(seq.RunState().position.state, RUN_LIMIT_REACHED);
}

TEST_F(PositionTest, AWalkBackToTheEdgeLandsOnZeroExactly) {
    // x - dx leaves -1e-12: without the snap to zero the walk would leave the row early.
    Grid(3, 2);
    CMeasurement earlier = Reading(MEAS_SUSCEPTIBILITY, 1e-4, At(10, 0, 0));
    doc.store.Insert(earlier);  // not the first record of the report
    doc.gridIncrementX = CGreat(0.100000000001);
    ArrangeState(seq).gridCursorX = CGreat(0.1);
    ArrangeState(seq).gridCursorY = CGreat(0.25);
    ArrangeState(seq).cursorColumn = 1;
    ArrangeState(seq).cursorRow = 1;
    CMeasurement record = Reading(MEAS_SUSCEPTIBILITY, 1e-4, At(10, 0, 0));
    EXPECT_TRUE(seq.NextGridCell(record));
    EXPECT_TRUE(record.positionX.IsZero());
    EXPECT_NEAR(record.positionY.ToDouble(), 0.25, 1e-15);
    EXPECT_EQ(record.gridColumn, 0);
    EXPECT_EQ(record.gridRow, 1);
}

TEST_F(PositionTest, ARepeatOnTheGridTakesItsSamplesCell) {
    Grid(3, 2);
    Next();
    const CMeasurement repeated = Next();
    const CMeasurement repeat = Next(repeated.recordId);
    EXPECT_NEAR(repeat.positionX.ToDouble(), 1.5, 1e-12);
    EXPECT_EQ(repeat.gridColumn, 1);
    EXPECT_EQ(repeat.gridRow, 0);
    EXPECT_EQ(seq.RunState().position.state, RUN_MEASURING);
    // The walk goes on from there.
    EXPECT_NEAR(Next().positionX.ToDouble(), 2.0, 1e-12);
}

TEST_F(PositionTest, ARepeatEndsTheGridOnlyOnItsLastCell) {
    Grid(3, 2);
    for (int i = 0; i < 4; ++i) Next();
    // A repeat in the last row, but not of the last cell.
    const CMeasurement fourth = seq.RunState().lastMeasurement;
    Next(fourth.recordId);
    EXPECT_EQ(seq.RunState().position.state, RUN_MEASURING);
    Next();
    const CMeasurement sixth = Next();
    ASSERT_EQ(seq.RunState().position.state, RUN_LIMIT_REACHED);
    ArrangeState(seq).gridRestart = false;
    const CMeasurement repeat = Next(sixth.recordId);
    EXPECT_EQ(seq.RunState().position.state, RUN_LIMIT_REACHED);
    EXPECT_TRUE(seq.RunState().gridRestart);
    EXPECT_EQ(repeat.gridColumn, 0);
    EXPECT_EQ(repeat.gridRow, 1);
}

// A run set up on a report that already holds records (a report opened again, a new
// window) goes on from the latest record's cell, or starts the grid again when that record
// lies off the grid.
TEST_F(PositionTest, AWalkSetUpOnAReportWithRecordsGoesOnFromTheLatestCell) {
    struct Case {
        const char* what;
        std::int32_t latestColumn, latestRow;
        std::int32_t nextColumn, nextRow;
    };
    const Case cases[] = {
        {"along an even row", 1, 0, 2, 0},     {"end of an even row", 2, 0, 2, 1},
        {"along an odd row", 1, 1, 0, 1},      {"off the grid", 7, 0, 0, 0},
        {"a row beyond the grid", 0, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.store.Clear();
        Grid(3, 3);
        doc.gridStartX = CGreat(-1.5);
        CMeasurement latest = Reading(MEAS_SUSCEPTIBILITY, 1e-4, At(10, 0, 0), u"S");
        latest.SetPosition(CGreat(-1.5 + 0.5 * c.latestColumn), CGreat(2.0 + 0.25 * c.latestRow));
        latest.gridColumn = c.latestColumn;
        latest.gridRow = c.latestRow;
        doc.store.Insert(latest);
        // A fresh run: its walk state is what a new sequencer has.
        ArrangeState(seq).gridCursorX = CGreat(0.0);
        ArrangeState(seq).gridCursorY = CGreat(0.0);
        ArrangeState(seq).cursorColumn = 0;
        ArrangeState(seq).cursorRow = 0;
        ArrangeState(seq).gridRestart = false;
        seq.ResumeGridWalk();
        const CMeasurement next = Next();
        EXPECT_EQ(next.gridColumn, c.nextColumn);
        EXPECT_EQ(next.gridRow, c.nextRow);
        EXPECT_NEAR(next.positionX.ToDouble(), -1.5 + 0.5 * c.nextColumn, 1e-9);
        EXPECT_NEAR(next.positionY.ToDouble(), 2.0 + 0.25 * c.nextRow, 1e-9);
    }

    // Without automatic grid positions the walk is left alone.
    doc.autoGrid = 0;
    ArrangeState(seq).gridRestart = false;
    ArrangeState(seq).cursorColumn = 1;
    seq.ResumeGridWalk();
    EXPECT_FALSE(seq.RunState().gridRestart);
    EXPECT_EQ(seq.RunState().cursorColumn, 1);
}

using EditPositionTest = ProcessingFixture;

TEST_F(EditPositionTest, TheStoreAndThePendingCopyTakeTheEdit) {
    CMeasurement& pending = PendSample(1e-4, At(10, 0, 0), u"Temp~0001~Rock");
    pending.gridColumn = 4;
    pending.gridRow = 5;
    const std::int64_t id = pending.recordId;
    doc.SetModifiedFlag(false);

    CMeasurement edited = Stored(id);
    edited.SetPosition(CGreat(3.5), CGreat(4.5));
    edited.SetDepth(CGreat(1.25));
    EXPECT_TRUE(seq.EditPosition(edited));

    const CMeasurement stored = Stored(id);
    EXPECT_DOUBLE_EQ(stored.positionX.ToDouble(), 3.5);
    EXPECT_DOUBLE_EQ(stored.positionY.ToDouble(), 4.5);
    EXPECT_DOUBLE_EQ(stored.depth.ToDouble(), 1.25);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(view.refreshed);
    const CMeasurement& copy = seq.RunState().pendingGroup[0];
    EXPECT_DOUBLE_EQ(copy.positionX.ToDouble(), 3.5);
    EXPECT_DOUBLE_EQ(copy.positionY.ToDouble(), 4.5);
    EXPECT_DOUBLE_EQ(copy.depth.ToDouble(), 1.25);
    EXPECT_EQ(copy.gridColumn, 4);
    EXPECT_EQ(copy.gridRow, 5);
    EXPECT_EQ(copy.name, u"Temp~0001~Rock");

    // The end of the cycle writes the pending copy back and keeps the edit.
    seq.ProcessGroupDrift();
    EXPECT_DOUBLE_EQ(Stored(id).positionX.ToDouble(), 3.5);
    EXPECT_DOUBLE_EQ(Stored(id).depth.ToDouble(), 1.25);
}

TEST_F(EditPositionTest, AnEditOfAMissingRecordDoesNotClearTheModifiedMark) {
    doc.SetModifiedFlag(true);
    CMeasurement ghost = Reading(MEAS_SUSCEPTIBILITY, 1e-4, At(10, 0, 0));
    ghost.recordId = 42;
    EXPECT_FALSE(seq.EditPosition(ghost));
    EXPECT_TRUE(doc.IsModified());
    ghost.recordId = -1;
    EXPECT_FALSE(seq.EditPosition(ghost));
    EXPECT_TRUE(doc.IsModified());
}

}  // namespace
}  // namespace kestrion::testing
