// "Measurement Info": everything stored about one record, in read-only boxes. The measured
// values are written the first time the dialog becomes active (CMeasurementInfoModel).
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "app/RecordDialogs.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kestrion {

class CKestrionDoc;

class CMeasurementDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CMeasurementDlg(CMeasurementInfoModel model, QWidget* parent = nullptr);

    // "&More Info..." (table and graph) for a row of the display list: opens the dialog
    // modally for that row's record; false (and nothing shown) when the row is outside the
    // list or its record is gone.
    static bool ShowForRow(const CKestrionDoc& document,
                           const CMeasurementStore::RecordIdList& displayList, std::int64_t row,
                           std::int64_t meterKind, QWidget* parent);

    const CMeasurementInfoModel& Model() const { return model_; }
    // The value box of the model's line `index` (0 to 8).
    QLineEdit* ValueBox(std::size_t index) const { return values_.at(index); }
    QPlainTextEdit* CommentBox() const { return comment_; }
    QPushButton* CloseButton() const { return close_; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Activated();
    void ShowValues();

    CMeasurementInfoModel model_;
    std::vector<QLineEdit*> values_;
    QPlainTextEdit* comment_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace kestrion
