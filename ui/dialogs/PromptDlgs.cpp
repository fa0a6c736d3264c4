/*
 * Builds the small modal prompts of a run: the next-measurement prompt with its ID and two tick
 * boxes, a shorter repeat-only prompt, a list for picking one measurement, and the
 * repeated-measurements notice. Each one takes its message from MakeMessageText and its buttons
 * from MakeButtons. Each static Run creates the dialog on the heap, runs it modally, reads the
 * answer out and deletes it. The two next-measurement prompts work on a copy of the caller's
 * structure, fill it in through accept or reject, and RunPrompt copies it back whole.
 */
#include "ui/dialogs/PromptDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/MessageText.h"
#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// The prompts' messages wrap at about this many average characters; the repeats notice is
// a longer text and gets a wider field.
constexpr int kPromptColumns = 56;
constexpr int kNoticeColumns = 64;

// The button row of the prompts: OK (the default, Enter) and, when asked for, Cancel
// (Escape), placed as the platform places them.
QDialogButtonBox* MakeButtons(QDialog* dialog, std::u16string_view okText, QPushButton*& ok,
                              QPushButton** cancel) {
    auto* buttons = new QDialogButtonBox(dialog);
    // ok is an out-parameter that every caller receives; cancel is optional, and a null pointer
    // leaves out both the Cancel button and the rejected connection.
    ok = buttons->addButton(ToQString(okText), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    // Without a Cancel button, Escape still rejects through QDialog's own key handling.
    if (cancel != nullptr) {
        *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }
    return buttons;
}

// "Next" or "Repeat" on the OK button as the repeat box says.
void FollowRepeatBox(QCheckBox* repeat, QPushButton* ok) {
    const auto update = [repeat, ok] {
        ok->setText(ToQString(repeat->isChecked() ? kRepeatButtonText : kNextButtonText));
    };
    QObject::connect(repeat, &QCheckBox::toggled, ok, update);
    // Runs once now so the text matches the box's initial tick, because toggled fires only on a
    // change.
    update();
}

template <typename Dialog, typename Prompt>
void RunPrompt(Prompt& prompt, QWidget* parent) {
    // A pointer, not a stack object: closing the parent while the dialog runs deletes it,
    // which answers Cancel.
    QPointer<Dialog> dialog = new Dialog(prompt, parent);
    dialog->exec();
    if (dialog.isNull()) {
        // Only result is set here; every other field keeps what the caller passed in.
        prompt.result = kPromptCancel;
        return;
    }
    // Copies the dialog's whole structure back, result included, so the fields that accept or
    // reject set reach the caller.
    prompt = dialog->Prompt();
    delete dialog.data();
}

}  // namespace

// --- CDlgPromptNextMeas ---------------------------------------------------------------------

