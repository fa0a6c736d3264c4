/*
 * Helpers shared by the page widgets. Each writes the model's state into a Qt control only when it
 * differs and with the control's signals blocked, so a Refresh called after every action neither
 * reaches back into the model nor disturbs what the operator is typing or selecting. Real numbers
 * are written and read in the C locale with seven significant digits, and two validators limit
 * what a box takes.
 */
#include "ui/wizard/PageWidget.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPalette>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

#include "ui/shell/QtText.h"

namespace kestrion {

QStringList ToQStringList(const std::vector<std::u16string>& texts) {
    QStringList list;
    for (const std::u16string& text : texts) list << ToQString(text);
    return list;
}

void ShowComboItems(QComboBox* combo, const QStringList& items,
                    std::optional<std::size_t> selected) {
    const QSignalBlocker blocker(combo);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    // The items are rebuilt only when they differ, because clear() also drops the current index
    // and the scroll position.
    if (shown != items) {
        combo->clear();
        combo->addItems(items);
    }
    // A selection outside the list shows as none: with 3 items, a selected row of 5 gives -1.
    const int index = selected && *selected < static_cast<std::size_t>(items.size())
                          ? static_cast<int>(*selected)
                          : -1;
    if (combo->currentIndex() != index)
        combo->setCurrentIndex(index);
}

void ShowListItems(QListWidget* list, const QStringList& items,
                   std::optional<std::size_t> selected) {
    const QSignalBlocker blocker(list);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
    if (shown != items) {
        list->clear();
        list->addItems(items);
    }
    const int index = selected && *selected < static_cast<std::size_t>(items.size())
                          ? static_cast<int>(*selected)
                          : -1;
    // With no selection, the current row is cleared as well, so no line looks chosen or takes the
    // keyboard's focus mark.
    if (index < 0) {
        list->clearSelection();
        list->setCurrentRow(-1);
    } else if (list->currentRow() != index || !list->item(index)->isSelected()) {
        list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    }
}

void WidenComboFor(QComboBox* combo, const QStringList& texts) {
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(text));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    // The style adds the arrow and frame to the widest text, and the minimum width only ever
    // grows.
    const QSize needed = combo->style()->sizeFromContents(
        QStyle::CT_ComboBox, &option, QSize(widest, combo->fontMetrics().height()), combo);
    combo->setMinimumWidth(std::max(combo->minimumWidth(), needed.width()));
}

void ShowBoxText(QLineEdit* box, const QString& text) {
    if (box->text() == text)
        return;
    const QSignalBlocker blocker(box);
    box->setText(text);
}

QString RealText(double value) {
    // Seven significant digits: what the values were always kept with, without the binary
    // tail of a single-precision default (0.691, not 0.6909999847).
    return QLocale::c().toString(value, 'g', 7);
}

double RealOf(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    // Text that fails to parse, such as "", "-" or "1e", reads as 0.
    return ok ? value : 0.0;
}

void ShowRealBox(QLineEdit* box, double value) {
    // The operator's "36.0" or "1e-5" stays as typed while it means the value held.
    if (box->hasAcceptableInput() && RealText(RealOf(box->text())) == RealText(value) &&
        !box->text().isEmpty())
        return;
    ShowBoxText(box, RealText(value));
}

void ShowReadOnly(QLineEdit* box, bool readOnly) {
    box->setReadOnly(readOnly);
    // The parent's palette is taken fresh each time, so switching back to editable also undoes the
    // grey Base of an earlier read-only call.
    QPalette palette = box->parentWidget() != nullptr ? box->parentWidget()->palette() : QPalette();
    if (readOnly)
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    box->setPalette(palette);
}

void AcceptReals(QLineEdit* box) {
    // Each part of the pattern is optional, so partial input such as "-", "." or "1e" is accepted
    // while the operator types.
    static const QRegularExpression real(QStringLiteral("[-+]?[0-9]*[.]?[0-9]*([eE][-+]?[0-9]*)?"));
    box->setValidator(new QRegularExpressionValidator(real, box));
}

void AcceptWholeNumbers(QLineEdit* box) {
    // At most 18 digits and an optional minus sign, so any accepted number fits in a signed 64-bit
    // integer.
    static const QRegularExpression whole(QStringLiteral("-?[0-9]{0,18}"));
    box->setValidator(new QRegularExpressionValidator(whole, box));
}

}  // namespace kestrion
