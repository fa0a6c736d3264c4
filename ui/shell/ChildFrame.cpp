#include "ui/shell/ChildFrame.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QProgressDialog>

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
    text_ = std::make_unique<CReportTextCommands>(*document_);
    settings_ = std::make_unique<CReportSettings>(*document_, messages_);
    UpdateTitle();
}

void CChildFrame::Copy() {
    const CReportViewModel& model = view_->Model();
    if (const auto text =
            text_->CopyText(model.DisplayList(), model.PointedRow() >= 0, false, messages_))
        QGuiApplication::clipboard()->setText(ToQString(*text));
}

void CChildFrame::Cut() {
    CReportViewModel& model = view_->Model();
    if (const auto text =
            text_->CopyText(model.DisplayList(), model.PointedRow() >= 0, true, messages_))
        QGuiApplication::clipboard()->setText(ToQString(*text));
    // The delete asks "Are you sure ...?" and refuses records a running cycle holds.
    if (model.DeleteSelected()) {
        view_->update();
        UpdateTitle();
    }
}

namespace {

// A progress window for exports of more than a hundred records.
std::function<void(std::size_t)> ExportProgress(QWidget* owner, std::size_t count,
                                                std::unique_ptr<QProgressDialog>& dialog) {
    if (count <= 100)
        return {};
    dialog = std::make_unique<QProgressDialog>(QStringLiteral("Please wait..."), QString(), 0,
                                               static_cast<int>(count), owner);
    dialog->setWindowTitle(QStringLiteral("CREATING FILE"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(300);
    QProgressDialog* shown = dialog.get();
    return [shown](std::size_t done) {
        if (done % 256 == 0)
            shown->setValue(static_cast<int>(done));
    };
}

}  // namespace

bool CChildFrame::ExportText(const QString& path) {
    const auto& list = view_->Model().DisplayList();
    std::unique_ptr<QProgressDialog> progress;
    return text_->ExportText(list, FromQString(path), messages_,
                             ExportProgress(this, list.size(), progress));
}

bool CChildFrame::ExportCsv(const QString& path) {
    const auto& list = view_->Model().DisplayList();
    std::unique_ptr<QProgressDialog> progress;
    return text_->ExportCsv(list, FromQString(path), messages_,
                            ExportProgress(this, list.size(), progress));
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
        case 1:
            RunSettingsCommand(SettingsCommand::Table);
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
        case 5:
            Copy();
            break;
        case 6:
            Cut();
            break;
        default:
            break;
    }
}

void CChildFrame::RunSettingsCommand(SettingsCommand command) {
    // The table's in-place edit box does not outlive a change of its columns.
    if (command == SettingsCommand::Table)
        view_->EditBox()->hide();
    if (!settings_->Run(command, this))
        return;
    view_->RefreshSettings();
    view_->update();
    UpdateTitle();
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
