// The window of a first-generation (TQ4) meter on a serial port: Zero, Measure, the unit
// and the period (both only remind the operator of the meter's own switch), the readings
// and the meter's status. Modeless; closing it only hides it, since the frame keeps one
// window per meter for as long as the meter is in the list.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

#include "app/MeterWindowModel.h"
#include "app/WindowDispatcher.h"
#include "core/OperatorMessages.h"
#include "ui/meters/MeterViewTimers.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kestrion {

class CMeterReadingsBox;

class CTQ4MeterDlg final : public QDialog, public IMeterWindowView {
    Q_OBJECT

public:
    CTQ4MeterDlg(CWindowDispatcher& dispatcher, EndpointId frame, std::int64_t number,
                 std::uint64_t identity, IOperatorMessages& messages, QWidget* parent = nullptr);
    ~CTQ4MeterDlg() override;

    CMeterWindowModel& Model();

    // IMeterWindowView
    void Refresh() override;
    void SetTimer(int id, std::int64_t milliseconds) override;
    void KillTimer(int id) override;
    IOperatorMessages& Messages() override { return messages_; }

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    IOperatorMessages& messages_;
    CMeterViewTimers timers_;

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

    // Created last and destroyed first: its destructor ends a delay the meter still waits
    // for, and nothing may call into it while the widgets go.
    std::unique_ptr<CTq4MeterWindowModel> model_;
};

}  // namespace kestrion
