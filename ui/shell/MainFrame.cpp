/*
 * Runs the main window: an MDI area of report windows, the menus and toolbar, and the meter status
 * bar, around a frame controller that drives the meters through the bridge's dispatcher. The
 * controller calls back into this frame as its host for timers, meter windows, tool dialogs, menu
 * rebuilds and closing. Reports open from dialogs, the recent-file list, the command line or
 * recovery, and each gets a CChildFrame whose saves come back to SaveChild. After construction,
 * Start must run once to load remembered serial settings and start the controller. The recent list
 * and the remember-ports flag live in QSettings.
 */
#include "ui/shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <optional>

#include "app/Documents.h"
#include "app/RememberedPorts.h"
#include "ui/meters/LimitPortSearchDlg.h"
#include "ui/meters/MeterSerialStatusBar.h"
#include "ui/meters/SettingsRS232Port.h"
#include "ui/meters/TQ4MeterDlg.h"
#include "ui/meters/TQIMeterDlg.h"
#include "ui/shell/AboutDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/DemoMeters.h"
#include "ui/shell/LogWindow.h"
#include "ui/shell/QtText.h"
#include "ui/shell/ReportRun.h"
#include "ui/shell/WindowBridge.h"
#include "ui/view/ReportPrinter.h"
#include "ui/wizard/WizardDlg.h"
#include "ui/wizard/WizardMeters.h"

namespace kestrion {

namespace {

// The key is written into the text because the menu item gets no shortcut of its own; the
// window-wide QShortcut in CreateActions handles F5.
constexpr char kFindMetersText[] = "Find Meters...   F5";
constexpr char kSearchOptionsText[] = "Search Options...";

}  // namespace

// demo is not owned here; it may be null, and then no simulated meters are attached.
CMainFrame::CMainFrame(CDemoMeters* demo, QWidget* parent)
    : QMainWindow(parent),
      boxes_(this),
      // Entries also go to standard error when the program was started to trace (--verbose).
      logInstalled_(log_, GetLogThreshold() < LogLevel::Warning),
      bridge_(std::make_unique<CWindowBridge>()),
      demo_(demo) {
    setWindowTitle(QStringLiteral("Kestrion"));
    // The installed program icon, else the theme's science icon.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("kestrion"),
                                   QIcon::fromTheme(QStringLiteral("applications-science"))));
    mdi_ = new QMdiArea(this);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);

    // The controller must exist before the wizard meters, the demo attachment and the status bar,
    // which all take it or its parts.
    controller_ = std::make_unique<CFrameController>(bridge_->Dispatcher(), *this);
    metersNotifier_ = new CMetersNotifier(this);
    frameMeters_ =
        std::make_unique<CFrameWizardMeters>(*controller_, bridge_->Dispatcher(), metersNotifier_);
    if (demo_ != nullptr)
        demo_->Attach(controller_->Board());

    meterStatus_ = new CMeterSerialStatusBar(controller_->StatusBar(), Messages(), this);
    // As wide as its texts need, at the right end of the status bar's row.
    meterStatus_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    statusBar()->addPermanentWidget(meterStatus_);
    statusBar()->showMessage(tr("Ready"));
    connect(meterStatus_, &CMeterSerialStatusBar::focusReturned, this,
            [this] { activateWindow(); });

    // CreateActions makes metersMenu_, which RebuildMetersMenu clears and fills, so the order
    // matters.
    CreateActions();
    RebuildMetersMenu();
}

// Made on first use, as a child of the frame, and then kept; later calls return the same window.
CLogWindow* CMainFrame::LogWindow() {
    if (logWindow_ == nullptr)
        logWindow_ = new CLogWindow(log_, this);
    return logWindow_;
}

