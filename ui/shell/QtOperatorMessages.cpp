/*
 * Shows the logic layer's messages as modal Qt message boxes. The icon and the button set are
 * mapped onto QMessageBox values, the box is run with exec, and the pressed button is mapped back
 * to a MessageAnswer. Text and value questions go to the popup question dialogs. Every box and
 * dialog is parented by owner_, a QPointer. That pointer becomes null once its widget is
 * destroyed, and the boxes then have no owner.
 */
#include "ui/shell/QtOperatorMessages.h"

#include <QMessageBox>

#include "ui/dialogs/QuestionDlgs.h"
#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        // None reaches the NoIcon return after the switch.
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons BoxButtons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MessageButtons::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        // Ok reaches the plain Ok return after the switch.
        case MessageButtons::Ok:
            break;
    }
    return QMessageBox::Ok;
}

MessageAnswer Answer(int button) {
    switch (button) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Retry:
            return MessageAnswer::Retry;
        // Any other button, Cancel included, answers Cancel.
        default:
            return MessageAnswer::Cancel;
    }
}

}  // namespace

MessageAnswer CQtOperatorMessages::ShowMessage(std::u16string_view text,
                                               std::u16string_view caption, MessageIcon icon,
                                               MessageButtons buttons) {
    // The box lives on the stack only for this call. exec blocks until a button closes it.
    QMessageBox box(BoxIcon(icon), ToQString(caption), ToQString(text), BoxButtons(buttons),
                    owner_.data());
    return Answer(box.exec());
}

bool CQtOperatorMessages::AskText(structTextQuestion& question) {
    // Only the owner is passed here. AskValue also passes this object, so its own warnings come
    // back through ShowMessage.
    return CPopupQuestionTextDlg::Ask(question, owner_.data());
}

bool CQtOperatorMessages::AskValue(structValueQuestion& question) {
    // The range warnings are message boxes like every other, owned by the same window.
    return CPopupQuestionDlg::Ask(question, *this, owner_.data());
}

}  // namespace kestrion
