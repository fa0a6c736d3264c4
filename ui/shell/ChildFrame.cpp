#include "ui/shell/ChildFrame.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QProgressDialog>

#include "app/Documents.h"
#include "ui/dialogs/MeasurementDlg.h"
#include "ui/dialogs/MeasurementPositionDlg.h"
#include "ui/dialogs/RunDialogs.h"
#include "ui/dialogs/StatisticsDlg.h"
#include "ui/shell/QtText.h"
#include "ui/shell/ReportRun.h"
#include "ui/view/KestrionView.h"
#include "ui/view/ReportPrinter.h"
#include "ui/wizard/WizardMeters.h"

namespace kestrion {

CChildFrame::CChildFrame(std::unique_ptr<CKestrionDoc> document, IOperatorMessages& messages,
                         std::function<bool(CChildFrame&)> save, IWizardMeters* meters,
                         QWidget* parent)
    : QMdiSubWindow(parent),
      messages_(messages),
      save_(std::move(save)),
      document_(std::move(document)) {
    setAttribute(Qt::WA_DeleteOnClose);
    view_ = new CKestrionView(*document_, messages_, this);
    setWidget(view_);
    connect(view_, &CKestrionView::modifiedChanged, this, &CChildFrame::UpdateTitle);
    connect(view_, &CKestrionView::popupCommand, this, &CChildFrame::OnPopupCommand);
    connect(view_, &CKestrionView::repeatCommand, this, &CChildFrame::RunRepeatCommand);
    connect(view_, &CKestrionView::graphPopupCommand, this, [this](int index) {
        // More Info and Full Statistics are the table popup's own commands.
        if (index == 1)
            RunSettingsCommandResult(SettingsCommand::Graph);
        else
            OnPopupCommand(index);
    });
    text_ = std::make_unique<CReportTextCommands>(*document_);
    operator_ = std::make_unique<CQtAcquisitionOperator>(messages_, this);
    run_ = std::make_unique<CReportRun>(*document_, *view_, *operator_, meters, this);
    settings_ = std::make_unique<CReportSettings>(*document_, messages_, run_->Sequencer());
    settings_->SetMeters(meters);
    run_->SetCommands({[this] { return RunSettingsCommandResult(SettingsCommand::MeterSelection); },
                       [this] { return RunSettingsCommandResult(SettingsCommand::Position); }});
    connect(run_.get(), &CReportRun::reportChanged, this, &CChildFrame::UpdateTitle);
    UpdateTitle();
}

void CChildFrame::DetachMeters() {
    run_->Detach();
    settings_->SetMeters(nullptr);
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

bool CChildFrame::ExportPdf(const QString& path) {
    const structPrintOutcome outcome = ExportReportPdf(*view_, path);
    if (!outcome.ok)
        messages_.ShowMessage(FromQString(outcome.error), u"Export as PDF", MessageIcon::Error,
                              MessageButtons::Ok);
    return outcome.ok;
}

// The table's popup menu, by item: "&More Info...", "&Table Settings...", "&Full
// Statistics...", "Selection &Statistics...", "Edit &Position...", then Copy, Cut and the
// repeat commands, which come with their own windows.
void CChildFrame::OnPopupCommand(int index) {
    CReportViewModel& model = view_->Model();
    // Values are written as the report keeps them, whatever meter the window is bound to.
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

void CChildFrame::RunRepeatCommand(bool allGroups, RepeatCommand command) {
    CAcquisitionSequencer& run = run_->Sequencer();
    const std::int64_t pointed = view_->Model().PointedId();
    // Each refreshes the table through the run, which refreshes the caption.
    switch (command) {
        case RepeatCommand::Merge:
            allGroups ? run.MergeAllGroups() : run.MergePointedGroup(pointed);
            break;
        case RepeatCommand::RemoveSmallest:
        case RepeatCommand::RemoveLargest: {
            const bool largest = command == RepeatCommand::RemoveLargest;
            allGroups ? run.RemoveAllExtremes(largest) : run.RemovePointedExtreme(pointed, largest);
            break;
        }
    }
}

bool CChildFrame::RepeatCommandsEnabled() {
    CAcquisitionSequencer& run = run_->Sequencer();
    return !run.RunState().repeatGroups.empty() && run.CountSelectedGroups() >= 1;
}

void CChildFrame::RunSettingsCommand(SettingsCommand command) {
    RunSettingsCommandResult(command);
}

bool CChildFrame::RunSettingsCommandResult(SettingsCommand command) {
    // The table's in-place edit box does not outlive a change of its columns.
    if (command == SettingsCommand::Table)
        view_->EditBox()->hide();
    if (!settings_->Run(command, this))
        return false;
    view_->RefreshSettings();
    view_->update();
    UpdateTitle();
    return true;
}

// The run ends first, then the view goes with the window (its child) before the report it
// shows.
CChildFrame::~CChildFrame() {
    run_->Detach();
    delete view_;
    view_ = nullptr;
}

void CChildFrame::UpdateTitle() {
    setWindowTitle(ToQString(ReportWindowTitle(*document_)));
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    if (run_->Running()) {
        // The run ends the Stop way at once, so that every record it measured is corrected,
        // named and kept before the report is saved or closed.
        run_->Sequencer().StopNow();
        run_->ControlsChanged();
    }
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
            // Closed without saving: the changes are given up, their journal too.
            DiscardChanges(*document_);
            break;
    }
    QMdiSubWindow::closeEvent(event);
}

}  // namespace kestrion