CMainFrame::~CMainFrame() {
    // Destroying the children moves the focus; the frame's actions are gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Children drop their link to the wizard meters before frameMeters_ is destroyed.
    for (CChildFrame* child : Children()) child->DetachMeters();
    frameMeters_.reset();
    // The switchboard, its meter threads and the meter windows end before the widgets and
    // the bridge that their messages reach.
    controller_.reset();
    // The map holds QPointers, so a dialog already deleted gives a null pointer here and delete
    // does nothing.
    for (auto& [model, widget] : meterWindows_) delete widget.data();
    meterWindows_.clear();
}

bool CMainFrame::Start() {
    // Remembered port settings reach the board before the controller starts, so they are in place
    // for its first work.
    LoadRememberedPorts();
    return controller_->Start(true);
}

namespace {
const QString kRememberPortsKey = QStringLiteral("Serial/RememberSettings");
const QString kRememberedPortsKey = QStringLiteral("Serial/PortSettings");
}  // namespace

// Reads the stored list only while the remember flag is on, and hands each decoded record to the
// board.
void CMainFrame::LoadRememberedPorts() {
    QSettings settings;
    if (!settings.value(kRememberPortsKey, false).toBool())
        return;
    const std::string text = settings.value(kRememberedPortsKey).toString().toStdString();
    for (const structMeterInfo& record : DecodeRememberedPorts(text))
        controller_->Board().RememberPortSettings(record);
}

// Called when the flag is toggled and when the frame closes; with the flag off it deletes the
// stored list rather than leaving old settings behind.
void CMainFrame::KeepRememberedPorts() {
    QSettings settings;
    if (!settings.value(kRememberPortsKey, false).toBool()) {
        settings.remove(kRememberedPortsKey);
        return;
    }
    settings.setValue(kRememberedPortsKey, QString::fromStdString(EncodeRememberedPorts(
                                               controller_->Board().RememberedPortSettings())));
}

