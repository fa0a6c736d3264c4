/*
 * Forwards message boxes and the value and text questions to the shared IOperatorMessages. It
 * shows the run prompts over the owner through their static Run functions. Because the owner is
 * held in a QPointer, owner_.data() becomes null once the owner is destroyed, and the dialogs then
 * open without a parent.
 */
#include "ui/dialogs/RunDialogs.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

#include "ui/dialogs/ProgressWnd.h"
#include "ui/dialogs/PromptDlgs.h"
#include "ui/shell/QtText.h"

namespace kestrion {

MessageAnswer CQtAcquisitionOperator::ShowMessage(std::u16string_view text,
                                                  std::u16string_view caption, MessageIcon icon,
                                                  MessageButtons buttons) {
    return messages_.ShowMessage(text, caption, icon, buttons);
}

bool CQtAcquisitionOperator::AskText(structTextQuestion& question) {
    return messages_.AskText(question);
}

bool CQtAcquisitionOperator::AskValue(structValueQuestion& question) {
    return messages_.AskValue(question);
}

void CQtAcquisitionOperator::PromptNextMeasurement(structPromptNextMeas& prompt) {
    CDlgPromptNextMeas::Run(prompt, owner_.data());
}

void CQtAcquisitionOperator::PromptNextMeasurementRepeat(structPromptNextMeasRepeat& prompt) {
    CDlgPromptNextMeasRepeat::Run(prompt, owner_.data());
}

MeasurementChoice CQtAcquisitionOperator::SelectMeasurement(
    const std::vector<MeasurementChoice>& choices, std::u16string_view message) {
    return CSelectMeasurementDlg::Run(choices, message, owner_.data());
}

bool CQtAcquisitionOperator::ResolveRepeatsNotice(std::u16string_view message, bool boxEnabled) {
    return CResolveRepeatDlg::Run(message, boxEnabled, owner_.data());
}

void CQtAcquisitionOperator::StabilisingDelay(std::u16string_view title, std::u16string_view text,
                                              int steps, int stepMs) {
    // Zero or negative steps mean no wait, and no window is opened.
    if (steps <= 0)
        return;
    // A pointer, not a stack object: closing the owner during the wait deletes the window,
    // which ends the wait.
    QPointer<CProgressWnd> window = new CProgressWnd(owner_.data(), ToQString(title));
    window->SetText(ToQString(text));
    // Example: with an owner 2000 pixels wide the window is 500 wide; with an owner 1000 wide, a
    // quarter is 250, so the minimum of 360 is used.
    const int ownerWidth = owner_.isNull() ? 0 : owner_->width();
    window->SetWindowSize(std::max(kDelayWindowMinWidth, ownerWidth / 4), kDelayWindowHeight);
    // Nothing else of the program is used while the sensor settles.
    window->setWindowModality(Qt::ApplicationModal);
    RunProgressWait(*window, steps, stepMs);
    // If the window was already deleted, data() is null and deleting null does nothing.
    delete window.data();
}

void CQtAcquisitionOperator::BringToFront() {
    if (owner_.isNull())
        return;
    // The walk up the parents stops at the first MDI sub-window, and activates only that one in
    // its area.
    for (QWidget* widget = owner_->parentWidget(); widget != nullptr;
         widget = widget->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(widget)) {
            if (QMdiArea* area = sub->mdiArea())
                area->setActiveSubWindow(sub);
            break;
        }
    }
    QWidget* window = owner_->window();
    // A minimized window is restored first, so that raise and activate have a visible window to
    // act on.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    owner_->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace kestrion
