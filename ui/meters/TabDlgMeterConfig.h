// The "Device Setting" tab of a second-generation meter that has not been configured yet
// (its serial number is unset): the five texts the meter stores about itself, and
// "Save config." to write them.
#pragma once

#include <QWidget>

#include "app/MeterWindowModel.h"

class QLineEdit;
class QPushButton;

namespace kestrion {

class CTabDlgMeterConfig final : public QWidget {
    Q_OBJECT

public:
    explicit CTabDlgMeterConfig(QWidget* parent = nullptr);

    // Fills the edits. Called once when the tab is built, never on a refresh, so that what
    // the technician is typing stays.
    void Fill(const structTq6ConfigTexts& texts);
    // The edits' texts as they stand.
    structTq6ConfigTexts Texts() const;
    QPushButton* SaveButton() const { return save_; }

Q_SIGNALS:
    void saveClicked();

private:
    QLineEdit* model_ = nullptr;
    QLineEdit* serialNumber_ = nullptr;
    QLineEdit* hardwareVersion_ = nullptr;
    QLineEdit* loaderInfo_ = nullptr;
    QLineEdit* technician_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace kestrion
