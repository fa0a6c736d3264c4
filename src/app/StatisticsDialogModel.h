// The statistics dialog (`CStatisticsDlg`) without widgets: which records it summarises (the
// whole report, or the selected rows of the table), its caption, and the 25 boxes it shows
// with their captions and values. The figures come from ComputeStatistics, the same code
// `kestrion-cli stats` prints, so the dialog and the command line cannot disagree.
//
// Every text is computed when the model is built, before the dialog runs its own event loop:
// a running acquisition may add records to the store while the dialog is open, and the
// dialog must neither follow nor trip over them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/MeasurementStore.h"
#include "report/Statistics.h"

namespace kestrion {

class CKestrionDoc;

// The record pointers the two commands summarise. Both point into the store and stay valid
// only until the store changes.
// "&Full Statistics...": every record of the store in the store's own order.
std::vector<const CMeasurement*> FullStatisticsRecords(const CMeasurementStore& store);
// "Selection &Statistics...": the table's rows from first to last, each row's record when
// the store still holds it and it is selected. Identifiers the store no longer holds are
// passed over.
std::vector<const CMeasurement*> SelectedStatisticsRecords(
    const CMeasurementStore& store, const CMeasurementStore::RecordIdList& displayList);

// The box groups, top to bottom.
enum class StatisticsGroup { Top, Values, Depth, Position };

// One row of the dialog: a caption box and one value box, or (the position rows) an "X:"
// and a "Y:" value box. Control identifiers are the dialog's own, kept so that rows can be
// told apart by something steadier than their text.
struct structStatisticsRow {
    StatisticsGroup group = StatisticsGroup::Top;
    int captionId = 0;
    std::u16string_view caption;
    int valueId = 0;
    std::u16string value;
    // Position rows only: the Y box (valueId/value then hold X); 0 otherwise.
    int valueYId = 0;
    std::u16string valueY;

    bool HasXY() const { return valueYId != 0; }
};

// The group box titles ("" for the two top rows, which stand above a line instead).
std::u16string_view StatisticsGroupTitle(StatisticsGroup group);

// The eleven rows with their captions (each begins with one blank) and the texts' values.
std::vector<structStatisticsRow> StatisticsRows(const structStatisticsTexts& texts);

class CStatisticsDialogModel {
public:
    // The full report: every stored record; the minimum intervals are the ones the store
    // keeps for the grid graph (0 until the graph has laid the grid out).
    static CStatisticsDialogModel Full(const CKestrionDoc& document, std::int64_t meterKind);
    // The selected rows of the table in display order; no minimum intervals (0).
    static CStatisticsDialogModel Selection(const CKestrionDoc& document,
                                            const CMeasurementStore::RecordIdList& displayList,
                                            std::int64_t meterKind);
    // Any list of records under any title (the two above, and the tests).
    CStatisticsDialogModel(std::u16string title, std::span<const CMeasurement* const> records,
                           const structStatisticsInputs& inputs);

    // The window caption.
    const std::u16string& Title() const { return title_; }
    const structStatisticsTexts& Texts() const { return texts_; }
    const std::vector<structStatisticsRow>& Rows() const { return rows_; }
    std::size_t RecordCount() const { return recordCount_; }

private:
    std::u16string title_;
    structStatisticsTexts texts_;
    std::vector<structStatisticsRow> rows_;
    std::size_t recordCount_ = 0;
};

}  // namespace kestrion
