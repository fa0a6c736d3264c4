/*
 * Builds the command tab of a second-generation meter window and turns operator actions on its
 * widgets into the tab's own signals, which the owning window forwards to the model. ShowModel
 * works in the other direction. It sets the enabled state, the checked unit, the period index, the
 * value and the status from CTq6MeterWindowModel while signals are blocked, so showing the model
 * never emits unitChosen or periodChosen.
 */
#include "ui/meters/TabDlgMeterCmd.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "ui/meters/MeterControls.h"
#include "ui/meters/MeterReadingsBox.h"
#include "ui/shell/QtText.h"

namespace kestrion {

CTabDlgMeterCmd::CTabDlgMeterCmd(QWidget* parent) : QWidget(parent) {
    zero_ = new QPushButton(ToQString(u"Zero"), this);
    measure_ = new QPushButton(ToQString(u"Measure"), this);
    measure_->setDefault(true);

    const structRadioPair unit =
        MakeRadioPair(this, ToQString(u"CGS"), ToQString(u"SI"), Qt::Horizontal);
    cgs_ = unit.first;
    si_ = unit.second;
    units_ = unit.group;
    si_->setChecked(true);

    period_ = new QComboBox(this);
    // One combo item per entry of kTq6Periods, in table order, so a combo index is also an index
    // into that table.
    for (const structTq6Period& period : kTq6Periods) period_->addItem(ToQString(period.text));
    // A starting choice until ShowModel shows the model's index.
    period_->setCurrentIndex(static_cast<int>(kTq6DefaultPeriod));
    period_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    value_ = new CMeterReadingsBox(1, this);
    status_ = MakeStatusLine(this);

    LayOutMeterControls(this, {zero_, measure_, unit.box, period_, value_, status_},
                        Qt::AlignVCenter);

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
        // Guards the cast to std::size_t, where a negative index would wrap to a huge value.
        if (index >= 0)
            Q_EMIT periodChosen(static_cast<std::size_t>(index));
    });
}

void CTabDlgMeterCmd::ShowModel(const CTq6MeterWindowModel& model) {
    const bool enabled = model.ControlsEnabled();
    zero_->setEnabled(enabled);
    measure_->setEnabled(enabled);
    // The unit radios are not disabled here, whatever ControlsEnabled says.
    period_->setEnabled(enabled);

    {
        // Blocks the unit group's signals while the model's unit is checked.
        const QSignalBlocker blocker(units_);
        (model.Si() ? si_ : cgs_)->setChecked(true);
    }
    const int period = static_cast<int>(model.PeriodIndex());
    // Set only on a difference; for example, a model index of 2 with the combo already at 2 leaves
    // the combo untouched.
    if (period_->currentIndex() != period) {
        const QSignalBlocker blocker(period_);
        period_->setCurrentIndex(period);
    }

    value_->SetText(ToQString(model.ValueText()));
    ShowStatus(status_, model.Status());
}

}  // namespace kestrion
