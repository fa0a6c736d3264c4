/*
 * Holds the two modal questions that the operator layers show: a real value checked against a
 * range, and one line of text. Each static Ask builds its dialog on the heap, runs it modally, and
 * copies only the answer back into the caller's struct on OK. Each accept override checks the
 * entry first. A rejected entry keeps the dialog open with the box's text reselected, so the
 * operator can type over it at once. The value question reports a rejection through the
 * IOperatorMessages it was given; the text question gives no message.
 */
#include "ui/dialogs/QuestionDlgs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/RecordDialogs.h"
#include "platform/Text.h"
#include "ui/dialogs/MessageText.h"
#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// The message and question texts wrap at about this many average characters.
constexpr int kMessageColumns = 56;
// The widest value the box is made for: all the digits of a real and an exponent.
constexpr char kWidestValue[] = "-1.23456789012345e-100";

}  // namespace

// --- CPopupQuestionDlg ----------------------------------------------------------------------

CPopupQuestionDlg::CPopupQuestionDlg(const structValueQuestion& question,
                                     IOperatorMessages& warnings, QWidget* parent)
    : QDialog(parent), question_(question), warnings_(warnings) {
    setWindowTitle(ToQString(question_.caption));
    // The question always opens on 0, whatever value the caller left in it.
    question_.value = 0.0;

    message_ = MakeMessageText(this, question_.message, kMessageColumns, true);
    message_->setObjectName(QStringLiteral("message1046"));

    label_ = new QLabel(DialogLines(question_.label), this);
    label_->setObjectName(QStringLiteral("label1081"));
    label_->setTextFormat(Qt::PlainText);
    // The box shows 0 written the way the program writes position fields, because the value was
    // zeroed above.
    value_ = new QLineEdit(ToQString(PositionFieldText(question_.value)), this);
    value_->setObjectName(QStringLiteral("value1082"));
    // The extra 16 pixels leave room for the frame and margins of the line edit around the widest
    // text.
    value_->setMinimumWidth(
        value_->fontMetrics().horizontalAdvance(QString::fromLatin1(kWidestValue)) + 16);
    label_->setBuddy(value_);
    auto* entry = new QHBoxLayout;
    entry->addWidget(label_);
    entry->addWidget(value_, 1);

    // OK only: the question has no Cancel button (Escape still closes it unanswered).
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addSpacing(4);
    layout->addLayout(entry);
    layout->addWidget(buttons);
    // The dialog takes its layout's size and the operator cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // showEvent sets the focus again and also selects the text, so the first keystroke replaces
    // the starting value.
    value_->setFocus(Qt::OtherFocusReason);
}

bool CPopupQuestionDlg::Ask(structValueQuestion& question, IOperatorMessages& warnings,
                            QWidget* parent) {
    // A pointer, not a stack object: closing the parent while the dialog runs deletes it.
    QPointer<CPopupQuestionDlg> dialog = new CPopupQuestionDlg(question, warnings, parent);
    const int result = dialog->exec();
    // If the dialog was deleted while exec ran, its result means nothing: the call counts as
    // unanswered and the caller's question is left as it was.
    if (dialog.isNull())
        return false;
    const bool answered = result == QDialog::Accepted;
    if (answered)
        question.value = dialog->Question().value;
    delete dialog.data();
    return answered;
}

void CPopupQuestionDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SelectValue();
}

void CPopupQuestionDlg::SelectValue() {
    value_->setFocus(Qt::OtherFocusReason);
    value_->selectAll();
}

void CPopupQuestionDlg::accept() {
    // An empty result means the text could not be read as a number.
    const std::optional<double> value = ParsePositionField(FromQString(value_->text()));
    if (!value) {
        warnings_.ShowMessage(kEnterNumberText, kDataExchangeCaption, MessageIcon::Warning,
                              MessageButtons::Ok);
        SelectValue();
        return;
    }
    // A refusal carries its own text and caption. Returning before QDialog::accept keeps the
    // dialog open.
    if (const std::optional<structValueRefusal> refusal = RefuseValue(question_, *value)) {
        warnings_.ShowMessage(refusal->text, refusal->caption, MessageIcon::Warning,
                              MessageButtons::Ok);
        SelectValue();
        return;
    }
    question_.value = *value;
    QDialog::accept();
}

// --- CPopupQuestionTextDlg ------------------------------------------------------------------

CPopupQuestionTextDlg::CPopupQuestionTextDlg(const structTextQuestion& question, QWidget* parent)
    : QDialog(parent), question_(question) {
    // No caption: the question says it all.
    setWindowTitle(QString());

    questionText_ = MakeMessageText(this, question_.question, kMessageColumns, false);
    questionText_->setObjectName(QStringLiteral("question1081"));
    // The box starts with whatever answer the caller put in the question.
    answer_ = new QLineEdit(ToQString(question_.answer), this);
    answer_->setObjectName(QStringLiteral("answer1082"));

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(questionText_);
    layout->addWidget(answer_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    answer_->setFocus(Qt::OtherFocusReason);
}

bool CPopupQuestionTextDlg::Ask(structTextQuestion& question, QWidget* parent) {
    QPointer<CPopupQuestionTextDlg> dialog = new CPopupQuestionTextDlg(question, parent);
    const int result = dialog->exec();
    if (dialog.isNull())
        return false;
    const bool answered = result == QDialog::Accepted;
    if (answered)
        question.answer = dialog->Question().answer;
    delete dialog.data();
    return answered;
}

void CPopupQuestionTextDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SelectAnswer();
}

void CPopupQuestionTextDlg::SelectAnswer() {
    answer_->setFocus(Qt::OtherFocusReason);
    answer_->selectAll();
}

void CPopupQuestionTextDlg::accept() {
    const std::u16string answer = FromQString(answer_->text());
    // A blank answer names nothing either.
    if (question_.requireAnswer && Trim(answer, u" \t").empty()) {
        SelectAnswer();
        return;
    }
    // The stored answer is the untrimmed text, so " abc " keeps its spaces.
    question_.answer = answer;
    QDialog::accept();
}

}  // namespace kestrion
