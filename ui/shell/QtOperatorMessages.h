// The desktop's message boxes and small questions: every message and question of the logic
// layers arrives here (text, caption, icon, buttons -> answer) and is shown modally.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/OperatorMessages.h"

namespace kestrion {

class CQtOperatorMessages final : public IOperatorMessages {
public:
    // `owner` parents the boxes (null: no owner, centred on the screen).
    explicit CQtOperatorMessages(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override;
    bool AskText(structTextQuestion& question) override;
    bool AskValue(structValueQuestion& question) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace kestrion
