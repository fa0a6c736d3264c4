// The window of a first-generation (TQ4) meter on a serial port: Zero, Measure, the unit
// and the period (both only remind the operator of the meter's own switch), the readings
// and the meter's status. Modeless; closing it only hides it, since the frame keeps one
// window per meter for as long as the meter is in the list.
#pragma once

#include <cstdint>

#include "app/MeterWindowModel.h"
#include "app/WindowDispatcher.h"
#include "core/OperatorMessages.h"
#include "ui/meters/MeterWindowDlg.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kestrion {

class CMeterReadingsBox;

class CTQ4MeterDlg final : public CMeterWindowDlg {
    Q_OBJECT

public:
    CTQ4MeterDlg(CWindowDispatcher& dispatcher, EndpointId frame, std::int64_t number,
                 std::uint64_t identity, IOperatorMessages& messages, QWidget* parent = nullptr);

protected:
    void ShowModel() override;

private:
    QPushButton* zero_ = nullptr;
    QPushButton* measure_ = nullptr;
    QRadioButton* cgs_ = nullptr;
    QRadioButton* si_ = nullptr;
    QRadioButton* oneSecond_ = nullptr;
    QRadioButton* tenSeconds_ = nullptr;
    QButtonGroup* units_ = nullptr;
    QButtonGroup* periods_ = nullptr;
    CMeterReadingsBox* readings_ = nullptr;
    QLabel* status_ = nullptr;

    // Owned by CMeterWindowDlg, which destroys it before the widgets; set last in the
    // constructor.
    CTq4MeterWindowModel* model_ = nullptr;
};

}  // namespace kestrion
