#include "ui/shell/KestrionApp.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include "ui/shell/DemoMeters.h"
#include "ui/shell/MainFrame.h"

namespace kestrion {

structStartOptions ParseStartOptions(const QStringList& arguments) {
    structStartOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--demo"))
            options.demo = true;
        else if (argument == QLatin1String("--verbose"))
            options.verbose = true;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            options.help = true;
        else if (argument.startsWith(QLatin1Char('-'))) {
            if (options.error.isEmpty())
                options.error = QStringLiteral("unknown option ") + argument;
        } else {
            options.files << argument;
        }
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
    socketPath_ = QDir(dir).filePath(QStringLiteral("Kestrion-%1.socket").arg(user));
}

bool CSingleInstance::Acquire() {
    lock_ = std::make_unique<QLockFile>(path_);
    lock_->setStaleLockTime(0);  // only a dead owner makes a lock stale
    if (lock_->tryLock(0) || (lock_->error() == QLockFile::LockFailedError &&
                              lock_->removeStaleLockFile() && lock_->tryLock(0))) {
        // (A lock left by a copy that crashed is taken over.) The socket is opened once the
        // event loop runs, so that it does not delay the first frame.
        QTimer::singleShot(0, this, &CSingleInstance::Listen);
        return true;
    }
    // Any other failure (no folder to write to) lets the program start, as a failed
    // single-instance check always has.
    return lock_->error() != QLockFile::LockFailedError;
}

// The running copy listens on a socket beside its lock that only its user may reach (the
// socket file is the user's own, and every caller's user is checked); a later start writes
// the reports it was given there, one absolute path a line, and closes.
void CSingleInstance::Listen() {
    const QByteArray path = QFile::encodeName(socketPath_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return;  // starts without taking files from later starts
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    ::unlink(path.constData());  // a socket left by a copy that crashed (we hold the lock)
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    listener_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CSingleInstance::Receive);
}

void CSingleInstance::Receive() {
    while (true) {
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        ucred credentials{};
        socklen_t length = sizeof credentials;
        const bool sameUser =
            ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
            credentials.uid == ::getuid();
        // A hand-over is a few paths, written at once: read what comes within a second, and
        // never more than is plausible.
        constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
        std::string bytes;
        char buffer[4096];
        while (sameUser && bytes.size() < kMaxHandOverBytes) {
            pollfd wait{peer, POLLIN, 0};
            if (::poll(&wait, 1, 1000) <= 0)
                break;
            const ssize_t got = ::read(peer, buffer, sizeof buffer);
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(peer);
        QStringList files;
        for (const QByteArray& line : QByteArray::fromStdString(bytes).split('\n'))
            if (!line.isEmpty())
                files << QString::fromUtf8(line);
        if (!files.isEmpty())
            Q_EMIT filesHandedOver(files);
    }
}

bool CSingleInstance::HandOver(const QStringList& files) const {
    const QByteArray path = QFile::encodeName(socketPath_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    QByteArray bytes;
    for (const QString& file : files) bytes += QFileInfo(file).absoluteFilePath().toUtf8() + '\n';
    for (qsizetype done = 0; sent && done < bytes.size();) {
        const ssize_t wrote = ::send(fd, bytes.constData() + done,
                                     static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
        sent = wrote > 0;
        done += wrote > 0 ? wrote : 0;
    }
    ::close(fd);
    return sent;
}

CSingleInstance::~CSingleInstance() {
    if (listener_ >= 0) {
        delete notifier_;
        ::close(listener_);
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
}

CKestrionApp::CKestrionApp() = default;

CKestrionApp::~CKestrionApp() {
    frame_.reset();  // the switchboard ends before the demo meters it talks to
    demo_.reset();
}

bool CKestrionApp::InitInstance(const structStartOptions& options, IOperatorMessages& messages,
                                QString& error) {
    if (!instance_.Acquire()) {
        // Reports handed to a second start (a double-click in the file manager) open in
        // the running copy; a second start without any is refused as such.
        if (!options.files.isEmpty() && instance_.HandOver(options.files)) {
            handedOver_ = true;
        } else {
            messages.ShowMessage(kSecondInstanceText, kSecondInstanceCaption, MessageIcon::None,
                                 MessageButtons::Ok);
        }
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
    // The measurements of reports never saved when the program last ended abnormally.
    frame_->RecoverUnsavedReports();
    // Reports named on the command line (a double-click in the file manager) open at once,
    // and so do those a later start hands over.
    for (const QString& file : options.files) frame_->OpenFile(file);
    QObject::connect(&instance_, &CSingleInstance::filesHandedOver, frame_.get(),
                     [frame = frame_.get()](const QStringList& files) {
                         for (const QString& file : files) frame->OpenFile(file);
                         frame->raise();
                         frame->activateWindow();
                     });
    return true;
}

}  // namespace kestrion
