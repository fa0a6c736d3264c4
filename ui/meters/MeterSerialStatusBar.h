// The meter strip of the main window's status bar: the indicator square of the last scan
// (white before any, red without meters, yellow when not every meter is ready, green when
// all are), the scan text, and "?" for how to start a scan.
#pragma once

#include <QWidget>

#include "app/MeterDialogs.h"
#include "core/OperatorMessages.h"

class QLabel;
class QToolButton;

namespace kestrion {

class CMeterSerialStatusBar final : public QWidget {
    Q_OBJECT

public:
    CMeterSerialStatusBar(const CMeterStatusBarModel& model, IOperatorMessages& messages,
                          QWidget* parent = nullptr);

    // Shows the model's colour and text; sounds the beep when `beepHz` is not 0. Only the
    // duration is meaningful to a portable beep, and not even that, so both are advisory.
    void Refresh(int beepHz, int beepMs);

Q_SIGNALS:
    // "?" has been answered; the frame takes the keyboard focus back.
    void focusReturned();

protected:
    void changeEvent(QEvent* event) override;

private:
    class CIndicator;

    void ShowScanInfo();
    void FitToFont();

    const CMeterStatusBarModel& model_;
    IOperatorMessages& messages_;
    CIndicator* indicator_ = nullptr;
    QLabel* text_ = nullptr;
    QToolButton* help_ = nullptr;
};

}  // namespace kestrion
