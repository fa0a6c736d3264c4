/*
 * Builds the TQ4 meter window and keeps it in step with its CTq4MeterWindowModel. The constructor
 * creates the buttons and two radio pairs, lays them out and connects each operator action to a
 * model call. It creates the model last, so every handler's null check on model_ covers a signal
 * that arrives before then. ShowModel copies the model's enabled state, unit, period, readings and
 * status into the widgets, checking radios with their signals blocked; since the handlers listen
 * only to clicked, showing the model never calls back into it.
 */
#include "ui/meters/TQ4MeterDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "ui/meters/MeterControls.h"
#include "ui/meters/MeterReadingsBox.h"
#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// Checks a radio with its own signals blocked, so none of its signals fire while the model is
// being shown.
void SetCheckedQuietly(QRadioButton* radio, bool checked) {
    const QSignalBlocker blocker(radio);
    radio->setChecked(checked);
}

}  // namespace

CTQ4MeterDlg::CTQ4MeterDlg(CWindowDispatcher& dispatcher, EndpointId frame, std::int64_t number,
                           std::uint64_t identity, IOperatorMessages& messages, QWidget* parent)
    : CMeterWindowDlg(messages, parent) {
    setSizeGripEnabled(false);

    zero_ = new QPushButton(ToQString(u"Zero"), this);
    measure_ = new QPushButton(ToQString(u"Measure"), this);
    // Enter measures: it is what the window is opened for.
    measure_->setDefault(true);

    // The unit and the period are two independent choices; each gets its own frame.
    const structRadioPair unit =
        MakeRadioPair(this, ToQString(u"CGS"), ToQString(u"SI"), Qt::Vertical);
    cgs_ = unit.first;
    si_ = unit.second;
    units_ = unit.group;

    const structRadioPair period =
        MakeRadioPair(this, ToQString(u"1 sec."), ToQString(u"10 sec."), Qt::Vertical);
    oneSecond_ = period.first;
    tenSeconds_ = period.second;
    periods_ = period.group;

    // Starting checks before any model exists; ShowModel later checks whichever radios the model's
    // unit and period name.
    si_->setChecked(true);
    oneSecond_->setChecked(true);

    readings_ = new CMeterReadingsBox(2, this);
    status_ = MakeStatusLine(this);

    LayOutMeterControls(this, {zero_, measure_, unit.box, period.box, readings_, status_});

    setTabOrder(zero_, measure_);
    setTabOrder(measure_, cgs_);
    setTabOrder(cgs_, si_);
    setTabOrder(si_, oneSecond_);
    setTabOrder(oneSecond_, tenSeconds_);
    setTabOrder(tenSeconds_, readings_);

    connect(zero_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->Zero();
    });
    connect(measure_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->Measure();
    });
    // `clicked` comes from the operator only (mouse, Space, arrow keys), never from
    // ShowModel checking a radio, so the switch warnings are shown for real choices only.
    connect(cgs_, &QRadioButton::clicked, this, [this] {
        if (model_)
            model_->ChooseUnit(false);
    });
    connect(si_, &QRadioButton::clicked, this, [this] {
        if (model_)
            model_->ChooseUnit(true);
    });
    connect(oneSecond_, &QRadioButton::clicked, this, [this] {
        // The 1-second radio passes true and the 10-second radio passes false, so ChoosePeriod
        // takes whether the period is one second.
        if (model_)
            model_->ChoosePeriod(true);
    });
    connect(tenSeconds_, &QRadioButton::clicked, this, [this] {
        if (model_)
            model_->ChoosePeriod(false);
    });

    // Created after every connect: until this line model_ is null, and each handler's check turns
    // an early signal into nothing.
    model_ = &CreateModel<CTq4MeterWindowModel>(dispatcher, frame, number, identity);
    Refresh();
}

void CTQ4MeterDlg::ShowModel() {
    const CTq4MeterWindowModel& model = *model_;
    const bool enabled = model.ControlsEnabled();
    zero_->setEnabled(enabled);
    measure_->setEnabled(enabled);
    // Only the two buttons and the period radios follow ControlsEnabled; the unit radios are not
    // disabled here.
    oneSecond_->setEnabled(enabled);
    tenSeconds_->setEnabled(enabled);

    // Only the radio that matches the model is checked here; its partner is not set directly.
    SetCheckedQuietly(model.Si() ? si_ : cgs_, true);
    SetCheckedQuietly(model.OneSecond() ? oneSecond_ : tenSeconds_, true);

    readings_->SetText(ToQString(model.Readings()));
    ShowStatus(status_, model.Status());
}

}  // namespace kestrion
