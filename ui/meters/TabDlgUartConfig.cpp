/*
 * Builds the RS232 tab from three radios in a group whose ids are the character codes 'A', 'B' and
 * 'C', plus Update and Refresh buttons whose clicks become the tab's signals. ShowModel sets which
 * controls take input and checks the model's letter with the group's signals blocked. Letter reads
 * the checked id back as a char, which the window hands to the model when Update is clicked.
 */
#include "ui/meters/TabDlgUartConfig.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "ui/shell/QtText.h"

namespace kestrion {

CTabDlgUartConfig::CTabDlgUartConfig(QWidget* parent) : QWidget(parent) {
    auto* box = new QGroupBox(this);
    a_ = new QRadioButton(ToQString(u"A (1200, 7, 2)"), box);
    b_ = new QRadioButton(ToQString(u"B (1200, 8, 2)"), box);
    c_ = new QRadioButton(ToQString(u"C (9600, 8, 2)"), box);
    auto* boxLayout = new QGridLayout(box);
    boxLayout->addWidget(a_, 0, 0);
    boxLayout->addWidget(b_, 1, 0);
    boxLayout->addWidget(c_, 2, 0);
    letters_ = new QButtonGroup(this);
    // The id is the letter's character code, so checkedId and button() convert directly to and
    // from a char.
    letters_->addButton(a_, 'A');
    letters_->addButton(b_, 'B');
    letters_->addButton(c_, 'C');

    update_ = new QPushButton(ToQString(u"Update"), this);
    refresh_ = new QPushButton(ToQString(u"Refresh"), this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(box, 0, 0, 3, 1);
    layout->addWidget(update_, 0, 1);
    layout->addWidget(refresh_, 1, 1);
    layout->setRowStretch(2, 1);
    // Rows 2 and 3 share the spare height beside the box, which keeps both buttons at the top.
    layout->setRowStretch(3, 1);
    layout->setColumnStretch(0, 1);

    setTabOrder(a_, b_);
    setTabOrder(b_, c_);
    setTabOrder(c_, update_);
    setTabOrder(update_, refresh_);

    connect(update_, &QPushButton::clicked, this, &CTabDlgUartConfig::updateClicked);
    connect(refresh_, &QPushButton::clicked, this, &CTabDlgUartConfig::refreshClicked);
}

void CTabDlgUartConfig::ShowModel(const CTq6MeterWindowModel& model) {
    const bool enabled = model.UartEnabled();
    a_->setEnabled(enabled);
    b_->setEnabled(enabled);
    c_->setEnabled(enabled);
    update_->setEnabled(enabled);
    // "Refresh" stays available: it is the only way to ask the meter for its setting, and
    // the setting is what enables everything else.

    const char letter = model.UartLetter();
    // Nothing changes when the checked letter already matches, for example a model letter of 'B'
    // with B checked.
    if (Letter() == letter)
        return;
    const QSignalBlocker blocker(letters_);
    // button() gives null for any id not in the group, including 0, which falls through to the
    // none-checked case.
    if (QAbstractButton* radio = letters_->button(letter)) {
        radio->setChecked(true);
        return;
    }
    // No letter known: none checked, which an exclusive group does not allow by itself.
    letters_->setExclusive(false);
    for (QAbstractButton* radio : letters_->buttons()) radio->setChecked(false);
    letters_->setExclusive(true);
}

char CTabDlgUartConfig::Letter() const {
    const int id = letters_->checkedId();
    // checkedId gives -1 when nothing is checked; that value and any id other than the three
    // letters become 0.
    return id == 'A' || id == 'B' || id == 'C' ? static_cast<char>(id) : 0;
}

}  // namespace kestrion
