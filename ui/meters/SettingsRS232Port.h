// The RS232 connection dialog: the four serial settings of one port, the preset they make
// up, a connection test with its progress and outcome, and OK to keep the settings for
// the port. A modeless tool dialog; its state lives in the frame's CRs232DialogModel.
#pragma once

#include <array>

#include "app/FrameController.h"
#include "ui/meters/FrameToolDlg.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kestrion {

class CSettingsRS232Port final : public CFrameToolDlg {
    Q_OBJECT

public:
    CSettingsRS232Port(CFrameController& controller, QWidget* parent = nullptr);

    // Shows the model: caption, settings, preset, message and progress.
    void Reload();

private:
    // Baud, data bits, parity, stop bits: in the order of Rs232List.
    std::array<QComboBox*, 4> settings_{};
    QComboBox* preset_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* test_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace kestrion
