// CMainFrame: the desktop's main window -- an MDI frame with the toolbar, the status bar
// with the meter status bar on its row, the Meters menu rebuilt from each scan, and one
// meter window per meter found. Its decisions are the frame controller's; this class shows
// them and turns menu commands, timers and window messages into calls on it.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include "app/Documents.h"
#include "app/FrameController.h"
#include "app/LogBuffer.h"
#include "ui/shell/QtOperatorMessages.h"

class QMdiArea;
class QMenu;
class QTimer;
class QAction;
class QLineEdit;

namespace kestrion {

class CWindowBridge;
class CDemoMeters;
class CMeterSerialStatusBar;
class CLimitPortSearchDlg;
class CSettingsRS232Port;
class CChildFrame;
class CWizardDlg;
class CLogWindow;

class CFrameWizardMeters;
class CMetersNotifier;

class CMainFrame final : public QMainWindow, public IFrameHost {
    Q_OBJECT
public:
    // `demo` (may be null) puts simulated meters behind the switchboard; it must outlive the
    // frame.
    explicit CMainFrame(CDemoMeters* demo = nullptr, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Starts the switchboard, the first scan and the tick. False when the switchboard does
    // not start.
    bool Start();

    CFrameController& Controller() { return *controller_; }
    QMdiArea* MdiArea() const { return mdi_; }
    QMenu* MetersMenu() const { return metersMenu_; }
    // The active report's settings commands; enabled while a report window is active.
    QMenu* SettingsMenu() const { return settingsMenu_; }
    CMeterSerialStatusBar* MeterStatusBar() const { return meterStatus_; }
    // The tool dialogs; null until first shown.
    CLimitPortSearchDlg* PortSearchDialog() const { return portSearch_; }
    CSettingsRS232Port* Rs232Dialog() const { return rs232_; }
    // The Log window (View > Log Window); created on first use.
    CLogWindow* LogWindow();
    CLogBuffer& Log() { return log_; }
    // The Qt window of a meter window model; null when none.
    QWidget* MeterWindowWidget(const CMeterWindowModel* model) const;
    // Reports: a new one made with the report wizard (nothing when the wizard is
    // cancelled), a new one from finished wizard settings, one read from `path` (shown
    // again when already open; null when it cannot be opened), and saving one (asking for a
    // file name with `askName` or when it has none).
    void NewReport();
    CChildFrame* AddNewReport(const structWizardData& settings);
    CChildFrame* OpenFile(const QString& path);
    // Offers the reports never saved whose program ended abnormally (their run journals)
    // and opens a window for each one recovered.
    void RecoverUnsavedReports();
    bool SaveChild(CChildFrame& child, bool askName);
    CChildFrame* ActiveChild() const;

    // The Edit menu's commands (also the toolbar's and Ctrl+X, Ctrl+C, Ctrl+V).
    enum class EditCommand { Cut, Copy, Paste };
    void RunEditCommand(EditCommand command);
    std::vector<CChildFrame*> Children() const;
    const CRecentFiles& RecentFiles() const { return recent_; }

    // Where message boxes go; tests replace it with a scripted answerer.
    void SetMessages(IOperatorMessages* messages) { messages_ = messages; }

    // IFrameHost
    IOperatorMessages& Messages() override;
    void SetTimer(int id, std::int64_t milliseconds) override;
    void KillTimer(int id) override;
    CMeterWindowModel* CreateMeterWindow(std::int64_t model, std::int64_t number,
                                         std::uint64_t identity) override;
    void DestroyMeterWindow(CMeterWindowModel& window) override;
    void ShowMeterWindow(CMeterWindowModel& window) override;
    void MetersChanged(int beepHz, int beepMs) override;
    void ShowPortSearchDialog(bool show) override;
    void ShowRs232Dialog(bool show) override;
    void RefreshRs232Dialog() override;
    void CloseNow() override;
    bool RunInProgress() const override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void RebuildMetersMenu();
    // Serial settings remembered per port across starts, when the operator opted in
    // (Meters, "Remember Serial Settings"): read before the first scan, kept at the end.
    void LoadRememberedPorts();
    void KeepRememberedPorts();
    void CentreOverClient(QWidget* dialog);
    void ShowAbout();
    void OpenReportDialog();
    CChildFrame* AddChild(std::unique_ptr<CKestrionDoc> document);
    void UpdateRecentFiles();
    void UpdateDocumentActions();
    QLineEdit* FocusedTextBox() const;

    CQtOperatorMessages boxes_;
    IOperatorMessages* messages_ = nullptr;
    // The log's entries from the start on, for the Log window.
    CLogBuffer log_;
    CLogBuffer::CInstalled logInstalled_;
    QPointer<CLogWindow> logWindow_;
    std::unique_ptr<CWindowBridge> bridge_;
    QMdiArea* mdi_ = nullptr;
    QMenu* metersMenu_ = nullptr;
    QMenu* settingsMenu_ = nullptr;
    QMenu* repeatsMenu_ = nullptr;
    QAction* statusBarAction_ = nullptr;
    QAction* meterWindowAction_ = nullptr;
    QAction* closeAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* saveAsAction_ = nullptr;
    QAction* exportText_ = nullptr;
    QAction* exportCsv_ = nullptr;
    QAction* printAction_ = nullptr;
    QAction* previewAction_ = nullptr;
    QAction* exportPdf_ = nullptr;
    QAction* cutAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    std::vector<QAction*> recentActions_;
    CNewReportNames newNames_;
    CRecentFiles recent_;
    CMeterSerialStatusBar* meterStatus_ = nullptr;
    CLimitPortSearchDlg* portSearch_ = nullptr;
    CSettingsRS232Port* rs232_ = nullptr;
    std::map<int, QTimer*> timers_;
    std::map<const CMeterWindowModel*, QPointer<QWidget>> meterWindows_;
    // The report wizard while it runs: it shows the meter list as scans change it.
    QPointer<CWizardDlg> wizard_;
    CDemoMeters* demo_ = nullptr;
    bool closing_ = false;
    // Last, so that it goes first: the switchboard and its threads end before any widget
    // they answer.
    std::unique_ptr<CFrameController> controller_;
    // The meters as the wizard and the meter selection see them, and the signal of their
    // changes; made after the controller, gone before it.
    CMetersNotifier* metersNotifier_ = nullptr;
    std::unique_ptr<CFrameWizardMeters> frameMeters_;
};

}  // namespace kestrion
