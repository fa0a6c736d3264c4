#include "ui/shell/QtOperatorMessages.h"

#include <QInputDialog>
#include <QMessageBox>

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
        default:
            return MessageAnswer::Cancel;
    }
}

}  // namespace

MessageAnswer CQtOperatorMessages::ShowMessage(std::u16string_view text,
                                               std::u16string_view caption, MessageIcon icon,
                                               MessageButtons buttons) {
    QMessageBox box(BoxIcon(icon), ToQString(caption), ToQString(text), BoxButtons(buttons),
                    owner_.data());
    return Answer(box.exec());
}

bool CQtOperatorMessages::AskText(structTextQuestion& question) {
    while (true) {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(owner_.data(), QString(), ToQString(question.question),
                                  QLineEdit::Normal, ToQString(question.answer), &ok);
        if (!ok)
            return false;
        if (question.requireAnswer && answer.trimmed().isEmpty())
            continue;
        question.answer = FromQString(answer);
        return true;
    }
}

bool CQtOperatorMessages::AskValue(structValueQuestion& question) {
    while (true) {
        bool ok = false;
        const QString label =
            ToQString(question.message) +
            (question.label.empty() ? QString() : "\n" + ToQString(question.label));
        const double value = QInputDialog::getDouble(owner_.data(), ToQString(question.caption),
                                                     label, question.value, -1e300, 1e300, 6, &ok);
        if (!ok)
            return false;
        const bool outside =
            question.limitsOn && (value >= question.upper || value <= question.lower ||
                                  (!question.zeroAllowed && value == 0.0));
        if (outside) {
            QMessageBox::warning(
                owner_.data(), ToQString(question.caption),
                QObject::tr("The value %1 is outside the allowed range.").arg(value));
            continue;
        }
        question.value = value;
        return true;
    }
}

}  // namespace kestrion
