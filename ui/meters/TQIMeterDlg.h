// The window of a second-generation (TQ6) meter, on USB or a serial port: the command tab,
// the device information and, depending on whether the meter has been configured, its
// device settings or its RS232 setting. Modeless; closing it only hides it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

#include "app/MeterWindowModel.h"
#include "app/WindowDispatcher.h"
#include "core/OperatorMessages.h"
#include "ui/meters/MeterViewTimers.h"

class QTabWidget;

namespace kestrion {

class CTabDlgMeterCmd;
class CTabDlgMeterConfig;
class CTabDlgMeterInfo;
class CTabDlgUartConfig;

class CTQIMeterDlg final : public QDialog, public IMeterWindowView {
    Q_OBJECT

public:
    CTQIMeterDlg(CWindowDispatcher& dispatcher, EndpointId frame, std::int64_t number,
                 std::uint64_t identity, IOperatorMessages& messages, QWidget* parent = nullptr);
    ~CTQIMeterDlg() override;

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
    // Replaces the third tab when the model wants another one (or none).
    void RebuildThirdTab(Tq6ThirdTab wanted);

    IOperatorMessages& messages_;
    CMeterViewTimers timers_;

    QTabWidget* tabs_ = nullptr;
    CTabDlgMeterCmd* command_ = nullptr;
    CTabDlgMeterInfo* info_ = nullptr;
    Tq6ThirdTab thirdTab_ = Tq6ThirdTab::None;
    CTabDlgMeterConfig* config_ = nullptr;
    CTabDlgUartConfig* uart_ = nullptr;

    // Created last and destroyed first: its destructor ends a delay the meter still waits
    // for, and nothing may call into it while the widgets go.
    std::unique_ptr<CTq6MeterWindowModel> model_;
};

}  // namespace kestrion
