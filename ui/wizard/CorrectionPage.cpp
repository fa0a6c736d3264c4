/*
 * A Qt widget for the wizard's correction page. It mirrors the controls of a CWizardCorrectionPage
 * model, forwards each user edit to the model through Act, and redraws every control from the
 * model in Refresh. When both a meter link and a dispatcher are given, it opens a dispatcher
 * window and runs a CContainerMeasurement. A timer tick and meter result messages both advance
 * that measurement and both funnel into FollowMeasurement. FollowMeasurement stops the timer once
 * the measurement ends, copies a new container value into the box and the model, refreshes and
 * emits edited. Hiding the page cancels a running measurement, and destruction releases the
 * measurement before it closes the window.
 */
#include "ui/wizard/CorrectionPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "core/Catalogues.h"
#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// Signals are blocked so that showing the model's state raises no toggled or stateChanged signal.
// The handlers below listen to clicked, which only the user triggers.
void ShowCheck(QCheckBox* box, bool checked, bool enabled) {
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
    box->setEnabled(enabled);
}

}  // namespace

CCorrectionWidget::CCorrectionWidget(CWizardCorrectionPage& model, IOperatorMessages& messages,
                                     IMeterLink* meters, CWindowDispatcher* dispatcher,
                                     std::function<structChosenMeter()> chosenMeter,
                                     QWidget* parent)
    : CPageWidget(PageLayout::WizardPage, parent),
      model_(model),
      chosenMeter_(std::move(chosenMeter)),
      dispatcher_(dispatcher) {
    // Without a meter link or a dispatcher, measurement_ and ticks_ stay null, and Refresh keeps
    // the measure button disabled.
    if (meters != nullptr && dispatcher_ != nullptr) {
        // Open registers this widget with the dispatcher and returns the window id the measurement
        // is given.
        window_ = dispatcher_->Open(*this);
        measurement_ = std::make_unique<CContainerMeasurement>(*meters, messages, window_);
        ticks_ = new QTimer(this);
        ticks_->setInterval(static_cast<int>(kContainerTickMs));
        // Each tick advances the measurement and then brings the controls up to date with it.
        connect(ticks_, &QTimer::timeout, this, [this] {
            measurement_->OnTick();
            FollowMeasurement();
        });
    }

    auto* listCaption = new QLabel(QStringLiteral("Select correction:"), this);
    listCaption->setObjectName(QStringLiteral("correctionCaption"));
    corrections_ = new QComboBox(this);
    corrections_->setObjectName(QStringLiteral("correctionList"));
    corrections_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    listCaption->setBuddy(corrections_);
    // The not-applicable entry plus each kind from kCorrectionNone through kCorrectionHeight is
    // used only to size the combo box. Refresh fills in the actual items.
    QStringList names(ToQString(kNotApplicableCorrection));
    for (std::int64_t kind = kCorrectionNone; kind <= kCorrectionHeight; ++kind)
        names << ToQString(GetCorrectionName(kind));
    WidenComboFor(corrections_, names);

    drift_ = new QCheckBox(QStringLiteral("Apply drift correction:"), this);
    drift_->setObjectName(QStringLiteral("drift"));
    frequency_ = new QCheckBox(QStringLiteral("Frequency dependent calculation:"), this);
    frequency_->setObjectName(QStringLiteral("frequency"));

    referenceCaption_ = new QLabel(this);
    referenceCaption_->setObjectName(QStringLiteral("referenceCaption"));
    reference_ = new QLineEdit(this);
    reference_->setObjectName(QStringLiteral("reference"));
    AcceptReals(reference_);
    referenceCaption_->setBuddy(reference_);

    sameValue_ = new QCheckBox(this);
    sameValue_->setObjectName(QStringLiteral("sameValue"));
    sampleCaption_ = new QLabel(this);
    sampleCaption_->setObjectName(QStringLiteral("sampleCaption"));
    sample_ = new QLineEdit(this);
    sample_->setObjectName(QStringLiteral("sample"));
    AcceptReals(sample_);
    sampleCaption_->setBuddy(sample_);

    container_ = new QCheckBox(QStringLiteral("Non-zero container Susceptibility:"), this);
    container_->setObjectName(QStringLiteral("container"));
    containerCaption_ = new QLabel(QStringLiteral("Susceptibility of the container in SI:"), this);
    containerCaption_->setObjectName(QStringLiteral("containerCaption"));
    // The progress bar takes the value's place while the container is measured.
    containerPlace_ = new QStackedWidget(this);
    containerValue_ = new QLineEdit(containerPlace_);
    containerValue_->setObjectName(QStringLiteral("containerValue"));
    AcceptReals(containerValue_);
    containerCaption_->setBuddy(containerValue_);
    progress_ = new QProgressBar(containerPlace_);
    progress_->setObjectName(QStringLiteral("containerProgress"));
    progress_->setRange(0, kContainerProgressMax);
    progress_->setTextVisible(false);
    containerPlace_->addWidget(containerValue_);
    containerPlace_->addWidget(progress_);
    containerPlace_->setFixedHeight(containerValue_->sizeHint().height());
    measure_ = new QPushButton(ToQString(kContainerMeasureCaption), this);
    measure_->setObjectName(QStringLiteral("measure"));
    measure_->setAutoDefault(false);
    // Wide enough for "Measuring..." and "Zeroing..." as well.
    const QFontMetrics metrics = measure_->fontMetrics();
    const int captionWidth =
        std::max({metrics.horizontalAdvance(ToQString(kContainerMeasureCaption)),
                  metrics.horizontalAdvance(ToQString(kContainerZeroingCaption)),
                  metrics.horizontalAdvance(ToQString(kContainerMeasuringCaption))});
    // The minimum width is the widest of the three captions, plus four spaces and a button margin
    // on each side. A widest caption of 80 px, 4 px spaces and 6 px margins give 80 + 16 + 12 =
    // 108.
    measure_->setMinimumWidth(captionWidth + 4 * metrics.horizontalAdvance(QLatin1Char(' ')) +
                              measure_->style()->pixelMetric(QStyle::PM_ButtonMargin) * 2);

    // Values in a column of their own, as wide as a value needs, captions before them.
    const int valueWidth =
        reference_->fontMetrics().horizontalAdvance(QStringLiteral("-0.000000000001")) + 16;
    for (QLineEdit* box : {reference_, sample_}) box->setFixedWidth(valueWidth);
    containerPlace_->setFixedWidth(valueWidth);
    containerPlace_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Column 0 holds captions, column 1 values and column 2 the button. Column 3 and the row after
    // the last take any extra space, keeping the controls packed at the top left.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(10);
    int row = 0;
    grid->addWidget(listCaption, row, 0);
    grid->addWidget(corrections_, row++, 1, 1, 2, Qt::AlignLeft);
    grid->addItem(new QSpacerItem(0, 6), row++, 0);
    grid->addWidget(drift_, row++, 0, 1, 3);
    grid->addWidget(frequency_, row++, 0, 1, 3);
    grid->addItem(new QSpacerItem(0, 6), row++, 0);
    grid->addWidget(referenceCaption_, row, 0);
    grid->addWidget(reference_, row++, 1);
    grid->addWidget(sameValue_, row++, 0, 1, 3);
    grid->addWidget(sampleCaption_, row, 0);
    grid->addWidget(sample_, row++, 1);
    grid->addItem(new QSpacerItem(0, 6), row++, 0);
    grid->addWidget(container_, row++, 0, 1, 3);
    grid->addWidget(containerCaption_, row, 0);
    grid->addWidget(containerPlace_, row, 1);
    grid->addWidget(measure_, row++, 2, Qt::AlignLeft);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);

    // activated fires only for a pick by the user; an index of -1 is ignored.
    connect(corrections_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            Act([&] { model_.ChooseCorrection(static_cast<std::size_t>(index)); });
    });
    connect(drift_, &QCheckBox::clicked, this,
            [this](bool on) { Act([&] { model_.SetDriftCorrection(on); }); });
    connect(frequency_, &QCheckBox::clicked, this,
            [this](bool on) { Act([&] { model_.SetFrequencyDependent(on); }); });
    connect(sameValue_, &QCheckBox::clicked, this,
            [this](bool on) { Act([&] { model_.SetSameValue(on); }); });
    connect(container_, &QCheckBox::clicked, this,
            [this](bool on) { Act([&] { model_.SetContainer(on); }); });
    // textEdited fires only for typing, not for setText, so Refresh's updates do not feed back
    // into the model.
    connect(reference_, &QLineEdit::textEdited, this,
            [this](const QString& text) { Act([&] { model_.SetReference(RealOf(text)); }); });
    connect(sample_, &QLineEdit::textEdited, this,
            [this](const QString& text) { Act([&] { model_.SetSampleValue(RealOf(text)); }); });
    connect(containerValue_, &QLineEdit::textEdited, this,
            [this](const QString& text) { Act([&] { model_.SetContainerValue(RealOf(text)); }); });
    connect(measure_, &QPushButton::clicked, this, [this] { StartMeasurement(); });
    // The first Refresh shows the model's state before the page is seen.
    Refresh();
}

