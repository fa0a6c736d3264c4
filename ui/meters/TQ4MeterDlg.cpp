#include "ui/meters/TQ4MeterDlg.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "ui/meters/MeterReadingsBox.h"
#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

void SetCheckedQuietly(QRadioButton* radio, bool checked) {
    const QSignalBlocker blocker(radio);
    radio->setChecked(checked);
}

}  // namespace

CTQ4MeterDlg::CTQ4MeterDlg(CWindowDispatcher& dispatcher, EndpointId frame, std::int64_t number,
                           std::uint64_t identity, IOperatorMessages& messages, QWidget* parent)
    : QDialog(parent), messages_(messages), timers_([this](int id) {
          if (model_)
              model_->OnTimer(id);
      }) {
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setSizeGripEnabled(false);

    zero_ = new QPushButton(ToQString(u"Zero"), this);
    measure_ = new QPushButton(ToQString(u"Measure"), this);
    // Enter measures: it is what the window is opened for.
    measure_->setDefault(true);

    // The unit and the period are two independent choices; each gets its own frame.
    auto* unitBox = new QGroupBox(this);
    cgs_ = new QRadioButton(ToQString(u"CGS"), unitBox);
    si_ = new QRadioButton(ToQString(u"SI"), unitBox);
    auto* unitLayout = new QGridLayout(unitBox);
    unitLayout->addWidget(cgs_, 0, 0);
    unitLayout->addWidget(si_, 1, 0);
    units_ = new QButtonGroup(this);
    units_->addButton(cgs_);
    units_->addButton(si_);

    auto* periodBox = new QGroupBox(this);
    oneSecond_ = new QRadioButton(ToQString(u"1 sec."), periodBox);
    tenSeconds_ = new QRadioButton(ToQString(u"10 sec."), periodBox);
    auto* periodLayout = new QGridLayout(periodBox);
    periodLayout->addWidget(oneSecond_, 0, 0);
    periodLayout->addWidget(tenSeconds_, 1, 0);
    periods_ = new QButtonGroup(this);
    periods_->addButton(oneSecond_);
    periods_->addButton(tenSeconds_);

    si_->setChecked(true);
    oneSecond_->setChecked(true);

    readings_ = new CMeterReadingsBox(2, this);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QGridLayout(this);
    layout->addWidget(zero_, 0, 0);
    layout->addWidget(measure_, 0, 1);
    layout->addWidget(unitBox, 1, 0);
    layout->addWidget(periodBox, 1, 1);
    layout->addWidget(readings_, 2, 0, 1, 2);
    layout->addWidget(status_, 3, 0, 1, 2);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);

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
    // Refresh checking a radio, so the switch warnings are shown for real choices only.
    connect(cgs_, &QRadioButton::clicked, this, [this] {
        if (model_)
            model_->ChooseUnit(false);
    });
    connect(si_, &QRadioButton::clicked, this, [this] {
        if (model_)
            model_->ChooseUnit(true);
    });
    connect(oneSecond_, &QRadioButton::clicked, this, [this] {
        if (model_)
            model_->ChoosePeriod(true);
    });
    connect(tenSeconds_, &QRadioButton::clicked, this, [this] {
        if (model_)
            model_->ChoosePeriod(false);
    });

    model_ = std::make_unique<CTq4MeterWindowModel>(dispatcher, *this, frame, number, identity);
    Refresh();
}

CTQ4MeterDlg::~CTQ4MeterDlg() {
    model_.reset();
    timers_.KillAll();
}

CMeterWindowModel& CTQ4MeterDlg::Model() {
    return *model_;
}

void CTQ4MeterDlg::Refresh() {
    if (!model_)
        return;
    const CTq4MeterWindowModel& model = *model_;
    const QString title = ToQString(model.Title());
    if (windowTitle() != title)
        setWindowTitle(title);

    const bool enabled = model.ControlsEnabled();
    zero_->setEnabled(enabled);
    measure_->setEnabled(enabled);
    oneSecond_->setEnabled(enabled);
    tenSeconds_->setEnabled(enabled);

    SetCheckedQuietly(model.Si() ? si_ : cgs_, true);
    SetCheckedQuietly(model.OneSecond() ? oneSecond_ : tenSeconds_, true);

    readings_->SetText(ToQString(model.Readings()));
    const QString status = ToQString(model.Status());
    if (status_->text() != status)
        status_->setText(status);
}

void CTQ4MeterDlg::SetTimer(int id, std::int64_t milliseconds) {
    timers_.Set(id, milliseconds);
}

void CTQ4MeterDlg::KillTimer(int id) {
    timers_.Kill(id);
}

void CTQ4MeterDlg::reject() {
    // Escape only hides: the window, its model and any delay it counts down stay.
    hide();
}

void CTQ4MeterDlg::closeEvent(QCloseEvent* event) {
    hide();
    event->accept();
}

}  // namespace kestrion
