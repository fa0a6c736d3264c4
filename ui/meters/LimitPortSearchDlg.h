// "Search ports ": what the next "Find Meters..." looks at -- USB, the serial ports, which
// generation answers on the serial ports, and optionally one port only, whose settings
// "Settings" opens. A modeless tool dialog; its state lives in the frame's CPortSearchModel.
#pragma once

#include "app/FrameController.h"
#include "ui/meters/FrameToolDlg.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kestrion {

class CLimitPortSearchDlg final : public CFrameToolDlg {
    Q_OBJECT

public:
    CLimitPortSearchDlg(CFrameController& controller, QWidget* parent = nullptr);

    // Shows the model as the frame opened it, port list included; call before showing.
    void Reload();

private:
    // The check marks and which controls take input, from the model; the port list is
    // left alone.
    void ShowChoice();

    QCheckBox* includeUsb_ = nullptr;
    QCheckBox* includeSerial_ = nullptr;
    QRadioButton* tq4_ = nullptr;
    QRadioButton* tq6_ = nullptr;
    QLabel* portLabel_ = nullptr;
    QComboBox* port_ = nullptr;
    QPushButton* settings_ = nullptr;
};

}  // namespace kestrion
