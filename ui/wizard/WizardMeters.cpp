/*
 * Builds the main frame's wizard meters, owning a switchboard link made over the controller's
 * board.
 */
#include "ui/wizard/WizardMeters.h"

#include "acquisition/SwitchBoardLink.h"

namespace kestrion {

// The notifier may be null, and Notifier() then returns null.
CFrameWizardMeters::CFrameWizardMeters(CFrameController& controller, CWindowDispatcher& dispatcher,
                                       CMetersNotifier* notifier)
    : controller_(controller),
      dispatcher_(dispatcher),
      link_(std::make_unique<CSwitchBoardLink>(controller.Board())),
      notifier_(notifier) {}

CFrameWizardMeters::~CFrameWizardMeters() = default;

}  // namespace kestrion
