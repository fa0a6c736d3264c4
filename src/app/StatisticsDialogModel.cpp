/*
 * Builds the statistics dialog's content for a report, either over every stored record or over the
 * selected records among the rows on display. Records are gathered as pointers into the report's
 * store. The constructor turns them at once into texts through ComputeStatistics and lays those
 * texts out in fixed rows, keeping only the title, texts, rows and count. The store therefore only
 * needs to outlive construction. Full uses the store's x and y steps as intervals, Selection
 * passes zero for both, and both take their display settings from the report and the meter kind.
 */
#include "app/StatisticsDialogModel.h"

#include <algorithm>
#include <utility>

#include "report/ColumnText.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// The store keeps its records in ascending identifier order, so a row's record is found by
// bisection: selection statistics over a full report stay O(n log n) and copy nothing.
const CMeasurement* StoredRecord(const CMeasurementStore& store, std::uint16_t id) {
    const CMeasurementStore::RecordMap& records = store.Records();
    const auto it = std::lower_bound(records.begin(), records.end(), id,
                                     [](const CMeasurementStore::RecordEntry& entry,
                                        std::uint16_t key) { return entry.first < key; });
    // lower_bound gives the first entry whose key is not below id; the record is returned only
    // when that key equals id, and otherwise nullptr comes back.
    return it != records.end() && it->first == id ? &it->second : nullptr;
}

structStatisticsInputs DocumentInputs(const CKestrionDoc& document, std::int64_t meterKind,
                                      double intervalX, double intervalY) {
    // Only the display part of the report's text settings for this meter kind feeds the
    // statistics.
    return StatisticsInputs(ReportTextSettings(document, meterKind).display, intervalX, intervalY);
}

}  // namespace

std::vector<const CMeasurement*> FullStatisticsRecords(const CMeasurementStore& store) {
    std::vector<const CMeasurement*> records;
    // Space for every record is reserved up front, since each one is taken.
    records.reserve(store.Records().size());
    for (const auto& [id, record] : store.Records()) records.push_back(&record);
    return records;
}

std::vector<const CMeasurement*> SelectedStatisticsRecords(
    const CMeasurementStore& store, const CMeasurementStore::RecordIdList& displayList) {
    std::vector<const CMeasurement*> records;
    // Records follow the display list's order, not the store's. Ids missing from the store and
    // unselected records are skipped, and an id listed twice is counted twice. For example, 5 ids
    // of which 2 are selected give 2 pointers.
    for (const std::uint16_t id : displayList) {
        const CMeasurement* record = StoredRecord(store, id);
        if (record != nullptr && record->selected != 0)
            records.push_back(record);
    }
    return records;
}

std::u16string_view StatisticsGroupTitle(StatisticsGroup group) {
    switch (group) {
        case StatisticsGroup::Values:
            return u"Values";
        case StatisticsGroup::Depth:
            return u"Depth";
        case StatisticsGroup::Position:
            return u"Position";
        // Top has no title, so it breaks out to the empty string returned after the switch.
        case StatisticsGroup::Top:
            break;
    }
    return u"";
}

std::vector<structStatisticsRow> StatisticsRows(const structStatisticsTexts& t) {
    using G = StatisticsGroup;
    // Each row names its group and pairs label and value texts with their numbers; every row
    // except the three Position rows has 0 and an empty text in its second value slot.
    return {
        {G::Top, 1099, u" Number of Measurements:", 1100, t.count, 0, {}},
        {G::Top, 1101, u" Overall Testing Period:", 1102, t.period, 0, {}},
        {G::Values, 1091, u" Maximum Value Measured:", 1092, t.maximum, 0, {}},
        {G::Values, 1097, u" Minimum Value Measured:", 1188, t.minimum, 0, {}},
        {G::Values, 1103, u" Average of all Values:", 1104, t.average, 0, {}},
        {G::Values, 1105, u" Values Total Deviation:", 1106, t.deviation, 0, {}},
        {G::Depth, 1117, u" Minimum Measured:", 1121, t.depthMinimum, 0, {}},
        {G::Depth, 1118, u" Maximum Measured:", 1122, t.depthMaximum, 0, {}},
        {G::Position, 1095, u" Minimum Measured:", 1120, t.positionMinimumX, 1110,
         t.positionMinimumY},
        {G::Position, 1111, u" Maximum Measured:", 1112, t.positionMaximumX, 1113,
         t.positionMaximumY},
        {G::Position, 1114, u" Minimum Interval:", 1115, t.intervalX, 1116, t.intervalY},
    };
}

CStatisticsDialogModel::CStatisticsDialogModel(std::u16string title,
                                               std::span<const CMeasurement* const> records,
                                               const structStatisticsInputs& inputs)
    : title_(std::move(title)),
      texts_(ComputeStatistics(records, inputs)),
      rows_(StatisticsRows(texts_)),
      recordCount_(records.size()) {}

CStatisticsDialogModel CStatisticsDialogModel::Full(const CKestrionDoc& document,
                                                    std::int64_t meterKind) {
    // The pointers stay valid as long as the report's store, which outlives the constructor call
    // that consumes them.
    const std::vector<const CMeasurement*> records = FullStatisticsRecords(document.store);
    return CStatisticsDialogModel(
        kFullStatisticsTitle, records,
        DocumentInputs(document, meterKind, document.store.xStep, document.store.yStep));
}

CStatisticsDialogModel CStatisticsDialogModel::Selection(
    const CKestrionDoc& document, const CMeasurementStore::RecordIdList& displayList,
    std::int64_t meterKind) {
    const std::vector<const CMeasurement*> records =
        SelectedStatisticsRecords(document.store, displayList);
    // Selection statistics pass zero for both intervals rather than the store's steps.
    return CStatisticsDialogModel(kSelectionStatisticsTitle, records,
                                  DocumentInputs(document, meterKind, 0.0, 0.0));
}

}  // namespace kestrion
