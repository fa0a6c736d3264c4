// What the report wizard needs of the main frame: the meters it knows and whether a scan
// is running, a new scan ("Refresh list of media"), and the way to a meter for measuring a
// container. The frame tells the wizard (CWizardDlg::OnMetersChanged) whenever its meter
// list or its scan state changes.
#pragma once

#include <QObject>
#include <memory>

#include "acquisition/AcquisitionHost.h"
#include "app/FrameController.h"
#include "app/WindowDispatcher.h"
#include "meters/SwitchBoard.h"

namespace kestrion {

// Tells the dialogs that show the meter list (the hardware settings dialog) that the frame's
// list or scan state changed.
class CMetersNotifier final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void Notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

class IWizardMeters {
public:
    virtual ~IWizardMeters() = default;
    virtual bool Scanning() const = 0;
    // The meters of the last list the switchboard announced, in its order.
    virtual const MeterDescriptions& MeterList() const = 0;
    virtual void FindMeters() = 0;
    // The switchboard and the dispatcher of the windows that reserve meters; null when no
    // meter can be reached.
    virtual IMeterLink* Link() = 0;
    virtual CWindowDispatcher* Dispatcher() = 0;
    // Signals every change of the list or the scan state; null when nothing changes.
    virtual CMetersNotifier* Notifier() { return nullptr; }
};

// The main frame's meters: its controller's list and scans, its switchboard.
class CFrameWizardMeters final : public IWizardMeters {
public:
    CFrameWizardMeters(CFrameController& controller, CWindowDispatcher& dispatcher,
                       CMetersNotifier* notifier = nullptr);
    ~CFrameWizardMeters() override;

    bool Scanning() const override { return controller_.Scanning(); }
    const MeterDescriptions& MeterList() const override { return controller_.LastList(); }
    void FindMeters() override { controller_.FindMeters(); }
    IMeterLink* Link() override { return link_.get(); }
    CWindowDispatcher* Dispatcher() override { return &dispatcher_; }
    CMetersNotifier* Notifier() override { return notifier_; }

private:
    CFrameController& controller_;
    CWindowDispatcher& dispatcher_;
    std::unique_ptr<IMeterLink> link_;
    CMetersNotifier* notifier_;
};

}  // namespace kestrion