void CMainFrame::CreateActions() {
    // The desktop theme's icons. Without a theme a button shows its text: the style's own
    // pictures would be loaded from image files before the first frame, and most of them
    // would be misleading here anyway.
    const auto icon = [](const char* name) { return QIcon::fromTheme(QString::fromLatin1(name)); };

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* newReport =
        file->addAction(icon("document-new"), tr("&New"), this, &CMainFrame::NewReport);
    newReport->setShortcut(QKeySequence::New);
    newReport->setStatusTip(tr("Create a new report"));
    QAction* open =
        file->addAction(icon("document-open"), tr("&Open..."), this, &CMainFrame::OpenReportDialog);
    open->setShortcut(QKeySequence::Open);
    open->setStatusTip(tr("Open a report"));
    // Close goes through the sub-window's own close, so the report window's close handling applies
    // here as well.
    closeAction_ = file->addAction(tr("&Close"), this, [this] {
        if (QMdiSubWindow* child = mdi_->activeSubWindow())
            child->close();
    });
    closeAction_->setShortcut(QKeySequence::Close);
    file->addSeparator();
    saveAction_ = file->addAction(icon("document-save"), tr("&Save"), this, [this] {
        if (CChildFrame* child = ActiveChild())
            SaveChild(*child, false);
    });
    saveAction_->setShortcut(QKeySequence::Save);
    saveAsAction_ = file->addAction(tr("Save &As..."), this, [this] {
        if (CChildFrame* child = ActiveChild())
            SaveChild(*child, true);
    });
    saveAsAction_->setShortcut(QKeySequence::SaveAs);
    QMenu* exportAs = file->addMenu(tr("&Export As"));
    // A suffix is appended only when none was typed: "data" becomes "data.txt", while "data.v2" is
    // kept as it is.
    exportText_ = exportAs->addAction(tr("Text File..."), this, [this] {
        if (CChildFrame* child = ActiveChild()) {
            const QString path =
                QFileDialog::getSaveFileName(this, tr("Export As"), QString(),
                                             QStringLiteral("Text Files (*.txt);;All Files (*)"));
            if (!path.isEmpty())
                child->ExportText(QFileInfo(path).suffix().isEmpty() ? path + ".txt" : path);
        }
    });
    exportCsv_ = exportAs->addAction(tr("CSV File..."), this, [this] {
        if (CChildFrame* child = ActiveChild()) {
            const QString path =
                QFileDialog::getSaveFileName(this, tr("Export As"), QString(),
                                             QStringLiteral("CSV Files (*.csv);;All Files (*)"));
            if (!path.isEmpty())
                child->ExportCsv(QFileInfo(path).suffix().isEmpty() ? path + ".csv" : path);
        }
    });
    file->addSeparator();
    printAction_ =
        file->addAction(icon("document-print"), QStringLiteral("&Print..."), this, [this] {
            if (CChildFrame* child = ActiveChild())
                PrintCommand(child->View(), this, true);
        });
    printAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    printAction_->setStatusTip(tr("Print the active report"));
    previewAction_ = file->addAction(QStringLiteral("Print Pre&view"), this, [this] {
        if (CChildFrame* child = ActiveChild())
            PrintPreviewCommand(child->View(), this);
    });
    file->addAction(QStringLiteral("P&rint Setup..."), this, [this] { PrintSetupCommand(this); });
    exportPdf_ = file->addAction(QStringLiteral("Export as PDF..."), this, [this] {
        if (CChildFrame* child = ActiveChild()) {
            const QString path =
                QFileDialog::getSaveFileName(this, QStringLiteral("Export as PDF"), QString(),
                                             QStringLiteral("PDF Files (*.pdf);;All Files (*)"));
            if (!path.isEmpty())
                child->ExportPdf(QFileInfo(path).suffix().isEmpty() ? path + ".pdf" : path);
        }
    });
    // Kept so that UpdateRecentFiles can hide it together with the entries when the list is empty.
    recentSeparator_ = file->addSeparator();
    for (std::size_t i = 0; i < CRecentFiles::kMaxEntries; ++i) {
        // All kMaxEntries actions are made once; each reads recent_ by its index when triggered,
        // so it follows the current list, and the bound check covers a slot beyond it.
        QAction* entry = file->addAction(QString(), this, [this, i] {
            if (i < recent_.Entries().size())
                OpenFile(ToQString(recent_.Entries()[i]));
        });
        recentActions_.push_back(entry);
    }
    file->addSeparator();
    QAction* exit = file->addAction(tr("E&xit"), this, &QWidget::close);
    exit->setShortcut(QKeySequence::Quit);
    exit->setStatusTip(tr("Quit the application"));
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { UpdateDocumentActions(); });

    // Edit: a focused text box (the table's in-place edit box, a meter window's field) cuts,
    // copies and pastes its own text; otherwise Cut and Copy take the active report's
    // selected records, and Paste has nowhere to go.
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    const struct {
        QAction** action;
        const char* theme;
        const char* text;
        QKeySequence::StandardKey key;
        const char* tip;
        EditCommand command;
    } editItems[] = {
        {&cutAction_, "edit-cut", "Cu&t", QKeySequence::Cut,
         "Cut the selection and put it on the clipboard", EditCommand::Cut},
        {&copyAction_, "edit-copy", "&Copy", QKeySequence::Copy,
         "Copy the selection and put it on the clipboard", EditCommand::Copy},
        {&pasteAction_, "edit-paste", "&Paste", QKeySequence::Paste, "Insert clipboard contents",
         EditCommand::Paste},
    };
    for (const auto& item : editItems) {
        // Copied into a local so the lambda captures the command by value rather than through the
        // loop's item.
        const EditCommand command = item.command;
        *item.action = edit->addAction(icon(item.theme), QString::fromLatin1(item.text), this,
                                       [this, command] { RunEditCommand(command); });
        (*item.action)->setShortcut(item.key);
        (*item.action)->setStatusTip(QString::fromLatin1(item.tip));
    }
    // The repeat groups of the active report: every group, once one has a selected record.
    edit->addSeparator();
    repeatsMenu_ = edit->addMenu(QStringLiteral("Manage Repeated Measures (Selected Groups)"));
    const auto addRepeat = [this](QMenu* menu, const QString& text, RepeatCommand command) {
        menu->addAction(text, this, [this, command] {
            if (CChildFrame* child = ActiveChild())
                child->RunRepeatCommand(true, command);
        });
    };
    addRepeat(repeatsMenu_, QStringLiteral("Merge (Average)"), RepeatCommand::Merge);
    QMenu* remove = repeatsMenu_->addMenu(QStringLiteral("Remove"));
    addRepeat(remove, QStringLiteral("Smallest"), RepeatCommand::RemoveSmallest);
    addRepeat(remove, QStringLiteral("Largest"), RepeatCommand::RemoveLargest);
    // Enabled each time the menu opens instead of being tracked, since the selection changes
    // without a signal here.
    connect(edit, &QMenu::aboutToShow, this, [this] {
        CChildFrame* child = ActiveChild();
        repeatsMenu_->menuAction()->setEnabled(child != nullptr && child->RepeatCommandsEnabled());
    });
    // Paste and the other edit actions depend on which widget has focus, so every focus change
    // re-evaluates them.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateDocumentActions(); });

    QMenu* view = menuBar()->addMenu(tr("&View"));
    QToolBar* tools = addToolBar(tr("Standard"));
    tools->setObjectName(QStringLiteral("StandardToolBar"));
    view->addAction(tools->toggleViewAction());
    // Toggles only the meter status widget; the status bar itself stays.
    statusBarAction_ = view->addAction(QStringLiteral("&Status Bar"));
    statusBarAction_->setCheckable(true);
    statusBarAction_->setChecked(true);
    statusBarAction_->setStatusTip(tr("Show or hide the meter status bar"));
    connect(statusBarAction_, &QAction::toggled, this,
            [this](bool on) { meterStatus_->setVisible(on); });
    view->addSeparator();
    meterWindowAction_ = view->addAction(QStringLiteral("Meter Window"));
    meterWindowAction_->setStatusTip(tr("Show the window of the active report's meter"));
    connect(meterWindowAction_, &QAction::triggered, this, [this] {
        if (CChildFrame* child = ActiveChild())
            child->Run().ShowMeterWindow();
    });
    QAction* logAction = view->addAction(QStringLiteral("Log Window"));
    logAction->setStatusTip(tr("Show the program's log: meter packets and switchboard decisions"));
    connect(logAction, &QAction::triggered, this, [this] {
        CLogWindow* window = LogWindow();
        window->show();
        window->raise();
        window->activateWindow();
    });
    // Enabled while the active report is bound to a meter, which scans change at any time.
    connect(view, &QMenu::aboutToShow, this, [this] {
        CChildFrame* child = ActiveChild();
        meterWindowAction_->setEnabled(child != nullptr && child->Run().MeterBound());
    });

    settingsMenu_ = menuBar()->addMenu(QStringLiteral("&Settings"));
    for (const structSettingsMenuItem& item : kSettingsMenuItems) {
        QAction* action = settingsMenu_->addAction(ToQString(item.text));
        // Each action captures its own command; without an active report it does nothing.
        connect(action, &QAction::triggered, this, [this, command = item.command] {
            if (CChildFrame* child = ActiveChild())
                child->RunSettingsCommand(command);
        });
    }

    metersMenu_ = menuBar()->addMenu(QStringLiteral("&Meters"));
    // F5 works wherever the focus is in the frame; the menu item shows the key in its text.
    auto* findKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // WindowShortcut makes F5 work from any widget in the frame's window, not only when the menu
    // is open.
    findKey->setContext(Qt::WindowShortcut);
    connect(findKey, &QShortcut::activated, this, [this] { controller_->FindMeters(); });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("&About Kestrion..."), this, &CMainFrame::ShowAbout);
    QAction* whatsThis = QWhatsThis::createAction(this);
    help->addAction(whatsThis);

    // The toolbar reuses the menu actions, so enabling one enables its button too.
    tools->addAction(newReport);
    tools->addAction(open);
    tools->addAction(saveAction_);
    tools->addSeparator();
    tools->addAction(cutAction_);
    tools->addAction(copyAction_);
    tools->addAction(pasteAction_);
    tools->addSeparator();
    tools->addAction(printAction_);
    about->setIcon(icon("help-about"));
    tools->addAction(about);
    tools->addAction(whatsThis);

    QSettings settings;
    std::vector<std::u16string> paths;
    // Entries are read from keys File1 to FileN; UpdateRecentFiles then writes them back in the
    // same form.
    for (std::size_t i = 1; i <= CRecentFiles::kMaxEntries; ++i)
        paths.push_back(FromQString(
            settings.value(QStringLiteral("Recent File List/File%1").arg(i)).toString()));
    recent_.Load(paths);
    UpdateRecentFiles();
    // With no report open yet, this greys the report commands from the start.
    UpdateDocumentActions();
}

