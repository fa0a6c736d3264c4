// CChildFrame: the MDI child window of one report. It owns the report and its view, keeps
// its caption (" *" while there are unsaved changes) and asks before a modified report is
// closed.
#pragma once

#include <QMdiSubWindow>
#include <functional>
#include <memory>

#include "app/ReportTextCommands.h"
#include "core/OperatorMessages.h"
#include "report/ReportDocument.h"
#include "ui/settings/ReportSettings.h"
#include "ui/view/KestrionView.h"

namespace kestrion {

class CKestrionView;
class CReportRun;
class IAcquisitionOperator;
class IWizardMeters;

class CChildFrame final : public QMdiSubWindow {
    Q_OBJECT
public:
    // `save` saves the report (asking for a file name when it has none); true when saved.
    // `meters` are the frame's meters the report measures with (null: none can be reached).
    CChildFrame(std::unique_ptr<CKestrionDoc> document, IOperatorMessages& messages,
                std::function<bool(CChildFrame&)> save, IWizardMeters* meters = nullptr,
                QWidget* parent = nullptr);
    ~CChildFrame() override;

    CKestrionDoc& Document() { return *document_; }
    CKestrionView& View() { return *view_; }
    // The caption from the report's title and modified flag.
    void UpdateTitle();

    // Copy and Cut of the selected records to the clipboard, and the exports of every
    // record in the table's order (the decimal mark is asked once per window).
    void Copy();
    void Cut();
    bool ExportText(const QString& path);
    bool ExportCsv(const QString& path);
    // Writes the report's printed pages as a PDF; a failure is shown in a box.
    bool ExportPdf(const QString& path);

    // A settings command of the report ("Settings" menu): its dialog, and after OK the view
    // and the caption show the changed report.
    void RunSettingsCommand(SettingsCommand command);
    CReportSettings& Settings() { return *settings_; }
    // The repeat commands: "Merge (Average)", "Remove" smallest or largest, for the pointed
    // record's group or for every group (the Edit menu's, enabled while a repeat group has
    // a selected record).
    void RunRepeatCommand(bool allGroups, RepeatCommand command);
    bool RepeatCommandsEnabled();
    // The report's measurement run (its buttons, its meter).
    CReportRun& Run() { return *run_; }
    // The frame's meters go: a run still on is stopped and kept, and the window leaves the
    // switchboard.
    void DetachMeters();

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void OnPopupCommand(int index);

private:
    bool RunSettingsCommandResult(SettingsCommand command);

    IOperatorMessages& messages_;
    std::function<bool(CChildFrame&)> save_;
    std::unique_ptr<CKestrionDoc> document_;
    CKestrionView* view_ = nullptr;
    std::unique_ptr<CReportTextCommands> text_;
    std::unique_ptr<IAcquisitionOperator> operator_;
    std::unique_ptr<CReportRun> run_;
    std::unique_ptr<CReportSettings> settings_;
};

}  // namespace kestrion
