// "Position details": edits the X and Y position and the depth of one record. The texts are
// checked by CPositionEditModel; "Edit &Position..." stores the result with
// ApplyPositionEdit.
#pragma once

#include <QDialog>
#include <cstdint>

#include "app/RecordDialogs.h"

class QLineEdit;
class QPushButton;

namespace kestrion {

class CKestrionDoc;
class IOperatorMessages;
class IReportViewHost;

class CMeasurementPositionDlg final : public QDialog {
    Q_OBJECT

public:
    // `messages` shows the refusal of a box's text.
    CMeasurementPositionDlg(const CMeasurement& record, IOperatorMessages& messages,
                            QWidget* parent = nullptr);

    // "Edit &Position..." for the record `recordId` (the pointed row's): opens the dialog
    // modally and on OK stores the new position and depth. Refused, with a message, for a
    // record a running acquisition cycle still holds. True when the report changed: the
    // caller then re-orders a table sorted by position or depth, lays the grid graph out
    // again and redraws.
    static bool EditPosition(CKestrionDoc& document, std::int64_t recordId, IReportViewHost& host,
                             QWidget* parent);

    // After OK: the record with the new position and depth.
    const CMeasurement& Record() const { return model_.Record(); }
    QLineEdit* Box(PositionField field) const { return boxes_[static_cast<int>(field)]; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

public Q_SLOTS:
    void accept() override;

private:
    CPositionEditModel model_;
    IOperatorMessages& messages_;
    QLineEdit* boxes_[3] = {nullptr, nullptr, nullptr};
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace kestrion
