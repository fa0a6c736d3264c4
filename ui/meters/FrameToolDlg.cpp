#include "ui/meters/FrameToolDlg.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <utility>

#include "ui/shell/QtText.h"

namespace kestrion {

CFrameToolDlg::CFrameToolDlg(CFrameController& controller, CloseAnswer answer, QWidget* parent)
    : QDialog(parent), controller_(controller), answer_(answer) {
    setModal(false);
}

QDialogButtonBox* CFrameToolDlg::MakeOkCancel() {
    // Own buttons rather than standard ones: the texts stay exactly "OK" and "Cancel"
    // whatever the platform theme would make of them; the box still orders them.
    ok_ = new QPushButton(ToQString(u"OK"), this);
    cancel_ = new QPushButton(ToQString(u"Cancel"), this);
    ok_->setDefault(true);
    auto* buttons = new QDialogButtonBox(Qt::Horizontal, this);
    buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFrameToolDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFrameToolDlg::reject);
    return buttons;
}

void CFrameToolDlg::accept() {
    Close(true);
}

void CFrameToolDlg::reject() {
    Close(false);
}

void CFrameToolDlg::Close(bool ok) {
    if (std::exchange(closing_, true))
        return;
    (controller_.*answer_)(ok);
    // The frame hides the dialog itself; this only makes sure it is gone.
    hide();
    closing_ = false;
}

}  // namespace kestrion
