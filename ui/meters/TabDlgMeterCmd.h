// The "Main Interface" tab of a second-generation meter window: Zero, Measure, the unit,
// the measuring period, the value and the meter's status.
#pragma once

#include <QWidget>
#include <cstddef>

#include "app/MeterWindowModel.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kestrion {

class CMeterReadingsBox;

class CTabDlgMeterCmd final : public QWidget {
    Q_OBJECT

public:
    explicit CTabDlgMeterCmd(QWidget* parent = nullptr);

    // Shows the model's value, status, choices and whether the controls take input.
    void ShowModel(const CTq6MeterWindowModel& model);
    QPushButton* MeasureButton() const { return measure_; }

Q_SIGNALS:
    void zeroClicked();
    void measureClicked();
    // The operator chose a unit or a period (never emitted by ShowModel).
    void unitChosen(bool si);
    void periodChosen(std::size_t index);

private:
    QPushButton* zero_ = nullptr;
    QPushButton* measure_ = nullptr;
    QRadioButton* cgs_ = nullptr;
    QRadioButton* si_ = nullptr;
    QButtonGroup* units_ = nullptr;
    QComboBox* period_ = nullptr;
    CMeterReadingsBox* value_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace kestrion