CDlgPromptNextMeas::CDlgPromptNextMeas(const structPromptNextMeas& prompt, QWidget* parent)
    : QDialog(parent), prompt_(prompt) {
    // An empty caption falls back to the standard next-measurement title.
    setWindowTitle(ToQString(prompt_.caption.empty() ? std::u16string(kNextMeasurementCaption)
                                                     : prompt_.caption));

    message_ = MakeMessageText(this, prompt_.message, kPromptColumns, false);
    message_->setObjectName(QStringLiteral("message1223"));

    idLabel_ = new QLabel(DialogLines(prompt_.label), this);
    idLabel_->setObjectName(QStringLiteral("label1222"));
    idLabel_->setTextFormat(Qt::PlainText);
    id_ = new QLineEdit(ToQString(prompt_.recordId), this);
    id_->setObjectName(QStringLiteral("id1183"));
    // An ID that may not be changed is shown disabled, and accept then keeps the ID the caller
    // passed.
    id_->setEnabled(prompt_.idEditable);
    // Puts the start of the ID in view even when the ID is wider than the box.
    id_->setCursorPosition(0);
    idLabel_->setBuddy(id_);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(idLabel_);
    idRow->addWidget(id_, 1);

    enableIdForAll_ = new QCheckBox(ToQString(kEnableIdForAllText), this);
    enableIdForAll_->setObjectName(QStringLiteral("box1191"));
    enableIdForAll_->setEnabled(prompt_.enableIdForAllEnabled);
    enableIdForAll_->setChecked(prompt_.enableIdForAll);
    repeat_ = new QCheckBox(ToQString(kRepeatLastText), this);
    repeat_->setObjectName(QStringLiteral("box1192"));
    repeat_->setEnabled(prompt_.repeatEnabled);
    repeat_->setChecked(prompt_.repeatTicked);

    // The button is built with the Next text; FollowRepeatBox, called right after, switches it to
    // Repeat if the box starts ticked.
    QDialogButtonBox* buttons = MakeButtons(this, kNextButtonText, ok_, &cancel_);
    FollowRepeatBox(repeat_, ok_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addSpacing(6);
    layout->addLayout(idRow);
    layout->addWidget(enableIdForAll_);
    layout->addWidget(repeat_);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Where the operator types: the ID when it may be changed, else OK.
    if (prompt_.idEditable)
        id_->setFocus(Qt::OtherFocusReason);
    else
        ok_->setFocus(Qt::OtherFocusReason);
}

void CDlgPromptNextMeas::Run(structPromptNextMeas& prompt, QWidget* parent) {
    RunPrompt<CDlgPromptNextMeas>(prompt, parent);
}

void CDlgPromptNextMeas::showEvent(QShowEvent* event) {
    // This runs after the base show handling, on every show; the constructor's focus call alone
    // does not select the text.
    QDialog::showEvent(event);
    if (prompt_.idEditable) {
        // The ID whole and selected, ready to be typed over, its start in view.
        id_->setFocus(Qt::OtherFocusReason);
        id_->setCursorPosition(0);
        id_->selectAll();
    }
}

void CDlgPromptNextMeas::accept() {
    if (prompt_.idEditable)
        prompt_.recordId = FromQString(id_->text());
    prompt_.enableIdForAll = enableIdForAll_->isChecked();
    prompt_.repeatTicked = repeat_->isChecked();
    // A ticked repeat box answers kPromptRepeat and an unticked one kPromptProceed; OK is the only
    // way to reach either.
    prompt_.result = prompt_.repeatTicked ? kPromptRepeat : kPromptProceed;
    QDialog::accept();
}

void CDlgPromptNextMeas::reject() {
    // Cancel hands nothing back but the result.
    prompt_.result = kPromptCancel;
    QDialog::reject();
}

// --- CDlgPromptNextMeasRepeat ---------------------------------------------------------------

CDlgPromptNextMeasRepeat::CDlgPromptNextMeasRepeat(const structPromptNextMeasRepeat& prompt,
                                                   QWidget* parent)
    : QDialog(parent), prompt_(prompt) {
    setWindowTitle(ToQString(kNextMeasurementCaption));

    message_ = MakeMessageText(this, prompt_.message, kPromptColumns, false);
    message_->setObjectName(QStringLiteral("message1223"));
    repeat_ = new QCheckBox(ToQString(kRepeatLastText), this);
    repeat_->setObjectName(QStringLiteral("box1191"));
    repeat_->setEnabled(prompt_.repeatEnabled);
    repeat_->setChecked(prompt_.repeatTicked);

    QDialogButtonBox* buttons = MakeButtons(this, kNextButtonText, next_, &cancel_);
    FollowRepeatBox(repeat_, next_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addSpacing(6);
    layout->addWidget(repeat_);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    next_->setFocus(Qt::OtherFocusReason);
}

void CDlgPromptNextMeasRepeat::Run(structPromptNextMeasRepeat& prompt, QWidget* parent) {
    RunPrompt<CDlgPromptNextMeasRepeat>(prompt, parent);
}

void CDlgPromptNextMeasRepeat::accept() {
    // Works like the full prompt's accept, without the ID and the box that applies it to all.
    prompt_.repeatTicked = repeat_->isChecked();
    prompt_.result = prompt_.repeatTicked ? kPromptRepeat : kPromptProceed;
    QDialog::accept();
}

void CDlgPromptNextMeasRepeat::reject() {
    // Only the result changes, so RunPrompt hands back the caller's tick state unchanged.
    prompt_.result = kPromptCancel;
    QDialog::reject();
}

// --- CSelectMeasurementDlg ------------------------------------------------------------------

CSelectMeasurementDlg::CSelectMeasurementDlg(const std::vector<MeasurementChoice>& choices,
                                             std::u16string_view message, QWidget* parent)
    : QDialog(parent), choices_(choices) {
    setWindowTitle(ToQString(kSelectMatchingCaption));

    message_ = MakeMessageText(this, message, kPromptColumns, false);
    message_->setObjectName(QStringLiteral("message1206"));
    list_ = new QComboBox(this);
    list_->setObjectName(QStringLiteral("list1069"));
    list_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each choice shows its text, so a list row equals the index into choices_, which Selected
    // relies on.
    for (const MeasurementChoice& choice : choices_) list_->addItem(ToQString(choice.second));
    // An empty list has no current row, and Selected then answers {-1, u""}.
    list_->setCurrentIndex(choices_.empty() ? -1 : 0);

    QDialogButtonBox* buttons = MakeButtons(this, u"OK", ok_, &cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addWidget(list_);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    list_->setFocus(Qt::OtherFocusReason);
}

MeasurementChoice CSelectMeasurementDlg::Run(const std::vector<MeasurementChoice>& choices,
                                             std::u16string_view message, QWidget* parent) {
    QPointer<CSelectMeasurementDlg> dialog = new CSelectMeasurementDlg(choices, message, parent);
    const int result = dialog->exec();
    // A dialog deleted along with its parent answers the same as Cancel.
    if (dialog.isNull())
        return {-1, u""};
    const MeasurementChoice chosen =
        result == QDialog::Accepted ? dialog->Selected() : MeasurementChoice{-1, u""};
    delete dialog.data();
    return chosen;
}

MeasurementChoice CSelectMeasurementDlg::Selected() const {
    const int row = list_->currentIndex();
    // With three choices, row 1 returns choices_[1]; row -1 or any row past the end gives {-1,
    // u""}.
    if (row < 0 || static_cast<std::size_t>(row) >= choices_.size())
        return {-1, u""};
    return choices_[static_cast<std::size_t>(row)];
}

// --- CResolveRepeatDlg ----------------------------------------------------------------------

CResolveRepeatDlg::CResolveRepeatDlg(std::u16string_view message, bool boxEnabled, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(ToQString(kRepeatedMeasurementsCaption));

    // The panel style and the wider column count set this notice apart from the prompts.
    message_ = MakeMessageText(this, message, kNoticeColumns, true);
    message_->setObjectName(QStringLiteral("message1227"));
    box_ = new QCheckBox(ToQString(kResolveAtEndText), this);
    box_->setObjectName(QStringLiteral("box1191"));
    // The box always starts unticked, so OK alone answers false unless the operator ticks it.
    box_->setChecked(false);
    box_->setEnabled(boxEnabled);

    QDialogButtonBox* buttons = MakeButtons(this, u"OK", ok_, nullptr);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addWidget(box_);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ok_->setFocus(Qt::OtherFocusReason);
}

bool CResolveRepeatDlg::Run(std::u16string_view message, bool boxEnabled, QWidget* parent) {
    QPointer<CResolveRepeatDlg> dialog = new CResolveRepeatDlg(message, boxEnabled, parent);
    const int result = dialog->exec();
    if (dialog.isNull())
        return false;
    // True only for OK with the box ticked. Escape, a disabled box (which stays unticked) or a
    // deleted dialog all give false. The box is read before the delete below.
    const bool ticked = result == QDialog::Accepted && dialog->ResolveAtEndBox()->isChecked();
    delete dialog.data();
    return ticked;
}

}  // namespace kestrion
