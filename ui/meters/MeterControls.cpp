/*
 * Builds the pieces both meter windows share: a framed pair of exclusive radio buttons, a
 * selectable status line, and the grid holding the meter controls. The functions keep no state,
 * and each widget, group and layout is parented to the owner or frame, so Qt deletes them with it.
 */
#include "ui/meters/MeterControls.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "ui/shell/QtText.h"

namespace kestrion {

structRadioPair MakeRadioPair(QWidget* owner, const QString& first, const QString& second,
                              Qt::Orientation orientation) {
    structRadioPair pair;
    pair.box = new QGroupBox(owner);
    pair.first = new QRadioButton(first, pair.box);
    pair.second = new QRadioButton(second, pair.box);
    auto* layout = new QGridLayout(pair.box);
    layout->addWidget(pair.first, 0, 0);
    if (orientation == Qt::Vertical)
        layout->addWidget(pair.second, 1, 0);
    else
        layout->addWidget(pair.second, 0, 1);
    // The group hangs off the owner, not the frame, and holds just these two buttons, so checking
    // one unchecks only its partner.
    pair.group = new QButtonGroup(owner);
    pair.group->addButton(pair.first);
    pair.group->addButton(pair.second);
    return pair;
}

QLabel* MakeStatusLine(QWidget* owner) {
    auto* status = new QLabel(owner);
    // Plain text keeps a status containing markup characters from being shown as rich text.
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return status;
}

void ShowStatus(QLabel* status, const std::u16string& text) {
    const QString shown = ToQString(text);
    if (status->text() != shown)
        status->setText(shown);
}

void LayOutMeterControls(QWidget* owner, const structMeterControls& controls,
                         Qt::Alignment periodAlignment) {
    auto* layout = new QGridLayout(owner);
    layout->addWidget(controls.zero, 0, 0);
    layout->addWidget(controls.measure, 0, 1);
    layout->addWidget(controls.unit, 1, 0);
    // An empty periodAlignment lets the period fill its cell; any other alignment only places it
    // inside that cell.
    layout->addWidget(controls.period, 1, 1, periodAlignment);
    layout->addWidget(controls.readings, 2, 0, 1, 2);
    layout->addWidget(controls.status, 3, 0, 1, 2);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
}

}  // namespace kestrion
