#include "ui/shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "ui/meters/LimitPortSearchDlg.h"
#include "ui/meters/MeterSerialStatusBar.h"
#include "ui/meters/SettingsRS232Port.h"
#include "ui/meters/TQ4MeterDlg.h"
#include "ui/meters/TQIMeterDlg.h"
#include "ui/shell/AboutDlg.h"
#include "ui/shell/DemoMeters.h"
#include "ui/shell/QtText.h"
#include "ui/shell/WindowBridge.h"

namespace kestrion {

namespace {

constexpr char kFindMetersText[] = "Find Meters...   F5";
constexpr char kSearchOptionsText[] = "Search Options...";

}  // namespace

CMainFrame::CMainFrame(CDemoMeters* demo, QWidget* parent)
    : QMainWindow(parent), boxes_(this), bridge_(std::make_unique<CWindowBridge>()), demo_(demo) {
    setWindowTitle(QStringLiteral("Kestrion"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("applications-science")));
    mdi_ = new QMdiArea(this);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);

    controller_ = std::make_unique<CFrameController>(bridge_->Dispatcher(), *this);
    if (demo_ != nullptr)
        demo_->Attach(controller_->Board());

    meterStatus_ = new CMeterSerialStatusBar(controller_->StatusBar(), Messages(), this);
    // As wide as its texts need, at the right end of the status bar's row.
    meterStatus_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    statusBar()->addPermanentWidget(meterStatus_);
    statusBar()->showMessage(tr("Ready"));
    connect(meterStatus_, &CMeterSerialStatusBar::focusReturned, this,
            [this] { activateWindow(); });

    CreateActions();
    RebuildMetersMenu();
}

CMainFrame::~CMainFrame() {
    // The switchboard, its meter threads and the meter windows end before the widgets and
    // the bridge that their messages reach.
    controller_.reset();
    for (auto& [model, widget] : meterWindows_) delete widget.data();
    meterWindows_.clear();
}

bool CMainFrame::Start() {
    return controller_->Start(true);
}

void CMainFrame::CreateActions() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* exit = file->addAction(tr("E&xit"), this, &QWidget::close);
    exit->setShortcut(QKeySequence::Quit);
    exit->setStatusTip(tr("Quit the application"));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    QToolBar* tools = addToolBar(tr("Standard"));
    tools->setObjectName(QStringLiteral("StandardToolBar"));
    view->addAction(tools->toggleViewAction());
    statusBarAction_ = view->addAction(QStringLiteral("&Status Bar"));
    statusBarAction_->setCheckable(true);
    statusBarAction_->setChecked(true);
    statusBarAction_->setStatusTip(tr("Show or hide the meter status bar"));
    connect(statusBarAction_, &QAction::toggled, this,
            [this](bool on) { meterStatus_->setVisible(on); });

    metersMenu_ = menuBar()->addMenu(QStringLiteral("&Meters"));
    // F5 works wherever the focus is in the frame; the menu item shows the key in its text.
    auto* findKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    findKey->setContext(Qt::WindowShortcut);
    connect(findKey, &QShortcut::activated, this, [this] { controller_->FindMeters(); });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("&About Kestrion..."), this, &CMainFrame::ShowAbout);
    QAction* whatsThis = QWhatsThis::createAction(this);
    help->addAction(whatsThis);

    // Reports (new, open, save, editing, printing) come with the report windows; until then
    // their buttons are shown but cannot be used.
    // The desktop theme's icons. Without a theme a button shows its text: the style's own
    // pictures would be loaded from image files before the first frame, and most of them
    // would be misleading here anyway.
    const auto icon = [](const char* name) { return QIcon::fromTheme(QString::fromLatin1(name)); };
    const struct {
        const char* theme;
        const char* text;
    } reportButtons[] = {
        {"document-new", "New"}, {"document-open", "Open"}, {"document-save", "Save"},
        {nullptr, nullptr},      {"edit-cut", "Cut"},       {"edit-copy", "Copy"},
        {"edit-paste", "Paste"}, {nullptr, nullptr},        {"document-print", "Print"},
    };
    for (const auto& button : reportButtons) {
        if (button.text == nullptr) {
            tools->addSeparator();
            continue;
        }
        QAction* action = tools->addAction(icon(button.theme), tr(button.text));
        action->setToolTip(tr("%1 (comes with the report windows)").arg(tr(button.text)));
        action->setEnabled(false);
    }
    about->setIcon(icon("help-about"));
    tools->addAction(about);
    tools->addAction(whatsThis);
}

void CMainFrame::RebuildMetersMenu() {
    metersMenu_->clear();
    const auto& names = controller_->MeterNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        QAction* item = metersMenu_->addAction(ToQString(names[i]));
        // Items past the 19th have no command of their own and do nothing.
        const bool hasCommand = kIdFirstMeter + static_cast<int>(i) <= kIdLastMeter;
        item->setEnabled(hasCommand);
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
    return messages_ != nullptr ? *messages_ : boxes_;
}

void CMainFrame::SetTimer(int id, std::int64_t milliseconds) {
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { controller_->OnTimer(id); });
    }
    timer->start(static_cast<int>(std::max<std::int64_t>(milliseconds, 1)));
}

void CMainFrame::KillTimer(int id) {
    const auto found = timers_.find(id);
    if (found != timers_.end())
        found->second->stop();
}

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

void CMainFrame::MetersChanged(int beepHz, int beepMs) {
    RebuildMetersMenu();
    meterStatus_->Refresh(beepHz, beepMs);
    statusBar()->showMessage(controller_->Scanning() ? tr("Scanning for meters...") : tr("Ready"));
}

void CMainFrame::CentreOverClient(QWidget* dialog) {
    dialog->adjustSize();
    const QRect client(mdi_->mapToGlobal(QPoint(0, 0)), mdi_->size());
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(client.center());
    dialog->move(frame.topLeft());
}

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

void CMainFrame::RefreshRs232Dialog() {
    if (rs232_ != nullptr)
        rs232_->Reload();
}

void CMainFrame::CloseNow() {
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!controller_->RequestClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void CMainFrame::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

}  // namespace kestrion
