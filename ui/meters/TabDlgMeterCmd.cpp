#include "ui/meters/TabDlgMeterCmd.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "ui/meters/MeterReadingsBox.h"
#include "ui/shell/QtText.h"

namespace kestrion {

CTabDlgMeterCmd::CTabDlgMeterCmd(QWidget* parent) : QWidget(parent) {
    zero_ = new QPushButton(ToQString(u"Zero"), this);
    measure_ = new QPushButton(ToQString(u"Measure"), this);
    measure_->setDefault(true);

    auto* unitBox = new QGroupBox(this);
    cgs_ = new QRadioButton(ToQString(u"CGS"), unitBox);
    si_ = new QRadioButton(ToQString(u"SI"), unitBox);
    auto* unitLayout = new QGridLayout(unitBox);
    unitLayout->addWidget(cgs_, 0, 0);
    unitLayout->addWidget(si_, 0, 1);
    units_ = new QButtonGroup(this);
    units_->addButton(cgs_);
    units_->addButton(si_);
    si_->setChecked(true);

    period_ = new QComboBox(this);
    for (const structTq6Period& period : kTq6Periods) period_->addItem(ToQString(period.text));
    period_->setCurrentIndex(static_cast<int>(kTq6DefaultPeriod));
    period_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    value_ = new CMeterReadingsBox(1, this);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QGridLayout(this);
    layout->addWidget(zero_, 0, 0);
    layout->addWidget(measure_, 0, 1);
    layout->addWidget(unitBox, 1, 0);
    layout->addWidget(period_, 1, 1, Qt::AlignVCenter);
    layout->addWidget(value_, 2, 0, 1, 2);
    layout->addWidget(status_, 3, 0, 1, 2);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);

    setTabOrder(zero_, measure_);
    setTabOrder(measure_, cgs_);
    setTabOrder(cgs_, si_);
    setTabOrder(si_, period_);
    setTabOrder(period_, value_);

    connect(zero_, &QPushButton::clicked, this, &CTabDlgMeterCmd::zeroClicked);
    connect(measure_, &QPushButton::clicked, this, &CTabDlgMeterCmd::measureClicked);
    connect(cgs_, &QRadioButton::clicked, this, [this] { Q_EMIT unitChosen(false); });
    connect(si_, &QRadioButton::clicked, this, [this] { Q_EMIT unitChosen(true); });
    // `activated` is the operator's choice (mouse or keys); setCurrentIndex stays silent.
    connect(period_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            Q_EMIT periodChosen(static_cast<std::size_t>(index));
    });
}

void CTabDlgMeterCmd::ShowModel(const CTq6MeterWindowModel& model) {
    const bool enabled = model.ControlsEnabled();
    zero_->setEnabled(enabled);
    measure_->setEnabled(enabled);
    period_->setEnabled(enabled);

    {
        const QSignalBlocker blocker(units_);
        (model.Si() ? si_ : cgs_)->setChecked(true);
    }
    const int period = static_cast<int>(model.PeriodIndex());
    if (period_->currentIndex() != period) {
        const QSignalBlocker blocker(period_);
        period_->setCurrentIndex(period);
    }

    value_->SetText(ToQString(model.ValueText()));
    const QString status = ToQString(model.Status());
    if (status_->text() != status)
        status_->setText(status);
}

}  // namespace kestrion
