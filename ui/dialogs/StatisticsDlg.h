// "Full Report Statistics" / "Selected Measurements Statistics": a modal dialog of read-only
// boxes summarising a set of records. Everything it shows is computed by
// CStatisticsDialogModel before it opens; the dialog changes nothing in the report.
#pragma once

#include <QDialog>
#include <cstdint>

#include "app/StatisticsDialogModel.h"

class QLineEdit;
class QPushButton;

namespace kestrion {

class CKestrionDoc;

class CStatisticsDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CStatisticsDlg(const CStatisticsDialogModel& model, QWidget* parent = nullptr);

    // "&Full Statistics..." (table and graph): every record of the report.
    static void ShowFull(const CKestrionDoc& document, std::int64_t meterKind, QWidget* parent);
    // "Selection &Statistics...": the selected records in the table's display order.
    static void ShowSelection(const CKestrionDoc& document,
                              const CMeasurementStore::RecordIdList& displayList,
                              std::int64_t meterKind, QWidget* parent);

    // The value box with the given control identifier (see structStatisticsRow); null for an
    // identifier the dialog does not have.
    QLineEdit* ValueBox(int controlId) const;
    QPushButton* CloseButton() const { return close_; }

private:
    QPushButton* close_ = nullptr;
};

}  // namespace kestrion