// --- reports ------------------------------------------------------------------------------

CChildFrame* CMainFrame::ActiveChild() const {
    // Null when no sub-window is active or the active one is not a report window.
    return qobject_cast<CChildFrame*>(mdi_->activeSubWindow());
}

std::vector<CChildFrame*> CMainFrame::Children() const {
    std::vector<CChildFrame*> children;
    for (QMdiSubWindow* window : mdi_->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(window))
            children.push_back(child);
    return children;
}

// The save callback lets a report window save itself through SaveChild, keeping its current path.
CChildFrame* CMainFrame::AddChild(std::unique_ptr<CKestrionDoc> document) {
    auto* child = new CChildFrame(
        std::move(document), Messages(),
        [this](CChildFrame& frame) { return SaveChild(frame, false); }, frameMeters_.get());
    mdi_->addSubWindow(child);
    // A report window is never smaller than a quarter of the frame's client area, and opens
    // large enough to show its table under the summary.
    const QSize client = mdi_->size();
    // For a client of 1000x800 this gives a minimum of 480x380 and a size of 850x680; the floors
    // apply to small clients.
    child->setMinimumSize(std::max(client.width() / 2 - 20, 200),
                          std::max(client.height() / 2 - 20, 150));
    child->resize(std::max(client.width() * 17 / 20, 640),
                  std::max(client.height() * 17 / 20, 480));
    child->show();
    UpdateDocumentActions();
    return child;
}

