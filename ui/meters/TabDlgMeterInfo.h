// The "Device Info" tab of a second-generation meter window: the device model as a heading
// and the five lines of what the meter reports about itself.
#pragma once

#include <QWidget>
#include <array>

#include "app/MeterWindowModel.h"

class QLabel;

namespace kestrion {

class CTabDlgMeterInfo final : public QWidget {
    Q_OBJECT

public:
    explicit CTabDlgMeterInfo(QWidget* parent = nullptr);

    void ShowModel(const CTq6MeterWindowModel& model);

private:
    QLabel* header_ = nullptr;
    std::array<QLabel*, 5> lines_{};
};

}  // namespace kestrion
