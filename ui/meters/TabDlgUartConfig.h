// The "RS232 Setting " tab of a configured second-generation meter: which of the three
// serial settings the meter's RS232 port uses, "Update" to write the checked one and
// "Refresh" to read it back.
#pragma once

#include <QWidget>

#include "app/MeterWindowModel.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

namespace kestrion {

class CTabDlgUartConfig final : public QWidget {
    Q_OBJECT

public:
    explicit CTabDlgUartConfig(QWidget* parent = nullptr);

    void ShowModel(const CTq6MeterWindowModel& model);
    // The checked setting: 'A', 'B', 'C', or 0 when none is checked.
    char Letter() const;

Q_SIGNALS:
    void updateClicked();
    void refreshClicked();

private:
    QRadioButton* a_ = nullptr;
    QRadioButton* b_ = nullptr;
    QRadioButton* c_ = nullptr;
    QButtonGroup* letters_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

}  // namespace kestrion