void CMainFrame::NewReport() {
    // A pointer, not a stack object: closing the frame while the wizard runs deletes it.
    QPointer<CWizardDlg> dialog = new CWizardDlg(Messages(), frameMeters_.get(), this);
    wizard_ = dialog;
    const int result = dialog->exec();
    if (dialog.isNull())
        return;
    std::optional<structWizardData> settings;
    // The data is copied out before the dialog is deleted; a report is made only if the wizard was
    // accepted and reached its end.
    if (result == QDialog::Accepted && dialog->Model().Finished())
        settings = dialog->Model().Data();
    delete dialog.data();
    if (settings)
        AddNewReport(*settings);
}

CChildFrame* CMainFrame::AddNewReport(const structWizardData& settings) {
    auto document = std::make_unique<CKestrionDoc>();
    CreateReportFromWizard(settings, *document);
    // Each new report gets the next generated title; it has no path until it is saved.
    document->SetTitle(newNames_.Next());
    return AddChild(std::move(document));
}

void CMainFrame::OpenReportDialog() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open"), QString(),
                                                      QStringLiteral("Kestrion Files (*.ksr)"));
    if (!path.isEmpty())
        OpenFile(path);
}

CChildFrame* CMainFrame::OpenFile(const QString& path) {
    // Paths are compared in absolute form, so a relative and an absolute name of the same file
    // match.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // A report already open is shown, not read a second time (two windows would save over
    // each other).
    for (CChildFrame* child : Children()) {
        if (ToQString(child->Document().GetPathName()) == absolute) {
            mdi_->setActiveSubWindow(child);
            return child;
        }
    }
    std::unique_ptr<CKestrionDoc> document = OpenReport(FromQString(absolute), Messages());
    if (!document) {
        // A path that fails to open is removed from the recent list, so a missing file stops being
        // offered.
        recent_.Remove(FromQString(absolute));
        UpdateRecentFiles();
        return nullptr;
    }
    recent_.Add(FromQString(absolute));
    UpdateRecentFiles();
    return AddChild(std::move(document));
}

