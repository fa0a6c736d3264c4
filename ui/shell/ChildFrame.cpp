#include "ui/shell/ChildFrame.h"

#include <QCloseEvent>

#include "app/Documents.h"
#include "ui/dialogs/MeasurementDlg.h"
#include "ui/dialogs/MeasurementPositionDlg.h"
#include "ui/dialogs/StatisticsDlg.h"
#include "ui/shell/QtText.h"
#include "ui/view/KestrionView.h"

namespace kestrion {

CChildFrame::CChildFrame(std::unique_ptr<CKestrionDoc> document, IOperatorMessages& messages,
                         std::function<bool(CChildFrame&)> save, QWidget* parent)
    : QMdiSubWindow(parent),
      messages_(messages),
      save_(std::move(save)),
      document_(std::move(document)) {
    setAttribute(Qt::WA_DeleteOnClose);
    view_ = new CKestrionView(*document_, messages_, this);
    setWidget(view_);
    connect(view_, &CKestrionView::modifiedChanged, this, &CChildFrame::UpdateTitle);
    connect(view_, &CKestrionView::popupCommand, this, &CChildFrame::OnPopupCommand);
    UpdateTitle();
}

// The table's popup menu, by item: "&More Info...", "&Table Settings...", "&Full
// Statistics...", "Selection &Statistics...", "Edit &Position...", then Copy, Cut and the
// repeat commands, which come with their own windows.
void CChildFrame::OnPopupCommand(int index) {
    CReportViewModel& model = view_->Model();
    // No meter is attached to a report window yet: values are written as the report keeps
    // them.
    const std::int64_t meterKind = -1;
    switch (index) {
        case 0:
            CMeasurementDlg::ShowForRow(*document_, model.DisplayList(), model.PointedRow(),
                                        meterKind, this);
            break;
        case 2:
            CStatisticsDlg::ShowFull(*document_, meterKind, this);
            break;
        case 3:
            CStatisticsDlg::ShowSelection(*document_, model.DisplayList(), meterKind, this);
            break;
        case 4:
            if (CMeasurementPositionDlg::EditPosition(*document_, model.PointedId(), *view_,
                                                      this)) {
                // The table may be ordered by position or depth.
                model.RebuildDisplayList(model.SortKey());
                view_->update();
                UpdateTitle();
            }
            break;
        default:
            break;
    }
}

// The view goes with the window (its child) before the report it shows.
CChildFrame::~CChildFrame() {
    delete view_;
    view_ = nullptr;
}

void CChildFrame::UpdateTitle() {
    setWindowTitle(ToQString(ReportWindowTitle(*document_)));
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    switch (AskSaveChanges(*document_, messages_)) {
        case CloseAnswer::Cancel:
            event->ignore();
            return;
        case CloseAnswer::Save:
            // A save that fails (or whose file name is not given) keeps the window: closing
            // it would lose the changes.
            if (!save_ || !save_(*this)) {
                event->ignore();
                return;
            }
            break;
        case CloseAnswer::Discard:
            break;
    }
    QMdiSubWindow::closeEvent(event);
}

}  // namespace kestrion
