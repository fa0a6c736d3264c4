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

namespace kestrion {

class CKestrionView;

class CChildFrame final : public QMdiSubWindow {
    Q_OBJECT
public:
    // `save` saves the report (asking for a file name when it has none); true when saved.
    CChildFrame(std::unique_ptr<CKestrionDoc> document, IOperatorMessages& messages,
                std::function<bool(CChildFrame&)> save, QWidget* parent = nullptr);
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

    // A settings command of the report ("Settings" menu): its dialog, and after OK the view
    // and the caption show the changed report.
    void RunSettingsCommand(SettingsCommand command);
    CReportSettings& Settings() { return *settings_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void OnPopupCommand(int index);

private:
    IOperatorMessages& messages_;
    std::function<bool(CChildFrame&)> save_;
    std::unique_ptr<CKestrionDoc> document_;
    CKestrionView* view_ = nullptr;
    std::unique_ptr<CReportTextCommands> text_;
    std::unique_ptr<CReportSettings> settings_;
};

}  // namespace kestrion