void CMainFrame::RecoverUnsavedReports() {
    for (std::unique_ptr<CKestrionDoc>& document : kestrion::RecoverUnsavedReports(Messages()))
        AddChild(std::move(document));
}

// Returns false when the name dialog is cancelled or the save fails; the window's title is updated
// either way.
bool CMainFrame::SaveChild(CChildFrame& child, bool askName) {
    CKestrionDoc& document = child.Document();
    QString path = ToQString(document.GetPathName());
    if (askName || path.isEmpty()) {
        path = QFileDialog::getSaveFileName(this, tr("Save As"),
                                            path.isEmpty() ? ToQString(document.GetTitle()) : path,
                                            QStringLiteral("Kestrion Files (*.ksr)"));
        if (path.isEmpty())
            return false;
        // The chosen name is passed through WithReportExtension before saving.
        path = ToQString(WithReportExtension(FromQString(path)));
    }
    const bool saved = SaveReport(document, FromQString(path), Messages());
    if (saved) {
        // Records the path the document holds after saving, not the dialog text.
        recent_.Add(document.GetPathName());
        UpdateRecentFiles();
    }
    child.UpdateTitle();
    return saved;
}

// Writes every slot, storing an empty string for unused ones, so entries left from a longer list
// are overwritten; the "&1 " style prefix gives each entry a mnemonic digit.
void CMainFrame::UpdateRecentFiles() {
    const auto& entries = recent_.Entries();
    QSettings settings;
    for (std::size_t i = 0; i < recentActions_.size(); ++i) {
        const bool used = i < entries.size();
        recentActions_[i]->setVisible(used);
        if (used)
            recentActions_[i]->setText(
                QStringLiteral("&%1 %2").arg(i + 1).arg(ToQString(entries[i])));
        settings.setValue(QStringLiteral("Recent File List/File%1").arg(i + 1),
                          used ? ToQString(entries[i]) : QString());
    }
    recentSeparator_->setVisible(!entries.empty());
}

void CMainFrame::UpdateDocumentActions() {
    const bool hasReport = ActiveChild() != nullptr;
    closeAction_->setEnabled(hasReport);
    saveAction_->setEnabled(hasReport);
    saveAsAction_->setEnabled(hasReport);
    exportText_->setEnabled(hasReport);
    exportCsv_->setEnabled(hasReport);
    printAction_->setEnabled(hasReport);
    previewAction_->setEnabled(hasReport);
    exportPdf_->setEnabled(hasReport);
    // settingsMenu_ is created in CreateActions after the two connections that call this function,
    // so it may still be null here.
    if (settingsMenu_ != nullptr)
        settingsMenu_->menuAction()->setEnabled(hasReport);
    const bool inTextBox = FocusedTextBox() != nullptr;
    cutAction_->setEnabled(hasReport || inTextBox);
    copyAction_->setEnabled(hasReport || inTextBox);
    // Paste needs a text box, because reports have no paste target.
    pasteAction_->setEnabled(inTextBox);
}

QLineEdit* CMainFrame::FocusedTextBox() const {
    auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // Only a line edit under this frame counts; focus in another kind of widget or outside the
    // frame gives null.
    return box != nullptr && isAncestorOf(box) ? box : nullptr;
}

// A focused text box takes the command first; otherwise Cut and Copy go to the active report, and
// Paste does nothing.
void CMainFrame::RunEditCommand(EditCommand command) {
    if (QLineEdit* box = FocusedTextBox()) {
        switch (command) {
            case EditCommand::Cut:
                box->cut();
                break;
            case EditCommand::Copy:
                box->copy();
                break;
            case EditCommand::Paste:
                box->paste();
                break;
        }
        return;
    }
    CChildFrame* child = ActiveChild();
    if (child == nullptr)
        return;
    if (command == EditCommand::Copy)
        child->Copy();
    else if (command == EditCommand::Cut)
        child->Cut();
}