CCorrectionWidget::~CCorrectionWidget() {
    // The meter is released before the window that reserved it closes.
    measurement_.reset();
    // A window_ of 0 means no window was opened.
    if (dispatcher_ != nullptr && window_ != 0)
        dispatcher_->Close(window_);
}

void CCorrectionWidget::Refresh() {
    const structCorrectionControls& controls = model_.Controls();
    // Every control is rewritten from the model's controls on each call, so the order of earlier
    // edits does not matter.
    ShowComboItems(corrections_, ToQStringList(controls.corrections), controls.selectedCorrection);
    ShowCheck(drift_, controls.driftCorrection, controls.driftEnabled);
    ShowCheck(frequency_, controls.frequencyDependent, controls.frequencyEnabled);
    ShowCheck(sameValue_, controls.sameValue, controls.sameValueEnabled);
    ShowCheck(container_, controls.container, controls.containerEnabled);
    sameValue_->setText(ToQString(controls.sameValueCaption));
    referenceCaption_->setText(ToQString(controls.referenceCaption));
    sampleCaption_->setText(ToQString(controls.sampleCaption));

    ShowRealBox(reference_, controls.reference);
    // A reference that cannot be edited stays readable, shown read-only rather than disabled.
    ShowReadOnly(reference_, !controls.referenceEditable);
    ShowRealBox(sample_, controls.sampleValue);
    sample_->setEnabled(controls.sampleEnabled);
    sampleCaption_->setEnabled(controls.sampleEnabled);
    ShowRealBox(containerValue_, controls.containerValue);
    containerValue_->setEnabled(controls.containerValueEnabled);
    containerCaption_->setEnabled(controls.containerValueEnabled);

    const bool running = measurement_ && measurement_->Running();
    // The cast gives the two branches a common type.
    containerPlace_->setCurrentWidget(running ? static_cast<QWidget*>(progress_) : containerValue_);
    if (running)
        progress_->setValue(measurement_->Progress());
    measure_->setText(ToQString(measurement_ ? measurement_->ButtonCaption()
                                             : std::u16string(kContainerMeasureCaption)));
    // The button needs the model to allow measuring, a measurement to exist and the measurement to
    // enable its button.
    measure_->setEnabled(controls.measureEnabled && measurement_ && measurement_->ButtonEnabled());
}

