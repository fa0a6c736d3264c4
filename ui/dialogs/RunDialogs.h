// The desktop's operator of a measurement run: what the sequencer asks or tells the operator
// is shown with the run dialogs over the report window. Message boxes and the two small
// questions go to the window's IOperatorMessages, so that they look and are answered like
// every other box of the program.
#pragma once

#include <QPointer>
#include <QWidget>

#include "acquisition/AcquisitionOperator.h"

namespace kestrion {

// The stabilising delay's window: at least this wide (a quarter of the owner's width when
// that is more) and this high (more when its text needs it).
inline constexpr int kDelayWindowMinWidth = 360;
inline constexpr int kDelayWindowHeight = 60;

class CQtAcquisitionOperator final : public IAcquisitionOperator {
public:
    // `messages` must outlive the operator; `owner` (the report window) owns the dialogs and
    // is brought to the front before each prompt. A null or destroyed owner leaves the
    // dialogs without one.
    CQtAcquisitionOperator(IOperatorMessages& messages, QWidget* owner)
        : messages_(messages), owner_(owner) {}

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override;
    bool AskText(structTextQuestion& question) override;
    bool AskValue(structValueQuestion& question) override;

    void PromptNextMeasurement(structPromptNextMeas& prompt) override;
    void PromptNextMeasurementRepeat(structPromptNextMeasRepeat& prompt) override;
    MeasurementChoice SelectMeasurement(const std::vector<MeasurementChoice>& choices,
                                        std::u16string_view message) override;
    bool ResolveRepeatsNotice(std::u16string_view message, bool boxEnabled) override;
    // The progress window "over" the owner, modal, until the waits are done or the operator
    // presses Escape or " Cancel ".
    void StabilisingDelay(std::u16string_view title, std::u16string_view text, int steps,
                          int stepMs) override;
    // Raises and activates the owner's window and gives the owner the focus (inside a
    // multiple-document frame its sub-window becomes the active one).
    void BringToFront() override;

private:
    IOperatorMessages& messages_;
    QPointer<QWidget> owner_;
};

}  // namespace kestrion
