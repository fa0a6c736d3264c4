/*
 * Lays out the five text fields of the device-setting tab with a Save button and converts between
 * those fields and structTq6ConfigTexts. Fill writes a set of texts into the edits, and Texts
 * reads them back. saveClicked carries no data, so the receiver calls Texts to get what was typed.
 * The Save button and Enter in any field both end in saveClicked.
 */
#include "ui/meters/TabDlgMeterConfig.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ui/shell/QtText.h"

namespace kestrion {

CTabDlgMeterConfig::CTabDlgMeterConfig(QWidget* parent) : QWidget(parent) {
    model_ = new QLineEdit(this);
    serialNumber_ = new QLineEdit(this);
    hardwareVersion_ = new QLineEdit(this);
    loaderInfo_ = new QLineEdit(this);
    technician_ = new QLineEdit(this);
    save_ = new QPushButton(ToQString(u"Save config."), this);
    // Room for a loader text with its date without scrolling; the meter keeps up to 39
    // characters per text.
    const int fieldWidth = QFontMetrics(font()).averageCharWidth() * 28;
    for (QLineEdit* edit : {model_, serialNumber_, hardwareVersion_, loaderInfo_, technician_})
        edit->setMinimumWidth(fieldWidth);

    auto* form = new QFormLayout;
    // The fields take the spare width as the tab grows.
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(ToQString(u"Device model:"), model_);
    form->addRow(ToQString(u"Serial number:"), serialNumber_);
    form->addRow(ToQString(u"Hardware version:"), hardwareVersion_);
    form->addRow(ToQString(u"Loader Info:"), loaderInfo_);
    form->addRow(ToQString(u"Technician name:"), technician_);

    auto* layout = new QGridLayout(this);
    // The form spans both columns and Save sits under it in column 1. The stretch on column 0
    // pushes Save to the right, and row 2 takes the spare height so the form stays at the top.
    layout->addLayout(form, 0, 0, 1, 2);
    layout->addWidget(save_, 1, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(2, 1);

    setTabOrder(model_, serialNumber_);
    setTabOrder(serialNumber_, hardwareVersion_);
    setTabOrder(hardwareVersion_, loaderInfo_);
    setTabOrder(loaderInfo_, technician_);
    setTabOrder(technician_, save_);

    connect(save_, &QPushButton::clicked, this, &CTabDlgMeterConfig::saveClicked);
    // Enter in a field saves, as the button next to the fields suggests.
    for (QLineEdit* edit : {model_, serialNumber_, hardwareVersion_, loaderInfo_, technician_})
        connect(edit, &QLineEdit::returnPressed, save_, &QPushButton::click);
}

void CTabDlgMeterConfig::Fill(const structTq6ConfigTexts& texts) {
    model_->setText(ToQString(texts.model));
    serialNumber_->setText(ToQString(texts.serialNumber));
    hardwareVersion_->setText(ToQString(texts.hardwareVersion));
    loaderInfo_->setText(ToQString(texts.loaderInfo));
    technician_->setText(ToQString(texts.technician));
}

structTq6ConfigTexts CTabDlgMeterConfig::Texts() const {
    structTq6ConfigTexts texts;
    // Each text is taken exactly as shown; no trimming or length check is done here.
    texts.model = FromQString(model_->text());
    texts.serialNumber = FromQString(serialNumber_->text());
    texts.hardwareVersion = FromQString(hardwareVersion_->text());
    texts.loaderInfo = FromQString(loaderInfo_->text());
    texts.technician = FromQString(technician_->text());
    return texts;
}

}  // namespace kestrion
