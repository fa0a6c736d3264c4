#include "ui/meters/MeterWindowDlg.h"

#include <QCloseEvent>

#include "ui/shell/QtText.h"

namespace kestrion {

CMeterWindowDlg::CMeterWindowDlg(IOperatorMessages& messages, QWidget* parent)
    : QDialog(parent), messages_(messages), timers_([this](int id) {
          if (model_)
              model_->OnTimer(id);
      }) {
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
}

CMeterWindowDlg::~CMeterWindowDlg() {
    // The model first: its destructor answers a delay the meter still waits for, and
    // reset() empties model_ before that runs, so neither Refresh nor a timer reaches the
    // model (or the derived window, whose part is gone by now) meanwhile.
    model_.reset();
    timers_.KillAll();
}

CMeterWindowModel& CMeterWindowDlg::Model() {
    return *model_;
}

void CMeterWindowDlg::Refresh() {
    if (!model_)
        return;
    const QString title = ToQString(model_->Title());
    if (windowTitle() != title)
        setWindowTitle(title);
    ShowModel();
}

void CMeterWindowDlg::SetTimer(int id, std::int64_t milliseconds) {
    timers_.Set(id, milliseconds);
}

void CMeterWindowDlg::KillTimer(int id) {
    timers_.Kill(id);
}

void CMeterWindowDlg::reject() {
    // Escape only hides: the window, its model and any delay it counts down stay.
    hide();
}

void CMeterWindowDlg::closeEvent(QCloseEvent* event) {
    hide();
    event->accept();
}

}  // namespace kestrion