void CMainFrame::RebuildMetersMenu() {
    metersMenu_->clear();
    const auto& names = controller_->MeterNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        QAction* item = metersMenu_->addAction(ToQString(names[i]));
        // Items past the 19th have no command of their own and do nothing.
        const bool hasCommand = kIdFirstMeter + static_cast<int>(i) <= kIdLastMeter;
        item->setEnabled(hasCommand);
        // Captures the position in the name list; the menu is rebuilt whenever the list changes.
        connect(item, &QAction::triggered, this, [this, i] { controller_->OpenMeter(i); });
    }
    if (!names.empty())
        metersMenu_->addSeparator();
    QAction* find = metersMenu_->addAction(QString::fromLatin1(kFindMetersText));
    find->setStatusTip(tr("Scan the serial ports and the USB bus for meters"));
    connect(find, &QAction::triggered, this, [this] { controller_->FindMeters(); });
    QAction* options = metersMenu_->addAction(QString::fromLatin1(kSearchOptionsText));
    options->setStatusTip(tr("Choose where the next scan looks for meters"));
    connect(options, &QAction::triggered, this, [this] { controller_->OpenSearchOptions(); });
    QAction* remember = metersMenu_->addAction(tr("Remember Serial Settings"));
    remember->setCheckable(true);
    remember->setChecked(QSettings().value(kRememberPortsKey, false).toBool());
    remember->setStatusTip(
        tr("Keep the serial settings applied to each port for the next start of the program"));
    // Stores the flag first, because KeepRememberedPorts reads it to decide whether to write or
    // remove the list.
    connect(remember, &QAction::toggled, this, [this](bool on) {
        QSettings().setValue(kRememberPortsKey, on);
        KeepRememberedPorts();
    });
    // Greyed while a scan runs: a second scan, a meter window or the options would work on
    // a list that is being rebuilt.
    metersMenu_->menuAction()->setEnabled(!controller_->Scanning());
}

QWidget* CMainFrame::MeterWindowWidget(const CMeterWindowModel* model) const {
    const auto found = meterWindows_.find(model);
    return found == meterWindows_.end() ? nullptr : found->second.data();
}

// --- IFrameHost ---------------------------------------------------------------------------

IOperatorMessages& CMainFrame::Messages() {
    // An installed messages_ takes precedence; otherwise the frame's own message boxes are used.
    return messages_ != nullptr ? *messages_ : boxes_;
}

// One QTimer per id, created on first use and reused; QTimer repeats by default, so the timer
// fires until KillTimer. Delays below 1 ms become 1, so SetTimer(3, 0) ticks every millisecond.
void CMainFrame::SetTimer(int id, std::int64_t milliseconds) {
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { controller_->OnTimer(id); });
    }
    timer->start(static_cast<int>(std::max<std::int64_t>(milliseconds, 1)));
}

// An unknown id is ignored; a stopped timer stays in the map for the next SetTimer.
void CMainFrame::KillTimer(int id) {
    const auto found = timers_.find(id);
    if (found != timers_.end())
        found->second->stop();
}

// Model kMeterModelTQ6 gets the CTQIMeterDlg; every other model gets the CTQ4MeterDlg. The
// returned model belongs to the dialog, which is created hidden and keyed in meterWindows_ by that
// model.
CMeterWindowModel* CMainFrame::CreateMeterWindow(std::int64_t model, std::int64_t number,
                                                 std::uint64_t identity) {
    const EndpointId frame = controller_->Window();
    QDialog* dialog = nullptr;
    CMeterWindowModel* result = nullptr;
    if (model == kMeterModelTQ6) {
        auto* tq6 =
            new CTQIMeterDlg(bridge_->Dispatcher(), frame, number, identity, Messages(), this);
        result = &tq6->Model();
        dialog = tq6;
    } else {
        auto* tq4 =
            new CTQ4MeterDlg(bridge_->Dispatcher(), frame, number, identity, Messages(), this);
        result = &tq4->Model();
        dialog = tq4;
    }
    meterWindows_[result] = dialog;
    return result;
}

