// The window of a second-generation (TQ6) meter, on USB or a serial port: the command tab,
// the device information and, depending on whether the meter has been configured, its
// device settings or its RS232 setting. Modeless; closing it only hides it.
#pragma once

#include <cstdint>

#include "app/MeterWindowModel.h"
#include "app/WindowDispatcher.h"
#include "core/OperatorMessages.h"
#include "ui/meters/MeterWindowDlg.h"

class QTabWidget;

namespace kestrion {

class CTabDlgMeterCmd;
class CTabDlgMeterConfig;
class CTabDlgMeterInfo;
class CTabDlgUartConfig;

class CTQIMeterDlg final : public CMeterWindowDlg {
    Q_OBJECT

public:
    CTQIMeterDlg(CWindowDispatcher& dispatcher, EndpointId frame, std::int64_t number,
                 std::uint64_t identity, IOperatorMessages& messages, QWidget* parent = nullptr);

protected:
    void ShowModel() override;

private:
    // Replaces the third tab when the model wants another one (or none).
    void RebuildThirdTab(Tq6ThirdTab wanted);

    QTabWidget* tabs_ = nullptr;
    CTabDlgMeterCmd* command_ = nullptr;
    CTabDlgMeterInfo* info_ = nullptr;
    Tq6ThirdTab thirdTab_ = Tq6ThirdTab::None;
    CTabDlgMeterConfig* config_ = nullptr;
    CTabDlgUartConfig* uart_ = nullptr;

    // Owned by CMeterWindowDlg, which destroys it before the widgets; set last in the
    // constructor.
    CTq6MeterWindowModel* model_ = nullptr;
};

}  // namespace kestrion
