// A modeless tool dialog of the main frame whose OK and Cancel are the frame controller's
// to answer: the dialog tells the controller once how it was left and hides itself; the
// frame keeps the dialog for the next time.
#pragma once

#include <QDialog>

#include "app/FrameController.h"

class QDialogButtonBox;
class QPushButton;

namespace kestrion {

class CFrameToolDlg : public QDialog {
    Q_OBJECT

public:
    // How the controller hears of OK (true) and Cancel (false).
    using CloseAnswer = void (CFrameController::*)(bool ok);

public Q_SLOTS:
    void accept() override;
    void reject() override;

protected:
    CFrameToolDlg(CFrameController& controller, CloseAnswer answer, QWidget* parent);

    CFrameController& Controller() const { return controller_; }

    // OK (the default button) and Cancel in a box that orders them as the platform does,
    // wired to accept and reject; the caller places the box.
    QDialogButtonBox* MakeOkCancel();
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    void Close(bool ok);

    CFrameController& controller_;
    const CloseAnswer answer_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    // The frame hides the dialog in answer to OK and Cancel; should it do so by closing
    // it, the answer must not be sent a second time.
    bool closing_ = false;
};

}  // namespace kestrion