void CCorrectionWidget::StartMeasurement() {
    if (!measurement_)
        return;
    // Without a chooser, a default structChosenMeter is passed.
    const structChosenMeter meter = chosenMeter_ ? chosenMeter_() : structChosenMeter{};
    // Remembering the value lets FollowMeasurement copy only a value that changed.
    valueBefore_ = measurement_->Value();
    // The timer starts only when Start accepts. FollowMeasurement runs either way so the caption
    // and the enabled state follow.
    if (measurement_->Start(meter.index, meter.model))
        ticks_->start();
    FollowMeasurement();
}

void CCorrectionWidget::FollowMeasurement() {
    // Called only on paths where measurement_ exists: the timer is created alongside it, and every
    // other caller checks it.
    if (!measurement_->Running()) {
        ticks_->stop();
        const std::optional<double>& value = measurement_->Value();
        // An empty result, or one equal to the remembered value, leaves the box alone. If the
        // value before was 1.5e-6 and the measurement gives 1.5e-6 again, a value the user typed
        // stays.
        if (value && value != valueBefore_) {
            valueBefore_ = value;
            // Shown as the measurement writes it, plain decimal, and taken as shown: the
            // report gets the value the operator sees.
            const QString text = ToQString(measurement_->ValueText());
            const QSignalBlocker blocker(containerValue_);
            containerValue_->setText(text);
            // The model is set here explicitly because setText does not raise textEdited.
            model_.SetContainerValue(RealOf(text));
        }
    }
    Refresh();
    // edited is emitted on every call, even when no value changed.
    Q_EMIT edited();
}

void CCorrectionWidget::OnWindowMessage(EndpointId, Message& message) {
    // Only a message that the measurement accepts as a meter result moves the page on.
    if (measurement_ && measurement_->OnMeterResult(message))
        FollowMeasurement();
}

void CCorrectionWidget::hideEvent(QHideEvent* event) {
    // Hiding during a run cancels it, and FollowMeasurement then stops the timer and shows the
    // value box again.
    if (measurement_ && measurement_->Running()) {
        measurement_->Cancel();
        FollowMeasurement();
    }
    CPageWidget::hideEvent(event);
}

}  // namespace kestrion
