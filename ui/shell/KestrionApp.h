// CKestrionApp: the desktop program's start-up -- one running copy per user session, the
// per-user settings' names, demo mode, and the main frame.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/OperatorMessages.h"

namespace kestrion {

class CMainFrame;
class CDemoMeters;

inline constexpr char kOrganisationName[] = "Kestrion by Dravencort Instrument Ltd.";
inline constexpr char kApplicationName[] = "Kestrion";

inline constexpr char16_t kSecondInstanceText[] =
    u"Another Instance of this program is running. This instance will be closed!";
inline constexpr char16_t kSecondInstanceCaption[] = u"Second Instance!";

// What the command line asks for.
struct structStartOptions {
    bool demo = false;
    bool help = false;
    bool verbose = false;  // trace meter packets and switchboard decisions
    QString error;         // an unknown option
    QStringList files;     // reports to open
};
structStartOptions ParseStartOptions(const QStringList& arguments);

// One running copy per user session: a lock file in the user's runtime folder. A copy that
// ends, however it ends, gives the lock up (a stale lock of a dead process is taken over).
class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the lock lives (the user's runtime folder when empty).
    explicit CSingleInstance(const QString& folder = QString());
    ~CSingleInstance() override;
    // True when this is the only running copy. It then takes reports handed over by later
    // starts (filesHandedOver).
    bool Acquire();
    QString LockPath() const { return path_; }
    // For a later start: gives `files` to the running copy. False when it cannot be
    // reached (it may be starting or ending).
    bool HandOver(const QStringList& files) const;

Q_SIGNALS:
    void filesHandedOver(const QStringList& files);

private:
    void Listen();
    void Receive();

    QString path_;
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

class CKestrionApp {
public:
    CKestrionApp();
    ~CKestrionApp();
    CKestrionApp(const CKestrionApp&) = delete;
    CKestrionApp& operator=(const CKestrionApp&) = delete;

    // Start-up: the single-instance rule (a second copy is told so through `messages` and
    // refused), demo meters when asked, the main frame shown maximised and its first scan.
    // False when the program must end; `error` then says why (empty after the second-copy
    // box, which has said it).
    bool InitInstance(const structStartOptions& options, IOperatorMessages& messages,
                      QString& error);
    CMainFrame* MainFrame() const { return frame_.get(); }
    // Whether this start handed its reports to the running copy (and ends without a box).
    bool HandedOver() const { return handedOver_; }

private:
    CSingleInstance instance_;
    bool handedOver_ = false;
    std::unique_ptr<CDemoMeters> demo_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace kestrion
