#include "ui/shell/KestrionApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "ui/shell/DemoMeters.h"
#include "ui/shell/MainFrame.h"

namespace kestrion {

structStartOptions ParseStartOptions(const QStringList& arguments) {
    structStartOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--demo"))
            options.demo = true;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            options.help = true;
        else if (argument.startsWith(QLatin1Char('-')) && options.error.isEmpty())
            options.error = QStringLiteral("unknown option ") + argument;
        // A report file named on the command line is taken by the report windows.
    }
    return options;
}

CSingleInstance::CSingleInstance(const QString& folder) {
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    // The runtime folder is the user's own; the temporary folder is shared, so the name
    // carries the user.
    const QString user = qEnvironmentVariable("USER", QStringLiteral("user"));
    path_ = QDir(dir).filePath(QStringLiteral("Kestrion-%1.lock").arg(user));
}

bool CSingleInstance::Acquire() {
    lock_ = std::make_unique<QLockFile>(path_);
    lock_->setStaleLockTime(0);  // only a dead owner makes a lock stale
    if (lock_->tryLock(0))
        return true;
    // A lock left by a copy that crashed is taken over.
    if (lock_->error() == QLockFile::LockFailedError && lock_->removeStaleLockFile() &&
        lock_->tryLock(0))
        return true;
    // Any other failure (no folder to write to) lets the program start, as a failed
    // single-instance check always has.
    return lock_->error() != QLockFile::LockFailedError;
}

CKestrionApp::CKestrionApp() = default;

CKestrionApp::~CKestrionApp() {
    frame_.reset();  // the switchboard ends before the demo meters it talks to
    demo_.reset();
}

bool CKestrionApp::InitInstance(const structStartOptions& options, IOperatorMessages& messages,
                                QString& error) {
    if (!instance_.Acquire()) {
        messages.ShowMessage(kSecondInstanceText, kSecondInstanceCaption, MessageIcon::None,
                             MessageButtons::Ok);
        error.clear();
        return false;
    }
    if (options.demo) {
        demo_ = std::make_unique<CDemoMeters>();
        std::string reason;
        if (!demo_->Start(reason)) {
            error = QStringLiteral("the demo meters could not be started: ") +
                    QString::fromStdString(reason);
            return false;
        }
    }
    frame_ = std::make_unique<CMainFrame>(demo_.get());
    if (options.demo)
        frame_->setWindowTitle(QStringLiteral("Kestrion (demo: simulated meters)"));
    if (!frame_->Start()) {
        error = QStringLiteral("the switchboard did not start");
        return false;
    }
    frame_->showMaximized();
    return true;
}

}  // namespace kestrion