void CMainFrame::DestroyMeterWindow(CMeterWindowModel& window) {
    const auto found = meterWindows_.find(&window);
    if (found == meterWindows_.end())
        return;
    QPointer<QWidget> widget = found->second;
    // Erased before the delete, so the map never refers to a dialog being destroyed; an unknown
    // model is ignored.
    meterWindows_.erase(found);
    delete widget.data();
}

void CMainFrame::ShowMeterWindow(CMeterWindowModel& window) {
    if (QWidget* widget = MeterWindowWidget(&window)) {
        widget->show();
        widget->raise();
        widget->activateWindow();
    }
}

// Rebuilds the meter menu, tells the open wizard and the notifier, passes the beep frequency and
// length to the status widget, and restates the scan state on the status bar.
void CMainFrame::MetersChanged(int beepHz, int beepMs) {
    RebuildMetersMenu();
    if (wizard_)
        wizard_->OnMetersChanged();
    if (metersNotifier_ != nullptr)
        metersNotifier_->Notify();
    meterStatus_->Refresh(beepHz, beepMs);
    statusBar()->showMessage(controller_->Scanning() ? tr("Scanning for meters...") : tr("Ready"));
}

// True as soon as any report window has a run in progress.
bool CMainFrame::RunInProgress() const {
    for (CChildFrame* child : Children())
        if (child->Run().Running())
            return true;
    return false;
}

// adjustSize comes first so the frame geometry reflects the dialog's content; the dialog is then
// centred over the MDI area in global coordinates.
void CMainFrame::CentreOverClient(QWidget* dialog) {
    dialog->adjustSize();
    const QRect client(mdi_->mapToGlobal(QPoint(0, 0)), mdi_->size());
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(client.center());
    dialog->move(frame.topLeft());
}

// Made on first show, then hidden and reused; Reload runs before every show so the dialog reflects
// the controller's current state.
void CMainFrame::ShowPortSearchDialog(bool show) {
    if (!show) {
        if (portSearch_ != nullptr)
            portSearch_->hide();
        return;
    }
    // The two tool dialogs are made when first shown: nothing delays the first frame.
    if (portSearch_ == nullptr)
        portSearch_ = new CLimitPortSearchDlg(*controller_, this);
    portSearch_->Reload();
    CentreOverClient(portSearch_);
    portSearch_->show();
    portSearch_->raise();
    portSearch_->activateWindow();
}

void CMainFrame::ShowRs232Dialog(bool show) {
    if (!show) {
        if (rs232_ != nullptr)
            rs232_->hide();
        return;
    }
    if (rs232_ == nullptr)
        rs232_ = new CSettingsRS232Port(*controller_, this);
    rs232_->Reload();
    CentreOverClient(rs232_);
    rs232_->show();
    rs232_->raise();
    rs232_->activateWindow();
}

// Does nothing before the dialog has first been shown.
void CMainFrame::RefreshRs232Dialog() {
    if (rs232_ != nullptr)
        rs232_->Reload();
}

void CMainFrame::CloseNow() {
    // Goes through closeEvent, so the controller and every report window can still refuse.
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The controller may veto closing; then nothing is closed.
    if (!controller_->RequestClose()) {
        event->ignore();
        return;
    }
    // Every report window asks for its unsaved changes; one that is kept keeps the program.
    for (CChildFrame* child : Children()) {
        // Windows already closed before one refuses stay closed.
        if (!child->close()) {
            event->ignore();
            return;
        }
    }
    // Port settings are saved only once closing is certain.
    KeepRememberedPorts();
    event->accept();
}

void CMainFrame::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

}  // namespace kestrion
